/*
 * Runs the script-level matrix functions by name and checks their numbers, error texts and side
 * effects on the transform state and matrix stack. Before each test the fixture registers the
 * functions, empties the stack and fakes a device. Constructing a Call runs the function at once,
 * and its error and result are read afterwards, so the order in which Calls are declared is the
 * order in which the state changes. Matrices travel as arrays of 16 numbers and are compared with
 * hand-worked values or with what the matrix module returns when called directly.
 */
#include "Files/Graphics_API/WinMetro/Graphics_MatrixBuiltins.h"

#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "tests/Files/Graphics_API/WinMetro/MatrixTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The matrix stack and the transform state are global and outlive a test, so SetUp brings both to
// a known start. Turning dialogs off lets the error cases run without waiting for anyone.
struct MatrixBuiltins : ::testing::Test {
    int first = 0;
    void SetUp() override
    {
        Error_SetShowDialogs(false);
        // Must be read before the two register calls: entry i of the newly added functions is then
        // found at first + i, whatever the table held before.
        first = BuiltinTable_Count();
        Matrix_RegisterBuiltins();
        MatrixStack_RegisterBuiltins();
        // Needed because a test may leave the stack deep; the fifty-push test, for one, ends with
        // the top at 50.
        MatrixStack_Clear();
        FakeDevice(true);
    }
    void TearDown() override { FakeDevice(false); }
};

RValue Num(double d) { return RValue(d); }
RValue Mat(const Matrix44& m) { return MatrixValue(m); }
// 15 and 17 elements sit on either side of the only accepted length, 16. Both are arrays, so they
// pass a type check and have to be caught by the length check.
RValue Short() { return NumberArray(std::vector<double>(15, 1.0)); }
RValue Long() { return NumberArray(std::vector<double>(17, 1.0)); }

// Vectors are rows multiplied from the left, so the offset sits in the last row, at elements 12,
// 13 and 14.
Matrix44 Translation(float x, float y, float z) { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}}; }
Matrix44 Scale(float x, float y, float z) { return {{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}}; }

bool IsUndefined(const RValue& v) { return RValue_GetKind(&v) == RVK_UNDEFINED; }

TEST_F(MatrixBuiltins, RegisteredInGroupOrderWithTheirCounts)
{
    // The order matters here: the ten functions of Matrix_RegisterBuiltins come first, then the
    // six of MatrixStack_RegisterBuiltins. Adding, removing or moving a registration means
    // changing this list as well.
    const struct { const char* name; int count; } expected[] = {
        {"matrix_get", 1}, {"matrix_set", 2}, {"matrix_build_identity", 0}, {"matrix_build", 9},
        {"matrix_build_lookat", 9}, {"matrix_build_projection_ortho", 4}, {"matrix_build_projection_perspective", 4},
        {"matrix_build_projection_perspective_fov", 4}, {"matrix_multiply", 2}, {"matrix_transform_vertex", 4},
        {"matrix_stack_push", 0}, {"matrix_stack_pop", 0}, {"matrix_stack_set", 1}, {"matrix_stack_clear", 0},
        {"matrix_stack_top", 0}, {"matrix_stack_is_empty", 0},
    };
    // An assert, since with a different number of entries the indexes below would pair the wrong
    // records with the names.
    ASSERT_EQ(BuiltinTable_Count() - first, int(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const BuiltinFunction* r = BuiltinTable_Record(first + int(i));
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->name, expected[i].name);
        EXPECT_EQ(r->argCount, expected[i].count) << expected[i].name;
    }
}

// ---- Builders -----------------------------------------------------------------------------------

