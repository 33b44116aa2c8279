// The collision and placement built-ins: tree-backed queries against a brute-force scan over
// seeded random scenes, target rules, result lists, and the place and position tests.
#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_CollisionQuery.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Run/CollisionKit.h"

#include <random>
#include <set>

using namespace collisionkit;

namespace {

// Checks the collision and placement built-ins by calling them by name and comparing their answers
// with results found another way. The large random test compares them with plain loops over the
// room's active list, which don't use the tree, and repeats this after instances have moved, died
// and been added. The other tests lay out a few 8 by 8 boxes by hand, so that each expected value
// follows from the coordinates. The fixture loads four object types and supplies the list helpers.
// Lists are passed to the built-ins by index.
enum { Tile, Wall, Sub, Finder };

class Queries : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec tile, wall, sub, finder;
        tile.name = "Tile";
        wall.name = "Wall";
        wall.solid = 1;
        sub.name = "Sub";
        // `Sub` is a child of `Tile`, so a query for `Tile` must also find `Sub` instances, while
        // one for `Sub` must not find plain tiles.
        sub.parent = Tile;
        finder.name = "Finder";
        // The order must match the enum above, whose values are used as object indices.
        Load({tile, wall, sub, finder});
        block = SolidSprite(8, 8);
    }

    int NewList()
    {
        return g_DsLists.Add(new CDS_List());
    }
    // Reads a result list as instance ids. An item that isn't an instance reference becomes -1, so
    // a stored 7.0 shows as -1, and an index that names no list gives an empty vector.
    std::vector<int32_t> ListIds(int index)
    {
        std::vector<int32_t> ids;
        CDS_List* l = g_DsLists.Get(index);
        for (int k = 0; l && k < l->m_Size; ++k) {
            const RValue* v = l->GetValue(k);
            ids.push_back(RValue_GetKind(v) == RVK_REF ? v->i32 : -1);
        }
        return ids;
    }

    // Sprite index of the solid 8 by 8 square, set in `SetUp`. An unscaled instance at (20, 30)
    // therefore covers (20, 30) to (28, 38).
    int block = -1;
};

RValue R(double d) { return RValue(d); }

// Brute force: every live instance of the target that self meets at (x, y).
std::set<int32_t> MeetsAt(CInstance* self, float x, float y, int32_t target)
{
    std::set<int32_t> ids;
    const float ox = self->x, oy = self->y;
    // Self is really moved for the scan and put back below, so that its box is tested at the asked
    // position. Without the return, later queries would start from the wrong place.
    self->SetPosition(x, y);
    for (CInstance* c = Run_CurrentRoom->activeHead; c; c = c->next)
        if (!(c->flags & INSTANCE_SKIP_MASK) && (target == -3 || Object_InstanceIsOf(c, target)) && c->CollisionInstance(self, true))
            ids.insert(c->id);
    self->SetPosition(ox, oy);
    return ids;
}

} // namespace

