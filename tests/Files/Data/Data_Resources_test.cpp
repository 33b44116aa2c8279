// The resource chunks end to end: the manifest data/resources.json is built by the data-file
// builder, loaded through the runtime's loader, and the resource tables read back what it says.
#include "DataTestKit.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Tags/Tags_Manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Compares what the object, timeline, room, path, background and tag tables answer with values
// written out by hand or rebuilt in the test. The fixture builds and loads the manifest again
// before each test, so no test relies on what another left behind. Within a test the counts and
// existence checks mostly come first, then a table of cases is run through one loop with the
// failing case in the message. Pointers returned by the tables belong to the loaded data and are
// only read here.
class Resources : public testing::Test {
protected:
    void SetUp() override
    {
        datafile::DataDesc desc;
        std::string error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test queries tables
        // that were never filled. The path starts at the source directory and does not depend on
        // where the test is run.
        ASSERT_TRUE(datafile::DataDesc_ReadManifest(std::string(KK_SOURCE_DIR) + "/tests/Files/Data/data/resources.json", &desc,
                                                    &error))
            << error;
        bytes = datafile::DataFile_Build(desc);
        ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    }
    // Kept as a member so that a test can compare the loaded tables with the raw file; the
    // background test reads a TPAG offset from it.
    std::vector<uint8_t> bytes;
};

// Gives -1 both for a missing event and for an event without code. Tests that must tell the two
// apart check the event pointer or its owner as well.
int CodeOf(const CEvent* e) { return e && e->code ? e->code->m_index : -1; }

} // namespace

TEST_F(Resources, ObjectTypesDispatchOwnAndInheritedEventsThroughOneLookup)
{
    // Indices: 0 obj_flyer (parent obj_enemy, given before it), 1 obj_base, 2 empty, 3 obj_enemy
    // (parent obj_base), 4 obj_wall, 5 obj_brick (parent obj_wall).
    EXPECT_EQ(Object_InternalIndex(), 6);
    // Slot 2 holds no object but still uses up an index, which is why the internal type above
    // comes out as 6 and not 5.
    EXPECT_FALSE(Object_Exists(2));
    EXPECT_EQ(Object_FindByName("obj_enemy"), 3);
    // Parents are compared as pointers: index 0 has to be linked to index 3 although that type
    // comes later in the table.
    EXPECT_EQ(Object_Find(0)->parent, Object_Find(3));
    EXPECT_EQ(Object_Find(3)->parent, Object_Find(1));
    EXPECT_EQ(Object_Find(1)->parent, nullptr);
    // Index 1 is two steps up, through obj_enemy, so a test of the direct parent alone would fail
    // here.
    EXPECT_TRUE(Object_Find(0)->IsDescendantOf(1));

    struct Case {
        int32_t object, type, subtype;
        int code, owner;                        // -1: no event
    };
    // The rows follow the chain 0, 3, 1. Create is defined by both 3 and 1, so type 0 must get
    // code 5 from the nearer type 3, while step is found only at type 1 and gives code 2.
    const Case cases[] = {
        {0, EVENT_ALARM, 0, 7, 0},              // own
        {0, EVENT_CREATE, 0, 5, 3},             // the parent's, not the grandparent's
        {0, EVENT_STEP, 0, 2, 1},               // the grandparent's
        {0, EVENT_DRAW, 0, 6, 3},
        {0, EVENT_OTHER, 10, 4, 1},
        {0, EVENT_COLLISION, 4, 3, 1},          // inherited collision with obj_wall
        {0, EVENT_COLLISION, 5, 3, 1},          // ... and with obj_wall's child
        {1, EVENT_COLLISION, 5, 3, 1},          // pushed to the target's descendants
        {1, EVENT_CREATE, 0, 1, 1},
        {1, EVENT_DRAW, 0, -1, -1},
        {3, EVENT_CREATE, 0, 5, 3},
        {3, EVENT_STEP, 1, -1, -1},             // begin step: nobody defines it
        {3, EVENT_ALARM, 0, -1, -1},            // a child's event does not go up
        {4, EVENT_CREATE, 0, -1, -1},
    };
    // No row names object 2, because the result of Object_Find is dereferenced at once.
    for (const Case& c : cases) {
        const CEvent* e = Object_Find(c.object)->GetEvent(c.type, c.subtype);
        EXPECT_EQ(CodeOf(e), c.code) << c.object << " " << c.type << "/" << c.subtype;
        // The owner shows where the event was defined, which the code index alone does not. With
        // no event both sides are -1.
        EXPECT_EQ(e ? e->owner : -1, c.owner) << c.object << " " << c.type << "/" << c.subtype;
        // Own events are exactly those whose owner is the type itself.
        EXPECT_EQ(Object_Find(c.object)->GetOwnEvent(c.type, c.subtype) != nullptr, e && c.owner == c.object);
    }
}

