# Area libraries and their tests.
#
# kk_area(NAME <name> [LABEL <label>] [PACKAGES <cmake-targets>...] [EXCLUDE <files>...] [SEAMS]
#         [TESTS_USE_ALL])
#   Builds every .cpp of the calling directory into the static library kk_<name> and every .cpp
#   of tests/<same relative path>/ into the test program test_<name>, whose tests carry the CTest
#   label <label> (default: <name>). PACKAGES are the imported targets the area links against;
#   EXCLUDE names sources of the directory that belong to a program rather than the library.
#   SEAMS marks an area that still calls what only a higher area defines (scripts/link-seams.py
#   lists them and fails when the marks and the libraries disagree). TESTS_USE_ALL marks an area
#   whose tests still use higher areas (they build game files with the data-file builder, or run
#   the whole runtime): its test program links every area.
#
# Link lines follow the layer table (scripts/layering-check.py, asked once for the rank of every
# area's folder): each area library links every area library ranked at or below its own, so it
# needs no list of its own that a file moved between areas would make stale, and the static
# linker takes only what is used. A test program of the core (Files/Code) or above it, but below
# the lowest area marked SEAMS and below the device (above the services no area's reset stands
# apart from the whole shutdown yet), links its own library alone, so it holds its own and the lower
# areas only, with the core's reset (and the services' part of the shutdown above the core); every
# other test program (those below the core keep the host's reset), and every program
# (kk_link_all), links all area libraries as one group.

define_property(GLOBAL PROPERTY KK_AREAS BRIEF_DOCS "area libraries" FULL_DOCS "area libraries")

