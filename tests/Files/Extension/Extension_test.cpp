// Extension packages and native calls against real shared objects: the test library built with
// the tests, and the editor's shell-open library.
#include "Compat/Host/Host.h"
#include "Compat/System/System.h"
#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Method.h"
#include "Files/Data/Data_Options.h"
#include "Files/Extension/Extension_Class.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Extension/Support_DLLM.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/IO/LoadSave.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Run/Run_Async.h"
#include "tests/Files/IO/PostedEvents.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/Code/ScriptKit.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Win32/Startup.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A bundle (install) folder holding the test library, and a save folder beside it.
struct ExtensionTest : ::testing::Test {
    fs::path root, bundle, save;
    // The folders must exist and the library must be in the bundle before LoadSave_SetFolders
    // names them, since every test resolves library names against those two settings.
    void SetUp() override
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        Host_Init(o);
        // The test's name is part of the path, so each test gets its own root and a library copied
        // by one test cannot satisfy the lookup of another.
        root = fs::temp_directory_path() / ("kk_ext_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        bundle = root / "game";
        save = root / "save";
        fs::create_directories(bundle);
        fs::create_directories(save);
        fs::copy_file(KK_TEST_EXTENSION_LIBRARY, bundle / "libtest.so");
        // fs::path::string() gives no trailing separator here, so both folder names get their "/"
        // added by hand.
        LoadSave_SetFolders((bundle.string() + "/").c_str(), (save.string() + "/").c_str());
        InitFunctions_Misc();
    }
    void TearDown() override
    {
        // The error_code overload reports a failed removal instead of throwing, so a leftover file
        // does not turn a passed test into a failed one.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static Result Call(const char* name, std::vector<Arg> args) { return CallBuiltin(name, std::move(args)); }
    // Builds the argument list of external_define: library, export, 0, result type, argument
    // count, then one kind per argument. For both result and arguments, 0 is a number and 1 a
    // text. The result is the handle external_call takes, or -1 on refusal. With kinds {1, 0, 1,
    // 0} the built-in receives 5 + 4 = 9 arguments.
    static double Define(const char* lib, const char* fn, int resultType, std::vector<int> kinds)
    {
        std::vector<Arg> a = {lib, fn, 0, resultType, int(kinds.size())};
        for (int k : kinds) a.emplace_back(k);
        return Call("external_define", a).Real();
    }
};

TEST_F(ExtensionTest, TypedCallsPassNumbersAndTextsAndReturnBoth)
{
    const double add = Define("libtest.so", "add_numbers", 0, {0, 0});
    const double five = Define("libtest.so", "sum_five", 0, {0, 0, 0, 0, 0});
    const double length = Define("libtest.so", "text_length", 0, {1});
    const double mixed = Define("libtest.so", "mixed", 0, {1, 0, 1, 0});
    const double join = Define("libtest.so", "join_texts", 1, {1, 1});
    const double none = Define("libtest.so", "null_text", 1, {});
    // Each later call goes through one of these handles, so a failed definition ends the test here
    // rather than showing up as a wrong result further down.
    for (double h : {add, five, length, mixed, join, none}) ASSERT_GE(h, 0);
    EXPECT_EQ(Define("libtest.so", "add_numbers", 0, {0, 0}), add) << "a second definition reuses the record";

    EXPECT_EQ(Call("external_call", {add, 2.5, 4}).Real(), 6.5);
    // The expected value gives each position its own power of ten: 1 + 2*10 + 3*100 + 4*1000 +
    // 5*10000 = 54321. Arguments passed in the wrong order or dropped would change a digit.
    EXPECT_EQ(Call("external_call", {five, 1, 2, 3, 4, 5}).Real(), 54321);
    // The text has five characters, but its accented letter takes two bytes in UTF-8, so a length
    // of 6 shows that the library receives the UTF-8 bytes.
    EXPECT_EQ(Call("external_call", {length, "h\xC3\xA9llo"}).Real(), 6);
    // A text at a number position arrives as 0, a number at a text position as a null pointer,
    // and an empty string as a null pointer too.
    EXPECT_EQ(Call("external_call", {mixed, "abc", "x", 7, 2}).Real(), 3 + 0 - 100 + 2000);
    // The four terms are weighted 1, 10, 100 and 1000, and a null text counts as -1. Here the
    // empty string gives -1, the number 1 gives 10, "ab" gives 2*100 and the last 0 gives nothing,
    // 209 in all. In the call before, the 7 at a text position gives the -100.
    EXPECT_EQ(Call("external_call", {mixed, "", 1, "ab", 0}).Real(), -1 + 10 + 200);
    EXPECT_EQ(Call("external_call", {join, "left", "right"}).Text(), "left+right");
    // The export returns a null pointer, which reaches the script as an empty string.
    EXPECT_EQ(Call("external_call", {none}).Text(), "");
    // A call with another argument count calls nothing and gives 0.
    EXPECT_EQ(Call("external_call", {add, 1}).Real(), 0);
    // An unknown handle answers -1, which sets it apart from the 0 given for a known function
    // called with the wrong argument count.
    EXPECT_EQ(Call("external_call", {-1}).Real(), -1);

    // external_free goes by library path and not by handle, so the path is taken from the record
    // behind the handle. The handle itself is used again below to show what a call after the
    // release gives.
    Call("external_free", {DLL_Get(int(add))->libraryPath});
    EXPECT_EQ(Call("external_call", {add, 2.5, 4}).Real(), 0) << "freed libraries are not called";
}

TEST_F(ExtensionTest, DefinitionsOutsideTheLimitsAreRefused)
{
    // Each row lies just past a limit: 17 arguments against 16, and five arguments of which one is
    // a text, where texts are accepted with up to four.
    const struct { std::vector<int> kinds; const char* error; } rows[] = {
        {std::vector<int>(17, 0), "DLL functions can have at most 16 arguments"},
        {{0, 0, 0, 0, 1}, "DLL functions with more than 4 arguments cannot have string arguments"},
    };
    for (const auto& r : rows) {
        // sum_five is a real export of the library, so the refusal comes from the argument kinds
        // and not from a failed symbol lookup.
        EXPECT_EQ(Define("libtest.so", "sum_five", 0, r.kinds), -1);
        EXPECT_EQ(std::string(Error_LastMessage()), r.error);
    }
    // Announces three arguments but lists only two kinds. Define takes the count from its list and
    // so cannot produce this mismatch, which is why the built-in is called directly.
    EXPECT_EQ(Call("external_define", {"libtest.so", "add_numbers", 0, 0, 3, 0, 0}).Real(), -1);
    EXPECT_EQ(std::string(Error_LastMessage()), "Wrong number of arguments to external_define()");
    EXPECT_EQ(Define("libtest.so", "no_such_export", 0, {0}), -1);
    EXPECT_EQ(std::string(Error_LastMessage()), "Error defining an external function.");
}

// Native code is loaded only from the install folder: a library placed in the writable save
// area, or named by a path outside the install folder, is never loaded.
TEST_F(ExtensionTest, LibrariesOutsideTheInstallFolderAreNotLoaded)
{
    // The copy has the same bytes as the library in the bundle, so only its place can explain the
    // refusals that follow.
    fs::copy_file(KK_TEST_EXTENSION_LIBRARY, save / "libsaved.so");
    // The same file is named in three ways: by bare name, by absolute path, and by a relative path
    // that climbs out of the bundle with "..".
    EXPECT_EQ(DLL_Define("libsaved.so", "add_numbers", 0, 2, nullptr, false), -1);
    EXPECT_EQ(DLL_Define((save / "libsaved.so").c_str(), "add_numbers", 0, 2, nullptr, false), -1);
    EXPECT_EQ(DLL_Define("../save/libsaved.so", "add_numbers", 0, 2, nullptr, false), -1);
    // An absolute path is accepted when it leads into the bundle: the rule concerns where the file
    // lies, not how the path is written.
    EXPECT_GE(DLL_Define((bundle / "libtest.so").c_str(), "add_numbers", 0, 2, nullptr, false), 0);
}

TEST_F(ExtensionTest, SiblingWithArchitectureSuffixIsLoadedInstead)
{
    // Only the suffixed file exists, so "mylib.dll" can succeed only by putting "_x64" in front of
    // the extension. A name without a dot has no such place, which is what the second definition
    // checks.
    fs::copy_file(KK_TEST_EXTENSION_LIBRARY, bundle / "mylib_x64.dll");
    EXPECT_GE(Define("mylib.dll", "add_numbers", 0, {0, 0}), 0);
    EXPECT_EQ(Define("mylib", "add_numbers", 0, {0, 0}), -1) << "a name without '.' gets no fallback";
}

TEST_F(ExtensionTest, FailedLoadsAreExplained)
{
    // Writes a file into the bundle and returns its full path, so a row can create its file and
    // name it in one expression. The stream is a temporary, destroyed at the end of its statement,
    // so the bytes are on file before the path is returned.
    auto write = [&](const char* name, std::vector<uint8_t> bytes) {
        std::ofstream(bundle / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (bundle / name).string();
    };
    // A zeroed image with just the fields the inspection reads: "MZ" at the start, the PE header's
    // offset (128) at byte 60, "PE" at that offset, and the machine type four bytes later. The
    // bytes 0x64, 0xAA read as little-endian 0xAA64, which is the 43620 of the expected text.
    std::vector<uint8_t> arm(256, 0);
    arm[0] = 'M';
    arm[1] = 'Z';
    arm[60] = 128;
    arm[128] = 'P';
    arm[129] = 'E';
    arm[132] = 0x64;
    arm[133] = 0xAA;
    // Has a good "MZ" start and header offset, but an 'X' (0x58) and three zero bytes where the PE
    // signature belongs, hence 0x00000058 in the message.
    std::vector<uint8_t> notPe(256, 0);
    notPe[0] = 'M';
    notPe[1] = 'Z';
    notPe[60] = 128;
    notPe[128] = 'X';
    fs::create_directories(bundle / "folder");
    // The rows show the order of the checks. The 64-byte file is reported for its size although
    // its first two bytes are no signature either, while 100 bytes are enough to reach the
    // signature check, where "aa" reads as 0x6161. The loadable test library gets an empty
    // explanation.
    const struct { std::string path; std::string explanation; } rows[] = {
        {(bundle / "absent.dll").string(), "File doesn't exist."},
        {(bundle / "folder").string(), "Path points to a directory, not a file."},
        {write("empty.dll", {}), "The file is empty."},
        {write("small.dll", std::vector<uint8_t>(64, 'M')), "The file is too small to be a valid DLL."},
        {write("text.dll", std::vector<uint8_t>(100, 'a')), "The file is not a valid DLL (expected a 0x5a4d signature, got 0x6161)."},
        {write("notpe.dll", notPe), "The file is not a valid DLL (expected PE header at offset 128 to start with 0x00004550, got 0x00000058)."},
        {write("arm.dll", arm), "Machine type mismatch - DLL is type 43620 (ARM64), game is type 34404 (x64/AMD64)."},
        {(bundle / "libtest.so").string(), ""},
    };
    for (const auto& r : rows) EXPECT_EQ(DLL_InspectFile(r.path.c_str()), r.explanation) << r.path;
}

TEST_F(ExtensionTest, RegisterCallbacksExportsGetTheEventEntries)
{
    // Defining this export is all that is needed. The test does not call it through external_call,
    // yet fire_event can post events afterwards.
    ASSERT_GE(Define("libtest.so", "test_RegisterCallbacks", 0, {}), 0);
    const double fire = Define("libtest.so", "fire_event", 0, {0});
    PostedEvents_Dispatch();   // nothing earlier is counted
    // The call returns before any event runs: the event stays queued until PostedEvents_Dispatch,
    // and the number passed here comes back as its subtype.
    EXPECT_EQ(Call("external_call", {fire, 70}).Real(), 1);
    const std::vector<PostedEvent> posted = PostedEvents_Dispatch();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].subtype, 70);
    EXPECT_EQ(posted[0].entries, (std::map<std::string, std::string>{{"kind", "fired"}, {"count", "3"}, {"extra", "1.5"}, {"note", "hi"}}));
}