TEST_F(Resources, ObjectTypesCarryTheirFieldsAndPhysics)
{
    const CObject* flyer = Object_Find(0);
    EXPECT_STREQ(flyer->Name(), "obj_flyer");
    EXPECT_EQ(flyer->spriteIndex, 4);
    EXPECT_EQ(flyer->depth, -10);
    EXPECT_EQ(flyer->maskIndex, -1);
    EXPECT_TRUE(flyer->flags & OBJECT_VISIBLE);
    EXPECT_TRUE(flyer->usesPhysics);
    EXPECT_FALSE(flyer->awake);
    EXPECT_EQ(flyer->collisionShape, 2);
    EXPECT_FLOAT_EQ(flyer->density, 0.25f);
    EXPECT_FLOAT_EQ(flyer->friction, 0.5f);
    // Fatal, since the next lines read vertex 2 and need all three to be there.
    ASSERT_EQ(flyer->vertexCount, 3);
    EXPECT_FLOAT_EQ(flyer->physicsVertices[2].x, 8);
    EXPECT_FLOAT_EQ(flyer->physicsVertices[2].y, 12);

    const CObject* wall = Object_Find(4);
    // Four flags are masked and two are expected, so the check also fails if visible or managed is
    // set. Flags outside the mask are ignored.
    EXPECT_EQ(wall->flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT | OBJECT_MANAGED), OBJECT_SOLID | OBJECT_PERSISTENT);
    EXPECT_EQ(wall->spriteIndex, -1);
    EXPECT_FALSE(wall->usesPhysics);
    // An event given without code exists and runs none; the child inherits it.
    const CEvent* destroy = wall->GetEvent(EVENT_DESTROY, 0);
    // CodeOf would give -1 with or without the event, so the pointer is tested first and the code
    // after it.
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(destroy->code, nullptr);
    // Pointer equality: looking up the event on the child yields the parent's very event, not one
    // with equal contents.
    EXPECT_EQ(Object_Find(5)->GetEvent(EVENT_DESTROY, 0), destroy);
    EXPECT_EQ(Object_Find(5)->maskIndex, 2);
    EXPECT_FALSE(Object_SomeManaged());
}

