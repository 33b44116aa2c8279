// Room background and view variables: slot indices, fallbacks before any room and setter rules.
#include "VariableTestKit.h"

#include "Files/Background/Background_Main.h"
#include "Files/Run/Room_Class.h"
#include "tests/Files/Data/ChunkWriter.h"

TEST_F(BuiltinVariables, RoomVariablesBeforeAnyRoom)
{
    // The rows below hold only while no room is current, so a room left behind by another test
    // must stop this one.
    ASSERT_EQ(Run_CurrentRoom, nullptr);
    // The fallback depends on the variable: view_camera and the background sizes give 0, the
    // others here give -1.
    const struct { const char* name; int index; double expected; } rows[] = {
        {"view_camera", 2, 0},       {"view_xview", 2, -1},      {"view_current", ARRAY_INDEX_NONE, -1},
        {"background_width", 0, 0}, {"background_height", 3, 0}, {"background_color", ARRAY_INDEX_NONE, -1},
        {"view_enabled", ARRAY_INDEX_NONE, -1}, {"background_visible", 1, -1},
    };
    for (const auto& row : rows) EXPECT_EQ(Num(nullptr, row.name, row.index), row.expected) << row.name;
    // Without a room these writes have nowhere to go, yet they report success instead of raising
    // an error.
    EXPECT_TRUE(Set(nullptr, "view_wport", RValue(10.0), 0));
    EXPECT_TRUE(Set(nullptr, "background_colour", RValue(10.0)));
}

TEST_F(BuiltinVariables, RoomSlotsAndViews)
{
    CRoom room;
    Run_CurrentRoom = &room;

    // Out-of-range indices (as unsigned) address slot 0.
    for (int index : {9, 8, -1, ARRAY_INDEX_NONE}) {
        // Slot 0 is reset each time so that the 3.25 of the previous index cannot pass for this
        // one. As unsigned, -1 becomes a huge number and fails the range check like 8 and 9.
        room.backgrounds[0].x = 0;
        EXPECT_TRUE(Set(nullptr, "background_x", RValue(3.25), index));
        EXPECT_EQ(room.backgrounds[0].x, 3.25f) << index;
        EXPECT_EQ(Num(nullptr, "background_x", index), 3.25) << index;
    }

    Set(nullptr, "background_colour", RValue(0x123456));
    EXPECT_EQ(Num(nullptr, "background_color"), 0x123456);
    Set(nullptr, "background_showcolour", RValue(0.0));
    EXPECT_EQ(Num(nullptr, "background_showcolor"), 0);

    // Setter rules by field: flag (rounds, then > 0.5), int (halves to even), float.
    const struct {
        const char* name;
        int index;
        double value;
        double expected;
    } rows[] = {
        {"view_visible", 1, 0.5, 0},       {"view_visible", 1, 1.5, 1},   {"view_enabled", 0, 0.6, 1},
        {"background_htiled", 7, 0.4, 0},  {"view_xport", 3, 2.5, 2},     {"view_hborder", 3, 3.5, 4},
        {"view_camera", 5, -0.5, 0},       {"background_blend", 2, 255.5, 256},
        {"view_xview", 4, 0.1, double(0.1f)}, {"background_alpha", 6, 0.3, double(0.3f)},
        {"background_index", 1, 1.5, 2},
    };
    // Traced: view_visible 1.5 rounds to 2, which exceeds 0.5, so it reads 1, while 0.5 rounds to
    // 0. For ints, 2.5 gives 2 and 255.5 gives 256.
    for (const auto& row : rows) {
        EXPECT_TRUE(Set(nullptr, row.name, RValue(row.value), row.index)) << row.name;
        EXPECT_EQ(Num(nullptr, row.name, row.index), row.expected) << row.name << " <- " << row.value;
    }
    // Reading the field directly shows that the value went to view 3, which the getter alone could
    // not prove.
    EXPECT_EQ(room.views[3].xport, 2);

    // Background sizes come from the resource the slot names.
    // One background whose page entry is 64 x 32 uncropped.
    ChunkWriter w;
    const uint32_t chunk = w.Here();
    const uint32_t slot = w.EntryList(1);
    const uint32_t entry = w.Here();
    // Offsets are patched in once their targets have been written, since they are unknown earlier.
    w.PatchU32(slot, entry);
    for (int i = 0; i < 6; ++i) w.U32(0);        // name, flags, page entry, tileset marker
    const uint32_t page = w.Here();
    for (int16_t f : {0, 0, 64, 32, 0, 0, 64, 32, 64, 32, 0}) w.I16(f);
    // Byte 16 is the fifth of the six zero words, the page entry.
    w.PatchU32(entry + 16, page);
    w.PatchU32(entry, w.Text("bg"));
    ASSERT_TRUE(Background_Load(w.Block(), chunk, w.Here() - chunk));
    const int32_t bg = 0;
    room.backgrounds[4].index = bg;
    EXPECT_EQ(Num(nullptr, "background_width", 4), 64);
    EXPECT_EQ(Num(nullptr, "background_height", 4), 32);
    // Only index 0 was loaded, so index 1 names no background and the width falls back to 0.
    room.backgrounds[4].index = bg + 1;
    EXPECT_EQ(Num(nullptr, "background_width", 4), 0);
    Run_CurrentRoom = nullptr;
}