TEST_F(ExtensionTest, PreGraphicsLibraryIsTheFirstCandidateOfTheInstallFolder)
{
    fs::copy_file(KK_TEST_EXTENSION_LIBRARY, save / "a.so");   // the save area never counts
    fs::copy_file(KK_TEST_EXTENSION_LIBRARY, bundle / "b.so");
    // The list is split at '|' and the empty item is passed over. "a.so" exists only in the save
    // folder, so "b.so" is the first candidate that counts, and "libtest.so" after it is left
    // alone although it could be loaded.
    Extension_PreGraphicsInit("a.so||b.so|libtest.so", "PreGraphicsInitialisation", "arg text");
    // "b.so" and "libtest.so" are separate files with the same content, so each one loaded has its
    // own counter. That is how the test can tell which of them was initialised.
    EXPECT_EQ(Call("external_call", {Define("b.so", "pre_graphics_calls", 0, {})}).Real(), 1);
    EXPECT_EQ(Call("external_call", {Define("b.so", "pre_graphics_argument", 1, {})}).Text(), "arg text");
    EXPECT_EQ(Call("external_call", {Define("libtest.so", "pre_graphics_calls", 0, {})}).Real(), 0) << "later candidates are not tried";
    testing::internal::CaptureStdout();
    // Neither file exists. The whole list is reported on standard output as it was given, and the
    // call returns normally.
    Extension_PreGraphicsInit("x.so|y.so", "PreGraphicsInitialisation", "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to initialized extension, tried files: x.so|y.so.\n");
}