TEST_F(Resources, TimelineMomentsAreSortedByTime)
{
    // Count leaves out the empty slot and Length includes it. Index 2 is therefore valid although
    // the count is 2, and a loop over all timelines has to run to the length.
    EXPECT_EQ(TimeLine_Count(), 2);   // slot 1 is empty
    EXPECT_EQ(TimeLine_Length(), 3);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_EQ(TimeLine_FindByName("tl_empty"), 2);
    // A timeline without moments still exists and can be found by name, unlike the empty slot 1.
    EXPECT_EQ(TimeLine_Data(2)->MomentCount(), 0);

    const CTimeLine* t = TimeLine_Data(0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(TimeLine_Name(0), "tl_intro");
    EXPECT_EQ(t->times, (std::vector<int32_t>{0, 30, 60}));
    const int codes[] = {10, 11, 12};
    for (int32_t n = 0; n < 3; ++n) {
        const CEvent* e = TimeLineEntry_Event(t->GetEvent(n));
        EXPECT_EQ(CodeOf(e), codes[n]) << n;
        // A missing event yields 0 here, so it cannot pass for the expected -1.
        EXPECT_EQ(e ? e->owner : 0, -1) << "a moment has no owning object type";
    }
    // The results are positions in the times 0, 30, 60 and not times: 30 is matched exactly at
    // position 1, 31 goes on to 60 at position 2, and before 59 comes 30 at position 1.
    EXPECT_EQ(t->FindMomentByTime(30), 1);
    EXPECT_EQ(t->FindMoment(31), 2);
    EXPECT_EQ(t->FindMomentBefore(59), 1);
}

TEST_F(Resources, RoomsFollowTheirOrderAndStopAtItsEnds)
{
    // The number covers the empty slot 2 as well, so it bounds the indices and does not say how
    // many rooms exist.
    EXPECT_EQ(Room_Number(), 4);
    EXPECT_STREQ(Room_Name(3), "rm_end");
    EXPECT_FALSE(Room_Exists(2));
    EXPECT_EQ(Room_First(), 3);
    EXPECT_EQ(Room_Last(), 1);
    struct Case {
        int32_t room, next, previous;
    };
    // The play order is 3, 0, 1, unrelated to the indices; -1 means that there is no neighbour on
    // that side.
    const Case cases[] = {
        {3, 0, -1},                             // first of the order
        {0, 1, 3},
        {1, -1, 0},                             // last of the order
        {2, -1, -1},                            // not in the order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
        EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
    }
}

TEST_F(Resources, PathsKeepTheirKindPointsAndLengths)
{
    // Number includes the empty slot 3, Count only the paths that exist.
    EXPECT_EQ(Path_Number(), 4);
    EXPECT_EQ(Path_Count(), 3);
    EXPECT_FALSE(Path_Exists(3));

    // The smooth path as the path routines make it from the same points and settings.
    CPath curve;
    curve.SetKind(1);
    curve.SetClosed(true);
    curve.SetPrecision(3);
    curve.AddPoint(0, 0, 50);
    curve.AddPoint(64, 0, 100);
    curve.AddPoint(64, 64, 200);
    curve.AddPoint(0, 64, 100);

    // `points` are the given points and `computed` those of the path as it is followed. The closed
    // triangle has 3 and 4, one more to return to its start, and its length 341.42136 is 100 + 100
    // + 100 times the root of 2.
    struct Case {
        const char* name;
        int32_t kind;
        bool closed;
        int32_t points, computed;
        float length;
    };
    const Case cases[] = {
        {"pth_line", 0, false, 2, 2, 100.0f},
        {"pth_triangle", 0, true, 3, 4, 341.42136f},
        {"pth_curve", 1, true, 4, curve.GetComputedCount(), curve.GetLength()},
    };
    for (const Case& c : cases) {
        const CPath* p = Path_Data(Path_FindByName(c.name));
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->GetKind(), c.kind) << c.name;
        EXPECT_EQ(p->GetClosed(), c.closed) << c.name;
        EXPECT_EQ(p->GetPointCount(), c.points) << c.name;
        EXPECT_EQ(p->GetComputedCount(), c.computed) << c.name;
        // An absolute tolerance, as the lengths are floats and the triangle's is written as a
        // rounded decimal.
        EXPECT_NEAR(p->GetLength(), c.length, 1e-3) << c.name;
    }
    const CPath* smooth = Path_Data(2);
    EXPECT_EQ(smooth->GetPrecision(), 3);
    EXPECT_FLOAT_EQ(smooth->GetPoint(2).speed, 200);
    EXPECT_FLOAT_EQ(smooth->GetPoint(1).speed, 100);     // a point without a speed
    // Four points closed by straight lines would give 5 computed points, as the triangle's 3 give
    // 4; only a subdivided curve has more.
    EXPECT_GT(curve.GetComputedCount(), 5);              // the curve was subdivided
    // The square through the four points has sides of 64, hence 4 * 64 = 256.
    EXPECT_LT(smooth->GetLength(), 256.0f);              // inside the control square
}

TEST_F(Resources, BackgroundsPointAtTheirPageEntriesAndCarryTheirTilesets)
{
    EXPECT_EQ(Background_Number(), 3);
    const CBackground* sky = Background_Data(0);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetWidth(), 32);
    EXPECT_EQ(sky->GetHeight(), 16);
    EXPECT_TRUE(sky->GetPreload());
    EXPECT_FALSE(sky->GetTransparent());
    EXPECT_EQ(sky->GetTileCount(), 0);                   // no tileset block
    EXPECT_EQ(sky->GetTileWidth(), 0);
    // The entry is the one TPAG holds (inside the block), not a copy.
    const TPageEntry* entry = sky->GetTexture().entry;
    ASSERT_NE(entry, nullptr);
    // Both sides are offsets from the start of the file: the pointer less the base address, and
    // the word four bytes into the TPAG data, which locates the first entry.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entry) - g_pWADBaseAddress,
              ptrdiff_t(Get32(bytes, ChunkData(bytes, "TPAG") + 4)));

    const CBackground* ground = Background_Data(Background_FindByName("ts_ground"));
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->GetWidth(), 24);
    EXPECT_TRUE(ground->GetTransparent());
    EXPECT_EQ(ground->GetTileWidth(), 8);
    EXPECT_EQ(ground->GetTileHeight(), 8);
    EXPECT_EQ(ground->GetTileHorizontalSeparator(), 1);
    EXPECT_EQ(ground->GetTileVerticalSeparator(), 2);
    EXPECT_EQ(ground->GetTileColumns(), 3);
    EXPECT_EQ(ground->GetTileCount(), 3);
    EXPECT_EQ(ground->GetFrameCount(), 2);
    EXPECT_EQ(ground->GetFrameLength(), 100000u);
    // Rows are tiles, columns are frames, and the values are the tiles shown: tile 0 shows 0 and
    // then 1, tile 2 shows 2 and then 0.
    const uint32_t frames[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(ground->GetFrame(t, k), frames[t][k]) << t << "/" << k;

    const CBackground* plain = Background_Data(2);
    // Without a page entry the width is 0, yet the tileset fields below are still filled. Code
    // that draws must test the entry and not the tile count.
    EXPECT_EQ(plain->GetTexture().entry, nullptr);
    EXPECT_EQ(plain->GetWidth(), 0);
    EXPECT_EQ(plain->GetFrameCount(), 1);                // each tile shows itself
    EXPECT_EQ(plain->GetTileCount(), 4);
    EXPECT_EQ(plain->GetFrame(3, 0), 3u);
}

