// Room and tileset built-ins.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Instance.h"
#include "tests/Files/Resource/ResourceKit.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Each test starts from a freshly initialised room table holding the single room r, so r + 1
// serves as an index that no room has until a test adds one.
class RoomBuiltins : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        // The base comes first because Number goes through it; Room_Init then empties the table
        // before room_add fills its first entry. TearDown undoes this in reverse.
        ResourceBuiltins::SetUp();
        Room_Init();
        r = int32_t(Number("room_add"));
    }
    void TearDown() override
    {
        Room_Init();
        ResourceBuiltins::TearDown();
    }
    // Copies the five values of a view out of the returned array. A result that is not an array
    // gives an empty vector, so a comparison fails instead of following a wrong pointer.
    std::vector<double> Viewport(int32_t room, int32_t view)
    {
        const RValue& a = Call("room_get_viewport", {room, view});
        std::vector<double> out;
        if (RValue_GetKind(&a) != RVK_ARRAY) return out;
        for (int i = 0; i < a.arr->Length(); ++i) out.push_back(a.arr->ElementAt(i)->real);
        return out;
    }
    int32_t r = -1;
};

TEST_F(RoomBuiltins, SettersReachTheRoomAndSkipMissingOnes)
{
    EXPECT_EQ(String("room_get_name", {r}), "__newroom" + std::to_string(r));
    EXPECT_EQ(String("room_get_name", {r + 1}), "<undefined>");
    EXPECT_EQ(Number("room_exists", {r}), 1);
    EXPECT_EQ(Number("room_exists", {r + 1}), 0);

    Call("room_set_width", {r, 320});
    Call("room_set_height", {r, 200});
    Call("room_set_caption", {r, Text("first")});
    // The second caption must replace the first, not be joined to it.
    Call("room_set_caption", {r, Text("second")});
    Call("room_set_persistent", {r, 1});
    Call("room_set_view_enabled", {r, 1});
    const CRoom* room = Room_Data(r);
    EXPECT_EQ(room->width, 320);
    EXPECT_EQ(room->height, 200);
    EXPECT_EQ(room->caption, "second");
    EXPECT_TRUE(room->persistent);
    EXPECT_TRUE(room->viewsEnabled);

    // Both spellings of the colour setter have the same effect.
    for (const char* setter : {"room_set_background_color", "room_set_background_colour"}) {
        // The two calls move colour and flag in opposite directions. The first spelling ends on
        // 0xFF and true, so the second cannot pass on values left over from it.
        Call(setter, {r, 0x102030, 0});
        EXPECT_EQ(room->colour, 0x102030) << setter;
        EXPECT_FALSE(room->showColour) << setter;
        Call(setter, {r, 0xFF, 1});
        EXPECT_EQ(room->colour, 0xFF) << setter;
        EXPECT_TRUE(room->showColour) << setter;
    }
    // No room has index r + 1 here; setters must ignore it and raise no error, which the empty
    // last error below confirms.
    for (const char* setter : {"room_set_width", "room_set_height", "room_set_persistent", "room_set_view_enabled"})
        Call(setter, {r + 1, 1});
    Call("room_set_caption", {r + 1, Text("none")});
    EXPECT_EQ(LastError(), "");
}

TEST_F(RoomBuiltins, ViewsOutsideZeroToSevenReadAsDefaults)
{
    Call("room_set_viewport", {r, 3, 1, 10, 20, 300, 200});
    Call("room_set_camera", {r, 3, 17});
    EXPECT_EQ(Viewport(r, 3), (std::vector<double>{1, 10, 20, 300, 200}));
    EXPECT_EQ(Number("room_get_camera", {r, 3}), 17);
    // An untouched view of an existing room reads as 640 x 480 with camera -1, whereas a view that
    // does not exist reads as five zeros.
    EXPECT_EQ(Viewport(r, 0), (std::vector<double>{0, 0, 0, 640, 480}));
    EXPECT_EQ(Number("room_get_camera", {r, 0}), -1);

    // The cases cover the first index past the end, one below zero, one further out, and a valid
    // view of a missing room.
    const struct {
        int32_t room, view;
    } missing[] = {{r, 8}, {r, -1}, {r, 9}, {r + 1, 0}};
    for (const auto& m : missing) {
        Call("room_set_viewport", {m.room, m.view, 1, 1, 1, 1, 1});
        Call("room_set_camera", {m.room, m.view, 5});
        EXPECT_EQ(Viewport(m.room, m.view), (std::vector<double>{0, 0, 0, 0, 0})) << m.room << "/" << m.view;
        EXPECT_EQ(Number("room_get_camera", {m.room, m.view}), -1) << m.room << "/" << m.view;
    }
    // Looks for stray writes: had an index such as 8 or -1 been clamped or wrapped into the table,
    // camera 5 would show up in one of these views. View 3 is left out because it holds 17.
    for (int v = 0; v < 8; ++v) {
        if (v != 3) {
            EXPECT_EQ(Room_Data(r)->views[v].cameraId, -1) << v;
        }
    }
}