// Start-up loads what options.ini named, each list with its own section's argument, once.
TEST_F(ExtensionTest, PreGraphicsLibrariesOfTheOptionsLoadOnceWithTheirArguments)
{
    fs::copy_file(KK_TEST_EXTENSION_LIBRARY, bundle / "c.so");
    fs::copy_file(KK_TEST_EXTENSION_LIBRARY, bundle / "d.so");
    // The two lists belong together by index: "c.so" gets "first" and "d.so" gets the empty
    // argument.
    g_Options.preGraphicsInitFiles = {"c.so", "d.so"};
    g_Options.preGraphicsInitArgs = {"first", ""};
    Extension_PreGraphicsInitFromOptions();
    // The second call has nothing left to load because the first one empties the file list, so
    // both counters below stay at 1.
    Extension_PreGraphicsInitFromOptions();
    EXPECT_EQ(Call("external_call", {Define("c.so", "pre_graphics_calls", 0, {})}).Real(), 1);
    EXPECT_EQ(Call("external_call", {Define("c.so", "pre_graphics_argument", 1, {})}).Text(), "first");
    EXPECT_EQ(Call("external_call", {Define("d.so", "pre_graphics_calls", 0, {})}).Real(), 1);
    EXPECT_EQ(Call("external_call", {Define("d.so", "pre_graphics_argument", 1, {})}).Text(), "");
    EXPECT_TRUE(g_Options.preGraphicsInitFiles.empty());
}

// ---- EXTN chunk --------------------------------------------------------------------------------
// Builds a data-file image bottom-up: every entry is appended before the entries that point at it.
struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);   // offset 0 means "none"
    // The offset at which the next append will land. The helpers below take it before writing and
    // return it, so that a later entry can point at what they wrote.
    uint32_t Here() const { return uint32_t(bytes.size()); }
    // Appends the value in little-endian order whatever the host's own order is: 0x01020304
    // becomes the bytes 04 03 02 01.
    uint32_t U32(uint32_t v)
    {
        const uint32_t at = Here();
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return at;
    }
    uint32_t Text(const char* s)
    {
        const uint32_t at = Here();
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
    // A count followed by that many offsets. List({own, 0, pack}) writes 3, own, 0, pack, so an
    // empty slot keeps its place and is included in the count.
    uint32_t List(const std::vector<uint32_t>& offsets)
    {
        const uint32_t at = U32(uint32_t(offsets.size()));
        for (uint32_t o : offsets) U32(o);
        return at;
    }
    uint32_t Function(const char* name, int id, int returnType, const char* external, std::vector<int> args)
    {
        // Both texts go in before the record starts. A record must be contiguous, and text
        // appended halfway through would land between its fields. File, Option and Package follow
        // the same order for the same reason.
        const uint32_t n = Text(name), e = Text(external);
        const uint32_t at = U32(n);
        U32(uint32_t(id));
        U32(0);
        U32(uint32_t(returnType));
        U32(e);
        U32(uint32_t(args.size()));
        for (int a : args) U32(uint32_t(a));
        return at;
    }
    uint32_t File(const char* name, const char* init, const char* final, std::vector<uint32_t> functions)
    {
        const uint32_t n = Text(name), i = Text(init), f = Text(final);
        const uint32_t at = U32(n);
        // The record stores the final function's name ahead of the init function's, the reverse of
        // this helper's parameters.
        U32(f);
        U32(i);
        U32(0);
        U32(uint32_t(functions.size()));
        for (uint32_t fn : functions) U32(fn);
        return at;
    }
    uint32_t Option(const char* name, const char* value, int kind)
    {
        // Option values are stored as base64 text. Every 3 bytes become 4 characters, rounded up,
        // so the 11 bytes of "Map Creator" take 16, and the zeroed array keeps the result
        // terminated.
        char encoded[256] = {};
        base64_encode(value, std::strlen(value), encoded, sizeof encoded);
        const uint32_t n = Text(name), v = Text(encoded);
        const uint32_t at = U32(n);
        U32(v);
        U32(uint32_t(kind));
        return at;
    }
    // The record is five offsets: folder, name, an empty text, the file list and the option list.
    // The lists hold offsets of entries already written, so files and options have to be built
    // before their package.
    uint32_t Package(const char* folder, const char* name, std::vector<uint32_t> files, std::vector<uint32_t> options)
    {
        const uint32_t fl = List(files), ol = List(options), f = Text(folder), n = Text(name), t = Text("");
        const uint32_t at = U32(f);
        U32(n);
        U32(t);
        U32(fl);
        U32(ol);
        return at;
    }
};

