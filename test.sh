#!/usr/bin/env bash
# Installs what is missing, builds and runs every check; exits non-zero on any failure.
#
# Three build trees, each built once and used for every run that needs it:
#   build/asan     clang with AddressSanitizer + UndefinedBehaviorSanitizer: every test program, one
#                  process per test (ctest) and each program once as a whole in shuffled order, the
#                  tool and asset checks and the end-to-end tests, all with leak detection on, and
#                  the data-file loader and the other readers under libFuzzer.
#   build/release  g++, the programs alone as run.sh builds them (no test programs, no benchmarks):
#                  the end-to-end tests at full speed, with the soak's resident-memory check that only
#                  a build without sanitizers can judge.
#   build/tsan     clang with ThreadSanitizer (its shared runtime, which leaves operator new to our
#                  allocator): the thread tests and the games with the collector's thread.
# The sanitizer trees use clang because it instruments several times faster than g++, which keeps
# the whole run inside CI's time on a small machine. The release and TSan trees build beside the
# sanitizer tree's later runs, which leave processors idle. The time of each phase is printed at
# the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
scripts/deps.sh

# Every test writes its temporary files into a folder of this run, so files left by an earlier run
# can neither make a test pass nor fail.
TMPDIR="$(mktemp -d "${TMPDIR:-/tmp}/kk-test.XXXXXX")"
export TMPDIR TEST_TMPDIR="$TMPDIR/"
trap 'rm -rf "$TMPDIR"' EXIT

jobs="$(nproc)"
export KK_JOBS="$jobs"
status=0
# The whole-program runs shuffle with one seed, printed, so a failing order replays.
# KK_GTEST_SEED=random draws a new order each run.
seed="${KK_GTEST_SEED:-7}"
[ "$seed" = random ] && seed="$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))"

# phase NAME COMMAND...: runs one phase, records its time and outcome; a failed phase fails the run
# and the next phases still run.
phases=()
phase() {
  local name="$1"; shift
  local start=$SECONDS rc=0
  echo "==== $name"
  "$@" || rc=$?
  phases+=("$(printf '%-28s %5ds  %s' "$name" $((SECONDS - start)) "$([ $rc = 0 ] && echo ok || echo "FAILED ($rc)")")")
  [ $rc = 0 ] || status=1
  return 0
}

# The thread tests, strings released and read by position from several threads, the virtual clock
# shared with the audio thread, the structure lock raced from a worker, the software rasteriser's
# bands drawn on the job workers and the recorded frames they replay, and kk-runner's games with
# the collector's thread beside them, and with the Ogg thread and HTTP request threads beside them.
tsan_targets="test_platform test_code test_compat_host test_compat_graphics test_extension kk-runner kkasm datafile"
tsan_tests='^(ThreadMutex|ThreadRecord|JobPool|RingBuffer|GCThread|GfxBands|GfxRetain|CountedString)\.|^Headless\.OnlyTheGamesThreadMovesTheVirtualClock$|^ExtensionTest\.MapEntriesHoldTheStructureLockAroundTheirWholeWork$|^e2e\.runner_(state|threads)$'
tsan_build() {
  CC=clang CXX=clang++ KK_TARGETS="$tsan_targets" scripts/build.sh build/tsan \
    -DCMAKE_BUILD_TYPE=Release -DKK_TSAN=ON -DKK_BUILD_BENCH=OFF -DKK_BUILD_TESTS=ON
}
tsan_run() {
  (cd build/tsan && ctest --output-on-failure -j "$jobs" --timeout 900 -R "$tsan_tests")
}

phase "layering" python3 scripts/layering-check.py
# Sanitizer tree.
phase "asan build" env CC=clang CXX=clang++ scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Release \
  -DKK_SANITIZE=ON -DKK_FUZZ=ON -DKK_BUILD_BENCH=OFF -DKK_BUILD_TESTS=ON
# Leak detection is on for every sanitizer run: each program's end gives back what it took.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase "asan ctest per test" bash -c "cd build/asan && ctest --output-on-failure -j $jobs --timeout 600 -LE '^e2e\$'"

# The other two trees build beside the sanitizer tree's narrower runs that follow (one long program
# run whole, the end-to-end tests), which leave processors idle; their output comes after those runs
# and their phases are marked "beside".
other_builds() {
  phases=()
  status=0
  phase "release build (beside)" scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release \
    -DKK_BUILD_BENCH=OFF -DKK_BUILD_TESTS=OFF
  # No lower area library takes a function that only a higher one defines (nm on the libraries).
  phase "link seams (beside)" python3 scripts/link-seams.py build/release
  phase "tsan build (beside)" tsan_build
  printf '%s\n' "${phases[@]}" > "$TMPDIR/builds.phases"
  return $status
}
other_builds > "$TMPDIR/builds.log" 2>&1 &
builds=$!

phase "asan whole programs" scripts/gtest-whole.sh build/asan "$seed"
# End to end (label e2e): the editor and kk-runner in real windows, each on an X server of its own,
# and on the headless host with the virtual clock; each test has its own folders, so they run side
# by side.
phase "asan e2e" bash -c "cd build/asan && ctest --output-on-failure -j $jobs -L '^e2e\$' --timeout 1800"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
# The data-file loader under libFuzzer for a few seconds, seeded from builder-written files.
phase "asan fuzz" env KK_FUZZ_DIR=build/asan scripts/fuzz-datafile.sh 20
# Every other reader of outside input under libFuzzer, a few seconds each from its seeds.
phase "asan fuzz readers" env KK_FUZZ_DIR=build/asan scripts/fuzz-readers.sh 5

wait "$builds" || status=1
cat "$TMPDIR/builds.log"
[ -f "$TMPDIR/builds.phases" ] && mapfile -t -O "${#phases[@]}" phases < "$TMPDIR/builds.phases"

# Release tree: the programs at full speed.
phase "release e2e" bash -c "cd build/release && ctest --output-on-failure -j $jobs -L '^e2e\$' --timeout 900"

# The thread code under ThreadSanitizer.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
phase "tsan run" tsan_run
unset TSAN_OPTIONS

echo "==== phases ($(nproc) processors)"
printf '%s\n' "${phases[@]}"
printf '%-28s %5ds\n' "total" "$SECONDS"
exit $status
