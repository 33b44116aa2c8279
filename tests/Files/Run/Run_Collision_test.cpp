// Instance bounding boxes and the collision tests: box rules with scale, angle and the pixel-exact
// mode, the edge margins of each shape test, and precise tests of rotated and scaled sprites.
#include "tests/Files/Run/CollisionKit.h"

#include <cmath>

using namespace collisionkit;

namespace {

// The fixture loads one object type that has only a name, so the boxes in these tests come from
// the sprite, scale and angle that each test gives its instances.
class Boxes : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec plain;
        plain.name = "Plain";
        Load({plain});
    }
};

// Left half of a 4 x 2 frame opaque.
uint32_t LeftHalf(int x, int, int) { return x < 2 ? kOpaque : 0; }

} // namespace

TEST_F(Boxes, BoxFollowsScaleAngleAndPixelExactMode)
{
    const int sprite = SolidSprite(16, 16);
    const struct {
        bool exact;
        float xscale, angle;
        float left, top, right, bottom;
    } rows[] = {
        {false, 1, 0, 10, 10, 26, 26},  {true, 1, 0, 10, 10, 25, 25},  {false, -1, 0, -6, 10, 10, 26},
        {true, -1, 0, -6, 10, 9, 25},   {true, 1, 90, 10, -6, 25, 9},  {false, 1, 90, 10, -6, 26, 10},
        {false, 2, 0, 10, 10, 42, 26},
    };
    for (const auto& r : rows) {
        g_Options.boundingBoxEdgeMode = r.exact;
        CInstance* i = Make(0, 10, 10, sprite);
        i->SetImageXScale(r.xscale);
        i->SetImageAngle(r.angle);
        Compute_BoundingBox(i, true);
        const float got[4] = {i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
        const float want[4] = {r.left, r.top, r.right, r.bottom};
        // The tolerance covers float rounding in the rotated corners; k counts left, top, right,
        // bottom.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << r.exact << " " << r.xscale << " " << r.angle << " " << k;
        // Computing must also mark the box as current, or it would still count as stale.
        EXPECT_FALSE(i->flags & INSTANCE_BBOX_DIRTY);
    }
}

TEST_F(Boxes, WithoutSpriteTheBoxIsThePointAndNothingMeetsIt)
{
    // This instance has no sprite, so its box shrinks to its position.
    CInstance* i = Make(0, 12, 7);
    CInstance* other = Make(0, 12, 7, SolidSprite(4, 4));
    Compute_BoundingBox(i, true);
    EXPECT_EQ(i->bbox_left, 12);
    EXPECT_EQ(i->bbox_right, 12);
    EXPECT_EQ(i->bbox_top, 7);
    EXPECT_EQ(i->bbox_bottom, 7);
    // The point is exactly the instance's position and the shapes below all take it in, so the
    // false answers come from having no sprite and not from distance.
    EXPECT_FALSE(i->CollisionPoint(12, 7, false));
    EXPECT_FALSE(i->CollisionRectangle(0, 0, 50, 50, false));
    EXPECT_FALSE(i->CollisionEllipse(0, 0, 50, 50, false));
    EXPECT_FALSE(i->CollisionLine(0, 0, 50, 50, false));
    // Asked from both sides, since either partner may be the one without a sprite.
    EXPECT_FALSE(i->CollisionInstance(other, true));
    EXPECT_FALSE(other->CollisionInstance(i, true));
}

// Each row: one shape test against a non-precise 16 x 16 sprite at (10, 10), in both modes.
TEST_F(Boxes, ShapeTestsKeepTheirEdgeMargins)
{
    const int sprite = SolidSprite(16, 16);
    // The segment from (-50, 39) to (30, -1) falls by half a pixel per column: it is at y = 9 over
    // x = 10 and at y = 1 over x = 26, above the box's top of 10, although the segment's own
    // bounds overlap the box. The ellipse 0..11 has radius 5.5 and the corner (10, 10) is about
    // 6.4 from its centre, so it misses. The ellipse 2..14 has radius 6 and the corner is about
    // 2.8 away.
    const struct {
        const char* what;
        std::function<bool(CInstance*, CInstance*)> test;   // (instance at 10,10; a second one)
        bool normal, exact;
    } rows[] = {
        {"point on the right edge", [](CInstance* i, CInstance*) { return i->CollisionPoint(i->bbox_right, 12, false); },
         false, true},
        {"rectangle overlapping 0.4 pixels",
         [](CInstance* i, CInstance*) { return i->CollisionRectangle(i->bbox_right - 0.4f, 12, 40, 14, false); }, false, true},
        {"degenerate ellipse is a rectangle",
         [](CInstance* i, CInstance*) { return i->CollisionEllipse(12.2f, 5, 12.4f, 30, false); }, false, true},
        {"boxes touching exactly",
         [](CInstance* i, CInstance* j) {
             // The second box starts where the first ends. In normal mode both meet at 26, an edge
             // that neither covers; in exact mode they share pixel column 25, which counts as a
             // hit.
             j->SetPosition(i->bbox_right, 10);
             return i->CollisionInstance(j, true);
         },
         false, true},
        {"segment wholly above the box once clipped",
         [](CInstance* i, CInstance*) { return i->CollisionLine(-50, 39, 30, -1, false); }, false, false},
        {"segment through the box", [](CInstance* i, CInstance*) { return i->CollisionLine(0, 0, 40, 30, false); }, true, true},
        {"ellipse missing the corner", [](CInstance* i, CInstance*) { return i->CollisionEllipse(0, 0, 11, 11, false); },
         false, false},
        {"ellipse holding the corner", [](CInstance* i, CInstance*) { return i->CollisionEllipse(2, 2, 14, 14, false); },
         true, true},
    };
    for (const auto& r : rows)
        for (bool exact : {false, true}) {
            g_Options.boundingBoxEdgeMode = exact;
            CInstance* i = Make(0, 10, 10, sprite);
            CInstance* j = Make(0, 100, 100, sprite);
            // Several rows read bbox_right directly, so the box has to be computed under the
            // current mode before the row's test runs.
            Compute_BoundingBox(i, true);
            EXPECT_EQ(r.test(i, j), exact ? r.exact : r.normal) << r.what << (exact ? " (pixel-exact)" : "");
        }
}

TEST_F(Boxes, DeadInstancesMeetNothing)
{
    const int sprite = SolidSprite(8, 8);
    CInstance* a = Make(0, 0, 0, sprite);
    CInstance* b = Make(0, 4, 4, sprite);
    // The boxes 0..8 and 4..12 overlap, so the false answers below can only come from the flags.
    EXPECT_TRUE(a->CollisionInstance(b, true));
    for (int32_t flag : {INSTANCE_DESTROYED, INSTANCE_PENDING_DESTROY}) {
        b->flags |= flag;
        EXPECT_FALSE(a->CollisionInstance(b, true));
        EXPECT_FALSE(b->CollisionPoint(5, 5, false));
        // Cleared again so that the next round tests its flag alone; either one must be enough.
        b->flags &= ~flag;
    }
}

// A 4 x 2 frame whose left half is opaque, placed at (20, 20) with the row's scales and angle:
// each point is tested precisely, and the answer checked against the image pixel it lies on.
TEST_F(Boxes, PreciseTestsFollowRotationAndScale)
{
    const int sprite = MakeSprite(4, 2, LeftHalf);
    const struct {
        float xscale, yscale, angle;
        int px, py;
        bool hit;
    } rows[] = {
        {1, 1, 0, 20, 20, true},    {1, 1, 0, 21, 21, true},   {1, 1, 0, 22, 20, false},  {1, 1, 0, 23, 21, false},
        {2, 1, 0, 23, 20, true},    {2, 1, 0, 24, 20, false},  {1, 2, 0, 21, 23, true},   {1, 2, 0, 21, 24, false},
        {1, 1, 90, 20, 19, true},   {1, 1, 90, 21, 18, true},  {1, 1, 90, 20, 17, false}, {1, 1, 90, 21, 16, false},
        {1, 1, 180, 19, 19, true},  {1, 1, 180, 17, 19, false}, {-1, 1, 0, 19, 20, true}, {-1, 1, 0, 17, 20, false},
        {1, 1, 270, 19, 21, true},  {1, 1, 270, 19, 23, false},
    };
    for (const auto& r : rows) {
        CInstance* i = Make(0, 20, 20, sprite);
        i->SetImageXScale(r.xscale);
        i->SetImageYScale(r.yscale);
        i->SetImageAngle(r.angle);
        EXPECT_EQ(i->CollisionPoint(float(r.px), float(r.py), true), r.hit)
            << r.xscale << "," << r.yscale << "," << r.angle << " at " << r.px << "," << r.py;
        // Reads as "a hit implies the box contains the point"; rows that miss pass whatever the
        // box says.
        EXPECT_TRUE(i->CollisionPoint(float(r.px), float(r.py), false) || !r.hit);   // the box holds every hit
        // The same pixel as a one-pixel rectangle and as a one-pixel instance.
        EXPECT_EQ(i->CollisionRectangle(float(r.px), float(r.py), float(r.px), float(r.py), true), r.hit);
        CInstance* dot = Make(0, float(r.px), float(r.py), SolidSprite(1, 1, true));
        // Both directions are asked, because each makes a different instance the one that is
        // rotated or scaled.
        EXPECT_EQ(i->CollisionInstance(dot, true), r.hit) << "instance " << r.angle << " " << r.px << "," << r.py;
        EXPECT_EQ(dot->CollisionInstance(i, true), r.hit);
    }
}

TEST_F(Boxes, PreciseSpritesWhoseBoxesOnlyShareAnEdgeDoNotMeet)
{
    const int sprite = SolidSprite(8, 8, true);
    CInstance* a = Make(0, 0, 0, sprite);
    CInstance* b = Make(0, 8, 0, sprite);
    EXPECT_FALSE(a->CollisionInstance(b, true));
    // At x = 7 the second sprite's first column lies on the last column of the first, which covers
    // 0 to 7.
    b->SetPosition(7, 0);
    EXPECT_TRUE(a->CollisionInstance(b, true));
    // With a zero scale the sprite covers no pixel at all, so the answer must turn false although
    // the position still overlaps.
    b->SetImageXScale(0);
    EXPECT_FALSE(a->CollisionInstance(b, true));
}

TEST_F(Boxes, RotatedRectangleSpritesUseTheirOrientedBox)
{
    const int sprite = SolidSprite(20, 2);
    // With this set, the non-precise tests below follow the turned rectangle instead of the
    // upright box around it.
    Sprite_GetByIndex(sprite)->rotatedRect = 1;
    CInstance* bar = Make(0, 0, 0, sprite);
    bar->SetImageAngle(-45);   // a thin bar from (0, 0) down to the right
    // Inside the bar's box but far from the bar itself.
    EXPECT_FALSE(bar->CollisionPoint(12, 2, false));
    // The bar follows the line y = x and is 2 thick. The rectangle's nearest corner, (11, 3), is
    // still more than 5 pixels from it.
    EXPECT_FALSE(bar->CollisionRectangle(11, 1, 13, 3, false));
    EXPECT_TRUE(bar->CollisionPoint(7, 8, false));
    // This segment runs across the bar, which it meets around (7, 7); the next one stays on y = 0,
    // to the right of the bar's start.
    EXPECT_TRUE(bar->CollisionLine(0, 14, 14, 0, false));
    EXPECT_FALSE(bar->CollisionLine(9, 0, 14, 0, false));
    EXPECT_TRUE(bar->CollisionEllipse(5, 5, 9, 9, false));
    EXPECT_FALSE(bar->CollisionEllipse(11, 0, 13, 3, false));
}

TEST_F(Boxes, OrientedBoxSeparatingAxes)
{
    OrientedBox a, b;
    const float ax[4] = {0, 10, 10, 0}, ay[4] = {0, 0, 10, 10};
    std::copy(ax, ax + 4, a.x);
    std::copy(ay, ay + 4, a.y);
    // b: a diamond centred at (cx, 5) with half-diagonal 5.
    auto diamond = [&](float cx) {
        // Corners are listed in order around the shape, as for the square above, so neighbouring
        // entries form its sides.
        const float bx[4] = {cx, cx + 5, cx, cx - 5}, by[4] = {0, 5, 10, 5};
        std::copy(bx, bx + 4, b.x);
        std::copy(by, by + 4, b.y);
    };
    diamond(15);
    EXPECT_FALSE(a.OverlapsBox(b));   // touching at one point counts as apart
    // Moving the diamond one unit left puts its tip at x = 9, inside the square's right side at
    // 10.
    diamond(14);
    EXPECT_TRUE(a.OverlapsBox(b));
    EXPECT_FALSE(a.ContainsPoint(10, 5));   // the boundary is outside
    EXPECT_TRUE(a.ContainsPoint(9.5f, 5));
    // Ending at x = 1 the segment enters the square; ending at x = 0 it only reaches the boundary,
    // which is outside.
    EXPECT_TRUE(a.OverlapsSegment(-5, 5, 1, 5));
    EXPECT_FALSE(a.OverlapsSegment(-5, 5, 0, 5));
    // The ellipse is given by centre and half-axes: 13 - 4 = 9 reaches into the square, while 14 -
    // 4 = 10 only touches it.
    EXPECT_TRUE(a.OverlapsEllipse(13, 5, 4, 2));
    EXPECT_FALSE(a.OverlapsEllipse(14, 5, 4, 2));
}