// Random scenes of tiles of several sizes, scales and angles (some precise), walls and tiles of a
// child type; between rounds some move, some die and new ones appear. Each query through the
// tree must find exactly what a scan of the room finds.
TEST_F(Queries, TreeQueriesAgreeWithABruteForceScanOverRandomScenes)
{
    // The last sprite has holes where x + y is a multiple of 3: pixel (1, 2) is empty and (1, 1)
    // is opaque. It separates tests of the mask from tests of the box.
    const int sprites[] = {SolidSprite(8, 8), SolidSprite(16, 4), SolidSprite(5, 5, true),
                           MakeSprite(6, 6, [](int x, int y, int) { return (x + y) % 3 ? kOpaque : 0; })};
    // Fixed seeds make a failing scene repeatable.
    for (unsigned seed : {3u, 11u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> at(0, 400), scale(0.5f, 2.5f);
        std::uniform_int_distribution<int> pickSprite(0, 3), pick(0, 99);
        std::vector<CInstance*> made;
        auto spawn = [&] {
            // About 70% become `Tile`. The rest draw again and split evenly, about 15% each for
            // `Sub` and `Wall`.
            const int object = pick(rng) < 70 ? Tile : pick(rng) < 50 ? Sub : Wall;
            CInstance* i = Make(object, at(rng), at(rng), sprites[pickSprite(rng)]);
            // Roughly three in ten are scaled, and about half of those get a negative factor,
            // which mirrors them and tests boxes whose sides swap.
            if (pick(rng) < 30) i->SetImageXScale(scale(rng) * (pick(rng) < 50 ? -1 : 1));
            if (pick(rng) < 20) i->SetImageAngle(float(pick(rng)) * 3.6f);
            made.push_back(i);
        };
        for (int k = 0; k < 300; ++k) spawn();
        // Self is a `Finder`, which is neither a `Tile` nor a `Sub`, so it can't turn up among the
        // targets of those queries.
        CInstance* self = Make(Finder, 0, 0, sprites[0]);
        for (int round = 0; round < 4; ++round) {
            for (int q = 0; q < 250; ++q) {
                const float x = at(rng), y = at(rng);
                const std::set<int32_t> tiles = MeetsAt(self, x, y, Tile), all = MeetsAt(self, x, y, -3);
                EXPECT_EQ(Number("place_meeting", {R(x), R(y), R(Tile)}, self), tiles.empty() ? 0 : 1);
                const int32_t one = Found("instance_place", {R(x), R(y), R(-3)}, self);
                // Which of several overlapping instances is returned is left open. The test asks
                // only that there is one exactly when the scan found some, and that it belongs to
                // the scan's set.
                EXPECT_EQ(one == kNoInstance, all.empty());
                if (one != kNoInstance) {
                    EXPECT_TRUE(all.count(one)) << one;
                }
                const int list = NewList();
                // The count is checked as well as the ids because the set comparison below would
                // hide an instance listed twice.
                EXPECT_EQ(Number("instance_place_list", {R(x), R(y), R(Sub), R(list), R(0)}, self),
                          double(MeetsAt(self, x, y, Sub).size()));
                const std::vector<int32_t> got = ListIds(list);
                EXPECT_EQ(std::set<int32_t>(got.begin(), got.end()), MeetsAt(self, x, y, Sub));
                EXPECT_EQ(self->x, 0);   // put back
                // Rectangles and lines over tiles, precise or not.
                const float x2 = x + at(rng) / 8, y2 = y + at(rng) / 8;
                const bool precise = q % 2 == 0;
                std::set<int32_t> rect, line;
                for (CInstance* c = Run_CurrentRoom->activeHead; c; c = c->next) {
                    if ((c->flags & INSTANCE_SKIP_MASK) || !Object_InstanceIsOf(c, Tile)) continue;
                    if (c->CollisionRectangle(x, y, x2, y2, precise)) rect.insert(c->id);
                    // The line takes the other diagonal, from (x2, y) to (x, y2), so it runs right
                    // to left. The built-in call below must use the same order of points.
                    if (c->CollisionLine(x2, y, x, y2, precise)) line.insert(c->id);
                }
                const int rl = NewList(), ll = NewList();
                Call("collision_rectangle_list", {R(x), R(y), R(x2), R(y2), R(Tile), R(precise), R(0), R(rl), R(0)}, self);
                Call("collision_line_list", {R(x2), R(y), R(x), R(y2), R(Tile), R(precise), R(0), R(ll), R(0)}, self);
                const std::vector<int32_t> gotRect = ListIds(rl), gotLine = ListIds(ll);
                EXPECT_EQ(std::set<int32_t>(gotRect.begin(), gotRect.end()), rect);
                EXPECT_EQ(std::set<int32_t>(gotLine.begin(), gotLine.end()), line);
            }
            // Some move (through every setter that reshapes a box), some die, new ones come.
            for (int k = 0; k < 60; ++k) {
                // `pick` gives 0 to 99 and at least 300 instances exist, so the changes fall on
                // the first hundred spawned. One of them may be picked more than once.
                CInstance* i = made[size_t(pick(rng)) % made.size()];
                switch (k % 4) {
                case 0: i->SetPosition(at(rng), at(rng)); break;
                case 1: i->SetImageYScale(scale(rng)); break;
                case 2: i->SetImageAngle(float(pick(rng))); break;
                default: i->SetMaskIndex(sprites[pickSprite(rng)]); break;
                }
            }
            // Only the flag is set: the instances stay in the room's list, and the queries have to
            // pass over them just as the scan does.
            for (int k = 0; k < 10; ++k) made[size_t(pick(rng)) % made.size()]->flags |= INSTANCE_DESTROYED;
            for (int k = 0; k < 20; ++k) spawn();
        }
    }
}

// The two tiles cover (10, 10) to (18, 18) and (12, 12) to (20, 20). Each point is chosen to lie
// in one, both or neither of them.
TEST_F(Queries, SelfAndOtherTargetsFollowEachBuiltinsRule)
{
    CInstance* self = Make(Tile, 10, 10, block);
    Make(Tile, 12, 12, block);
    // (11, 11) lies only in self's box, so finding nothing shows that this built-in does not
    // accept -1 as a way to name self.
    EXPECT_EQ(Found("collision_point", {R(11), R(11), R(-1), R(0), R(0)}, self), kNoInstance);
    EXPECT_EQ(Number("place_meeting", {R(10), R(10), R(-1)}, self), 0);   // never meets itself
    EXPECT_EQ(Number("place_meeting", {R(10), R(10), R(-4)}, self), 0);
    EXPECT_EQ(Number("place_meeting", {R(10), R(10), R(Tile)}, self), 1);
    EXPECT_EQ(Found("collision_point", {R(11), R(11), R(self->id), R(0), R(1)}, self), kNoInstance);   // notme
    // The same point and id as above with the last argument 0 instead of 1: naming self by its id
    // works once it is not excluded.
    EXPECT_EQ(Found("collision_point", {R(11), R(11), R(self->id), R(0), R(0)}, self), self->id);
    EXPECT_EQ(Found("instance_position", {R(9), R(9), R(Tile)}, self), kNoInstance);
    EXPECT_EQ(Found("collision_rectangle", {R(0), R(0), R(100), R(100), R(Wall), R(0), R(0)}, self), kNoInstance);
    // Unlike `collision_point`, this one does accept -1 for self. The kind is checked too, since
    // the result must be a boolean and not a plain number.
    const RValue meeting = Call("position_meeting", {R(13), R(13), R(-1)}, self);
    EXPECT_EQ(RValue_GetKind(&meeting), RVK_BOOL);
    EXPECT_EQ(meeting.real, 1);
}

TEST_F(Queries, ListFormsAppendInDistanceOrderAndCountOnlyTheirOwn)
{
    CInstance* self = Make(Finder, 0, 0, block);
    // The farthest tile is made first, so creation order can't pass for distance order.
    CInstance* far = Make(Tile, 40, 0, block);
    CInstance* near = Make(Tile, 10, 0, block);
    CInstance* mid = Make(Sub, 25, 0, block);
    const int list = NewList();
    RValue keep(7.0);
    // An item already in the list must stay in front and must not be counted: the query returns 3
    // although the list then holds 4.
    g_DsLists.Get(list)->Add(&keep);
    EXPECT_EQ(Number("collision_circle_list", {R(0), R(0), R(60), R(Tile), R(0), R(1), R(list), R(1)}, self), 3);
    EXPECT_EQ(ListIds(list), (std::vector<int32_t>{-1, near->id, mid->id, far->id}));
    const int unordered = NewList();
    EXPECT_EQ(Number("collision_circle_list", {R(0), R(0), R(60), R(Tile), R(0), R(1), R(unordered), R(0)}, self), 3);
    std::vector<int32_t> got = ListIds(unordered);
    EXPECT_EQ(std::set<int32_t>(got.begin(), got.end()), (std::set<int32_t>{near->id, mid->id, far->id}));
    // The ordering counts from the query's point (here the line's start), by position.
    const int line = NewList();
    // From the start at x = 60 the tiles at 40, 25 and 10 are 20, 35 and 50 away, the reverse of
    // the order seen from the origin.
    EXPECT_EQ(Number("collision_line_list", {R(60), R(4), R(0), R(4), R(Tile), R(0), R(1), R(line), R(1)}, self), 3);
    EXPECT_EQ(ListIds(line), (std::vector<int32_t>{far->id, mid->id, near->id}));
}

TEST_F(Queries, AListIndexNamingNoListRaisesAndLeavesTheResultUndefined)
{
    CInstance* self = Make(Finder, 0, 0, block);
    // Gives the queries something to find at (1, 1), so that there is a result to store.
    Make(Tile, 0, 0, block);
    for (const char* name : {"collision_point_list", "instance_position_list"}) {
        std::vector<RValue> args = {R(1), R(1), R(-3), R(0), R(0), R(99999), R(0)};
        // This built-in takes no precise or notme argument, so the list index moves up to fourth
        // place.
        if (std::string(name) == "instance_position_list") args = {R(1), R(1), R(-3), R(99999), R(0)};
        const RValue r = Call(name, args, self);
        EXPECT_EQ(RValue_GetKind(&r), RVK_UNDEFINED) << name;
        EXPECT_STREQ(Error_LastMessage(), "Data structure with index does not exist.") << name;
    }
}

TEST_F(Queries, PlaceFreeCountsSolidsAndPlaceEmptyCountsEveryone)
{
    CInstance* self = Make(Finder, 0, 0, block);
    Make(Tile, 20, 0, block);
    Make(Wall, 40, 0, block);
    const struct {
        float x;
        double free, empty, emptyOfWalls;
    } rows[] = {{0, 1, 1, 1}, {18, 1, 0, 1}, {37, 0, 0, 0}, {100, 1, 1, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(Number("place_free", {R(r.x), R(0)}, self), r.free) << r.x;
        EXPECT_EQ(Number("place_empty", {R(r.x), R(0)}, self), r.empty) << r.x;
        EXPECT_EQ(Number("place_empty", {R(r.x), R(0), R(Wall)}, self), r.emptyOfWalls) << r.x;
    }
    EXPECT_EQ(Number("position_empty", {R(21), R(1)}, self), 0);
    EXPECT_EQ(Number("position_empty", {R(100), R(1)}, self), 1);
}

TEST_F(Queries, InstancePlaceLeavesSelfAsItWas)
{
    CInstance* self = Make(Finder, 5, 6, block);
    self->SetImageAngle(30);
    // The box is brought up to date before it is copied, because the rotation just set would
    // otherwise leave old values to compare with.
    Compute_BoundingBox(self, true);
    const float box[4] = {self->bbox_left, self->bbox_top, self->bbox_right, self->bbox_bottom};
    Make(Tile, 100, 100, block);
    EXPECT_NE(Found("instance_place", {R(98), R(98), R(Tile)}, self), kNoInstance);
    EXPECT_EQ(self->x, 5);
    EXPECT_EQ(self->y, 6);
    const float after[4] = {self->bbox_left, self->bbox_top, self->bbox_right, self->bbox_bottom};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k], box[k]);
    // The restored box must also count as current, not merely hold the right numbers while waiting
    // to be computed again.
    EXPECT_FALSE(self->flags & INSTANCE_BBOX_DIRTY);
}

