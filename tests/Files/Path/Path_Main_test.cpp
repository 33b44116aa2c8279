// The path table: loading the PATH chunk, run-time creation, and the table's refusals.
#include "Files/Path/Path_Main.h"

#include "Files/Code/Code_Error.h"
#include "tests/Files/Data/ChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The settings are unsigned 32-bit like the stored fields, so a test can write values outside the
// valid range, such as 0xFFFFFFFF for the precision.
struct EntrySpec {
    const char* name;
    uint32_t kind, closed, precision;
    std::vector<PathPoint> points;
};

// A PATH chunk with one entry per spec; a null name leaves the slot empty. Returns the chunk offset.
uint32_t WritePaths(ChunkWriter& w, const std::vector<EntrySpec>& entries)
{
    const uint32_t chunk = w.Here();
    // The list gives the offset of its first slot, and slot i lies 4 * i bytes after it. The slots
    // are filled in later, because an entry's offset is known only once writing has reached it.
    const uint32_t slots = w.EntryList(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntrySpec& e = entries[i];
        if (!e.name) continue;
        const uint32_t at = w.Here();
        w.PatchU32(slots + uint32_t(i) * 4, at);
        // An entry holds the name offset at 0, the kind at 4, closed at 8, the precision at 12 and
        // the point count at 16. The points follow from 20, at 12 bytes each. The damage cases
        // below patch these offsets directly.
        w.U32(0);                                   // name, patched below
        w.U32(e.kind);
        w.U32(e.closed);
        w.U32(e.precision);
        w.U32(uint32_t(e.points.size()));
        for (const PathPoint& p : e.points) {
            w.F32(p.x);
            w.F32(p.y);
            w.F32(p.speed);
        }
        // The name text goes after the points so that it doesn't split the entry. Text is
        // evaluated before the patch is made, so its offset is known by the time the first field
        // is filled in.
        w.PatchU32(at, w.Text(e.name));
    }
    return chunk;
}

class PathTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table and the last error outlive a single test. Both are reset here so that the
        // indices start at 0 and a message found later belongs to the running test.
        Path_InitEmpty();
        Error_ClearLast();
    }
    void TearDown() override { Path_FreeAll(); }
};

TEST_F(PathTable, LoadsEntriesByPosition)
{
    ChunkWriter w;
    const uint32_t chunk = WritePaths(w, {{"pth_line", 7, 0, 4, {{0, 0, 100}, {100, 0, 50}}},
                                          {nullptr, 0, 0, 0, {}},
                                          {"pth_curve", 1, 1, 2, {{0, 0, 100}, {16, 0, 100}, {16, 16, 100}}}});
    const DataBlock block = w.Block();
    ASSERT_TRUE(Path_Load(block, chunk, w.Here() - chunk));

    // Path_Number covers the whole table including the empty slot, while Path_Count counts only
    // the paths that exist. The curve therefore keeps index 2 although it is only the second path.
    EXPECT_EQ(Path_Number(), 3);
    EXPECT_EQ(Path_Capacity(), 3);
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_STREQ(Path_Name(0), "pth_line");
    EXPECT_STREQ(Path_Name(1), "<undefined>");
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_FindByName("pth_curve"), 2);
    // Names are matched with their case, so one differing letter is enough to miss.
    EXPECT_EQ(Path_FindByName("pth_Curve"), -1);

    const CPath* line = Path_Data(0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetKind(), 0);                  // kind 7 reads as straight
    EXPECT_FALSE(line->GetClosed());
    EXPECT_NEAR(line->GetLength(), 100, 1e-5);
    // The speed is interpolated like the position: halfway between 100 and 50 is 75.
    EXPECT_NEAR(line->SpeedPosition(0.5f), 75, 1e-4);

    const CPath* curve = Path_Data(2);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetKind(), 1);
    EXPECT_TRUE(curve->GetClosed());
    EXPECT_EQ(curve->GetPrecision(), 2);
    EXPECT_GT(curve->GetComputedCount(), 0);        // rebuilt on load
}

TEST_F(PathTable, LoadClampsThePrecision)
{
    // An unclamped precision would make 2^precision points on every curve.
    struct { uint32_t stored; int32_t precision; } cases[] = {{1000, 8}, {9, 8}, {0xFFFFFFFFu, 0}, {3, 3}};
    for (auto c : cases) {
        ChunkWriter w;
        const uint32_t chunk = WritePaths(w, {{"p", 1, 0, c.stored, {{0, 0, 100}, {1e6f, 0, 100}, {1e6f, 1e6f, 100}}}});
        ASSERT_TRUE(Path_Load(w.Block(), chunk, w.Here() - chunk)) << c.stored;
        EXPECT_EQ(Path_Data(0)->GetPrecision(), c.precision) << c.stored;
        EXPECT_EQ(Path_Data(0)->GetComputedCount(), 2 + (1 << c.precision) - 1) << c.stored;
    }
}

