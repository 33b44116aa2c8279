/*
 * Exercises the script routines that save buffers to files and load them back, both at once and
 * through the asynchronous request list. Each test gets its own game and save folders, and
 * routines are called through CallN, which clears the last error first. Asynchronous calls only
 * queue work: files are touched and events raised when AsyncRequests_Pump runs, and Record copies
 * what each event's map held into g_events. Groups are global state between begin and end, so the
 * calls inside a group depend on their order.
 */
#include "Files/IO/Buffer_Async.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/IO/Buffer_Files.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/Support_FileM.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Lets one brace list mix numbers and text. Text arguments hold a reference that the destructor
// releases; a brace list is copied into the vector, so every copy runs its own destructor.
struct Arg : RValue {
    Arg(int d) : RValue(d) {}
    Arg(const char* text) { RValue_InitString(this, text); }
    Arg(const Arg& other) : RValue(other) {}
    ~Arg() { RValue_FreeIfRef(this); }
};

double CallN(Routine f, std::vector<Arg> args)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    Error_ClearLast();
    f(result, nullptr, nullptr, int(args.size()), args.data());
    // NAN stands for "no result". It equals nothing, itself included, so an EXPECT_EQ on a routine
    // that returned nothing fails instead of passing as 0.
    return RValue_GetKind(&result) == RVK_UNDEFINED ? NAN : RValue_ToReal(&result);
}

struct Event {
    int subtype;
    double id, status, error;
};
std::vector<Event> g_events;

// Leaves *out untouched when the map or the key does not exist, so the caller's preset value
// survives. The temporary key can be freed before the entry is read because the entry belongs to
// the map.
bool DsMap_FindReal(int index, const char* key, double* out)
{
    CDS_Map* map = DsMap_Get(index);
    if (!map) return false;
    RValue k;
    RValue_InitString(&k, key);
    CDS_MapEntry* entry = map->Find(&k);
    RValue_FreeIfRef(&k);
    if (entry) *out = RValue_ToReal(&entry->m_Value);
    return entry != nullptr;
}

void Record(int subtype)
{
    // The -1 values mark keys the map did not have. The values are copied during the event, as the
    // map is gone once the pump moves on.
    Event e{subtype, -1, -1, -1};
    DsMap_FindReal(g_AsyncLoadIndex, "id", &e.id);
    DsMap_FindReal(g_AsyncLoadIndex, "status", &e.status);
    DsMap_FindReal(g_AsyncLoadIndex, "error", &e.error);
    g_events.push_back(e);
}

struct Async : ::testing::Test, TempTree {
    void SetUp() override
    {
        g_events.clear();   // the events this test sees, not an earlier one's
        Dir("game");
        Dir("save");
        ASSERT_EQ(chdir(Path("game").c_str()), 0);
        LoadSave_SetFolders(Path("game").c_str(), Path("save").c_str());
    }
    // The byte at offset n holds n + 1, so a value read back tells which offset it came from.
    int Filled(int count)
    {
        const int b = int(CallN(F_buffer_create, {count, eBuffer_Fixed, 1}));
        for (int i = 0; i < count; ++i) CallN(F_buffer_write, {b, eBuffer_U8, i + 1});
        return b;
    }
};

// The buffer built-ins that save and load at once.
using BufferFiles = Async;

} // namespace

