// The file group of built-ins, called through the built-in table as scripts call them: INI files,
// text and binary file handles, files, folders, names, zip extraction, parameters, environment,
// load_csv and HTTP requests. Each test runs in a game tree of its own: <root>/game is the bundle
// and the current directory, <root>/save the save area.
#include "Files/Data/Data_CommandLine.h"
#include "Files/Function/Function_File.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/IO/LoadSave.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/IO/TempTree.h"
#include "tests/Files/Support/GridCells.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Puts each test in a fresh tree and calls the built-ins by name. The helpers are static so that
// the captureless lambdas handed to Console can use them.
struct FileBuiltins : ::testing::Test, TempTree {
    void SetUp() override
    {
        EnterGameTree();
        // The table lives as long as the process, so only the first test fills it.
        if (BuiltinTable_Count() == 0) InitFunctions_File();
        Error_ClearLast();
    }
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    static std::string Text(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Text(); }
    static std::string LastError() { return Error_LastMessage(); }
    // The console lines a call writes.
    template <typename F>
    static std::string Console(F f)
    {
        // Googletest allows one stdout capture at a time, so calls to Console must not be nested.
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(FileBuiltins, GroupRegistersItsNamesInOrder)
{
    // An exact count, which holds only if no other group has been registered in the same process.
    ASSERT_EQ(BuiltinTable_Count(), 64);
    const struct {
        int index;
        const char* name;
        int args;
    } rows[] = {
        {0, "file_bin_open", 2},          {8, "file_text_open_from_string", 1}, {21, "file_exists", 1},
        {38, "parameter_count", 0},       {41, "ini_open_from_string", 1},      {42, "ini_open", 1},
        {52, "http_post_string", 2},      {58, "json_encode", 1},               {62, "zip_unzip", 2},
        {63, "load_csv", 1},
    };
    for (const auto& row : rows) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        // No row expects -2, so an argument count that was never filled in shows up as a failure.
        int count = -2;
        ASSERT_TRUE(BuiltinTable_Get(row.index, &name, &routine, &count));
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(count, row.args) << row.name;
    }
}

// ---- INI ---------------------------------------------------------------------------------------------

TEST_F(FileBuiltins, MapSaveLandsInTheSaveAreaAndLoadsBack)
{
    Call("ini_open", {"Maps/Map1.sav"});
    Call("ini_write_string", {"Map", "Name", "Isle"});
    Call("ini_write_real", {"Map", "Width", 40});
    Call("ini_write_string", {"Cell", "0_0", 3});   // numbers are taken as their text
    // The close returns the text it writes. New sections and keys go to the front, so Cell stands
    // before Map and Width before Name. Reals are written with six decimals, and all values are
    // quoted.
    EXPECT_EQ(Text("ini_close"), "[Cell]\r\n0_0=\"3\"\r\n[Map]\r\nWidth=\"40.000000\"\r\nName=\"Isle\"\r\n");
    EXPECT_EQ(Read(Path("save/Maps/Map1.sav")), "[Cell]\r\n0_0=\"3\"\r\n[Map]\r\nWidth=\"40.000000\"\r\nName=\"Isle\"\r\n");
    // The missing folder is made in the save area, and the bundle gets none.
    EXPECT_FALSE(Exists(Path("game/Maps")));
    EXPECT_EQ(Real("file_exists", {"Maps/Map1.sav"}), 1);

    Call("ini_open", {"Maps/Map1.sav"});
    EXPECT_EQ(Text("ini_read_string", {"Map", "Name", ""}), "Isle");
    EXPECT_EQ(Real("ini_read_real", {"Map", "Width", 0}), 40);
    EXPECT_EQ(Real("ini_key_exists", {"Cell", "0_0"}), 1);
    EXPECT_EQ(Real("ini_section_exists", {"Nope"}), 0);
    // A default that is not a string comes back as text: 5 as "5", and 2.5 with two decimals as
    // "2.50".
    EXPECT_EQ(Text("ini_read_string", {"Map", "Missing", 5}), "5");
    EXPECT_EQ(Text("ini_read_string", {"Map", "Missing", 2.5}), "2.50");
    EXPECT_EQ(Real("ini_key_delete", {"Cell", "0_0"}), 1);
    // The section outlives its only key, so it is still there to be deleted after the key has
    // gone.
    EXPECT_EQ(Real("ini_section_delete", {"Cell"}), 1);
    Call("ini_close");
    // The file listed Width before Name. Reading puts each key in front of the one before, so the
    // order is reversed when the file is saved again.
    EXPECT_EQ(Read(Path("save/Maps/Map1.sav")), "[Map]\r\nName=\"Isle\"\r\nWidth=\"40.000000\"\r\n");

    EXPECT_EQ(Real("file_delete", {"Maps/Map1.sav"}), 1);
    EXPECT_EQ(Real("file_exists", {"Maps/Map1.sav"}), 0);
}

TEST_F(FileBuiltins, IniWithoutAnOpenFileRaisesItsMessage)
{
    // Closing without an open INI gives an empty text, unlike the calls below, which raise an
    // error.
    EXPECT_EQ(Text("ini_close"), "");
    // The message depends on the kind of access: the read and exists calls share one wording, the
    // writes another and the deletes a third.
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    } rows[] = {
        {"ini_read_string", {"s", "k", "d"}, "Trying to read from undefined INI file"},
        {"ini_read_real", {"s", "k", 7}, "Trying to read from undefined INI file"},
        {"ini_key_exists", {"s", "k"}, "Trying to read from undefined INI file"},
        {"ini_section_exists", {"s"}, "Trying to read from undefined INI file"},
        {"ini_write_string", {"s", "k", "v"}, "Trying to write to undefined INI file"},
        {"ini_write_real", {"s", "k", 1}, "Trying to write to undefined INI file"},
        {"ini_key_delete", {"s", "k"}, "Trying to change undefined INI file"},
        {"ini_section_delete", {"s"}, "Trying to change undefined INI file"},
    };
    for (const auto& row : rows) {
        Error_ClearLast();
        Result r = Call(row.name, row.args);
        EXPECT_EQ(LastError(), row.message) << row.name;
        // The caller's default is returned even though an error is raised.
        if (std::string(row.name) == "ini_read_real") {
            EXPECT_EQ(r.Real(), 7);
        }
    }
    Call("ini_open_from_string", {"[a]\nk=1\n"});
    EXPECT_EQ(Real("ini_read_real", {"a", "k", 0}), 1);
    Call("ini_write_string", {"a", "k", "2"});
    // The source had a bare value and a bare newline; the rewritten text has quotes and CRLF line
    // ends.
    EXPECT_EQ(Text("ini_close"), "[a]\r\nk=\"2\"\r\n");
    EXPECT_FALSE(Exists(Path("save/a")));
}