TEST_F(MatrixBuiltins, BuildComposesTranslationRotationAndScale)
{
    // Angles are in degrees. The last row shows the order: rotation, then scale, then translation.
    // The x axis (1, 0, 0) turns to (0, -1, 0) and the y factor 3 makes it (0, -3, 0); scaling
    // first would have given (0, -2, 0). The offset 1, 2, 3 comes out unscaled because it is
    // applied last.
    struct Row { const char* what; double args[9]; Matrix44 expected; } rows[] = {
        {"translation", {10, 20, 30, 0, 0, 0, 1, 1, 1}, Translation(10, 20, 30)},
        {"scale", {0, 0, 0, 0, 0, 0, 2, 3, 4}, Scale(2, 3, 4)},
        {"z 90", {0, 0, 0, 0, 0, 90, 1, 1, 1}, {{0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}},
        {"x 90", {0, 0, 0, 90, 0, 0, 1, 1, 1}, {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}}},
        {"y 90", {0, 0, 0, 0, 90, 0, 1, 1, 1}, {{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}}},
        {"z 90, scaled, moved", {1, 2, 3, 0, 0, 90, 2, 3, 4}, {{0, -3, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}}},
    };
    for (const Row& r : rows) {
        const double* a = r.args;
        Call c("matrix_build", {Num(a[0]), Num(a[1]), Num(a[2]), Num(a[3]), Num(a[4]), Num(a[5]), Num(a[6]),
                                Num(a[7]), Num(a[8])});
        EXPECT_EQ(c.error, "") << r.what;
        ASSERT_EQ(c.numbers().size(), 16u) << r.what;
        // The tolerance is there for the quarter turns, whose cosine is not exactly zero in
        // floating point.
        EXPECT_TRUE(MatricesNear(ToMatrix(c.numbers()), r.expected, 1e-6f)) << r.what;
    }

    // A quarter turn about z takes the x axis to -y.
    Call z90("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)});
    // The row vector (1, 0, 0) picks out the first row of the matrix, here (0, -1, 0). Without a w
    // argument the function returns three numbers.
    Call v("matrix_transform_vertex", {RValue(z90.result), Num(1), Num(0), Num(0)});
    ASSERT_EQ(v.numbers().size(), 3u);
    EXPECT_NEAR(v.numbers()[0], 0.0, 1e-6);
    EXPECT_NEAR(v.numbers()[1], -1.0, 1e-6);
    EXPECT_NEAR(v.numbers()[2], 0.0, 1e-6);

    // One argument fewer and one more than the nine required; both give the same message and leave
    // the result undefined.
    Call eight("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1)});
    Call ten("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1), Num(1)});
    for (const Call* bad : {&eight, &ten}) {
        EXPECT_EQ(bad->error, "Illegal argument count or type");
        EXPECT_TRUE(IsUndefined(bad->result));
    }
}

TEST_F(MatrixBuiltins, ProjectionAndLookAtBuildersMatchTheMatrixModule)
{
    Matrix44 ortho, persp, fov, look;
    // The direct calls give the reference values. The module takes the field of view in radians
    // while the script function takes degrees, hence the conversion here and the plain 60 in the
    // table below.
    Matrix_BuildOrtho(ortho, 640, 480, 1, 100);
    Matrix_BuildPerspective(persp, 64, 48, 1, 1000);
    Matrix_BuildPerspectiveFov(fov, 60 * kDegreesToRadians, 4.0f / 3.0f, 0.5f, 500);
    Matrix_BuildLookAt(look, {1, 2, 3}, {4, 5, 6}, {0, 0, 1});
    // expected is a reference, so the matrices above have to be filled in and stay alive while the
    // rows are compared.
    struct Row { const char* what; Call call; const Matrix44& expected; };
    // An orthographic width of zero is not an error: the script gets the identity matrix. The
    // perspective builders do report zero sizes, as the BuilderErrors test shows.
    Row rows[] = {
        {"ortho", Call("matrix_build_projection_ortho", {Num(640), Num(480), Num(1), Num(100)}), ortho},
        {"ortho w = 0", Call("matrix_build_projection_ortho", {Num(0), Num(480), Num(1), Num(100)}), kTestIdentity},
        {"perspective", Call("matrix_build_projection_perspective", {Num(64), Num(48), Num(1), Num(1000)}), persp},
        {"fov", Call("matrix_build_projection_perspective_fov", {Num(60), Num(4.0 / 3.0), Num(0.5), Num(500)}), fov},
        {"lookat", Call("matrix_build_lookat", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6), Num(0), Num(0), Num(1)}),
         look},
        {"identity", Call("matrix_build_identity", {}), kTestIdentity},
    };
    for (Row& r : rows) {
        EXPECT_EQ(r.call.error, "") << r.what;
        ASSERT_EQ(r.call.numbers().size(), 16u) << r.what;
        // A tolerance of zero means the script path has to hand the module the very same floats,
        // with no extra rounding on the way.
        EXPECT_TRUE(MatricesNear(ToMatrix(r.call.numbers()), r.expected, 0.0f)) << r.what;
    }
}

TEST_F(MatrixBuiltins, ResultsPassThroughSinglePrecision)
{
    Call c("matrix_build", {Num(0.1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1)});
    ASSERT_EQ(c.numbers().size(), 16u);
    // Element 12 is the x offset. The double 0.1 is narrowed to float and widened again, so the
    // script reads about 0.1000000015, not the 0.1 it passed in.
    EXPECT_EQ(c.numbers()[12], double(0.1f));
}

TEST_F(MatrixBuiltins, BuilderErrors)
{
    // Each zero check is tried on both of its arguments, width and height or fov and aspect. The
    // remaining rows pass too few arguments, down to none at all.
    struct Row { Call call; const char* message; } rows[] = {
        {Call("matrix_build_projection_perspective", {Num(0), Num(480), Num(1), Num(100)}),
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {Call("matrix_build_projection_perspective", {Num(640), Num(0), Num(1), Num(100)}),
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {Call("matrix_build_projection_perspective_fov", {Num(0), Num(1), Num(1), Num(100)}),
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {Call("matrix_build_projection_perspective_fov", {Num(60), Num(0), Num(1), Num(100)}),
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        // Short calls never read past the arguments given.
        {Call("matrix_build_lookat", {Num(1), Num(2), Num(3)}), "matrix_build_lookat() - wrong number of arguments"},
        {Call("matrix_build_projection_ortho", {Num(1)}), "matrix_build_projection_ortho() - wrong number of arguments"},
        {Call("matrix_build_projection_perspective", {}),
         "matrix_build_projection_perspective() - wrong number of arguments"},
        {Call("matrix_build_projection_perspective_fov", {Num(1), Num(2), Num(3)}),
         "matrix_build_projection_perspective_fov() - wrong number of arguments"},
    };
    for (Row& r : rows) {
        EXPECT_EQ(r.call.error, r.message);
        EXPECT_TRUE(IsUndefined(r.call.result)) << r.message;
    }
}

// ---- Products -----------------------------------------------------------------------------------

TEST_F(MatrixBuiltins, MultiplyAppliesTheFirstMatrixFirst)
{
    // The offset (1, 2, 3) is scaled by (2, 3, 4) to (2, 6, 12) because a acts before b. With the
    // operands swapped it would stay (1, 2, 3), so this pair reveals a wrong order.
    const Matrix44 a = Translation(1, 2, 3), b = Scale(2, 3, 4);
    Matrix44 ab;
    Matrix_Multiply(ab, a, b);
    Call c("matrix_multiply", {Mat(a), Mat(b)});
    EXPECT_EQ(c.error, "");
    EXPECT_TRUE(MatricesNear(ToMatrix(c.numbers()), ab, 0.0f));
    // The same product worked out by hand, so a mistake shared by the script function and
    // Matrix_Multiply would still show.
    EXPECT_TRUE(MatricesNear(ToMatrix(c.numbers()), Matrix44{{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1}}, 0.0f));

    // Elements that are not numbers are converted.
    RValue withBool = Mat(kTestIdentity);
    *withBool.arr->ElementAt(12) = RValue(true);
    // Multiplying by the identity carries element 12 through unchanged, so the true stored there
    // has to come out as 1.0.
    Call converted("matrix_multiply", {withBool, Mat(kTestIdentity)});
    ASSERT_EQ(converted.numbers().size(), 16u);
    EXPECT_EQ(converted.numbers()[12], 1.0);
    RValue_FreeIfRef(&withBool);
}

TEST_F(MatrixBuiltins, MultiplyErrorsLeaveNoResult)
{
    // Three checks are covered: argument count, then argument type, then array length. The type
    // and length rows put the bad value once on each side, so both operands are known to be
    // checked.
    struct Row { Call call; const char* message; } rows[] = {
        {Call("matrix_multiply", {Mat(kTestIdentity)}), "Illegal argument count expected 2 got 1"},
        {Call("matrix_multiply", {Mat(kTestIdentity), Mat(kTestIdentity), Mat(kTestIdentity)}),
         "Illegal argument count expected 2 got 3"},
        {Call("matrix_multiply", {Num(1), Mat(kTestIdentity)}), "Illegal argument type expected array"},
        {Call("matrix_multiply", {Mat(kTestIdentity), Num(1)}), "Illegal argument type expected array"},
        {Call("matrix_multiply", {Short(), Mat(kTestIdentity)}), "Illegal matrix expected array with 16 elements"},
        {Call("matrix_multiply", {Mat(kTestIdentity), Long()}), "Illegal matrix expected array with 16 elements"},
    };
    for (Row& r : rows) {
        EXPECT_EQ(r.call.error, r.message);
        EXPECT_TRUE(IsUndefined(r.call.result)) << r.message;
    }
}

TEST_F(MatrixBuiltins, TransformVertexWithAndWithoutW)
{
    const Matrix44 m = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    Call three("matrix_transform_vertex", {Mat(m), Num(1), Num(2), Num(3)});
    // With three coordinates w counts as 1, so the last row is added: x is 1*1 + 2*5 + 3*9 + 13 =
    // 51. Three numbers come back.
    EXPECT_EQ(three.numbers(), (std::vector<double>{1 + 10 + 27 + 13, 2 + 12 + 30 + 14, 3 + 14 + 33 + 15}));
    Call four("matrix_transform_vertex", {Mat(m), Num(1), Num(2), Num(3), Num(0)});
    // A w of 0 drops the last row, so x is 38 with no offset, and passing w also makes the
    // function return the fourth component, 4 + 16 + 36 = 56.
    EXPECT_EQ(four.numbers(), (std::vector<double>{1 + 10 + 27, 2 + 12 + 30, 3 + 14 + 33, 4 + 16 + 36}));

    struct Row { Call call; const char* message; } rows[] = {
        {Call("matrix_transform_vertex", {Num(1), Num(1), Num(2), Num(3)}), "Illegal argument type"},
        {Call("matrix_transform_vertex", {Short(), Num(1), Num(2), Num(3)}), "Illegal matrix"},
        {Call("matrix_transform_vertex", {Mat(m), Num(1), Num(2)}), "matrix_transform_vertex() - wrong number of arguments"},
    };
    for (Row& r : rows) {
        EXPECT_EQ(r.call.error, r.message);
        EXPECT_TRUE(IsUndefined(r.call.result)) << r.message;
    }
}

// ---- Transform state ----------------------------------------------------------------------------

TEST_F(MatrixBuiltins, GetAndSetReachTheTransformState)
{
    const Matrix44 world = Translation(7, 8, 9);
    // Reading the planes clears the frustum's dirty mark. Without this the check below that a
    // world change leaves the mark clear could fail on a mark set earlier.
    GR_D3D_GetFrustumPlanes();
    // Starts from no dirty bits, so the transform bit seen below can only come from this
    // matrix_set.
    g_D3DStateManager.dirty = 0;
    Call set("matrix_set", {Num(MATRIX_WORLD), Mat(world)});
    EXPECT_EQ(set.error, "");
    EXPECT_TRUE(g_D3DStateManager.dirty & SD_TRANSFORM);   // the transform group is marked for the next apply
    EXPECT_FALSE(GR_D3D_IsFrustumDirty());          // the world does not move the frustum
    Call get("matrix_get", {Num(MATRIX_WORLD)});
    EXPECT_TRUE(MatricesNear(ToMatrix(get.numbers()), world, 0.0f));
    Matrix44 wv;
    GR_D3D_GetMatrix(MATRIX_WORLD_VIEW, wv);
    EXPECT_TRUE(MatricesNear(wv, world, 0.0f));      // view is still identity

    Call setView("matrix_set", {Num(MATRIX_VIEW), Mat(Translation(-1, 0, 0))});
    // The planes depend on view and projection, so a new view has to mark them for recomputing.
    EXPECT_TRUE(GR_D3D_IsFrustumDirty());
}

TEST_F(MatrixBuiltins, GetAndSetErrorsChangeNothing)
{
    // A projection unlike the identity, so a failed call that still wrote something would be
    // noticed at the end.
    Call keep("matrix_set", {Num(MATRIX_PROJECTION), Mat(Scale(5, 5, 5))});
    // Kinds 3 and 4 can be read through GR_D3D_GetMatrix, yet scripts are refused them: here 3 on
    // reading and 4 on writing. The last matrix_set rows use a valid kind, so only the value is at
    // fault.
    struct Row { Call call; const char* message; } rows[] = {
        {Call("matrix_get", {Num(3)}), "Illegal matrix type"},
        {Call("matrix_get", {Num(-1)}), "Illegal matrix type"},
        {Call("matrix_get", {}), "matrix_get() - wrong number of arguments"},
        {Call("matrix_set", {Num(4), Mat(kTestIdentity)}), "Illegal matrix type"},
        {Call("matrix_set", {Num(MATRIX_PROJECTION), Num(0)}), "Illegal argument type, expecting matrix"},
        {Call("matrix_set", {Num(MATRIX_PROJECTION), Short()}), "Illegal matrix"},
        {Call("matrix_set", {Num(MATRIX_PROJECTION), Long()}), "Illegal matrix"},
        {Call("matrix_set", {Num(MATRIX_PROJECTION)}), "matrix_set() - wrong number of arguments"},
    };
    for (Row& r : rows) {
        EXPECT_EQ(r.call.error, r.message);
        EXPECT_TRUE(IsUndefined(r.call.result)) << r.message;
    }
    Matrix44 p;
    // All the calls above have already run, so one look at the projection covers every failed
    // matrix_set.
    GR_D3D_GetMatrix(MATRIX_PROJECTION, p);
    EXPECT_TRUE(MatricesNear(p, Scale(5, 5, 5), 0.0f));
}

// ---- Stack --------------------------------------------------------------------------------------

TEST_F(MatrixBuiltins, PushCopiesOrPremultipliesTheTop)
{
    {
        // Empty means that the top index is 0. Entry 0 still exists then and holds a usable
        // matrix.
        Call empty("matrix_stack_is_empty", {});
        EXPECT_EQ(empty.real(), 1.0);
    }
    Call push("matrix_stack_push", {});
    // The first push moves the top to index 1 and copies entry 0, which the fixture left as the
    // identity.
    EXPECT_EQ(MatrixStack_Top(), 1);
    Call top("matrix_stack_top", {});
    EXPECT_TRUE(MatricesNear(ToMatrix(top.numbers()), kTestIdentity, 0.0f));
    Call notEmpty("matrix_stack_is_empty", {});
    EXPECT_EQ(notEmpty.real(), 0.0);

    // push(T) then push(S): the top is S x T, so S acts before T.
    const Matrix44 t = Translation(10, 0, 0), s = Scale(2, 2, 2);
    Call pushT("matrix_stack_push", {Mat(t)});
    Call pushS("matrix_stack_push", {Mat(s)});
    EXPECT_EQ(MatrixStack_Top(), 3);
    Matrix44 st;
    Matrix_Multiply(st, s, t);
    Call top3("matrix_stack_top", {});
    EXPECT_TRUE(MatricesNear(ToMatrix(top3.numbers()), st, 0.0f));
    Call v("matrix_transform_vertex", {RValue(top3.result), Num(1), Num(0), Num(0)});
    // The point (1, 0, 0) is scaled to 2 and then moved by 10, giving 12. The opposite order would
    // give (1 + 10) * 2 = 22.
    EXPECT_EQ(v.numbers(), (std::vector<double>{12, 0, 0}));

    Call pop("matrix_stack_pop", {});
    EXPECT_EQ(MatrixStack_Top(), 2);
    // Entry 2 still holds the translation: push S wrote its product to entry 3 and left the entry
    // below alone.
    EXPECT_TRUE(MatricesNear(MatrixStack_Entry(2), t, 0.0f));
    Call plainPush("matrix_stack_push", {});                // copies the top
    EXPECT_TRUE(MatricesNear(MatrixStack_Entry(3), t, 0.0f));
}

TEST_F(MatrixBuiltins, PushStopsAtTheFiftiethEntry)
{
    // Fifty pushes fill indexes 1 to 50 above the bottom entry 0, so the stack holds 51 matrices
    // when full.
    for (int i = 0; i < 50; ++i) {
        Call push("matrix_stack_push", {Mat(Translation(1, 0, 0))});
        ASSERT_EQ(push.error, "") << i;
    }
    EXPECT_EQ(MatrixStack_Top(), 50);
    // Each push multiplies onto the previous top, so the x offset grows by 1 a time and reads 50
    // at index 50.
    EXPECT_FLOAT_EQ(MatrixStack_Entry(50).m[12], 50.0f);
    // Both forms of push have to test for room before writing. The checks below show that neither
    // moves the top nor changes entry 50.
    Call full("matrix_stack_push", {});
    EXPECT_EQ(full.error, "matrix_stack_push() - stack is full");
    Call fullWithMatrix("matrix_stack_push", {Mat(kTestIdentity)});
    EXPECT_EQ(fullWithMatrix.error, "matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_Top(), 50);
    EXPECT_FLOAT_EQ(MatrixStack_Entry(50).m[12], 50.0f);
}

TEST_F(MatrixBuiltins, InvalidPushesAndSetsLeaveTheStack)
{
    // matrix_stack_set replaces the current top and does not move it, so the seed lands in entry
    // 0.
    Call seed("matrix_stack_set", {Mat(Translation(3, 0, 0))});
    struct Row { Call call; const char* message; } rows[] = {
        {Call("matrix_stack_push", {Num(1)}), "matrix_stack_push() - argument must be matrix"},
        {Call("matrix_stack_push", {Short()}), "matrix_stack_push() - matrix not valid"},
        {Call("matrix_stack_set", {}), "matrix_stack_set() - expects matrix"},
        {Call("matrix_stack_set", {Mat(kTestIdentity), Mat(kTestIdentity)}), "matrix_stack_set() - expects matrix"},
        {Call("matrix_stack_set", {Num(2)}), "matrix_stack_set() - expects matrix"},
        {Call("matrix_stack_set", {Long()}), "matrix_stack_set() - Illegal matrix"},
    };
    // The six calls ran one after another on the same stack while the table was built, so the two
    // checks after the loop cover them all.
    for (Row& r : rows) EXPECT_EQ(r.call.error, r.message);
    EXPECT_EQ(MatrixStack_Top(), 0);
    EXPECT_TRUE(MatricesNear(MatrixStack_Entry(0), Translation(3, 0, 0), 0.0f));
}

TEST_F(MatrixBuiltins, PopBelowTheBottomAndClearRestoreIdentity)
{
    const Matrix44 t = Translation(0, 4, 0);
    Call set("matrix_stack_set", {Mat(t)});
    Call push("matrix_stack_push", {});
    Call pop("matrix_stack_pop", {});
    EXPECT_EQ(MatrixStack_Top(), 0);
    EXPECT_TRUE(MatricesNear(MatrixStack_Entry(0), t, 0.0f));   // a pop to the bottom keeps entry 0
    // A pop at index 0 does not go below zero. It keeps the top at 0 but resets entry 0 to the
    // identity, so the matrix set earlier is lost.
    Call popEmpty("matrix_stack_pop", {});
    EXPECT_EQ(MatrixStack_Top(), 0);
    EXPECT_TRUE(MatricesNear(MatrixStack_Entry(0), kTestIdentity, 0.0f));

    Call set2("matrix_stack_set", {Mat(t)});
    // Puts the top at 1 so that the clear has to do both things: bring the index back to 0 and
    // reset entry 0, which holds t.
    Call push2("matrix_stack_push", {});
    Call clear("matrix_stack_clear", {});
    EXPECT_EQ(MatrixStack_Top(), 0);
    EXPECT_TRUE(MatricesNear(MatrixStack_Entry(0), kTestIdentity, 0.0f));
}

}  // namespace