// With no self instance the tests raise no exception but still return their neutral answers: 0 for
// a meeting, 1 for free, and no instance.
TEST_F(Queries, APlaceTestWhoseSelfIsNoInstanceRaises)
{
    Make(Tile, 0, 0, block);
    EXPECT_EQ(Number("place_meeting", {R(0), R(0), R(Tile)}), 0);
    EXPECT_STREQ(Error_LastMessage(), "current self is not an instance");
    EXPECT_EQ(Number("place_free", {R(0), R(0)}), 1);
    EXPECT_EQ(Found("instance_place", {R(0), R(0), R(Tile)}), kNoInstance);
}

TEST_F(Queries, PositionMeetingAndDistances)
{
    CInstance* self = Make(Finder, 0, 0, block);
    // With no instance of the target in the room, the distance is the fixed value 1000000.
    EXPECT_EQ(Number("distance_to_object", {R(Tile)}, self), 1000000);
    CInstance* tile = Make(Tile, 20, 30, block);
    EXPECT_EQ(Number("position_meeting", {R(21), R(31), R(-3)}, self), 1);
    EXPECT_EQ(Number("position_meeting", {R(19), R(31), R(-3)}, self), 0);
    EXPECT_EQ(Number("position_meeting", {R(21), R(31), R(tile->id)}, self), 1);
    // self's box is (0, 0, 8, 8); the tile's (20, 30, 28, 38).
    EXPECT_NEAR(Number("distance_to_object", {R(Tile)}, self), std::sqrt(12.0 * 12 + 22 * 22), 1e-4);
    // The nearest point of self's box is its corner (8, 8), so the gaps are 3 and 4 and the
    // distance is 5. A point inside the box, as in the next check, gives 0.
    EXPECT_NEAR(Number("distance_to_point", {R(11), R(12)}, self), 5, 1e-9);
    EXPECT_EQ(Number("distance_to_point", {R(4), R(4)}, self), 0);
    tile->SetPosition(4, 4);
    EXPECT_EQ(Number("distance_to_object", {R(Tile)}, self), 0);
}

// A snap of 0 or below leaves its axis out. With self at (13, 32.0005), the pair (0, 16) passes
// because y is close enough to 2 x 16, (16, 16) fails on x, and (0, 5) fails because 32 is no
// multiple of 5.
TEST_F(Queries, PlaceSnappedTestsOnlyTheAxesWithASnap)
{
    CInstance* self = Make(Finder, 13, 32.0005f, block);
    const struct {
        double h, v, snapped;
    } rows[] = {{0, 16, 1}, {16, 16, 0}, {13, 0, 1}, {-1, 8, 1}, {0, 5, 0}};
    for (const auto& r : rows) EXPECT_EQ(Number("place_snapped", {R(r.h), R(r.v)}, self), r.snapped) << r.h << " " << r.v;
}
