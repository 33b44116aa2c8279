// Path built-ins: lengths and positions against hand-worked values, point editing,
// transformations and the table operations with their errors.
#include "Files/Path/Path_Main.h"
#include "tests/Files/Resource/ResourceKit.h"

#include <vector>

namespace {

class PathBuiltins : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        // The path table has to be initialised before path_add is called.
        Path_InitEmpty();
        // An L: 30 right, then 40 down, the speed halved at the corner.
        p = int32_t(Number("path_add"));
        Call("path_add_point", {p, 0, 0, 100});
        Call("path_add_point", {p, 30, 0, 50});
        Call("path_add_point", {p, 30, 40, 100});
        // The path is opened explicitly, so the expected lengths don't depend on the default of a
        // new path.
        Call("path_set_closed", {p, 0});
    }
    void TearDown() override
    {
        Path_FreeAll();
        ResourceBuiltins::TearDown();
    }
    std::vector<double> Points(int32_t path)
    {
        // Coordinates are laid out flat as x, y, x, y, so three points give six numbers. An empty
        // path gives an empty vector.
        std::vector<double> out;
        const int n = int(Number("path_get_number", {path}));
        for (int i = 0; i < n; ++i)
            for (const char* g : {"path_get_point_x", "path_get_point_y"}) out.push_back(Number(g, {path, i}));
        return out;
    }
    int32_t p = -1;
};

TEST_F(PathBuiltins, LengthAndPositionsAlongStraightPaths)
{
    // Speed is interpolated along a leg like the position. Open at t 0.5: 5 of 40 is 0.125 of the
    // second leg, so 50 + 0.125 * 50 = 56.25. Closed at t 0.5: 30 of 40 is 0.75, so 50 + 0.75 * 50
    // = 87.5. Closed at t 0.25 is 30 along, exactly the corner with speed 50.
    const struct {
        bool closed;
        double length, t, x, y, speed;
    } rows[] = {
        // open: 30 + 40; t 0.5 is 35 along, 5 into the second leg
        {false, 70, 0.5, 30, 5, 56.25},
        {false, 70, 0, 0, 0, 100},
        {false, 70, 1, 30, 40, 100},
        // closed: the 50 back to the start is added; t 0.5 is 60 along, 30 into the second leg
        {true, 120, 0.5, 30, 30, 87.5},
        {true, 120, 0.25, 30, 0, 50},
    };
    for (const auto& r : rows) {
        // Each row sets the closed state itself, as it changes the length and with it the place
        // that t stands for.
        Call("path_set_closed", {p, r.closed ? 1 : 0});
        EXPECT_NEAR(Number("path_get_length", {p}), r.length, 1e-4) << r.closed;
        EXPECT_NEAR(Number("path_get_x", {p, r.t}), r.x, 1e-4) << r.closed << " " << r.t;
        EXPECT_NEAR(Number("path_get_y", {p, r.t}), r.y, 1e-4) << r.closed << " " << r.t;
        EXPECT_NEAR(Number("path_get_speed", {p, r.t}), r.speed, 1e-4) << r.closed << " " << r.t;
        EXPECT_EQ(Number("path_get_closed", {p}), r.closed ? 1 : 0);
    }
}

TEST_F(PathBuiltins, GettersOfPointsAndOfMissingPaths)
{
    const struct {
        const char* getter;
        // An index outside an existing path gives a neutral point, 0 for a coordinate and 1 for
        // the speed, whereas a missing path gives -1.
        double n, value, past, missing;     // value of point n, of point 9, of a missing path
    } rows[] = {
        {"path_get_point_x", 1, 30, 0, -1},
        {"path_get_point_y", 2, 40, 0, -1},
        {"path_get_point_speed", 1, 50, 1, -1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Number(r.getter, {p, r.n}), r.value) << r.getter;
        EXPECT_EQ(Number(r.getter, {p, 9}), r.past) << r.getter;
        // A negative index is treated like one past the end.
        EXPECT_EQ(Number(r.getter, {p, -1}), r.past) << r.getter;
        EXPECT_EQ(Number(r.getter, {p + 1, 0}), r.missing) << r.getter;
    }
    // The extra 0 is the position that path_get_x, path_get_y and path_get_speed need; the other
    // getters are simply passed it too.
    for (const char* g : {"path_get_length", "path_get_kind", "path_get_precision", "path_get_number", "path_get_x",
                          "path_get_y", "path_get_speed"})
        EXPECT_EQ(Number(g, {p + 1, 0}), -1) << g;
    // The yes-or-no getters answer 0 for a missing path, not -1.
    EXPECT_EQ(Number("path_get_closed", {p + 1}), 0);
    EXPECT_EQ(Number("path_exists", {p + 1}), 0);
    EXPECT_EQ(Number("path_exists", {p}), 1);
    EXPECT_EQ(String("path_get_name", {p}), "__newpath" + std::to_string(p));
    EXPECT_EQ(String("path_get_name", {p + 1}), "<undefined>");
}