TEST_F(ExtensionTest, PackagesBindTheirFunctionsHandTheTableAndAnswerOptions)
{
    Image img;
    // Kinds are numbered differently here than for external_define: in the chunk 2 is a number and
    // 1 a text, for arguments and return types alike.
    const uint32_t add = img.Function("ext_add", 3, 2, "add_numbers", {2, 2});
    const uint32_t join = img.Function("ext_join", 5, 1, "join_texts", {1, 1});
    const uint32_t size = img.Function("ext_table_size", 1, 2, "interface_size", {});
    const uint32_t init = img.Function("ext_init", 2, 2, "ext_init", {});
    const uint32_t calls = img.Function("ext_init_calls", 4, 2, "init_calls", {});
    const uint32_t print = img.Function("ext_print", 6, 2, "interface_debug_print", {1});
    // "add_numbers" does exist in the test library, so when this function later turns out to be
    // unbound, the reason is the kind of file it is listed in and not a missing export.
    const uint32_t script = img.Function("ext_scripted", 7, 2, "add_numbers", {2, 2});
    // Repeats the name "ext_add" with the high id 99 in the package listed first. The name lookup
    // must find 99, while the highest id must still come out as 7.
    const uint32_t runtimeOwn = img.Function("ext_add", 99, 2, "add_numbers", {2, 2});
    const uint32_t libFile = img.File("libtest.so", "ext_init", "", {add, join, size, init, calls, print});
    const uint32_t scriptFile = img.File("tools.pfl", "", "", {script});
    const uint32_t ownFile = img.File("runtime", "", "", {runtimeOwn});
    // The closing 0 is an empty option slot. It is included in the option count, 6, but has no
    // name, so the list of names has 5.
    const std::vector<uint32_t> options = {img.Option("on", "True", 0), img.Option("off", "true", 0), img.Option("width", "2.5px", 1),
                                           img.Option("tenth", "0.1", 1), img.Option("title", "Map Creator", 2), 0};
    const uint32_t own = img.Package("KukuGames", "runtime_pack", {ownFile}, {});
    const uint32_t pack = img.Package("shell", "shell_pack", {libFile, 0, scriptFile}, options);
    // The package list is appended last, so the chunk runs from its offset to the end of the
    // image: four words, 16 bytes.
    const uint32_t chunk = img.List({own, 0, pack});
    // The block points into the image's vector, so nothing may be appended from here on: growth
    // could move the bytes and leave the pointer dangling.
    const DataBlock block{img.bytes.data(), img.bytes.size()};
    ASSERT_TRUE(Extension_LoadChunk(block, chunk, uint32_t(img.bytes.size() - chunk)));

    // The empty middle slot counts as a package and keeps its index. That is why "shell_pack" is
    // found at 2 and not at 1.
    EXPECT_EQ(Extension_PackageCount(), 3);
    EXPECT_EQ(Extension_Package(1), nullptr);
    EXPECT_EQ(Extension_MaxId(), 7) << "the runtime's own package adds nothing to the id range";
    EXPECT_EQ(Extension_FindFunction("ext_add"), 99) << "the earlier package wins";
    EXPECT_EQ(Extension_FindFunction("ext_join"), 5);
    EXPECT_EQ(Extension_FindByName("shell_pack"), 2);
    EXPECT_EQ(Extension_FindByName("nothing"), -1);

    // Scripts call extension functions by id through the compiled code's entry.
    auto callId = [](int id, std::vector<Arg> args) {
        // The entry takes an array of pointers, which here point into args. As args is the
        // lambda's own copy, they stay valid for the whole call.
        std::vector<RValue*> pointers;
        for (Arg& a : args) pointers.push_back(&a.v);
        Result r;
        Extension_CallFunction(nullptr, nullptr, r.v, int(args.size()), kExtensionFunctionBase + id, pointers.data());
        return r;
    };
    EXPECT_EQ(callId(3, {1.25, 2}).Real(), 3.25);
    EXPECT_EQ(callId(5, {"a", "b"}).Text(), "a+b");
    EXPECT_EQ(callId(1, {}).Real(), double(KK_RUNNER_INTERFACE_SIZE)) << "the library was handed the 792-byte table";
    KKRunnerInterface table;
    Extension_FillInterface(&table);
    for (int i = 0; i < KK_RUNNER_INTERFACE_ENTRIES; ++i) EXPECT_EQ(table.entries[i] != nullptr, i != 31) << "entry " << i;
    // Entry 65 refuses a destination too small for the encoding instead of writing past it.
    using Base64Entry = bool (*)(const void*, int, char*, int);
    char out[8];
    // The filler shows that a refused call leaves the destination untouched. "abc" encodes to four
    // characters and a terminator, yet the entry asks for more room than those five bytes: 7 is
    // refused and 8 accepted.
    std::memset(out, 'z', sizeof out);
    EXPECT_FALSE(reinterpret_cast<Base64Entry>(table.entries[65])("abc", 3, out, 7));
    EXPECT_EQ(out[0], 'z');
    EXPECT_TRUE(reinterpret_cast<Base64Entry>(table.entries[65])("abc", 3, out, 8));
    EXPECT_STREQ(out, "YWJj");
    EXPECT_EQ(callId(7, {1, 2}).Kind(), RVK_UNDEFINED) << "functions of a script file stay unbound";
    testing::internal::CaptureStdout();
    callId(6, {"through the table"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ext says through the table\n");

    // Loading the chunk binds the functions but does not run the init function, which waits for
    // Extension_Initialize.
    EXPECT_EQ(callId(4, {}).Real(), 0);
    EXPECT_TRUE(Extension_Initialize(Instance_CreateScratch));
    EXPECT_EQ(callId(4, {}).Real(), 1) << "the init function ran once";

    // A switch is on only for the exact text "True", so "true" reads as off. A number is read from
    // the start of its text, so "2.5px" gives 2.5. It passes through a float, which is why "tenth"
    // is compared with double(0.1f) and not with 0.1.
    const struct { const char* name; uint32_t kind; double real; const char* text; } rows[] = {
        {"on", RVK_BOOL, 1, nullptr},          {"off", RVK_BOOL, 0, nullptr},
        {"width", RVK_NUMBER, 2.5, nullptr},   {"tenth", RVK_NUMBER, double(0.1f), nullptr},
        {"title", RVK_STRING, 0, "Map Creator"}, {"absent", RVK_UNDEFINED, 0, nullptr},
    };
    for (const auto& r : rows) {
        Result v = Call("extension_get_option_value", {"shell_pack", r.name});
        EXPECT_EQ(v.Kind(), r.kind) << r.name;
        if (r.text) {
            EXPECT_EQ(v.Text(), r.text);
        } else if (r.kind != RVK_UNDEFINED) {
            EXPECT_EQ(v.Real(), r.real) << r.name;
        }
    }
    // Read as text, every option gives its value's text.
    EXPECT_EQ(Extension_GetOptionString("shell_pack", "width"), "2.50");   // the runtime's number text
    EXPECT_EQ(Extension_GetOptionString("shell_pack", "title"), "Map Creator");
    EXPECT_EQ(Extension_GetOptionString("shell_pack", "on"), "1");
    EXPECT_EQ(Extension_GetOptionReal("shell_pack", "width"), 2.5);
    EXPECT_EQ(Call("extension_get_option_names", {"shell_pack"}).Texts(), (std::vector<std::string>{"on", "off", "width", "tenth", "title"}));
    // The count is read from the 64-bit integer field directly, so the built-in has to return an
    // integer value and not a real.
    EXPECT_EQ(Call("extension_get_option_count", {"shell_pack"}).v.i64, 6);
    EXPECT_EQ(Call("extension_exists", {"runtime_pack"}).Real(), 1);
    Result all = Call("extension_get_options", {"shell_pack"});
    ASSERT_EQ(all.Kind(), RVK_OBJECT);
    EXPECT_EQ(RValue_ToReal(all.v.obj->FindVarSlotByName("width")), 2.5);
    EXPECT_EQ(Call("extension_get_options", {"nothing"}).Kind(), RVK_UNDEFINED);
    EXPECT_EQ(Call("extension_get_option_count", {"nothing"}).Kind(), RVK_UNDEFINED);
}

TEST_F(ExtensionTest, MissingInitFunctionStopsTheGameStart)
{
    Image img;
    // The init name refers to no function, since the file's function list is empty. Loading still
    // succeeds, and the error appears only when Extension_Initialize looks the name up.
    const uint32_t file = img.File("libtest.so", "not_declared", "", {});
    const uint32_t pack = img.Package("p", "p", {file}, {});
    const uint32_t chunk = img.List({pack});
    // The chunk is 8 bytes long: the count and one package offset.
    ASSERT_TRUE(Extension_LoadChunk(DataBlock{img.bytes.data(), img.bytes.size()}, chunk, 8));
    EXPECT_FALSE(Extension_Initialize(Instance_CreateScratch));
    EXPECT_EQ(std::string(Error_LastMessage()), "Could not locate initialization function not_declared");
}

// The sprite downloads' entries belong to the sprites, above the extensions: start-up gives them
// to the table, and the shutdown's reset of the hooks takes them out again.
TEST_F(ExtensionTest, EntriesOfTheAreasAboveComeWithTheHooks)
{
    const struct { int slot; void* entry; } rows[] = {
        {36, reinterpret_cast<void*>(Sprite_AddAsyncDone)},
        {37, reinterpret_cast<void*>(Sprite_AddAsyncFree)},
        {38, reinterpret_cast<void*>(Sprite_AddEmptyWithRequest)},
    };
    KKRunnerInterface t;
    // Filling copies the entries as they stand at that moment. A table filled earlier does not
    // follow later changes of the hooks, so it is filled again after each one.
    Extension_FillInterface(&t);
    for (const auto& r : rows) EXPECT_EQ(t.entries[r.slot], r.entry) << r.slot;
    Runner_ResetHooks();
    Extension_FillInterface(&t);
    for (const auto& r : rows) EXPECT_EQ(t.entries[r.slot], nullptr) << r.slot;
    EXPECT_NE(t.entries[35], nullptr) << "the table's own entries stay";
    // Besides being checked here, this puts the hooks back for the tests that run later in the
    // same process.
    Runner_InstallHooks();
    Extension_FillInterface(&t);
    for (const auto& r : rows) EXPECT_EQ(t.entries[r.slot], r.entry) << r.slot;
}

// The services behind the entries that reach values, buffers, events, folders and downloads.
TEST_F(ExtensionTest, InterfaceEntriesDoTheirServicesWork)
{
    KKRunnerInterface t;
    Extension_FillInterface(&t);
    // The table holds untyped pointers, so each use below casts its entry to the signature a
    // library would call it with.
    void** e = t.entries;
    // 22: the ds_map hash; 23 and 24: element store and read, 0x80000000 for the whole value.
    RValue key;
    RValue_InitString(&key, "key");
    EXPECT_EQ(reinterpret_cast<int (*)(RValue*)>(e[22])(&key), CDS_Map::HashKey(&key));
    RValue_FreeIfRef(&key);
    RValue array, seven(7.0), got;
    RValue_CreateArrayOfReals(&array, 3, 1.0, 2.0, 3.0);
    // Replaces the 2.0 at index 1, so the read that follows must give 7.
    reinterpret_cast<void (*)(RValue*, RValue*, KKObjectBase*, int)>(e[23])(&array, &seven, nullptr, 1);
    got.kind = RVK_UNDEFINED;
    using Read = bool (*)(RValue*, RValue*, KKObjectBase*, int, bool, bool);
    EXPECT_TRUE(reinterpret_cast<Read>(e[24])(&got, &array, nullptr, 1, false, false));
    EXPECT_EQ(RValue_ToReal(&got), 7.0);
    EXPECT_FALSE(reinterpret_cast<Read>(e[24])(&got, &array, nullptr, 9, false, false)) << "outside the array";
    // With this index the array itself is read, not an element, so got has a length of 3
    // afterwards and is released as well as array.
    EXPECT_TRUE(reinterpret_cast<Read>(e[24])(&got, &array, nullptr, int(0x80000000u), false, false));
    EXPECT_EQ(RValue_ArrayLength(&got), 3);
    RValue_FreeIfRef(&got);
    RValue_FreeIfRef(&array);

    // 52: bytes into a buffer at an offset, growing when asked; -1 for a buffer that is not there.
    using CopyIn = int (*)(int, int, const void*, int, bool, bool);
    // The buffer is fixed at 4 bytes, and three bytes written at offset 1 just fill it, so the
    // copy works without asking for growth.
    const int buffer = Buffer_Create(4, eBuffer_Fixed, 1);
    EXPECT_EQ(reinterpret_cast<CopyIn>(e[52])(buffer, 1, "abc", 3, false, false), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer_Get(buffer)->m_data) + 1, 3), "abc");
    EXPECT_EQ(reinterpret_cast<CopyIn>(e[52])(987654, 0, "abc", 3, false, false), -1);

    // 84: folders only.
    EXPECT_TRUE(reinterpret_cast<bool (*)(const char*)>(e[84])(bundle.c_str()));
    EXPECT_FALSE(reinterpret_cast<bool (*)(const char*)>(e[84])((bundle / "libtest.so").c_str()));

    // 46: the event's buffer is deleted after it ran.
    const int map = DsMap_CreateWithPairs(1, "k", 1.0, nullptr);
    reinterpret_cast<void (*)(int, int, int)>(e[46])(map, buffer, 70);
    const std::vector<PostedEvent> posted = PostedEvents_Dispatch();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].subtype, 70);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);

    // 38, 36, 37: a sprite slot for a download with its record {sprite, frames, x and y origin,
    // flags}; the finished request's map names the sprite, and data that is no image is reported.
    for (int i = 0; i < 5; ++i) Sprite_AddEmpty();   // the sprite's index differs from the request's id
    int sprite = -1;
    // The call takes the origin before the frame count (2, 3, then 1), while the record keeps the
    // frame count before the origin (1, 2, 3). The different values make a mix-up visible.
    void* record = reinterpret_cast<void* (*)(int*, int, int, int, int)>(e[38])(&sprite, 2, 3, 1, SPRITE_REQUEST_SMOOTH);
    ASSERT_NE(record, nullptr);
    EXPECT_GE(sprite, 0);
    const auto* fields = static_cast<const int32_t*>(record);
    EXPECT_EQ(std::vector<int32_t>(fields, fields + 5), (std::vector<int32_t>{sprite, 1, 2, 3, SPRITE_REQUEST_SMOOTH}));
    // The record travels with the request as its context, together with entry 36 as the completion
    // callback and entry 37 as the one that frees it, the way a library would start such a
    // download.
    auto* request = new HTTP_REQ_CONTEXT("http://127.0.0.1/x.png", 8, reinterpret_cast<TAsyncComplete>(e[36]),
                                         reinterpret_cast<TAsyncFree>(e[37]), record, true);
    // Exactly the 8 bytes the request was created for, without the terminator. The test plays the
    // network's part by filling in the data and its length by hand.
    std::memcpy(request->m_pData, "notimage", 8);
    request->m_bytesReceived = 8;
    // The event's "id" must be the sprite's index. If both numbers were equal, the check below
    // could not tell it from the request's own id.
    ASSERT_NE(request->m_id, sprite) << sprite;
    // Set last, once the data and its length are in place, because the finished state is what
    // makes the next dispatch process the request.
    HttpRequest_SetState(request, kAsyncState_Finished);
    testing::internal::CaptureStdout();
    const std::vector<PostedEvent> loaded = PostedEvents_Dispatch();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to decode data in Sprite_Add http://127.0.0.1/x.png\n");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].subtype, 60);
    // The failed decoding shows only in the printed message: the map still reports http_status 200
    // and status 0.
    EXPECT_EQ(loaded[0].entries, (std::map<std::string, std::string>{{"filename", "http://127.0.0.1/x.png"},
                                                                       {"id", std::to_string(sprite)},
                                                                       {"http_status", "200"},
                                                                       {"status", "0"}}));
}

