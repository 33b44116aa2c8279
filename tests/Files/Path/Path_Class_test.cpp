// Computed points, lengths and positions of paths against hand-worked values.
#include "Files/Path/Path_Class.h"

#include "Files/Graphics/Graphics_Draw.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct P {
    float x, y;
};

// The three settings go in before the first point, so each AddPoint works under the final kind,
// closing and precision. All points share one speed, so a test that needs speeds to differ along
// the path adds its points itself.
CPath Make(int32_t kind, bool closed, int32_t precision, std::vector<P> points, float speed = 100.0f)
{
    CPath path;
    path.SetKind(kind);
    path.SetClosed(closed);
    path.SetPrecision(precision);
    for (P p : points) path.AddPoint(p.x, p.y, speed);
    return path;
}

// Copies out only the coordinates. The running length stored with each computed point is left out
// here and compared separately against GetLength.
std::vector<P> Computed(const CPath& path)
{
    std::vector<P> out;
    for (int32_t i = 0; i < path.GetComputedCount(); ++i) out.push_back({path.GetComputed()[i].x, path.GetComputed()[i].y});
    return out;
}

// Both lists must have the same size before they are indexed together. The ASSERT leaves only this
// helper on a mismatch, so the calling test goes on to its next case, and the case name in the
// message tells which one failed.
void ExpectPoints(const std::vector<P>& got, const std::vector<P>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << what << " point " << i;
    }
}

TEST(PathRebuild, ComputedPointsAndLengths)
{
    // The distance from (0,0) to (7,1) is sqrt(49 + 1), and from (7,1) to (8,8) it is sqrt(1 +
    // 49). The one-midpoint curve is therefore two such pieces long.
    const float s50 = std::sqrt(50.0f);
    struct Case {
        const char* what;
        int32_t kind;
        bool closed;
        int32_t precision;
        std::vector<P> points, computed;
        // A negative length means that no hand value is given, and the test adds up the segments
        // between the expected points instead. Zero can't serve as the marker because it is the
        // real length of the empty and one-point cases.
        float length;
    } cases[] = {
        {"open straight", 0, false, 4, {{0, 0}, {100, 0}}, {{0, 0}, {100, 0}}, 100.0f},
        {"closed straight repeats the first point", 0, true, 4, {{0, 0}, {100, 0}, {100, 100}},
         {{0, 0}, {100, 0}, {100, 100}, {0, 0}}, 200.0f + std::sqrt(20000.0f)},
        {"open smooth of two points has no curve", 1, false, 4, {{0, 0}, {50, 0}}, {{0, 0}, {50, 0}}, 50.0f},
        // One curve U (4,0), V (8,0), W (8,4): both legs are 4 long, so one midpoint (7,1).
        {"short curve, one midpoint", 1, false, 4, {{0, 0}, {8, 0}, {8, 8}}, {{0, 0}, {7, 1}, {8, 8}}, 2 * s50},
        // U (8,0), V (16,0), W (16,8): midpoint (14,2); the first leg halves to (11.5,0.5), the
        // second continues with U (14,2), V (16,4) to (15.5,4.5).
        {"precision 4 subdivides to 4 pixels", 1, false, 4, {{0, 0}, {16, 0}, {16, 16}},
         {{0, 0}, {11.5f, 0.5f}, {14, 2}, {15.5f, 4.5f}, {16, 16}}, -1},
        {"precision 1 stops after one midpoint", 1, false, 1, {{0, 0}, {16, 0}, {16, 16}},
         {{0, 0}, {14, 2}, {16, 16}}, -1},
        {"precision 0 has no midpoints", 1, false, 0, {{0, 0}, {16, 0}, {16, 16}}, {{0, 0}, {16, 16}},
         std::sqrt(512.0f)},
        // Four curves around the square, then the first computed point again.
        {"closed smooth square", 1, true, 4, {{0, 0}, {8, 0}, {8, 8}, {0, 8}},
         {{7, 1}, {7, 7}, {1, 7}, {1, 1}, {7, 1}}, 24.0f},
        {"no points", 1, true, 4, {}, {}, 0.0f},
        {"one closed straight point", 0, true, 4, {{3, 4}}, {{3, 4}, {3, 4}}, 0.0f},
    };
    for (const Case& c : cases) {
        const CPath path = Make(c.kind, c.closed, c.precision, c.points);
        const std::vector<P> got = Computed(path);
        ExpectPoints(got, c.computed, c.what);
        float length = 0;
        // Starting at 1 pairs each point with the one before it. A list of no points or one point
        // skips the loop and leaves the sum at 0.
        for (size_t i = 1; i < c.computed.size(); ++i)
            length += std::hypot(c.computed[i].x - c.computed[i - 1].x, c.computed[i].y - c.computed[i - 1].y);
        EXPECT_NEAR(path.GetLength(), c.length >= 0 ? c.length : length, 1e-3) << c.what;
        // An empty path has no last computed point to read. For the others the last point's
        // running length has to equal the total exactly, with no tolerance, since both should come
        // from the same sum.
        if (path.GetComputedCount() > 0) {
            EXPECT_EQ(path.GetComputed()[path.GetComputedCount() - 1].length, path.GetLength()) << c.what;
        }
    }
}