TEST_F(PathBuiltins, SettingsAreNormalised)
{
    // Precision is clamped to the range 0 to 8, so 12 becomes 8 and -3 becomes 0. The kinds 5 and
    // -1 become 0. The -1 row follows the one that stored 1, so its 0 must have been written and
    // not left over.
    const struct {
        const char* setter;
        double value;
        const char* getter;
        double stored;
    } rows[] = {
        {"path_set_precision", 12, "path_get_precision", 8}, {"path_set_precision", -3, "path_get_precision", 0},
        {"path_set_precision", 5, "path_get_precision", 5},  {"path_set_kind", 5, "path_get_kind", 0},
        {"path_set_kind", 1, "path_get_kind", 1},            {"path_set_kind", -1, "path_get_kind", 0},
    };
    for (const auto& r : rows) {
        Call(r.setter, {p, r.value});
        EXPECT_EQ(Number(r.getter, {p}), r.stored) << r.setter << " " << r.value;
    }
    Call("path_set_kind", {p + 1, 1});              // a missing path: nothing
    EXPECT_FALSE(Path_Exists(p + 1));
}

TEST_F(PathBuiltins, PointEditingIgnoresIndicesOutsideThePath)
{
    // Insertion accepts an index equal to the count. With three points, index 3 appends; the next
    // insert at 0 then shifts the four points up and makes five.
    Call("path_insert_point", {p, 3, 0, 40, 100});      // at the count: appended
    Call("path_insert_point", {p, 0, -10, 0, 100});
    Call("path_insert_point", {p, 9, 99, 99, 100});     // past the count: nothing
    EXPECT_EQ(Points(p), (std::vector<double>{-10, 0, 0, 0, 30, 0, 30, 40, 0, 40}));
    Call("path_change_point", {p, 0, -20, 0, 100});
    // With five points, index 5 is outside: unlike insertion, a change needs a point that already
    // exists.
    Call("path_change_point", {p, 5, 1, 1, 1});
    Call("path_delete_point", {p, 4});
    // The first delete removed the last point and left four, so index 4 is now outside and the
    // repeated call does nothing.
    Call("path_delete_point", {p, 4});
    EXPECT_EQ(Points(p), (std::vector<double>{-20, 0, 0, 0, 30, 0, 30, 40}));
    // The legs are 20 + 30 + 40 = 90, from (-20, 0) through (0, 0) and (30, 0) to (30, 40).
    EXPECT_NEAR(Number("path_get_length", {p}), 90, 1e-4);
    Call("path_clear_points", {p});
    EXPECT_EQ(Number("path_get_number", {p}), 0);
    EXPECT_EQ(Number("path_get_length", {p}), 0);
}