// Entries 48 and 72 from a library's own thread while the main thread clears the same map through
// entry 59: each entry holds "DsMutex" over its lookup and its insertion, so the thread sanitizer
// build sees no race and the map is never changed under a clear.
TEST_F(ExtensionTest, MapEntriesHoldTheStructureLockAroundTheirWholeWork)
{
    KKRunnerInterface t;
    Extension_FillInterface(&t);
    using AddReal = bool (*)(int, const char*, double);
    using AddBool = bool (*)(int, const char*, bool);
    using Clear = void (*)(int);
    const auto addReal = reinterpret_cast<AddReal>(t.entries[48]);
    const auto addBool = reinterpret_cast<AddBool>(t.entries[72]);
    const auto clear = reinterpret_cast<Clear>(t.entries[59]);
    const int map = DsMap_CreateWithPairs(0);
    // Relaxed order is enough, as the flag only ends the loop and carries no data. The join below
    // is what makes the thread's work visible to the checks after it.
    std::atomic<bool> done{false};
    std::thread library([&] {
        for (int i = 0; i < 2000; ++i) {
            // Only 50 names are used over 2000 rounds, so each comes up 40 times and an insertion
            // meets both present and freshly cleared keys. The "b" prefix keeps the boolean
            // entries apart from the real ones.
            const std::string key = "k" + std::to_string(i % 50);
            addReal(map, key.c_str(), double(i));
            addBool(map, ("b" + key).c_str(), (i & 1) != 0);
        }
        done.store(true, std::memory_order_relaxed);
    });
    int clears = 0;
    // Clears at least ten times, even if the thread has finished before this loop gets going.
    while (!done.load(std::memory_order_relaxed) || clears < 10) {
        clear(map);
        ++clears;
    }
    library.join();
    // Empties whatever the thread added after the last clear, so the checks below start from
    // nothing and the final size of 2 stands for "n" and "b" alone.
    clear(map);
    EXPECT_TRUE(addReal(map, "n", 1.0));
    EXPECT_FALSE(addReal(map, "n", 2.0)) << "the key exists";
    EXPECT_TRUE(addBool(map, "b", true));
    EXPECT_FALSE(addBool(map, "b", false)) << "the key exists";
    EXPECT_FALSE(addBool(map, nullptr, true)) << "a null key";
    EXPECT_FALSE(addBool(987654, "b", true)) << "a missing map";
    EXPECT_EQ(DsMap_Get(map)->Size(), 2);
}