TEST_F(BufferFiles, SaveAndLoadFiles)
{
    const int b = int(CallN(F_buffer_create, {16, eBuffer_Fixed, 1}));
    // Ten of the 16 bytes are written, and the save below stores those ten, not the whole buffer.
    for (int i = 0; i < 10; ++i) CallN(F_buffer_write, {b, eBuffer_U8, i + 1});
    CallN(F_buffer_save, {b, "out/all.bin"});
    // The escapes are octal: \10, \11 and \12 are the bytes 8, 9 and 10.
    EXPECT_EQ(TempTree::Read(Path("save/out/all.bin")), std::string("\1\2\3\4\5\6\7\10\11\12"));
    // 100 bytes from offset 8 are cut to the two that exist, 9 and 10.
    CallN(F_buffer_save_ext, {b, "part.bin", 8, 100});
    EXPECT_EQ(TempTree::Read(Path("save/part.bin")), std::string("\11\12"));

    const int loaded = int(CallN(F_buffer_load, {"out/all.bin"}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(CallN(F_buffer_get_type, {loaded}), eBuffer_Grow);
    EXPECT_EQ(CallN(F_buffer_get_size, {loaded}), 10);
    const int before = Buffer_GetStats(nullptr, nullptr);
    EXPECT_EQ(CallN(F_buffer_load, {"missing.bin"}), -1);
    // A failed load must not leave a half-made buffer behind in the table.
    EXPECT_EQ(Buffer_GetStats(nullptr, nullptr), before);
    Write("game/bundled.bin", "xyz");   // the bundle is read when the save area has no file
    const int bundled = int(CallN(F_buffer_load, {"bundled.bin"}));
    EXPECT_EQ(CallN(F_buffer_peek, {bundled, 0, eBuffer_U8}), 'x');

    // 10 bytes into a fixed buffer of 4 at offset 2 copy 2; into a grow buffer it grows to 12.
    const int fixed = int(CallN(F_buffer_create, {4, eBuffer_Fixed, 1}));
    CallN(F_buffer_load_ext, {fixed, "out/all.bin", 2});
    // File bytes 1 and 2 landed at offsets 2 and 3; the other eight were dropped.
    EXPECT_EQ(CallN(F_buffer_peek, {fixed, 3, eBuffer_U8}), 2);
    EXPECT_EQ(Buffer_Get(fixed)->m_usedSize, 4);
    const int grow = int(CallN(F_buffer_create, {1, eBuffer_Grow, 1}));
    CallN(F_buffer_load_ext, {grow, "out/all.bin", 2});
    EXPECT_EQ(CallN(F_buffer_get_size, {grow}), 12);
    // One byte from file offset 5, which is 6, goes to buffer offset 0.
    CallN(F_buffer_load_partial, {fixed, "out/all.bin", 5, 1, 0});
    EXPECT_EQ(CallN(F_buffer_peek, {fixed, 0, eBuffer_U8}), 6);
    // A web address is not a file here and loads 0 bytes.
    EXPECT_EQ(Buffer_LoadFile(Buffer_Get(grow), "http://example.invalid/x", 0, -1, 0), 0);

    // A save that cannot be written keeps the old file whole.
    Dir("save/locked");
    CallN(F_buffer_save, {b, "locked/file.bin"});
    {
        // Permission bits do not stop a privileged user, so the save has to be tried without those
        // rights for the folder to refuse it.
        AsUnprivileged nobody;
        chmod(Path("save/locked").c_str(), 0555);
        EXPECT_FALSE(Buffer_SaveFile(Buffer_Get(b), "locked/file.bin", 0, 2));
    }
    // The failed save asked for 2 bytes. Finding 10 shows the old file was neither truncated nor
    // replaced.
    EXPECT_EQ(TempTree::Read(Path("save/locked/file.bin")).size(), 10u);
}

TEST_F(Async, SingleSaveWritesIntoDefaultAtTheNextStep)
{
    const int b = Filled(10);
    // The bytes are taken at the call, -1 meaning all that are used, so the poke that follows does
    // not show in the file. Without a group the file goes into the folder "default".
    const int id = int(CallN(F_buffer_save_async, {b, "one.bin", 0, -1}));
    ASSERT_GE(id, 0);
    CallN(F_buffer_poke, {b, 0, eBuffer_U8, 99});   // later changes do not reach the file
    EXPECT_FALSE(Exists(Path("save/default/one.bin")));
    AsyncRequests_Pump(Record);
    EXPECT_EQ(Read(Path("save/default/one.bin")), std::string("\1\2\3\4\5\6\7\10\11\12"));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].subtype, 72);
    EXPECT_EQ(g_events[0].id, id);
    EXPECT_EQ(g_events[0].status, 1);
    EXPECT_EQ(g_events[0].error, 0);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
}