# clang reads a precompiled header in a fraction of the time it parses the standard library, a large
# part of most sources' compile. One header, made with the directory's flags (the area libraries'
# own), serves every area library; the test programs have one of their own (kk_finish_areas).
# g++'s precompiled headers measured no gain.
set(KK_PCH OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KK_PCH ON)
  add_library(kk_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_precompile_headers(kk_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/runtime_pch.h)
endif()

function(kk_area)
  cmake_parse_arguments(A "SEAMS;TESTS_USE_ALL" "NAME;LABEL" "PACKAGES;EXCLUDE" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL ${A_NAME})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(_x IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${_x})
  endforeach()
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(kk_${A_NAME} STATIC ${_src})
  if(KK_PCH)
    target_precompile_headers(kk_${A_NAME} REUSE_FROM kk_pch)
  endif()
  target_include_directories(kk_${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(kk_${A_NAME} PUBLIC Threads::Threads ${A_PACKAGES})
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KK_AREAS "${A_NAME}|${A_LABEL}|${_rel}|${A_SEAMS}|${A_TESTS_USE_ALL}")
endfunction()

# kk_fuzz_coverage(<area library>): instruments the library for libFuzzer's coverage. A precompiled
# header must have been made with the same instrumentation, so such a library parses its headers.
function(kk_fuzz_coverage lib)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  set_target_properties(${lib} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endfunction()

# kk_fuzz_target(<name> <source> [COVER <area names>...]): a libFuzzer program (KK_FUZZ on, clang
# only; scripts/fuzz-*.sh build and run them), linked against every area once all are known; COVER
# names the areas instrumented for its coverage (areas defined later included).
option(KK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
function(kk_fuzz_target name source)
  if(NOT KK_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(F "" "" "COVER" ${ARGN})
  add_executable(${name} ${source})
  # A deferred call reads its variables when it runs: EVAL puts the names in now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL kk_link_all ${name})")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  foreach(_a IN LISTS F_COVER)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL kk_fuzz_coverage kk_${_a})")
  endforeach()
endfunction()

# Link line holding every area library, repeated-resolution safe.
#   kk_link_all(<target> [EXCLUDE <area names>...]): EXCLUDE leaves areas out, so a program that
#   must not carry one (the runner without the compiled application) fails to link if it needs it.
function(kk_link_all target)
  cmake_parse_arguments(L "" "" "EXCLUDE" ${ARGN})
  get_property(_areas GLOBAL PROPERTY KK_AREAS)
  set(_libs)
  foreach(_a IN LISTS _areas)
    string(REPLACE "|" ";" _f "${_a}")
    list(GET _f 0 _name)
    if(NOT _name IN_LIST L_EXCLUDE)
      list(APPEND _libs kk_${_name})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${_libs}>")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# The rank of every area's folder in the layer table (KK_RANK_<name>), and the link of each area
# library to those ranked at or below it. Without Python the ranks are unknown: no area links
# another, and every test program links the group.
function(kk_link_areas)
  get_property(_areas GLOBAL PROPERTY KK_AREAS)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  set(_names)
  set(_rels)
  foreach(_a IN LISTS _areas)
    string(REPLACE "|" ";" _f "${_a}")
    list(GET _f 0 _name)
    list(GET _f 2 _rel)
    list(APPEND _names ${_name})
    list(APPEND _rels ${_rel})
  endforeach()
  set(_ranks)
  if(Python3_Interpreter_FOUND)
    execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/layering-check.py --rank ${_rels}
                    OUTPUT_VARIABLE _out RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_rc EQUAL 0)
      string(REPLACE "\n" ";" _ranks "${_out}")
    endif()
  endif()
  list(LENGTH _names _n)
  list(LENGTH _ranks _nr)
  if(NOT _n EQUAL _nr)
    message(STATUS "kk: no layer ranks (Python 3 and scripts/layering-check.py); every test links all areas")
    return()
  endif()
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE ${_last})
    list(GET _names ${_i} _name)
    list(GET _ranks ${_i} _rank)
    set(KK_RANK_${_name} ${_rank} PARENT_SCOPE)
    if(_rank LESS 0)
      continue()   # a folder the table does not place; the layering check fails on it
    endif()
    set(_below)
    foreach(_j RANGE ${_last})
      list(GET _names ${_j} _other)
      list(GET _ranks ${_j} _r)
      if(NOT _j EQUAL _i AND _r GREATER_EQUAL 0 AND _r LESS_EQUAL _rank)
        list(APPEND _below kk_${_other})
      endif()
    endforeach()
    if(_below)
      target_link_libraries(kk_${_name} PUBLIC ${_below})
    endif()
  endforeach()
endfunction()

# A reset object for test programs: the whole runtime's (tests/KKTestReset.cpp), or the core's
# (tests/KKTestResetCore.cpp) for those that link no higher area, with the services' part
# (tests/KKTestResetServices.cpp) for those of the services.
function(kk_test_reset_object target source)
  add_library(${target} OBJECT ${CMAKE_SOURCE_DIR}/tests/${source})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  if(KK_SANITIZE OR KK_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# Called once all areas are known: the area libraries' links, then one test program per area that
# has tests. Every test program also holds a reset (tests/KKTestReset*.cpp), which puts the runtime
# back to its start after each test. With KK_BUILD_TESTS off (a tree that only runs the programs)
# no test program is made.
function(kk_finish_areas)
  kk_link_areas()
  if(NOT KK_BUILD_TESTS)
    return()
  endif()
  get_property(_areas GLOBAL PROPERTY KK_AREAS)
  kk_test_reset_object(kk_test_reset KKTestReset.cpp)
  kk_test_reset_object(kk_test_reset_core KKTestResetCore.cpp)
  kk_test_reset_object(kk_test_reset_services KKTestResetServices.cpp)
  # The test sources' precompiled header adds GoogleTest; it is made with the reset's flags (the
  # test sources' own) and serves every test program.
  if(KK_PCH)
    target_precompile_headers(kk_test_reset PRIVATE ${CMAKE_SOURCE_DIR}/cmake/test_pch.h)
    target_precompile_headers(kk_test_reset_core REUSE_FROM kk_test_reset)
    target_precompile_headers(kk_test_reset_services REUSE_FROM kk_test_reset)
  endif()
  # The lowest rank of an area marked SEAMS: the test programs below it link alone.
  set(_cut 1000000)
  foreach(_a IN LISTS _areas)
    string(REPLACE "|" ";" _f "${_a}")
    list(GET _f 0 _name)
    list(GET _f 3 _seams)
    if(_seams AND DEFINED KK_RANK_${_name} AND KK_RANK_${_name} GREATER_EQUAL 0 AND KK_RANK_${_name} LESS _cut)
      set(_cut ${KK_RANK_${_name}})
    endif()
  endforeach()
  # Above the services no area's own reset is apart from the whole shutdown yet: their test
  # programs keep the whole link and its reset, so each test starts from their state at start.
  if(DEFINED KK_RANK_graphics_api AND KK_RANK_graphics_api LESS _cut)
    set(_cut ${KK_RANK_graphics_api})
  endif()
  foreach(_a IN LISTS _areas)
    string(REPLACE "|" ";" _f "${_a}")
    list(GET _f 0 _name)
    list(GET _f 1 _label)
    list(GET _f 2 _rel)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${_rel}/*.cpp)
    if(_tests)
      add_executable(test_${_name} ${_tests})
      list(GET _f 4 _use_all)
      if(NOT _use_all AND DEFINED KK_RANK_${_name} AND DEFINED KK_RANK_code
         AND KK_RANK_${_name} GREATER_EQUAL KK_RANK_code AND KK_RANK_${_name} LESS _cut)
        target_link_libraries(test_${_name} PRIVATE kk_${_name} kk_test_reset_core)
        if(KK_RANK_${_name} GREATER KK_RANK_code)
          target_link_libraries(test_${_name} PRIVATE kk_test_reset_services)
        endif()
        target_include_directories(test_${_name} PRIVATE ${CMAKE_SOURCE_DIR})
      else()
        kk_link_all(test_${_name})
        target_link_libraries(test_${_name} PRIVATE kk_test_reset)
      endif()
      target_link_libraries(test_${_name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
      target_compile_definitions(test_${_name} PRIVATE KK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                 KK_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${_rel}/data")
      if(KK_SANITIZE OR KK_TSAN)
        target_compile_options(test_${_name} PRIVATE -O0)
      endif()
      if(KK_PCH)
        target_precompile_headers(test_${_name} REUSE_FROM kk_test_reset)
      endif()
      gtest_discover_tests(test_${_name} PROPERTIES LABELS ${_label} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()