// ---- Text files ------------------------------------------------------------------------------------

TEST_F(FileBuiltins, TextFilesAreWrittenAtCloseAndReadBack)
{
    const int w = int(Real("file_text_open_write", {"notes/a.txt"}));
    ASSERT_EQ(w, 1);
    // A lone newline is turned into CRLF, while an existing CRLF is kept and not doubled.
    Call("file_text_write_string", {w, "one\ntwo\r\n"});
    Call("file_text_write_real", {w, 1.5});
    Call("file_text_writeln", {w});
    EXPECT_FALSE(Exists(Path("save/notes/a.txt")));   // nothing before the close
    Call("file_text_close", {w});
    // A real is written with a trailing space, which separates it from a value that may follow.
    EXPECT_EQ(Read(Path("save/notes/a.txt")), "one\r\ntwo\r\n1.5 \r\n");

    // The byte order mark must not show up in the first line. The literal is split because the
    // letters of abc would otherwise be read as part of the hex escape.
    Write("game/b.txt", "\xEF\xBB\xBF" "abc\r\n12abc\nlast");
    const int r = int(Real("file_text_open_read", {"b.txt"}));
    ASSERT_GT(r, 0);
    // Reading a string stops in front of the line end and does not consume it, so eoln is true
    // next and readln then returns only "\r\n".
    EXPECT_EQ(Text("file_text_read_string", {r}), "abc");
    EXPECT_EQ(Real("file_text_eoln", {r}), 1);
    EXPECT_EQ(Text("file_text_readln", {r}), "\r\n");
    // The number ends at the first character that cannot belong to it: 12 is taken from "12abc",
    // and the next readln returns "abc\n".
    EXPECT_EQ(Real("file_text_read_real", {r}), 12);
    EXPECT_EQ(Text("file_text_readln", {r}), "abc\n");
    // The last line has no line end, so none is returned; after it eof is true and further reads
    // give an empty text.
    EXPECT_EQ(Text("file_text_readln", {r}), "last");
    EXPECT_EQ(Real("file_text_eof", {r}), 1);
    EXPECT_EQ(Text("file_text_readln", {r}), "");
    Call("file_text_close", {r});

    const int s = int(Real("file_text_open_from_string", {"x\ny"}));
    EXPECT_EQ(Text("file_text_readln", {s}), "x\n");
    EXPECT_EQ(Text("file_text_read_string", {s}), "y");
    Call("file_text_close", {s});
    // A wrong argument type is reported on the console and through the result -1.
    EXPECT_EQ(Console([] { EXPECT_EQ(Real("file_text_open_from_string", {5}), -1); }), "ERROR!!! :: wrong type for filename\n");
    EXPECT_EQ(Console([] { EXPECT_EQ(Real("file_text_open_read", {"none.txt"}), -1); }), "ERROR!!! :: Failed to open file: none.txt\n");
}