TEST_F(PathTable, DamagedChunksAreRefused)
{
    struct Case {
        const char* what;
        // The callback gets the offsets of the chunk and of its single entry, so each case can
        // spoil one field and leave the others valid.
        void (*damage)(ChunkWriter&, uint32_t chunk, uint32_t entry);
    } cases[] = {
        {"entry count past the chunk", [](ChunkWriter& w, uint32_t chunk, uint32_t) { w.PatchU32(chunk, 1000); }},
        {"entry offset past the block",
         [](ChunkWriter& w, uint32_t chunk, uint32_t) { w.PatchU32(chunk + 4, w.Here() + 100); }},
        {"name offset past the block", [](ChunkWriter& w, uint32_t, uint32_t e) { w.PatchU32(e, 0x7FFFFFF0u); }},
        {"point count past the block", [](ChunkWriter& w, uint32_t, uint32_t e) { w.PatchU32(e + 16, 0xFFFFFFFFu); }},
        {"entry cut short", [](ChunkWriter& w, uint32_t, uint32_t e) { w.Truncate(e + 10); }},
    };
    for (const Case& c : cases) {
        // One good path loaded before, to show a failed load leaves nothing behind.
        ChunkWriter good;
        const uint32_t goodChunk = WritePaths(good, {{"old", 0, 0, 4, {}}});
        ASSERT_TRUE(Path_Load(good.Block(), goodChunk, good.Here() - goodChunk));

        ChunkWriter w;
        const uint32_t chunk = WritePaths(w, {{"broken", 0, 1, 4, {{1, 2, 3}}}});
        // Measured before the damage, so a patched field does not change the length that is passed
        // in. Only the truncating case makes the block shorter, and the min below then keeps the
        // length within it.
        const uint32_t length = w.Here() - chunk;
        uint32_t entry = 0;
        // The entry count is the first word of the chunk, so the offset of entry 0 is the second.
        // It is copied out of the bytes because they need not be aligned for a direct read.
        std::memcpy(&entry, &w.Bytes()[chunk + 4], 4);
        c.damage(w, chunk, entry);
        // The refusal is reported on standard output, so it has to be captured around the load.
        // Path_Load itself only returns false.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Path_Load(w.Block(), chunk, std::min<uint32_t>(length, w.Here() - chunk))) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("PATH chunk is damaged"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(Path_Number(), 0) << c.what;
        EXPECT_EQ(Path_Count(), 0) << c.what;
    }
}

TEST_F(PathTable, AddGrowsTheCapacity)
{
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Capacity(), 11);                 // from 0: old count + 11
    EXPECT_STREQ(Path_Name(0), "__newpath0");

    ChunkWriter w;
    // The ten entries share one name, which loading accepts since they are placed by position. The
    // load makes the capacity exactly 10, so the next Path_Add finds the table full and has to
    // grow it.
    std::vector<EntrySpec> ten(10, EntrySpec{"p", 0, 0, 4, {}});
    const uint32_t chunk = WritePaths(w, ten);
    ASSERT_TRUE(Path_Load(w.Block(), chunk, w.Here() - chunk));
    EXPECT_EQ(Path_Capacity(), 10);
    EXPECT_EQ(Path_Add(), 10);
    EXPECT_EQ(Path_Capacity(), 15);                 // 10 * 3 / 2
    EXPECT_STREQ(Path_Name(10), "__newpath10");
    const CPath* added = Path_Data(10);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetPointCount(), 0);
    EXPECT_TRUE(added->GetClosed());
}

TEST_F(PathTable, DuplicateAssignAndDelete)
{
    // Three fours and fives times ten: the line from (0,0) to (30,40) is 50 long. Opening the path
    // matters, as a closed one would count the way back and measure 100.
    const int32_t a = Path_Add();
    Path_Data(a)->AddPoint(0, 0, 100);
    Path_Data(a)->AddPoint(30, 40, 100);
    Path_Data(a)->SetClosed(false);

    const int32_t copy = Path_Duplicate(a);
    EXPECT_EQ(copy, 1);
    // Adding the first path had left a capacity of 11. Duplicating brings it to the new count of
    // 2, so the Path_Add that follows has to grow the table again.
    EXPECT_EQ(Path_Capacity(), 2);                  // exactly the new count
    EXPECT_STREQ(Path_Name(copy), "__newpath1");
    EXPECT_NEAR(Path_Data(copy)->GetLength(), 50, 1e-5);
    EXPECT_EQ(Path_Duplicate(7), -1);

    const int32_t b = Path_Add();
    EXPECT_TRUE(Path_Assign(b, a));
    EXPECT_FALSE(Path_Data(b)->GetClosed());
    EXPECT_NEAR(Path_Data(b)->GetLength(), 50, 1e-5);

    // Each pair has one index outside the table, as source, as destination, and below 0. These are
    // turned down without a message, unlike assigning a path to itself.
    struct { int32_t destination, source; } refused[] = {{b, 9}, {9, a}, {-1, a}};
    for (auto r : refused) EXPECT_FALSE(Path_Assign(r.destination, r.source)) << r.destination << " " << r.source;
    EXPECT_STREQ(Error_LastMessage(), "");

    EXPECT_FALSE(Path_Assign(a, a));
    EXPECT_STREQ(Error_LastMessage(), "ERROR: Can not assign a path to itself!");

    EXPECT_TRUE(Path_Delete(copy));
    // The first delete empties the slot and a second one finds nothing to remove. The slot stays
    // in the table, so the path in slot 2 keeps its index.
    EXPECT_FALSE(Path_Delete(copy));
    EXPECT_FALSE(Path_Exists(copy));
    EXPECT_STREQ(Path_Name(copy), "<undefined>");
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_EQ(Path_FindByName("__newpath1"), -1);

    // An empty slot inside the table receives a new path.
    EXPECT_TRUE(Path_Assign(copy, a));
    ASSERT_TRUE(Path_Exists(copy));
    EXPECT_NEAR(Path_Data(copy)->GetLength(), 50, 1e-5);
    EXPECT_STREQ(Path_Name(copy), "<undefined>");   // the slot's name went with the deleted path
    EXPECT_EQ(Path_FindByName(""), -1);
}

} // namespace