TEST_F(Async, GroupSavesBothFilesUnderOneRequest)
{
    const int b = Filled(4);
    CallN(F_buffer_async_group_begin, {"slot1"});
    // Inside a group a save returns -1 because it has no request of its own; the id comes from the
    // group's end, and one event reports both files.
    EXPECT_EQ(CallN(F_buffer_save_async, {b, "a.bin", 0, 2}), -1);
    EXPECT_EQ(CallN(F_buffer_save_async, {b, "b.bin", 2, 100}), -1);
    const int id = int(CallN(F_buffer_async_group_end, {}));
    EXPECT_GE(id, 0);
    AsyncRequests_Pump(Record);
    EXPECT_EQ(Read(Path("save/slot1/a.bin")), std::string("\1\2"));
    EXPECT_EQ(Read(Path("save/slot1/b.bin")), std::string("\3\4"));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, id);
    // The group is closed: a new one may begin.
    CallN(F_buffer_async_group_begin, {"again"});
    EXPECT_EQ(std::string(Error_LastMessage()), "");
}

TEST_F(Async, GroupRules)
{
    const int b = Filled(4);
    CallN(F_buffer_async_group_begin, {"bad name"});
    EXPECT_STREQ(Error_LastMessage(), "Group name should not contain whitespace or slash characters.");
    CallN(F_buffer_async_group_begin, {"a/b"});
    EXPECT_STREQ(Error_LastMessage(), "Group name should not contain whitespace or slash characters.");
    // The two refused names opened nothing, so there is no group to end.
    CallN(F_buffer_async_group_end, {});
    EXPECT_STREQ(Error_LastMessage(), "no matching buffer_group_begin");
    CallN(F_buffer_async_group_begin, {"g"});
    CallN(F_buffer_async_group_begin, {"h"});
    EXPECT_STREQ(Error_LastMessage(), "only one buffer group at a time");
    // Ending an empty group fails and leaves it open, as the refused begin after it shows.
    EXPECT_EQ(CallN(F_buffer_async_group_end, {}), -1);
    EXPECT_STREQ(Error_LastMessage(), "no content in group to save");
    CallN(F_buffer_async_group_begin, {"h"});
    EXPECT_STREQ(Error_LastMessage(), "only one buffer group at a time");
    // The first entry decides whether the group loads or saves; the save after it is the wrong
    // kind.
    CallN(F_buffer_load_async, {b, "x.bin", 0, -1});
    CallN(F_buffer_save_async, {b, "y.bin", 0, -1});
    EXPECT_STREQ(Error_LastMessage(), "mixing async save and loads in the same group");
    // Known options differ too: "slottitle" is taken and returns 1, while "savepadindex" returns 0
    // just like an unknown name.
    EXPECT_EQ(CallN(F_buffer_async_group_option, {"slottitle", "T"}), 1);
    EXPECT_EQ(CallN(F_buffer_async_group_option, {"savepadindex", 2}), 0);
    EXPECT_EQ(CallN(F_buffer_async_group_option, {"nonsense", 2}), 0);
}