TEST_F(FileBuiltins, AppendToABundleFileWritesTheSaveCopyOnly)
{
    Write("game/log.txt", "old\r\n");
    const int a = int(Real("file_text_open_append", {"log.txt"}));
    Call("file_text_write_string", {a, "new"});
    Call("file_text_close", {a});
    // The bundle's content is taken over first and the new text follows it, so later reads of the
    // save copy still see the old lines.
    EXPECT_EQ(Read(Path("save/log.txt")), "old\r\nnew");
    EXPECT_EQ(Read(Path("game/log.txt")), "old\r\n");
}

TEST_F(FileBuiltins, SlotsRunFromOneToThirtyOneAndRefuseBadNumbers)
{
    std::vector<int> slots;
    // Slots are numbered from 1, so these calls take 1 to 31 and the next open has none left.
    for (int i = 0; i < 31; ++i) slots.push_back(int(Real("file_text_open_write", {"f" + std::to_string(i)})));
    EXPECT_EQ(slots.front(), 1);
    EXPECT_EQ(slots.back(), 31);
    EXPECT_EQ(Real("file_text_open_write", {"more"}), -1);
    EXPECT_EQ(LastError(), "Cannot open another file (maximum exceeded).");
    Call("file_text_close", {7});
    // The freed slot is used again, this time by a reader; the last row below relies on that.
    EXPECT_EQ(Real("file_text_open_from_string", {"x"}), 7);

    // Text and binary files have separate slots: text slot 3 is open here, yet file_bin_close
    // finds nothing under 3. The numbers 0, 32 and -1 lie outside the valid range and must be
    // refused, not used as an index.
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* message;
    } rows[] = {
        {"file_bin_close", {3}, "Trying to close unopened file."},
        {"file_bin_rewrite", {0}, "Trying to rewrite unopened file."},
        {"file_bin_position", {32}, "File is not opened."},
        {"file_bin_read_byte", {-1}, "File is not opened."},
        {"file_text_close", {32}, "Trying to close text file that has not been opened."},
        {"file_text_readln", {1}, "File is not opened for reading."},      // slot 1 is writing
        {"file_text_write_string", {7, "x"}, "File not opened for writing."},   // slot 7 is reading
    };
    for (const auto& row : rows) {
        // Cleared before each call, so an earlier message cannot pass for this row's.
        Error_ClearLast();
        Call(row.name, row.args);
        EXPECT_EQ(LastError(), row.message) << row.name;
    }
}

TEST_F(FileBuiltins, OpenFilesAreWrittenAtShutdownAndFailedWritesReported)
{
    const int t = int(Real("file_text_open_write", {"open.txt"}));
    Call("file_text_write_string", {t, "kept"});
    const int b = int(Real("file_bin_open", {"open.bin", 1}));
    Call("file_bin_write_byte", {b, 65});
    Dir("save/blocked.txt");   // a folder where the file should go: the write-back cannot succeed
    const int f = int(Real("file_text_open_write", {"blocked.txt"}));
    Call("file_text_write_string", {f, "lost"});
    // Despite its name, this call also writes back the open text files. The failure for
    // blocked.txt is reported on the console and does not keep the others from being written.
    const std::string log = Console([] { FileBin_CloseAll(); });
    EXPECT_EQ(Read(Path("save/open.txt")), "kept");
    EXPECT_EQ(Read(Path("save/open.bin")), "A");
    EXPECT_NE(log.find("Failed to write file " + Path("save/blocked.txt")), std::string::npos) << log;
}

// ---- Binary files ------------------------------------------------------------------------------------