// The centre is that of the points' bounding box, (15, 20).
TEST_F(PathBuiltins, TransformationsAboutTheCentre)
{
    // Mirroring maps x to 30 - x, flipping maps y to 40 - y, and turning by 180 degrees does both.
    // Rescaling by 2 and 0.5 works from the centre: x 0 becomes 15 - 15 * 2 = -15 and y 0 becomes
    // 20 - 20 * 0.5 = 10. Reversal changes only the order of the points, and a shift adds its
    // offsets.
    const struct {
        const char* name;
        std::vector<double> more;
        std::vector<double> points;
    } rows[] = {
        {"path_reverse", {}, {30, 40, 30, 0, 0, 0}},
        {"path_mirror", {}, {30, 0, 0, 0, 0, 40}},
        {"path_flip", {}, {0, 40, 30, 40, 30, 0}},
        {"path_shift", {5, -5}, {5, -5, 35, -5, 35, 35}},
        {"path_rescale", {2, 0.5}, {-15, 10, 45, 10, 45, 30}},
        {"path_rotate", {180}, {30, 40, 0, 40, 0, 0}},
    };
    for (const auto& r : rows) {
        // Each row works on a fresh copy, so the transformations don't build on one another.
        const int32_t q = int32_t(Number("path_duplicate", {p}));
        // The call is spelled out for each argument count, so a built-in gets exactly the
        // arguments it takes.
        if (r.more.empty()) Call(r.name, {q});
        else if (r.more.size() == 1) Call(r.name, {q, r.more[0]});
        else Call(r.name, {q, r.more[0], r.more[1]});
        const std::vector<double> got = Points(q);
        // A wrong count ends the test here, before the loop could index past the expected points.
        ASSERT_EQ(got.size(), r.points.size()) << r.name;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.points[i], 1e-4) << r.name << " " << i;
    }
    EXPECT_EQ(Points(p), (std::vector<double>{0, 0, 30, 0, 30, 40}));   // the original is untouched
}

TEST_F(PathBuiltins, TableOperationsAndTheirErrors)
{
    const int32_t q = int32_t(Number("path_duplicate", {p}));
    // The copy is named after its own id and does not take over the name of p.
    EXPECT_EQ(String("path_get_name", {q}), "__newpath" + std::to_string(q));
    EXPECT_EQ(Points(q), Points(p));
    EXPECT_EQ(LastError(), "");

    const int32_t e = int32_t(Number("path_add"));
    Call("path_append", {e, p});
    Call("path_append", {e, q});
    // Appending adds to the points already there: 3 from p and 3 from q.
    EXPECT_EQ(Number("path_get_number", {e}), 6);

    // q is a copy of p, so it is emptied first; otherwise the comparison after the assignment
    // would hold even if nothing had been copied.
    Call("path_clear_points", {q});
    Call("path_assign", {q, p});
    EXPECT_EQ(Points(q), Points(p));
    EXPECT_EQ(LastError(), "");

    // Assigning a path to itself is refused with the same error as a missing source or
    // destination. For appending, the message tells which of the two paths is missing.
    const struct {
        const char* name;
        std::vector<double> args;
        double result;          // NaN: none
        const char* error;
    } rows[] = {
        {"path_duplicate", {42}, 0, "Trying to duplicate non-existing path."},
        {"path_delete", {42}, 0, "Trying to delete non-existing path."},
        {"path_assign", {double(q), double(q)}, __builtin_nan(""), "Error assigning a path."},
        {"path_assign", {double(q), 42}, __builtin_nan(""), "Error assigning a path."},
        {"path_assign", {-1, double(p)}, __builtin_nan(""), "Error assigning a path."},
        {"path_append", {42, double(p)}, __builtin_nan(""), "Appending to non-existing path."},
        {"path_append", {double(e), 42}, __builtin_nan(""), "Appending a non-existing path."},
    };
    for (const auto& r : rows) {
        // Several rows expect the same message, so an old one must not be able to satisfy the
        // next.
        Error_ClearLast();
        const RValue& got = r.args.size() == 1 ? Call(r.name, {r.args[0]}) : Call(r.name, {r.args[0], r.args[1]});
        EXPECT_EQ(LastError(), r.error) << r.name;
        // NaN is the one value unequal to itself, so this test is false exactly for the rows that
        // expect no result, and those must return undefined.
        if (r.result == r.result) EXPECT_EQ(got.real, r.result) << r.name;
        else EXPECT_EQ(RValue_GetKind(&got), RVK_UNDEFINED) << r.name;
    }
    EXPECT_EQ(Number("path_get_number", {e}), 6);       // refused appends added nothing
    EXPECT_EQ(Number("path_delete", {q}), 1);
    // Deleting q makes its id invalid again.
    EXPECT_EQ(Number("path_exists", {q}), 0);
}

} // namespace