// Entry 92 stores at most the caller's count of names and returns the member count; entry 93
// refuses any other kind with the error naming the built-in being run.
const KKRunnerInterface* g_probeTable = nullptr;
// A built-in's signature has no room for the table, so it comes through g_probeTable. The result
// is 1 when the entry returns the argument's own slot, 0 when it returns null, and -1 for any
// other pointer.
void StructArgProbe(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    using ArgStruct = RValue* (*)(RValue*, int);
    const RValue* got = reinterpret_cast<ArgStruct>(g_probeTable->entries[93])(args, 0);
    result = RValue(got == args ? 1.0 : got == nullptr ? 0.0 : -1.0);
}

TEST_F(ExtensionTest, StructEntriesNameMembersAndRefuseOtherKinds)
{
    KKRunnerInterface t;
    Extension_FillInterface(&t);
    using Names = int (*)(RValue*, const char**, int*);
    const auto names = reinterpret_cast<Names>(t.entries[92]);
    RValue s;
    RValue_NewStruct(&s);
    Struct_InitPlainObject(&s);
    const char* members[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (const char* m : members) s.obj->AddReal(m, 1.0, 0);
    const char* out[5] = {};
    // Each row gives the capacity passed in and the number of names stored, the smaller of that
    // capacity and the five members: 2 stores 2, 9 stores 5. The returned total is 5 in each row,
    // even with a null count, where nothing is stored.
    struct {
        int in;
        bool nullCount;
        int stored;
    } rows[] = {{2, false, 2}, {5, false, 5}, {9, false, 5}, {0, false, 0}, {0, true, 0}};
    for (const auto& row : rows) {
        // Nine null slots, as many as the largest capacity in the rows. Slots past the stored
        // count must still be null afterwards.
        const char* got[9] = {};
        int count = row.in;
        EXPECT_EQ(names(&s, got, row.nullCount ? nullptr : &count), 5) << row.in;
        if (!row.nullCount) EXPECT_EQ(count, row.stored) << row.in;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i] != nullptr, i < row.stored) << row.in << " slot " << i;
        if (row.in == 5) std::copy(got, got + 5, out);
    }
    std::vector<std::string> listed(out, out + 5);
    // Sorted because the test does not depend on the order in which the members are listed.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "gamma"}));
    RValue empty;
    RValue_NewStruct(&empty);
    Struct_InitPlainObject(&empty);
    // The capacity of 3 must be overwritten with 0, the number actually stored.
    int count = 3;
    EXPECT_EQ(names(&empty, out, &count), 0);
    EXPECT_EQ(count, 0);
    RValue_FreeIfRef(&empty);

    g_probeTable = &t;
    BuiltinTable_Add("ext_struct_probe", StructArgProbe, 1, false);
    // Drops any error left from before, so the empty message checked next speaks for this one
    // call.
    Error_ClearLast();
    EXPECT_EQ(Call("ext_struct_probe", {Arg(s)}).Real(), 1.0);
    EXPECT_STREQ(Error_LastMessage(), "");
    EXPECT_EQ(Call("ext_struct_probe", {7.0}).Real(), 0.0);
    // The entry was given index 0, but the message counts arguments from 1.
    EXPECT_STREQ(Error_LastMessage(), "ext_struct_probe argument 1 incorrect type (number) expecting a struct (object)");
    // The table is a local of this test, so the global pointer must not outlive it.
    g_probeTable = nullptr;
    RValue_FreeIfRef(&s);
}