TEST_F(FileBuiltins, BinaryFilesFollowTheirModes)
{
    Write("save/data.bin", std::string("\1\2\3", 3));
    // Opening in mode 2 and closing without a write must leave the bytes as they were.
    int f = int(Real("file_bin_open", {"data.bin", 2}));
    Call("file_bin_close", {f});
    EXPECT_EQ(Read(Path("save/data.bin")), std::string("\1\2\3", 3));

    f = int(Real("file_bin_open", {"data.bin", 2}));
    EXPECT_EQ(Real("file_bin_size", {f}), 3);
    EXPECT_EQ(Real("file_bin_read_byte", {f}), 1);
    EXPECT_EQ(Real("file_bin_position", {f}), 1);
    Call("file_bin_seek", {f, 0});
    // Only the low byte is stored, so 0x1FF is written as 0xFF.
    Call("file_bin_write_byte", {f, 0x1FF});
    // The file has 3 bytes. Writing at position 5 extends it to 6, and the skipped positions 3 and
    // 4 are filled with zeros.
    Call("file_bin_seek", {f, 5});
    Call("file_bin_write_byte", {f, 9});
    Call("file_bin_close", {f});
    EXPECT_EQ(Read(Path("save/data.bin")), std::string("\xFF\2\3\0\0\x09", 6));

    // Mode 3 starts at the end of the file, so there is no byte to read: the result is 0 and an
    // error is raised.
    f = int(Real("file_bin_open", {"data.bin", 3}));
    EXPECT_EQ(Real("file_bin_read_byte", {f}), 0);
    EXPECT_EQ(LastError(), "Error reading byte.");
    Call("file_bin_write_byte", {f, 7});
    // Rewriting empties the file, including the 7 just written, so the 8 that follows is the only
    // byte left.
    Call("file_bin_rewrite", {f});
    Call("file_bin_write_byte", {f, 8});
    Call("file_bin_close", {f});
    EXPECT_EQ(Read(Path("save/data.bin")), "\x08");

    EXPECT_EQ(Console([] { EXPECT_EQ(Real("file_bin_open", {"missing.bin", 0}), -1); }), "Error opening binary file missing.bin\n");
    Write("game/bundled.bin", "zz");
    f = int(Real("file_bin_open", {"bundled.bin", 2}));
    Call("file_bin_write_byte", {f, 'a'});
    Call("file_bin_close", {f});
    EXPECT_EQ(Read(Path("game/bundled.bin")), "zz");
    // The copy in the save area starts from the bundle's "zz". Writing replaces the first byte
    // only, so the second z proves that the content was carried over.
    EXPECT_EQ(Read(Path("save/bundled.bin")), "az");
}

// ---- Files, folders, enumeration, names ---------------------------------------------------------------

TEST_F(FileBuiltins, FileOperationsChangeOnlyTheSaveArea)
{
    Write("game/only.txt", "b");
    EXPECT_EQ(Real("file_exists", {"only.txt"}), 1);
    // The file is visible to file_exists, but it belongs to the bundle and so cannot be deleted.
    EXPECT_EQ(Real("file_delete", {"only.txt"}), 0);
    EXPECT_TRUE(Exists(Path("game/only.txt")));
    // The result differs between calls: file_copy gives 0 on success and -1 on failure, while
    // file_rename and directory_create give 1 on success. The folder sub did not exist and is made
    // by the copy.
    EXPECT_EQ(Real("file_copy", {"only.txt", "sub/copy.txt"}), 0);
    EXPECT_EQ(Read(Path("save/sub/copy.txt")), "b");
    EXPECT_EQ(Real("file_rename", {"sub/copy.txt", "sub/moved.txt"}), 1);
    EXPECT_TRUE(Exists(Path("save/sub/moved.txt")));
    EXPECT_EQ(Console([] { EXPECT_EQ(Real("file_copy", {"none", "x"}), -1); }), "Unable to open source file none\n");
    EXPECT_EQ(Real("directory_exists", {"sub"}), 1);
    EXPECT_EQ(Real("directory_create", {"d1/d2/d3"}), 1);
    EXPECT_TRUE(Exists(Path("save/d1/d2/d3")));
    // Removes the folder together with the folders nested in it.
    Call("directory_destroy", {"d1"});
    EXPECT_FALSE(Exists(Path("save/d1")));
    // The result is the file's attributes masked by the second argument. A folder has the bit 16,
    // so sub gives 16 under 0xFF, while a plain file gives 0 under 16.
    EXPECT_EQ(Real("file_attributes", {"sub", 0xFF}), 16);
    EXPECT_EQ(Real("file_attributes", {"only.txt", 16}), 0);
    EXPECT_EQ(Real("file_exists", {"sub"}), 0);   // a folder is not a file
    // A name that climbs out of the game tree finds nothing.
    EXPECT_EQ(Real("file_exists", {"../../etc/passwd"}), 0);
}

TEST_F(FileBuiltins, FindListsBothAreasOnceByMask)
{
    Dir("save/m/folder");
    // a.sav exists in both areas and must be listed once, while b.sav comes from the bundle alone.
    Write("save/m/a.sav", "1");
    Write("save/m/.hidden.sav", "1");
    Dir("game/m");
    Write("game/m/a.sav", "1");
    Write("game/m/b.sav", "1");
    // Collects names until an empty one marks the end. One more call must stay empty, and the
    // close ends this search before the next one begins.
    auto all = [&](const char* pattern, int mask) {
        std::vector<std::string> names;
        for (std::string n = Text("file_find_first", {pattern, mask}); !n.empty(); n = Text("file_find_next"))
            names.push_back(n);
        EXPECT_EQ(Text("file_find_next"), "");
        Call("file_find_close");
        return names;
    };
    // The file system gives no fixed order within a folder, so the names are sorted before
    // comparing.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(all("m/*.sav", 0)), (std::vector<std::string>{".hidden.sav", "a.sav", "b.sav"}));
    EXPECT_EQ(all("m/*.sav", 0).back(), "b.sav");   // the bundle's names come after the save area's
    // Bit 16 adds folders to the files, whereas mask 2, below, narrows the list to the hidden
    // file. Mask 0, above, lists hidden files as well.
    EXPECT_EQ(sorted(all("m/*", 16)), (std::vector<std::string>{".hidden.sav", "a.sav", "b.sav", "folder"}));
    EXPECT_EQ(all("m/*", 2), (std::vector<std::string>{".hidden.sav"}));
    // The question mark stands for exactly one character, so .hidden.sav does not match.
    EXPECT_EQ(all("m/?.sav", 0).size(), 2u);
    EXPECT_EQ(Text("file_find_first", {"nothing/*", 0}), "");
}