TEST_F(Async, LoadHoldsTheBufferUntilItsEvent)
{
    Dir("save/default");
    Write("save/default/in.bin", "abcdef");
    const int b = int(CallN(F_buffer_create, {0, eBuffer_Grow, 1}));
    const int id = int(CallN(F_buffer_load_async, {b, "in.bin", 2, -1}));
    // The pending load holds a reference to the buffer, which blocks its deletion until the event
    // has passed.
    CallN(F_buffer_delete, {b});
    EXPECT_STREQ(Error_LastMessage(), "Cannot delete buffer, it's in use by 1 others");
    AsyncRequests_Pump(Record);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].id, id);
    EXPECT_EQ(g_events[0].status, 1);
    // Six bytes placed at offset 2 grow the empty buffer to 8.
    EXPECT_EQ(CallN(F_buffer_get_size, {b}), 8);
    EXPECT_EQ(CallN(F_buffer_peek, {b, 2, eBuffer_U8}), 'a');
    CallN(F_buffer_delete, {b});
    EXPECT_STREQ(Error_LastMessage(), "");
    EXPECT_EQ(Buffer_Get(b), nullptr);

    // A missing file gives status 0 and leaves the buffer as it was, deletable after the event.
    const int c = Filled(2);
    CallN(F_buffer_load_async, {c, "missing.bin", 0, -1});
    AsyncRequests_Pump(Record);
    ASSERT_EQ(g_events.size(), 2u);
    // Failure is still reported by an event, and the buffer's reference is released all the same.
    EXPECT_EQ(g_events[1].status, 0);
    EXPECT_EQ(CallN(F_buffer_peek, {c, 0, eBuffer_U8}), 1);
    CallN(F_buffer_delete, {c});
    EXPECT_EQ(Buffer_Get(c), nullptr);
}

TEST_F(Async, LoadGroupsMayNotMixBundleAndSaveArea)
{
    Write("game/bundled.bin", "xyz");
    Write("save/saved.bin", "uvw");
    const int b = Filled(4);
    CallN(F_buffer_async_group_begin, {"g"});
    CallN(F_buffer_load_async, {b, "bundled.bin", 0, -1});
    CallN(F_buffer_load_async, {b, "saved.bin", 0, -1});
    // Both loads were queued without complaint; where each file comes from is judged only when the
    // group ends.
    EXPECT_EQ(CallN(F_buffer_async_group_end, {}), -1);
    EXPECT_STREQ(Error_LastMessage(), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_EQ(Buffer_Get(b)->m_refCount, 0);   // the dropped entries released the buffer
    // A single load from the bundle is fine.
    const int id = int(CallN(F_buffer_load_async, {b, "bundled.bin", 0, -1}));
    EXPECT_GE(id, 0);
    AsyncRequests_Pump(Record);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].status, 1);
    EXPECT_EQ(CallN(F_buffer_peek, {b, 0, eBuffer_U8}), 'x');
}

// "temprloc" opens a write prefix only inside the temporary folder, on whole path components.
TEST_F(Async, TemporaryLocationIsConfinedToTheTemporaryFolder)
{
    Dir("tmp");
    Dir("tmpother");
    // TMPDIR goes back when the test ends: later tests make their files in the temporary folder.
    struct RestoreTmpDir {
        const char* old = std::getenv("TMPDIR");
        // A copy, since setenv may invalidate the pointer getenv returned. The old pointer is used
        // afterwards only to tell "unset" from "empty".
        std::string saved = old ? old : "";
        ~RestoreTmpDir()
        {
            if (old) setenv("TMPDIR", saved.c_str(), 1);
            else unsetenv("TMPDIR");
            // The temporary folder is remembered, so it has to be read again after each change of
            // TMPDIR.
            File_InitTempDirectory();
        }
    } restore;
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    // Must follow the setenv, or the folder checked against would still be the old one.
    File_InitTempDirectory();
    const struct {
        std::string path;
        bool allowed;
    } rows[] = {
        {Path("tmp/work"), true},
        {Path("tmp"), true},
        {"/", false},
        {Path("tmpother"), false},             // shares the folder's bytes, not its components
        {Path("tmp/../tmpother/x"), false},    // leaves it through ".."
        {Path("save/../elsewhere"), false},
    };
    // Refused rows follow allowed ones without a reset between them, so they also show that the
    // prefix opened for "tmp" does not reach "tmpother".
    for (const auto& row : rows) {
        CallN(F_buffer_async_group_option, {"temprloc", row.path.c_str()});
        const std::string probe = row.path + "/probe.bin";
        char mapped[LOADSAVE_MAX_PATH];
        LoadSave_MapSavePath(mapped, sizeof mapped, probe.c_str());
        // An empty mapped path is how the mapping refuses a location.
        EXPECT_EQ(mapped[0] != 0, row.allowed) << row.path;
    }
}