TEST(PathRebuild, DeepCurvesStayWithinTheirPrecision)
{
    // A long curve would subdivide far below 4 pixels without the depth limit.
    for (int32_t precision = 0; precision <= kPathMaxPrecision; ++precision) {
        // Three open points make a single curve. Halving it to depth n gives 2^n - 1 midpoints
        // between its two ends, so precision 0 leaves 2 points, precision 4 gives 2 + 15 = 17 and
        // precision 8 gives 257. The legs are long enough that the depth ends the halving, not the
        // 4 pixel limit.
        const CPath path = Make(1, false, precision, {{0, 0}, {100000, 0}, {100000, 100000}});
        EXPECT_EQ(path.GetComputedCount(), 2 + (1 << precision) - 1) << precision;
    }
}

TEST(PathPosition, AlongStraightAndSmoothPaths)
{
    // Built without points because its two speeds differ. The speed climbs from 0 to 200 along 100
    // pixels, so a quarter of the way gives x 25 and speed 50.
    CPath open = Make(0, false, 4, {});
    open.AddPoint(0, 0, 0);
    open.AddPoint(100, 0, 200);
    // The computed square runs (7,1), (7,7), (1,7), (1,1) and back, 24 long. At t = 0.1 the
    // distance is 2.4, which is y 1 + 2.4 = 3.4 on the first side. At 0.25 it is 6, right on
    // (7,7), and at 0.5 it is 12, right on (1,7).
    const CPath square = Make(1, true, 4, {{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    const CPath triangle = Make(0, true, 4, {{0, 0}, {100, 0}, {100, 100}});
    // The first two points coincide, so the first segment has length 0 and can't be divided by.
    // Half of the total of 10 has to fall in the second segment, at x 5.
    const CPath repeated = Make(0, false, 4, {{0, 0}, {0, 0}, {10, 0}});
    struct Case {
        const char* what;
        const CPath* path;
        float t, x, y, speed;
    } cases[] = {
        {"quarter of a straight line", &open, 0.25f, 25, 0, 50},
        {"start", &open, 0, 0, 0, 0},
        {"end", &open, 1, 100, 0, 200},
        {"t below 0 clamps to the start", &open, -3, 0, 0, 0},
        {"t above 1 clamps to the end", &open, 7, 100, 0, 200},
        {"on a computed point of a smooth path", &square, 0.25f, 7, 7, 100},
        {"exactly between segments takes the later one", &square, 0.5f, 1, 7, 100},
        {"inside the first smooth segment", &square, 0.1f, 7, 3.4f, 100},
        {"closed straight, second corner", &triangle, 200.0f / (200.0f + std::sqrt(20000.0f)), 100, 100, 100},
        {"a zero-length segment is stepped over", &repeated, 0.5f, 5, 0, 100},
    };
    for (const Case& c : cases) {
        const PathPosition p = c.path->GetPosition(c.t);
        EXPECT_NEAR(p.x, c.x, 1e-3) << c.what;
        EXPECT_NEAR(p.y, c.y, 1e-3) << c.what;
        EXPECT_NEAR(p.speed, c.speed, 1e-3) << c.what;
        // The single-value getters have to agree with GetPosition to the last bit, so these
        // compare without a tolerance.
        EXPECT_EQ(c.path->XPosition(c.t), p.x) << c.what;
        EXPECT_EQ(c.path->YPosition(c.t), p.y) << c.what;
        EXPECT_EQ(c.path->SpeedPosition(c.t), p.speed) << c.what;
    }
}

TEST(PathPosition, EmptyAndDegeneratePaths)
{
    // With no points there is nothing to interpolate, and the position falls back to the origin at
    // speed 100. That differs from the speed 1 that GetPoint gives for an index outside the path.
    const CPath empty;
    const PathPosition e = empty.GetPosition(0.5f);
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 0);
    EXPECT_EQ(e.speed, 100);

    CPath one;
    // A new path is closed, and a closed straight path repeats its first point. Opening it leaves
    // one computed point and a length of 0, so the start, middle and end must all return that
    // point with its own speed.
    one.SetClosed(false);
    one.AddPoint(5, 6, 7);
    for (float t : {0.0f, 0.5f, 1.0f}) {
        const PathPosition p = one.GetPosition(t);
        EXPECT_EQ(p.x, 5);
        EXPECT_EQ(p.y, 6);
        EXPECT_EQ(p.speed, 7);
    }
}

TEST(PathSettings, DefaultsAndClamping)
{
    CPath path;
    EXPECT_EQ(path.GetKind(), 0);
    EXPECT_TRUE(path.GetClosed());
    EXPECT_EQ(path.GetPrecision(), 4);
    EXPECT_EQ(path.GetLength(), 0);

    // Only 1 selects the smooth kind here. The values 5 and -1 read back as 0, straight, and are
    // not kept as given.
    struct { int32_t set, kind; } kinds[] = {{1, 1}, {0, 0}, {5, 0}, {-1, 0}};
    for (auto c : kinds) {
        path.SetKind(c.set);
        EXPECT_EQ(path.GetKind(), c.kind) << c.set;
    }
    // The range is 0 to 8. Each expected value differs from the one before it, so a call that left
    // the old precision in place would show.
    struct { int32_t set, precision; } precisions[] = {{12, 8}, {-3, 0}, {8, 8}, {0, 0}, {3, 3}};
    for (auto c : precisions) {
        path.SetPrecision(c.set);
        EXPECT_EQ(path.GetPrecision(), c.precision) << c.set;
    }
}

TEST(PathPoints, EditingIgnoresIndicesOutsideThePath)
{
    CPath path;
    path.SetClosed(false);
    // AddPoint returns the index of the new point, which is the count before the call.
    EXPECT_EQ(path.AddPoint(0, 0, 100), 0);
    EXPECT_EQ(path.AddPoint(10, 0, 100), 1);
    path.InsertPoint(1, 5, 5, 50);      // before point 1
    // Three points exist by now, so index 3 is the position just after the last one. InsertPoint
    // takes that position, while ChangePoint and DeletePoint accept existing points only: index 4
    // is refused below when four points exist.
    path.InsertPoint(3, 20, 0, 100);    // at the count: appended
    path.InsertPoint(5, 99, 99, 1);     // past the count: ignored
    path.InsertPoint(-1, 99, 99, 1);
    path.ChangePoint(4, 99, 99, 1);
    path.ChangePoint(-1, 99, 99, 1);
    path.DeletePoint(4);
    path.DeletePoint(-1);
    ExpectPoints(Computed(path), {{0, 0}, {5, 5}, {10, 0}, {20, 0}}, "after inserts");

    // The change moves the last point from x 20 to 30 while it is still index 3. Deleting index 1
    // afterwards takes out (5,5) and moves the later points down by one, so the order of these two
    // calls matters.
    path.ChangePoint(3, 30, 0, 100);
    path.DeletePoint(1);
    ExpectPoints(Computed(path), {{0, 0}, {10, 0}, {30, 0}}, "after change and delete");
    // The total is 10 + 20, so both edits have rebuilt the computed points and the length.
    EXPECT_NEAR(path.GetLength(), 30, 1e-5);

    const PathPoint p = path.GetPoint(1);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.speed, 100);
    for (int32_t i : {-1, 3, 1000}) {
        const PathPoint q = path.GetPoint(i);
        EXPECT_EQ(q.x, 0) << i;
        EXPECT_EQ(q.y, 0) << i;
        EXPECT_EQ(q.speed, 1) << i;
    }

    path.Clear();
    EXPECT_EQ(path.GetPointCount(), 0);
    EXPECT_EQ(path.GetComputedCount(), 0);
    EXPECT_EQ(path.GetLength(), 0);
}

TEST(PathPoints, AppendAndAssign)
{
    CPath a = Make(0, false, 4, {{0, 0}, {10, 0}});
    // The second path differs from the first in kind, closing and precision, to show which of
    // these travel with the points.
    const CPath b = Make(1, true, 2, {{10, 10}});
    a.Append(&b);
    a.Append(nullptr);
    // The path has three points here and must end with six. A copy loop that read the growing
    // count would keep finding new points to append.
    a.Append(&a);       // its own points, once
    ExpectPoints(Computed(a), {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {10, 0}, {10, 10}}, "appended");
    // Append brings points only. The list above also shows that the path stayed open, since a
    // closed straight path would end with its first point again. Assign, below, takes the settings
    // too.
    EXPECT_EQ(a.GetKind(), 0);

    CPath c;
    c.Assign(&b);
    EXPECT_EQ(c.GetKind(), 1);
    EXPECT_TRUE(c.GetClosed());
    EXPECT_EQ(c.GetPrecision(), 2);
    EXPECT_EQ(c.GetPointCount(), 1);
}

TEST(PathTransforms, AboutTheCentreOfTheBoundingBox)
{
    // Bounding box centre (5, 10).
    const std::vector<P> points = {{0, 0}, {10, 0}, {10, 20}};
    // The lambdas capture nothing, so they convert to plain function pointers. With the centre at
    // (5,10), scaling sends (0,0) to 5 - 5 * 2 = -5 and 10 - 10 * 0.5 = 5. Rotating by 90 turns an
    // offset (dx,dy) into (dy,-dx), so (-5,-10) becomes (-10,5) and lands on (-5,15).
    struct Case {
        const char* what;
        void (*apply)(CPath&);
        std::vector<P> want;
    } cases[] = {
        {"flip", [](CPath& p) { p.Flip(); }, {{0, 20}, {10, 20}, {10, 0}}},
        {"mirror", [](CPath& p) { p.Mirror(); }, {{10, 0}, {0, 0}, {0, 20}}},
        {"scale", [](CPath& p) { p.Scale(2, 0.5f); }, {{-5, 5}, {15, 5}, {15, 15}}},
        {"rotate 90", [](CPath& p) { p.Rotate(90); }, {{-5, 15}, {-5, 5}, {15, 5}}},
        {"shift", [](CPath& p) { p.Shift(3, -4); }, {{3, -4}, {13, -4}, {13, 16}}},
        {"reverse", [](CPath& p) { p.Reverse(); }, {{10, 20}, {10, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        // The transforms change the path in place, so each case starts from a new one. On an open
        // straight path the computed points are the points themselves.
        CPath path = Make(0, false, 4, points);
        c.apply(path);
        ExpectPoints(Computed(path), c.want, c.what);
    }

    // Three points leave the middle one where it is when reversed. Four have no middle, so both
    // inner points have to swap as well.
    CPath even = Make(0, false, 4, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    even.Reverse();
    ExpectPoints(Computed(even), {{4, 0}, {3, 0}, {2, 0}, {1, 0}}, "reverse even");

    // The start values differ from the expected 0, so the test sees that GetCenter writes both
    // results even without points.
    float x = -1, y = -1;
    CPath().GetCenter(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(PathDraw, VertexCountAndPlacement)
{
    // There is one vertex per 4 pixels of length, with halves rounded to the even number: 10 / 4 =
    // 2.5 gives 2 and 14 / 4 = 3.5 gives 4. The closed triangle is 341.42 long, so 85.36 rounds to
    // 85 and the closing vertex makes 86.
    struct Case {
        const char* what;
        CPath path;
        size_t vertices;
    } cases[] = {
        {"length 2 rounds to nothing", Make(0, false, 4, {{0, 0}, {2, 0}}), 0},
        {"length 10: 2.5 rounds to even", Make(0, false, 4, {{0, 0}, {10, 0}}), 2},
        {"length 14: 3.5 rounds to even", Make(0, false, 4, {{0, 0}, {14, 0}}), 4},
        {"open length 100", Make(0, false, 4, {{0, 0}, {100, 0}}), 25},
        {"closed adds one", Make(0, true, 4, {{0, 0}, {100, 0}, {100, 100}}), 86},
    };
    for (const Case& c : cases) EXPECT_EQ(c.path.DrawVertices(0, 0, true).size(), c.vertices) << c.what;

    // The line starts away from the origin to tell the two modes apart. Relative drawing subtracts
    // the path's start (10,20) and puts vertex 0 at the given position. Absolute drawing keeps the
    // path's coordinates and adds the offset (1,2).
    const CPath line = Make(0, false, 4, {{10, 20}, {110, 20}});
    const std::vector<PathPosition> relative = line.DrawVertices(0, 0, false);
    ASSERT_EQ(relative.size(), 25u);
    EXPECT_NEAR(relative[0].x, 0, 1e-4);
    EXPECT_NEAR(relative[0].y, 0, 1e-4);
    EXPECT_NEAR(relative[1].x, 4, 1e-3);            // t = 1/25 of 100
    const std::vector<PathPosition> absolute = line.DrawVertices(1, 2, true);
    EXPECT_NEAR(absolute[0].x, 11, 1e-4);
    EXPECT_NEAR(absolute[0].y, 22, 1e-4);
    EXPECT_NEAR(absolute[24].x, 11 + 96, 1e-3);     // the last vertex at t = 24/25

    const CPath square = Make(0, true, 4, {{0, 0}, {16, 0}, {16, 16}, {0, 16}});   // length 64: 16 + 1
    const std::vector<PathPosition> closed = square.DrawVertices(0, 0, true);
    ASSERT_EQ(closed.size(), 17u);
    // Vertex 16 lies 64 * 16 / 17 = 60.24 along the path. The fourth side begins at 48 and climbs
    // from y 16, so y is 16 - 12.24 = 3.76.
    EXPECT_NEAR(closed[16].x, 0, 1e-3);             // t = 16/17: short of the start
    EXPECT_NEAR(closed[16].y, 16 - 64.0f * 16 / 17 + 48, 1e-3);
}

} // namespace

namespace {

// The strip reaches the screen in the draw colour, over the drawn stretch of the path only.
TEST(PathDraw, DrawsALineStripInTheDrawColour)
{
    using Screen = HeadlessScreen<16, 12>;
    Screen::Open();
    // Red is the low byte of a drawing colour, so 0x0000FF has to show up as (255, 0, 0) on the
    // screen.
    GR_Draw_SetColour(0x0000FF);
    // Length 12: three vertices at t = 0, 1/3 and 2/3, so the strip runs from x 2 to x 10.
    const CPath line = Make(0, false, 4, {{2, 5}, {14, 5}});
    line.Draw(0, 0, true);
    const std::vector<uint32_t> s = Screen::Read();
    std::vector<int> lit;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if (Screen::At(s, x, y) != Screen::kBlack) {
                EXPECT_EQ(Screen::At(s, x, y), ScreenRgba(255, 0, 0)) << x << "," << y;
                EXPECT_EQ(y, 5) << x;
                lit.push_back(x);
            }
    // Calling front and back on an empty vector is undefined, so the test stops here if nothing
    // was drawn.
    ASSERT_FALSE(lit.empty());
    EXPECT_GE(lit.front(), 2);
    EXPECT_LE(lit.back(), 10);
    // Columns 2 to 10 are nine pixels. Asking for seven leaves room for how the ends of a line are
    // rasterised.
    EXPECT_GE(lit.size(), 7u);
    Screen::Close();
}

} // namespace