TEST_F(FileBuiltins, FileNames)
{
    // A bare name is given a folder only if the file can be found: here.txt resolves to the save
    // area, and nowhere.txt to an empty text.
    Write("save/here.txt", "1");
    // The extension starts at the last dot, even if that dot is in a folder name, so "a.dir\file"
    // gives ".dir\file". A new extension without a dot gets one only if the name had no extension:
    // readme becomes readme.png, but a.txt becomes apng.
    const struct {
        const char* name;
        std::vector<Arg> args;
        std::string expected;
    } rows[] = {
        {"filename_name", {"x\\y.txt"}, "y.txt"},
        {"filename_name", {"plain"}, "plain"},
        {"filename_path", {"x\\y.txt"}, "x\\"},
        {"filename_dir", {"x/y.txt"}, "x"},
        {"filename_path", {"here.txt"}, Path("save") + "\\"},
        {"filename_dir", {"here.txt"}, Path("save")},
        {"filename_dir", {"nowhere.txt"}, ""},
        {"filename_drive", {"C:\\x"}, "C:"},
        {"filename_drive", {"x"}, ""},
        {"filename_ext", {"a.dir\\file"}, ".dir\\file"},
        {"filename_ext", {"y.txt"}, ".txt"},
        {"filename_change_ext", {"a.b.txt", ".png"}, "a.b.png"},
        {"filename_change_ext", {"readme", "png"}, "readme.png"},
        {"filename_change_ext", {"readme", ".png"}, "readme.png"},
        {"filename_change_ext", {"a.txt", "png"}, "apng"},
    };
    for (const auto& row : rows) EXPECT_EQ(Text(row.name, row.args), row.expected) << row.name;
    Call("filename_path", {Arg::OfKind(RVK_UNDEFINED)});
    EXPECT_EQ(LastError(), "null string passed to filename_path");
}

// ---- Zip ----------------------------------------------------------------------------------------------

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        // A name that ends in a slash is added as a folder entry, and its bytes are ignored.
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW);
            continue;
        }
        // The library does not copy the bytes. It reads them when the archive is closed, so the
        // entries must stay alive until then.
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    }
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(FileBuiltins, UnzipWritesIntoTheSaveAreaOnly)
{
    // From out, "../escape.txt" would land in the save folder itself, and so would
    // "dir/../../up.txt", which climbs out only after entering a folder. The absolute name is
    // checked both in the test tree and at the real root.
    MakeZip(Path("game/pack.zip"), {{"dir/", ""}, {"dir/a.txt", "hello"}, {"empty.txt", ""},
                                    {"../escape.txt", "bad"}, {"dir/../../up.txt", "bad"}, {"/abs.txt", "bad"}});
    // The result counts the entries gone through, refused ones included: all 6 here, though only
    // dir/a.txt leaves a file behind.
    std::string log = Console([] { EXPECT_EQ(Real("zip_unzip", {"pack.zip", "out"}), 6); });
    EXPECT_EQ(Read(Path("save/out/dir/a.txt")), "hello");
    // An entry without content is counted, but no file is made for it.
    EXPECT_FALSE(Exists(Path("save/out/empty.txt")));
    EXPECT_FALSE(Exists(Path("save/escape.txt")));
    EXPECT_FALSE(Exists(Path("save/up.txt")));
    EXPECT_FALSE(Exists(Path("game/out")));
    EXPECT_FALSE(Exists(Path("abs.txt")));
    EXPECT_FALSE(Exists("/abs.txt"));
    EXPECT_NE(log.find("../escape.txt"), std::string::npos) << log;
    // A second extraction replaces a file that is already there.
    Write("save/out/dir/a.txt", "changed");
    Real("zip_unzip", {"pack.zip", "out"});
    EXPECT_EQ(Read(Path("save/out/dir/a.txt")), "hello");
    // An archive that cannot be opened gives 0 and a line on the console.
    log = Console([] { EXPECT_EQ(Real("zip_unzip", {"missing.zip", "out"}), 0); });
    EXPECT_NE(log.find("Unable to open"), std::string::npos);
}