TEST_F(RoomBuiltins, StoredInstancesGetTheNextIdsAsReferences)
{
    // The id counter is global and may have moved before this test, so ids are checked relative to
    // its value here.
    const int32_t before = Instance_LastId;
    const RValue& first = Call("room_instance_add", {r, 10.9, -3.7, 4});
    EXPECT_EQ(RValue_GetKind(&first), RVK_REF);
    // The reference carries a fixed pattern in its high bits and the id in the low ones: with
    // before at 100000 the result is 0x7FF80000000186A1. The next check reads the low 32 bits
    // alone.
    EXPECT_EQ(uint64_t(first.i64), 0x7FF8000000000000ull | uint64_t(before + 1));
    const RValue& second = Call("room_instance_add", {r, 0, 0, 4});
    EXPECT_EQ(second.i32, before + 2);
    // A missing room still yields a value of reference kind, but with all bits set, and it uses up
    // no id: the counter stays at before + 2.
    const RValue& none = Call("room_instance_add", {r + 1, 0, 0, 4});
    EXPECT_EQ(RValue_GetKind(&none), RVK_REF);
    EXPECT_EQ(uint64_t(none.i64), ~0ull);
    EXPECT_EQ(Instance_LastId, before + 2);

    const CRoom* room = Room_Data(r);
    ASSERT_EQ(room->instanceRecords.size(), 2u);
    const RoomInstanceRecord& s = room->instanceRecords[0];
    // Positions are cut towards zero, not rounded down: 10.9 becomes 10 and -3.7 becomes -3, where
    // rounding down would give -4.
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, -3);
    EXPECT_EQ(s.objectIndex, 4);
    EXPECT_EQ(s.xscale, 1);
    EXPECT_EQ(s.yscale, 1);
    // s refers into the records, so it must not be read once they are cleared.
    Call("room_instance_clear", {r});
    EXPECT_TRUE(room->instanceRecords.empty());
}

TEST_F(RoomBuiltins, DuplicateAndAssign)
{
    Call("room_set_width", {r, 111});
    // The copy takes the next free index and a name made from that index, while settings such as
    // the width come from the source.
    const int32_t d = int32_t(Number("room_duplicate", {r}));
    EXPECT_EQ(d, r + 1);
    EXPECT_EQ(String("room_get_name", {d}), "__newroom" + std::to_string(d));
    EXPECT_EQ(Room_Data(d)->width, 111);
    EXPECT_EQ(Number("room_duplicate", {42}), -1);
    EXPECT_EQ(Room_Number(), 2);                        // the refused copy added no room

    const int32_t e = int32_t(Number("room_add"));
    // The destination comes first and the source second: e takes over the width 111 of r.
    Call("room_assign", {e, r});
    EXPECT_EQ(Room_Data(e)->width, 111);
    EXPECT_EQ(LastError(), "");
    // A missing source, a missing destination and a negative destination. The error is cleared on
    // each pass so that the message of an earlier pair cannot satisfy the check.
    for (const auto& pair : {std::pair{e, 42}, std::pair{42, r}, std::pair{-1, r}}) {
        Error_ClearLast();
        Call("room_assign", {pair.first, pair.second});
        EXPECT_EQ(LastError(), "Error assigning a room.") << pair.first << " " << pair.second;
    }
}

// ---- Tilesets ------------------------------------------------------------------------------------

class TilesetBuiltins : public ::testing::Test {
protected:
    void TearDown() override
    {
        RValue_FreeIfRef(&result);
        Background_Shutdown();
    }
    // Reuses one result for every call, releasing the old value first, so anything taken from an
    // earlier Info is stale after the next. Presetting undefined makes a built-in that writes
    // nothing visible as such.
    const RValue& Info(int32_t tileset)
    {
        RValue_FreeIfRef(&result);
        result.kind = RVK_UNDEFINED;
        RValue arg{double(tileset)};
        F_TilesetGetInfo(result, nullptr, nullptr, 1, &arg);
        return result;
    }
    // A member that is absent gives -999, which none of the expected values equals.
    static double Member(const RValue& s, const char* name)
    {
        RValue* m = s.obj->FindVarSlotByName(name);
        return m ? m->real : -999;
    }
    ChunkWriter w;
    RValue result;
};