TEST_F(Resources, TagsAreFoundByAssetAndAssetsByTag)
{
    // The seven are objects 0 and 3, room 3, tileset 1, timeline 0, sprite 7 and path 2; each of
    // them has a row below.
    EXPECT_EQ(TagManager::AssetCount(), 7);
    EXPECT_EQ(TagManager::TagCount(), 6);                // each distinct text once

    struct HasCase {
        int32_t index, kind;
        std::vector<const char*> tags;
        bool every, expected;
    };
    // With `every` set all the tags must be present, otherwise one is enough. Object 0 has "enemy"
    // but not "spawns", so the same pair gives false in the second row and true in the third.
    const HasCase has[] = {
        {3, kAssetKind_Object, {"enemy", "spawns"}, true, true},
        {0, kAssetKind_Object, {"enemy", "spawns"}, true, false},
        {0, kAssetKind_Object, {"enemy", "spawns"}, false, true},
        {0, kAssetKind_Object, {"flying"}, true, true},
        {3, kAssetKind_Room, {"boss"}, true, true},
        {3, kAssetKind_Object, {"boss"}, false, false},   // same index, other kind
        {1, kAssetKind_Tileset, {"terrain"}, true, true},
        {1, kAssetKind_Background, {"terrain"}, false, false},
        {0, kAssetKind_TimeLine, {"boss"}, true, true},
        {7, kAssetKind_Sprite, {"ui"}, true, true},
        {2, kAssetKind_Path, {"flying"}, true, true},
        {4, kAssetKind_Object, {"enemy"}, false, false},  // no list
    };
    for (const HasCase& c : has)
        EXPECT_EQ(TagManager::AssetHasTags(c.index, c.kind, c.tags.data(), int(c.tags.size()), c.every), c.expected)
            << c.index << " kind " << c.kind << " " << c.tags[0];

    const TagList* flyer = TagManager::GetTagsOfAsset(0, kAssetKind_Object);
    ASSERT_NE(flyer, nullptr);
    ASSERT_EQ(flyer->tags.size(), 2u);
    EXPECT_STREQ(flyer->tags[0], "enemy");
    EXPECT_STREQ(flyer->tags[1], "flying");
    // One interned text: both objects hold the same pointer for "enemy".
    EXPECT_EQ(flyer->tags[0], TagManager::GetTagsOfAsset(3, kAssetKind_Object)->tags[0]);

    struct IdsCase {
        std::vector<const char*> tags;
        int32_t kind;
        std::vector<int32_t> ids;               // sorted
    };
    // Kind -1 searches all kinds, and one matching tag is enough. "boss" or "ui" gives timeline 0,
    // room 3 and sprite 7; the ids alone do not tell the kind.
    const IdsCase ids[] = {
        {{"enemy"}, kAssetKind_Object, {0, 3}},
        {{"flying"}, -1, {0, 2}},               // obj_flyer and pth_curve
        {{"boss"}, kAssetKind_Room, {3}},
        {{"boss", "ui"}, -1, {0, 3, 7}},
    };
    for (const IdsCase& c : ids) {
        std::vector<int32_t> found;
        ASSERT_TRUE(TagManager::GetAssetIdsWithTags(c.tags.data(), c.kind, int(c.tags.size()), &found)) << c.tags[0];
        // Sorted so that the test does not depend on the order in which assets are found.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.ids) << c.tags[0];
    }
    std::vector<const char*> names;
    const char* named[] = {"boss", "terrain", "flying"};
    ASSERT_TRUE(TagManager::GetAssetsWithTags(named, 3, &names));
    // Copied into strings because std::find on `const char*` would compare addresses and not text.
    std::vector<std::string> texts(names.begin(), names.end());
    // Only presence is checked: "boss" also belongs to timeline 0, which is not asked for here.
    for (const char* want : {"rm_end", "ts_ground", "pth_curve"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
}