// Writes `value` (little-endian, `width` bytes) into a field of the named entry's local header and
// of its central directory record, at the given offsets from their signatures.
void PatchEntry(const std::string& path, const std::string& name, size_t localAt, size_t centralAt, uint32_t value,
                int width)
{
    std::string bytes = TempTree::Read(path);
    int patched = 0;
    // 46 bytes is the fixed part of a central directory record, the larger of the two headers (a
    // local one has 30), so the fixed fields read below stay inside the data.
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        const bool local = bytes.compare(at, 4, "PK\x03\x04") == 0, central = bytes.compare(at, 4, "PK\x01\x02") == 0;
        if (!local && !central) continue;
        // The ZIP format places the name after the fixed part, at 30 or 46, and its two-byte
        // length at 26 or 28. The caller gives two offsets because the same field lies at
        // different places in the two headers.
        const size_t nameAt = at + (local ? 30 : 46), lengthAt = at + (local ? 26 : 28), fieldAt = at + (local ? localAt : centralAt);
        const size_t length = uint8_t(bytes[lengthAt]) | uint8_t(bytes[lengthAt + 1]) << 8;
        if (length != name.size() || bytes.compare(nameAt, length, name) != 0) continue;
        // Lowest byte first: 0xFFFFFFF0 over four bytes is stored as F0 FF FF FF.
        for (int i = 0; i < width; ++i) bytes[fieldAt + size_t(i)] = char(value >> (8 * i));
        ++patched;
    }
    // One local header and one directory record. Fewer means the name was not found, more means
    // that entry data was taken for a header.
    ASSERT_EQ(patched, 2);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The compression method is a two-byte field at 8 in the local header and at 10 in the directory
// record.
void SetMethod(const std::string& path, const std::string& name, uint16_t method) { PatchEntry(path, name, 8, 10, method, 2); }

// Decompression bombs: entries are inflated in pieces and written as they come, each bounded by
// the size its directory lists (which it must match), the whole archive by what it may write (the
// -unziplimit setting and the save area's free space). Data as compressible as deflate allows is
// written whole. A refused entry leaves the earlier file and no temporary behind; it is still counted.
TEST_F(FileBuiltins, UnzipStopsDecompressionBombs)
{
    const std::string path = Path("game/bomb.zip");
    // 64 MiB of zeros, or 67,108,864 bytes, the size named in the message further down.
    const std::string zeros(size_t(64) << 20, '\0');
    MakeZip(path, {{"zeros.bin", zeros}, {"claim.txt", "hello"}, {"ok.txt", "fine"}});
    EXPECT_LT(TempTree::Read(path).size(), size_t(1) << 20);   // about 1000:1
    // Offsets 22 and 24 hold the uncompressed size. The entry's data stays as it was; only its
    // listed size is changed.
    PatchEntry(path, "claim.txt", 22, 24, 0xFFFFFFF0u, 4);   // the directory claims almost 4 GiB
    std::filesystem::create_directories(Path("save/out"));
    std::string log = Console([] { EXPECT_EQ(Real("zip_unzip", {"bomb.zip", "out"}), 3); });
    EXPECT_EQ(Read(Path("save/out/zeros.bin")), zeros);
    // 0xFFFFFFF0 is 4294967280. The text compared stops before the limit, because that number
    // depends on the setting and on the free space of the disk.
    EXPECT_NE(log.find("UNZIP: entry claim.txt of 4294967280 bytes passes the "), std::string::npos) << log;
    EXPECT_FALSE(Exists(Path("save/out/claim.txt")));
    // A refused entry does not end the extraction; the one after it is still written.
    EXPECT_EQ(Read(Path("save/out/ok.txt")), "fine");

    // A listed size within the limit that the entry does not hold is refused as it is read.
    PatchEntry(path, "claim.txt", 22, 24, 1000, 4);
    log = Console([] { EXPECT_EQ(Real("zip_unzip", {"bomb.zip", "out"}), 3); });
    EXPECT_NE(log.find("UNZIP: cannot read entry claim.txt: Zip archive inconsistent"), std::string::npos) << log;
    EXPECT_FALSE(Exists(Path("save/out/claim.txt")));

    // Past what the archive may write, the entry is refused before it is read.
    const uint64_t saved = g_RunOptions.unzipLimitMiB;
    // 32 MiB is 33,554,432 bytes, half of what zeros.bin needs.
    g_RunOptions.unzipLimitMiB = 32;
    // A short earlier file, so the check below can tell a refused entry from one that was written
    // in part.
    Write("save/out/zeros.bin", "old");
    log = Console([] { EXPECT_EQ(Real("zip_unzip", {"bomb.zip", "out"}), 3); });
    g_RunOptions.unzipLimitMiB = saved;
    EXPECT_NE(log.find("UNZIP: entry zeros.bin of 67108864 bytes passes the 33554432 bytes the archive may still write"),
              std::string::npos) << log;
    EXPECT_EQ(Read(Path("save/out/zeros.bin")), "old");
    // The refused entries used up nothing of the limit, so these four bytes still fit.
    EXPECT_EQ(Read(Path("save/out/ok.txt")), "fine");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Path("save/out"))) files += e.is_regular_file() ? 1 : 0;
    // Just zeros.bin and ok.txt; claim.txt still lists its false size and is refused in this run
    // too.
    EXPECT_EQ(files, 2) << "a temporary was left behind";
}