TEST_F(TilesetBuiltins, InfoDescribesTheLayoutAndTheAnimatedTiles)
{
    // Rows of three frames: tile 0 {0, ...} is still; tile 1 {1, 1, 1} only shows itself; tile 2
    // {2, 0, 7} ends at its 0; tile 3 {3, 4, 5} and tile 4 {9, 4, 0} are animated.
    LoadTilesets(w, {{"ts_plain", 8, 8, 0, 8, 8, 0, 0, 1, 1, 1, 0, {0}},
                     {"ts_water", 64, 32, 3, 16, 8, 2, 1, 3, 3, 5, 250000,
                      {0, 5, 6, 1, 1, 1, 2, 0, 7, 3, 4, 5, 9, 4, 0}}});
    const RValue& info = Info(1);
    ASSERT_EQ(RValue_GetKind(&info), RVK_OBJECT);
    // The frame length is loaded as 250000 and reported in milliseconds as 250, a division by
    // 1000.
    const struct {
        const char* name;
        double value;
    } members[] = {
        {"width", 64},        {"height", 32},           {"texture", 3},
        {"tile_width", 16},   {"tile_height", 8},       {"tile_horizontal_separator", 2},
        {"tile_vertical_separator", 1},                 {"tile_columns", 3},
        {"tile_count", 5},    {"frame_count", 3},       {"frame_length_ms", 250},
    };
    for (const auto& m : members) EXPECT_EQ(Member(info, m.name), m.value) << m.name;

    RValue* frames = info.obj->FindVarSlotByName("frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(RValue_GetKind(frames), RVK_OBJECT);
    // The row of tile 4, {9, 4, 0}, is cut at its 0 and leaves two frames. Tile 2 is cut to {2},
    // which is only itself, so it is not listed.
    const std::map<std::string, std::vector<double>> expected = {{"3", {3, 4, 5}}, {"4", {9, 4}}};
    for (const char* tile : {"0", "1", "2", "3", "4"}) {
        RValue* row = frames->obj->FindVarSlotByName(tile);
        auto it = expected.find(tile);
        if (it == expected.end()) {
            // A still tile may have no slot at all, or a slot that was never given a value; both
            // count as not listed.
            EXPECT_TRUE(row == nullptr || RValue_GetKind(row) == RVK_UNSET || RValue_GetKind(row) == RVK_UNDEFINED)
                << tile;
            continue;
        }
        ASSERT_NE(row, nullptr) << tile;
        ASSERT_EQ(RValue_GetKind(row), RVK_ARRAY) << tile;
        std::vector<double> got;
        for (int i = 0; i < row->arr->Length(); ++i) got.push_back(row->arr->ElementAt(i)->real);
        EXPECT_EQ(got, it->second) << tile;
    }

    // A tileset without animated tiles gets an empty "frames" struct.
    const RValue& plain = Info(0);
    // The second Info call has replaced the shared result, so the frames pointer of the first
    // tileset is no longer used from here on.
    RValue* none = plain.obj->FindVarSlotByName("frames");
    ASSERT_NE(none, nullptr);
    RValue* still = none->obj->FindVarSlotByName("0");
    EXPECT_TRUE(still == nullptr || RValue_GetKind(still) == RVK_UNSET);
}

TEST_F(TilesetBuiltins, MissingTilesetsLeaveTheResultAndNameUndefined)
{
    LoadTilesets(w, {{"ts_plain", 8, 8, 0, 8, 8, 0, 0, 1, 1, 1, 0, {0}}});
    EXPECT_EQ(RValue_GetKind(&Info(1)), RVK_UNDEFINED);
    EXPECT_EQ(RValue_GetKind(&Info(-1)), RVK_UNDEFINED);

    const struct {
        int32_t index;
        const char* name;
    } rows[] = {{0, "ts_plain"}, {1, "<undefined>"}, {-1, "<undefined>"}};
    for (const auto& r : rows) {
        RValue name;
        // Starts as undefined so that a call which writes no name is told apart from one that
        // does.
        name.kind = RVK_UNDEFINED;
        RValue arg{double(r.index)};
        F_TilesetGetName(name, nullptr, nullptr, 1, &arg);
        EXPECT_STREQ(name.AsString(), r.name) << r.index;
        RValue_FreeIfRef(&name);
    }
}

} // namespace