// An init or final name that a script carries runs the script (on an instance of id 0) in place
// of the package function of that name; a failing script stops the walk with its error.
int g_scriptRuns = 0;
// Starts at -1 for "not run yet". CountedScript writes -2 if it is run without an instance, so
// both cases differ from the expected id 0.
int32_t g_scriptSelfId = -1;
RValue& CountedScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ++g_scriptRuns;
    g_scriptSelfId = self ? self->id : -2;
    return result;
}

TEST_F(ExtensionTest, InitAndFinalScriptsRunInPlaceOfPackageFunctions)
{
    Script_StandInAddCompiled("pfl_Script_ext_init", CountedScript, false);
    struct EmptyScripts {
        // As a destructor this also runs when an ASSERT leaves the test early, so the added script
        // cannot leak into later tests.
        ~EmptyScripts() { Script_Init(); }   // the script table as a load leaves it for the other tests
    } emptied;
    Image img;
    const uint32_t calls = img.Function("ext_init_calls", 4, 2, "init_calls", {});
    // The package also binds a native function of the same name, so the library's version is
    // available and the script has to take precedence over it.
    const uint32_t init = img.Function("ext_init", 2, 2, "ext_init", {});
    // The same name serves as init and final, so one initialise and one finalise make the two runs
    // counted below.
    const uint32_t file = img.File("libtest.so", "ext_init", "ext_init", {init, calls});
    const uint32_t pack = img.Package("p", "p", {file}, {});
    const uint32_t chunk = img.List({pack});
    ASSERT_TRUE(Extension_LoadChunk(DataBlock{img.bytes.data(), img.bytes.size()}, chunk, 8));
    // Reads the library's own counter before the run, so that the last check compares against this
    // value instead of assuming it starts at 0.
    const double before = Call("external_call", {Call("external_define", {"libtest.so", "init_calls", 0, 0, 0}).Real()}).Real();
    g_scriptRuns = 0;
    EXPECT_TRUE(Extension_Initialize(Instance_CreateScratch));
    EXPECT_TRUE(Extension_Finalize(Instance_CreateScratch));
    EXPECT_EQ(g_scriptRuns, 2);
    EXPECT_EQ(g_scriptSelfId, 0);
    EXPECT_EQ(Call("external_call", {Call("external_define", {"libtest.so", "init_calls", 0, 0, 0}).Real()}).Real(), before)
        << "the library's own ext_init did not run";
}