// Legacy code-page names are extracted under UTF-8 names; entries the library cannot read are
// reported, not skipped; every entry is read by its index.
TEST_F(FileBuiltins, UnzipLegacyNamesAndUnreadableEntries)
{
    const std::string path = Path("game/legacy.zip");
    {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        // The first literal is split because the e would otherwise be read as part of the hex
        // escape. Case.txt and case.txt differ only in letter case, so the test needs a file
        // system that keeps them apart.
        const std::pair<const char*, const char*> entries[] = {
            {"gr\x81\xE1" "e.txt", "cp437"}, {"ctl\x01.txt", "control"}, {"Case.txt", "upper"},
            {"case.txt", "lower"},           {"packed.txt", "stored"},
        };
        for (const auto& [name, text] : entries) {
            zip_source_t* s = zip_source_buffer(z, text, std::strlen(text), 0);
            const zip_int64_t at = zip_file_add(z, name, s, ZIP_FL_ENC_RAW);
            ASSERT_GE(at, 0) << name;
            zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_STORE, 0);
        }
        ASSERT_EQ(zip_close(z), 0);
    }
    // The data stays plainly stored and only the method number changes, which makes the entry
    // unreadable while its name and size remain listed.
    SetMethod(path, "packed.txt", 97);
    // All five are counted, including packed.txt, which cannot be read.
    const std::string log = Console([] { EXPECT_EQ(Real("zip_unzip", {"legacy.zip", "out"}), 5); });
    const struct {
        const char* name;
        const char* bytes;
    } rows[] = {
        {"gr\xC3\xBC\xC3\x9F" "e.txt", "cp437"},   // 0x81 and 0xE1 of code page 437
        {"ctl\xE2\x98\xBA.txt", "control"},    // code page 437 draws 0x01 as a face
        {"Case.txt", "upper"},
        {"case.txt", "lower"},
    };
    for (const auto& row : rows) EXPECT_EQ(Read(Path("save/out/") + row.name), row.bytes) << row.name;
    EXPECT_FALSE(Exists(Path("save/out/packed.txt")));
    EXPECT_NE(log.find("unsupported compression method 97 in entry packed.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("UNZIP: Failed to write compressed file entry :o"), std::string::npos) << log;
}

// ---- Parameters, environment, CSV -------------------------------------------------------------------------

TEST_F(FileBuiltins, ParametersEnvironmentAndCsv)
{
    const char* tokens[] = {"game", "-headless", "x y"};
    CommandLine_SetTokens(3, tokens);
    // The program name counts as a parameter, so three tokens have the indexes 0 to 2. Index 3 and
    // -1 are out of range and give an empty text.
    EXPECT_EQ(Real("parameter_count"), 3);
    EXPECT_EQ(Text("parameter_string", {2}), "x y");
    EXPECT_EQ(Text("parameter_string", {3}), "");
    EXPECT_EQ(Text("parameter_string", {-1}), "");
    setenv("KK_FILE_TEST", "gr\xC3\xBC\xC3\x9F", 1);
    EXPECT_EQ(Text("environment_get_variable", {"KK_FILE_TEST"}), "gr\xC3\xBC\xC3\x9F");
    // An unset variable reads as an empty text and cannot be told from one that is set to nothing.
    EXPECT_EQ(Text("environment_get_variable", {"KK_FILE_TEST_UNSET"}), "");
    Write("game/t.csv", "a,b\n1,2\n");
    const int grid = int(Real("load_csv", {"t.csv"}));
    ASSERT_GE(grid, 0);
    EXPECT_EQ(DsGrid_Get(grid)->m_Width, 2);
    // A missing file only gives -1, whereas an argument that is not a string also raises an error.
    EXPECT_EQ(Real("load_csv", {"none.csv"}), -1);
    EXPECT_EQ(Real("load_csv", {5}), -1);
    EXPECT_EQ(LastError(), "load_csv - parameter should be a filename");
}

// ---- HTTP --------------------------------------------------------------------------------------------------

TEST_F(FileBuiltins, HttpRequestsCheckTheAddressAndGetConsecutiveIds)
{
    const int before = AsyncRequests_Count();
    // The scheme is compared by letter case, so even HTTP in capitals is refused.
    EXPECT_EQ(Real("http_get", {"HTTP://example.org/"}), -1);
    EXPECT_EQ(Real("http_get", {"ftp://example.org/"}), -1);
    // A refused address leaves no request behind, so no event will follow for it.
    EXPECT_EQ(AsyncRequests_Count(), before);
    // Port 1 of the loopback address: nothing answers there, so both transfers fail.
    const int first = int(Real("http_get", {"http://127.0.0.1:1/"}));
    const int second = int(Real("http_post_string", {"https://127.0.0.1:1/", "a=1"}));
    EXPECT_EQ(second, first + 1);
    Http_WaitForWorkers();

    // A request that fails still ends with its event; status -1 when nothing came.
    std::vector<std::pair<double, double>> events;   // id, status
    // The pump takes a plain function, so the lambda cannot capture and reaches the list through a
    // static pointer.
    static std::vector<std::pair<double, double>>* seen;
    seen = &events;
    AsyncRequests_Pump([](int subtype) {
        EXPECT_EQ(subtype, 62);
        // While the callback runs, this index names the map that holds the event's values.
        CDS_Map* m = DsMap_Get(g_AsyncLoadIndex);
        ASSERT_NE(m, nullptr);
        RValue id, status;
        RValue_InitString(&id, "id");
        RValue_InitString(&status, "status");
        seen->emplace_back(m->Find(&id)->m_Value.real, m->Find(&status)->m_Value.real);
        // The keys were made here as strings and are released once the values have been read.
        RValue_FreeIfRef(&id);
        RValue_FreeIfRef(&status);
    });
    // The two transfers may end in either order, so the events are sorted by id before comparing.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::pair<double, double>>{{first, -1}, {second, -1}}));
    // Dispatching the final events also removed both requests from the list.
    EXPECT_EQ(AsyncRequests_Count(), before);

    // The header map's Content-Length (any letter case) bounds the body taken from a buffer.
    const int buffer = Buffer_Create(20, 1, 1);
    // Nothing has been written to the buffer, so its used size is set by hand; it is what limits
    // the body.
    Buffer_Get(buffer)->m_usedSize = 20;
    const struct {
        const char* declared;
        int sent;
    } rows[] = {{"30", 20}, {"10", 10}};
    // The smaller of the declared length and the used size is sent: 30 against 20 gives 20, and 10
    // against 20 gives 10. The header is rewritten to the number sent, so it matches the body, and
    // the map's spelling of the name is kept.
    for (const auto& row : rows) {
        const int headers = DsMap_CreateWithPairs(2, "content-length", 0.0, row.declared, "Cookie", 0.0, "c=1");
        // The id is valid although the transfer will fail: starting a request does not depend on
        // reaching the server.
        EXPECT_GE(Real("http_request", {"http://127.0.0.1:1/", "PUT", headers, buffer}), 0);
        const HttpTransportCall& call = HttpTransport_LastCall();
        EXPECT_EQ(call.bodyLength, row.sent);
        EXPECT_TRUE(call.hasCookie);
        EXPECT_NE(std::string(call.headers).find("content-length: " + std::to_string(row.sent) + "\r\n"), std::string::npos)
            << call.headers;
    }
    // These requests are still running; they are waited for so that no worker goes on past the end
    // of the test.
    Http_WaitForWorkers();
}

// load_csv's reader: a file of the save area first, then the bundle's.
TEST(LoadCsv, FilesComeFromTheSaveAreaFirstThenTheBundle)
{
    // The reader is called directly, so this test sets up its own folders and needs no built-in
    // table.
    TempTree t;
    t.Dir("game");
    t.Dir("save");
    LoadSave_SetFolders((t.Path("game") + "/").c_str(), (t.Path("save") + "/").c_str());
    t.Write("game/both.csv", "bundle\n");
    // The same name with different content in the two areas, so the grid shows which file was
    // read.
    t.Write("save/both.csv", "save,area\n");
    // The last row has no line end, and the first ends in CRLF; neither may add a row or leave a
    // stray character in a cell.
    t.Write("game/only.csv", "x,y\r\n1,2");
    t.Write("game/empty.csv", "");

    const int both = Csv_LoadToGrid("both.csv");
    EXPECT_EQ(Cells(both), (Grid{{"save", "area"}}));
    const int only = Csv_LoadToGrid("only.csv");
    EXPECT_EQ(Cells(only), (Grid{{"x", "y"}, {"1", "2"}}));
    // A file without content gives no grid, the same -1 as a missing file or a null name.
    EXPECT_EQ(Csv_LoadToGrid("empty.csv"), -1);
    EXPECT_EQ(Csv_LoadToGrid("missing.csv"), -1);
    EXPECT_EQ(Csv_LoadToGrid(nullptr), -1);
}

} // namespace