// ---- opening in the desktop ---------------------------------------------------------------------
// A stand-in opener on PATH records its argument vector, so the tests see exactly what the
// desktop would have been handed.
struct OpenerTest : ExtensionTest {
    fs::path record;
    std::string oldPath;
    void SetUp() override
    {
        // The base must come first: it creates the root folder that the opener and its record are
        // placed in.
        ExtensionTest::SetUp();
        record = root / "opened.txt";
        const fs::path opener = root / "bin" / "xdg-open";
        fs::create_directories(opener.parent_path());
        // The script writes the number of its arguments and then each one on a line of its own, so
        // a path split at its spaces would show as a higher count and extra lines.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The folder goes in front of the old PATH, so this opener is found before one installed
        // on the machine, while the other commands stay reachable.
        setenv("PATH", (opener.parent_path().string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        // PATH is restored before the base removes the folder it points to.
        setenv("PATH", oldPath.c_str(), 1);
        ExtensionTest::TearDown();
    }
    std::string Recorded()
    {
        // The opener runs as a child process, so the record is complete only once that child has
        // ended. Reading it earlier could give an empty or partial text.
        System_WaitChildren();
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(OpenerTest, ShellOpenLibraryHandsTheFolderOverAsOneArgument)
{
    fs::copy_file(KK_SHELL_OPEN_LIBRARY, bundle / "libkk_shell_open.so");
    const double open = Define("libkk_shell_open.so", "execute_shell_simple_raw", 0, {1, 1, 1, 0});
    ASSERT_GE(open, 0);
    // The name contains a space, a semicolon, a command substitution and quotes. A shell would
    // split or expand these, so the record matches only if the path is passed on as it is.
    const std::string folder = (save / "Exported Maps; $(touch pwned) 'q'").string();
    // Follows the ShellExecute convention, where a value above 32 means success.
    EXPECT_GT(Call("external_call", {open, folder, "", "open", 5}).Real(), 32);
    EXPECT_EQ(Recorded(), "1\n" + folder + "\n");
    // The file would appear in the current folder if the substitution in the name had been carried
    // out.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_EQ(Call("external_call", {open, folder, "", "delete", 5}).Real(), 0) << "only the open verb is carried out";
}

} // namespace
