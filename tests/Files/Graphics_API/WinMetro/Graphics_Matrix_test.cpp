/*
 * Checks the matrix module from plain arithmetic up to the transform state built on it: products,
 * projection and view builders, inverse, frustum planes, 2D views, culling rectangles and draw
 * depth. The arithmetic tests compare results with values worked out by hand. The transform state
 * tests share globals, so their fixture fakes a device and clears the dirty bits before each one.
 * There a setter stores a matrix, flushes pending vertices, recomputes the two products and marks
 * what has to be refreshed, and the tests follow each of those effects.
 */
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "tests/Files/Graphics_API/WinMetro/MatrixTestKit.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fills row by row and leaves the rest zero: M({}) is the zero matrix and M({-7}) has only its
// first element set. The list must not exceed 16 values, as nothing stops the index from running
// past the array.
Matrix44 M(std::initializer_list<float> v)
{
    Matrix44 m{};
    int i = 0;
    for (float x : v) m.m[i++] = x;
    return m;
}

// The offset belongs in the last row because points are row vectors multiplied from the left.
Matrix44 Translation(float x, float y, float z) { return M({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}); }

// ---- Products -----------------------------------------------------------------------------------

TEST(Matrix44, ProductsAreRowMajorAndApplyTheLeftOperandFirst)
{
    const Matrix44 a = M({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const Matrix44 b = M({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1});
    // The first element of a x b is 1*2 + 4*1 = 6, as the last row of b feeds in through the
    // fourth column of a. The first row of b x a is just the first row of a doubled: 2, 4, 6, 8.
    struct Row { const Matrix44* lhs; const Matrix44* rhs; Matrix44 expected; } rows[] = {
        {&a, &b, M({6, 14, 24, 4, 18, 34, 52, 8, 30, 54, 80, 12, 42, 74, 108, 16})},
        {&b, &a, M({2, 4, 6, 8, 15, 18, 21, 24, 36, 40, 44, 48, 51, 58, 65, 72})},
        {&a, &kTestIdentity, a},
        {&kTestIdentity, &b, b},
    };
    for (const Row& r : rows) {
        Matrix44 out;
        // Matrix_MultiplyOut returns the product as well, so the call can stand directly inside
        // the comparison.
        EXPECT_TRUE(MatricesNear(Matrix_MultiplyOut(out, *r.lhs, *r.rhs), r.expected, 0.0f));
    }

    // Translate, then scale: the row vector meets the translation first.
    Matrix44 ts;
    Matrix_Multiply(ts, Translation(10, 20, 30), M({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}));
    float p[4];
    Matrix_TransformVector(p, ts, 1, 0, 0, 1);
    // The point (1, 0, 0) is moved to (11, 20, 30) and then doubled. Scaling first would have
    // given x = 2 + 10 = 12.
    EXPECT_FLOAT_EQ(p[0], 22.0f);
    EXPECT_FLOAT_EQ(p[1], 40.0f);
    EXPECT_FLOAT_EQ(p[2], 60.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);

    // The output may be either operand.
    Matrix44 x = a;
    // Writing straight into the output would overwrite elements of the operand that later sums
    // still need. The result has to equal the product made with a separate output, whichever side
    // is shared.
    Matrix_Multiply(x, x, b);
    EXPECT_TRUE(MatricesNear(x, rows[0].expected, 0.0f));
    Matrix44 y = a;
    Matrix_Multiply(y, b, y);
    EXPECT_TRUE(MatricesNear(y, rows[1].expected, 0.0f));
}

// ---- Builders -----------------------------------------------------------------------------------

TEST(Matrix44, ProjectionBuildersMatchTheirFormulas)
{
    const float pi = 3.14159265f;
    struct Row { const char* what; Matrix44 built; Matrix44 expected; };
    Matrix44 ortho, orthoNeg, orthoW0, orthoH0, orthoNF, persp, perspDeg, fov, fovDeg, rot90, rot0;
    // Width 4 gives 2/4 = 0.5 and height 8 gives 2/8 = 0.25. Depth is 1/(10 - 2) = 0.125 with
    // offset -2/8 = -0.25, so near maps to 0 and far to 1.
    Matrix_BuildOrtho(ortho, 4, 8, 2, 10);
    // A negative height is allowed and flips y, which the 2D views need for rows that count
    // downwards.
    Matrix_BuildOrtho(orthoNeg, 640, -480, 1, 32000);
    // Zero width, zero height and near equal to far would each divide by zero. The builder returns
    // the identity in these cases.
    Matrix_BuildOrtho(orthoW0, 0, 480, 1, 100);
    Matrix_BuildOrtho(orthoH0, 640, 0, 1, 100);
    Matrix_BuildOrtho(orthoNF, 640, 480, 5, 5);
    // x is 2*near/width = 1 and y is 2*near/height = 0.5. The depth factor is 101/(101 - 1) =
    // 1.01, and the 1 in the fourth column copies view z into w for the later divide.
    Matrix_BuildPerspective(persp, 2, 4, 1, 101);
    Matrix_BuildPerspective(perspDeg, 2, 4, 7, 7);
    // The angle is in radians: half of pi/2 has a tangent of 1, so y is 1 and x is 1 divided by
    // the aspect 2, or 0.5.
    Matrix_BuildPerspectiveFov(fov, pi / 2, 2, 1, 101);
    Matrix_BuildPerspectiveFov(fovDeg, 0, 2, 1, 101);
    // Unlike the field of view above, this angle is in degrees.
    Matrix_BuildRotationZ(rot90, 90);
    Matrix_BuildRotationZ(rot0, 0);
    const Row rows[] = {
        {"ortho", ortho, M({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, -0.25f, 1})},
        {"ortho, y down", orthoNeg,
         M({2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1.0f / 31999, 0, 0, 0, -1.0f / 31999, 1})},
        {"ortho, w = 0", orthoW0, kTestIdentity},
        {"ortho, h = 0", orthoH0, kTestIdentity},
        {"ortho, near = far", orthoNF, kTestIdentity},
        {"perspective", persp, M({1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0})},
        {"perspective, near = far", perspDeg, kTestIdentity},
        {"fov", fov, M({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0})},
        {"fov = 0", fovDeg, kTestIdentity},
        {"rotation z 90", rot90, M({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"rotation z 0", rot0, kTestIdentity},
    };
    for (const Row& r : rows) EXPECT_TRUE(MatricesNear(r.built, r.expected, 1e-6f)) << r.what;
}

TEST(Matrix44, LookAtPutsTheAxesInTheColumnsAndMovesTheEyeToTheOrigin)
{
    // The last row is minus the eye measured along each view axis. In the second case the eye (5,
    // 0, 0) lies 5 along the view's z, which is world x, so the row becomes (0, 0, -5).
    struct Row { Vec3f eye, at, up; Matrix44 expected; } rows[] = {
        // Looking down +z from the 2D view's eye: a pure translation.
        {{320, 240, -16000}, {320, 240, 0}, {0, 1, 0}, Translation(-320, -240, 16000)},
        // Looking along +x: the view's z axis is world x, its x axis world -z.
        {{5, 0, 0}, {6, 0, 0}, {0, 1, 0}, M({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -5, 1})},
        // An up vector of any length is normalised; up along x turns the view a quarter.
        {{0, 0, 0}, {0, 0, 3}, {0, 7, 0}, kTestIdentity},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, M({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    };
    for (const Row& r : rows) {
        Matrix44 m;
        Matrix_BuildLookAt(m, r.eye, r.at, r.up);
        EXPECT_TRUE(MatricesNear(m, r.expected, 1e-6f));
    }

    // The target lands on the view's +z axis at its distance from the eye.
    Matrix44 m;
    // The target is (3, 4, 0) away from the eye, a distance of 5, so it has to land at (0, 0, 5)
    // in view space.
    Matrix_BuildLookAt(m, {1, 2, 3}, {4, 6, 3}, {0, 0, 1});
    float p[4];
    Matrix_TransformVector(p, m, 4, 6, 3, 1);
    EXPECT_NEAR(p[0], 0.0f, 1e-5f);
    EXPECT_NEAR(p[1], 0.0f, 1e-5f);
    EXPECT_NEAR(p[2], 5.0f, 1e-5f);
}

TEST(Matrix44, LookAtWithoutADirectionStaysFinite)
{
    Matrix44 m;
    // The viewing direction has length zero, so normalising it blindly would divide by zero. Only
    // finite elements are required; which matrix comes out is left open.
    Matrix_BuildLookAt(m, {1, 1, 1}, {1, 1, 1}, {0, 1, 0});      // eye at the target
    for (float e : m.m) EXPECT_TRUE(std::isfinite(e));
    // Here the direction is sound but its cross product with up is zero, so the side axis is the
    // one without a length.
    Matrix_BuildLookAt(m, {0, 0, 0}, {0, 5, 0}, {0, 1, 0});      // up along the line of sight
    for (float e : m.m) EXPECT_TRUE(std::isfinite(e));
}

// ---- Inverse ------------------------------------------------------------------------------------

TEST(Matrix44, InverseByCofactors)
{
    // The first inverse can be checked by eye: the scales become 1/2, 1/4 and 1/8 and the offset 3
    // becomes -3/8 = -0.375. The second matrix has a full last column, so a shortcut that only
    // handles scale, rotation and offset would fail on it.
    struct Row { Matrix44 m, inverse; } rows[] = {
        {M({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1}),
         M({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1})},
        {M({4, 7, 2, 3, 0, 5, 0, 1, 1, 0, 3, 0, 2, 2, 2, 6}),
         M({21.f / 62, -27.f / 62, -5.f / 31, -3.f / 31, 1.f / 62, 6.f / 31, 1.f / 62, -5.f / 124, -7.f / 62,
            9.f / 62, 12.f / 31, 1.f / 31, -5.f / 62, 1.f / 31, -5.f / 62, 25.f / 124})},
        {kTestIdentity, kTestIdentity},
    };
    for (const Row& r : rows) {
        // The inverse is written over its argument, so a copy is inverted and r.m stays available
        // for the product below.
        Matrix44 m = r.m;
        ASSERT_TRUE(Matrix_Inverse(m));
        EXPECT_TRUE(MatricesNear(m, r.inverse, 1e-6f));
        Matrix44 product;
        // The original times its inverse has to give the identity. The tolerance is wider here
        // because the rounding of four products adds up in each element.
        Matrix_Multiply(product, r.m, m);
        EXPECT_TRUE(MatricesNear(product, kTestIdentity, 1e-5f));
    }
}

TEST(Matrix44, SingularMatrixIsLeftAlone)
{
    // In the first matrix the rows rise in equal steps, so the first and third add up to twice the
    // second. The other two are all zero or have an empty z row, so none can be inverted.
    const Matrix44 singular[] = {
        M({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
        M({}),
        M({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 6, 7, 1}),     // flattened z
    };
    for (const Matrix44& s : singular) {
        Matrix44 m = s;
        // A false return also promises that the argument was not touched, so a caller may go on
        // using the matrix it had.
        EXPECT_FALSE(Matrix_Inverse(m));
        EXPECT_TRUE(MatricesNear(m, s, 0.0f));
    }
}

// ---- Frustum planes -----------------------------------------------------------------------------

TEST(Matrix44, FrustumPlanesComeFromTheColumnsAndAreNormalised)
{
    // A plane is the fourth column plus or minus another: plus and minus the first, minus and plus
    // the second, then the third alone, as depth starts at 0, and the fourth minus the third.
    // Normalising divides d too: in the second case the first plane (2, 0, 0, 1) becomes (1, 0, 0,
    // 0.5) and the last (0, 0, -0.5, 1) becomes (0, 0, -1, 2).
    struct Row { Matrix44 m; FrustumPlane expected[6]; } rows[] = {
        {kTestIdentity, {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}}},
        {M({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1}),
         {{1, 0, 0, 0.5f}, {-1, 0, 0, 0.5f}, {0, -1, 0, 0.25f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0}, {0, 0, -1, 2}}},
    };
    for (const Row& r : rows) {
        FrustumPlane planes[6];
        Matrix_ExtractFrustumPlanes(planes, r.m);
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(planes[i].a, r.expected[i].a) << "plane " << i;
            EXPECT_FLOAT_EQ(planes[i].b, r.expected[i].b) << "plane " << i;
            EXPECT_FLOAT_EQ(planes[i].c, r.expected[i].c) << "plane " << i;
            EXPECT_FLOAT_EQ(planes[i].d, r.expected[i].d) << "plane " << i;
        }
    }
}

// ---- Transform state ----------------------------------------------------------------------------

struct TransformState : ::testing::Test {
    // Several tests count on the starting state: identity matrices, a view area of -1 and no dirty
    // bits.
    void SetUp() override
    {
        FakeDevice(true);
        g_D3DStateManager.dirty = 0;
    }
    void TearDown() override
    {
        FakeDevice(false);
        // A test points this global at a ShaderEntry on its own stack, so it has to be cleared
        // before a later setter can follow the stale pointer.
        g_CurrentShader = nullptr;
    }
    // The -7 is a marker. If the getter refuses a kind it leaves the matrix alone, and the caller
    // sees the marker instead of a believable result.
    static Matrix44 Get(int kind)
    {
        Matrix44 m = M({-7});
        GR_D3D_GetMatrix(kind, m);
        return m;
    }
};

TEST_F(TransformState, WithoutADeviceNothingChanges)
{
    FakeDevice(false);
    // The flush counter keeps running across tests, so only the difference from this starting
    // value means anything.
    const int flushes = VertexBuilder_FlushCount();
    GR_D3D_SetMatrix(MATRIX_WORLD, Translation(1, 2, 3));
    const Matrix44 view = Translation(4, 5, 6);
    GR_D3D_SetMatrices(nullptr, &view, nullptr);
    GR_D3D_SetViewPort(1, 2, 3, 4);
    EXPECT_EQ(VertexBuilder_FlushCount(), flushes);
    EXPECT_EQ(g_D3DStateManager.dirty, 0u);
    // Covers the three settable matrices and both products: the setters were ignored, and the
    // getter still answers with identities.
    for (int kind = 0; kind < 5; ++kind) EXPECT_TRUE(MatricesNear(Get(kind), kTestIdentity, 0.0f)) << kind;
    int port[4];
    GR_D3D_GetPort(&port[0], &port[1], &port[2], &port[3]);
    EXPECT_EQ(port[0], -1);
    EXPECT_EQ(port[3], -1);
}

TEST_F(TransformState, EveryChangeRecomputesBothProductsInOrder)
{
    const Matrix44 world = M({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1});
    const Matrix44 view = Translation(-10, -20, 5);
    Matrix44 projection;
    Matrix_BuildPerspective(projection, 4, 4, 1, 100);

    const int flushes = VertexBuilder_FlushCount();
    // The world has both a scale and an offset, so multiplying in the wrong order would change the
    // products checked below.
    GR_D3D_SetMatrix(MATRIX_WORLD, world);
    GR_D3D_SetMatrix(MATRIX_VIEW, view);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, projection);
    GR_D3D_SetMatrix(MATRIX_WORLD_VIEW, kTestIdentity);      // products cannot be set
    GR_D3D_SetMatrix(-1, kTestIdentity);
    // One flush for each of the three accepted sets. The attempts on a product and on kind -1 are
    // dropped before the flush.
    EXPECT_EQ(VertexBuilder_FlushCount(), flushes + 3);
    EXPECT_TRUE(g_D3DStateManager.dirty & SD_TRANSFORM);   // the transform group is marked for the next apply

    Matrix44 worldView, wvp;
    // World times view comes first, then that result times projection, matching points that are
    // multiplied from the left.
    Matrix_Multiply(worldView, world, view);
    Matrix_Multiply(wvp, worldView, projection);
    EXPECT_TRUE(MatricesNear(Get(MATRIX_WORLD), world, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_VIEW), view, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_PROJECTION), projection, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_WORLD_VIEW), worldView, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_WORLD_VIEW_PROJECTION), wvp, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(5), M({-7}), 0.0f));          // out of range: untouched

    // The same through the all-in-one setter, from scratch.
    const Matrix44 view2 = Translation(3, 0, 0);
    // A null argument keeps the stored matrix, so the projection set earlier still goes into the
    // product. With an identity world, world-view is simply view2.
    GR_D3D_SetMatrices(&kTestIdentity, &view2, nullptr);
    Matrix_Multiply(wvp, view2, projection);
    EXPECT_TRUE(MatricesNear(Get(MATRIX_WORLD_VIEW), view2, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_WORLD_VIEW_PROJECTION), wvp, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_PROJECTION), projection, 0.0f));
    // The combined setter flushes once in total, however many matrices it is given.
    EXPECT_EQ(VertexBuilder_FlushCount(), flushes + 4);
}

TEST_F(TransformState, ViewAndProjectionMarkTheFrustumTheWorldDoesNot)
{
    // The lambdas capture nothing, which is what lets them be stored as plain function pointers.
    struct Row { const char* what; void (*change)(); bool marks; } rows[] = {
        {"set view", [] { GR_D3D_SetMatrix(MATRIX_VIEW, Translation(1, 0, 0)); }, true},
        {"set projection", [] { GR_D3D_SetMatrix(MATRIX_PROJECTION, kTestIdentity); }, true},
        {"set world", [] { GR_D3D_SetMatrix(MATRIX_WORLD, Translation(0, 1, 0)); }, false},
        {"world only", [] { const Matrix44 w = Translation(0, 2, 0); GR_D3D_SetMatrices(&w, nullptr, nullptr); }, false},
        {"projection only", [] { GR_D3D_SetMatrices(nullptr, nullptr, &kTestIdentity); }, true},
        {"view only", [] { GR_D3D_SetMatrices(nullptr, &kTestIdentity, nullptr); }, true},
        {"clear", [] { GR_D3D_MarkFrustumDirty(); }, true},
    };
    for (const Row& r : rows) {
        // Asking for the planes recomputes them and clears the mark. This is needed in each round,
        // since the row before may have left it set.
        GR_D3D_GetFrustumPlanes();
        ASSERT_FALSE(GR_D3D_IsFrustumDirty());
        r.change();
        EXPECT_EQ(GR_D3D_IsFrustumDirty(), r.marks) << r.what;
    }
}

TEST_F(TransformState, TheBlockReachesTheCurrentUserShader)
{
    ShaderEntry shader = MakeShaderEntry("kk_default_vs", "kk_plain_ps", false);
    ASSERT_GE(shader.matricesHandle, 0);
    // Points at the shader's own copy of the block, read as floats: five matrices of 16 each, one
    // after another. The pointer is taken once and read again after each change.
    const auto* shadow = reinterpret_cast<const float*>(UniformShadow(shader.deviceShader, shader.matricesHandle));
    ASSERT_NE(shadow, nullptr);
    GR_D3D_SetMatrix(MATRIX_WORLD, Translation(1, 2, 3));
    EXPECT_EQ(shadow[12], 0.0f);                            // built-in shaders: the dirty bit only
    EXPECT_TRUE(g_D3DStateManager.dirty & SD_TRANSFORM);   // the transform group is marked for the next apply

    // From here on a setter also has to copy the block into this shader, not just set the dirty
    // bit.
    g_CurrentShader = &shader;
    const Matrix44 view = Translation(-5, 0, 0);
    GR_D3D_SetMatrices(nullptr, &view, nullptr);
    const Matrix44* block = GR_D3D_GetMatrixBlock();
    // All 80 floats have to match, the unchanged projection included, so the block is copied
    // whole.
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(shadow[k * 16 + i], block[k].m[i]) << k << "," << i;
    // Matrix 3 starts at float 48 and its x offset is 12 further on. The world offset 1 plus the
    // view offset -5 makes -4.
    EXPECT_FLOAT_EQ(shadow[3 * 16 + 12], -4.0f);   // world-view translation x
}

// ---- 2D views -----------------------------------------------------------------------------------

TEST_F(TransformState, ViewAreaOfARoomView)
{
    GR_D3D_SetViewArea(0, 0, 640, 480, 0);
    // The eye sits over the middle of the area, at (320, 240), and 16000 in front of the z = 0
    // plane.
    EXPECT_TRUE(MatricesNear(Get(MATRIX_VIEW), Translation(-320, -240, 16000), 0.0f));
    const Matrix44 vp = Get(MATRIX_WORLD_VIEW_PROJECTION);
    // Room y counts downwards while clip y counts upwards, so the top left corner (0, 0) lands at
    // (-1, 1).
    struct Row { float x, y, clipX, clipY; } rows[] = {{0, 0, -1, 1}, {640, 480, 1, -1}, {320, 240, 0, 0}, {640, 0, 1, 1}};
    for (const Row& r : rows) {
        float p[4];
        Matrix_TransformVector(p, vp, r.x, r.y, 0, 1);
        EXPECT_NEAR(p[0] / p[3], r.clipX, 1e-5f);
        EXPECT_NEAR(p[1] / p[3], r.clipY, 1e-5f);
    }
    const CullRect& c = GR_D3D_GetCullRect();
    // An unrotated rectangle is widened by 0.999 on each side, so 0 becomes -0.999 and 640 becomes
    // 640.999.
    EXPECT_FLOAT_EQ(c.left, -0.999f);
    EXPECT_FLOAT_EQ(c.top, -0.999f);
    EXPECT_FLOAT_EQ(c.right, 640.999f);
    EXPECT_FLOAT_EQ(c.bottom, 480.999f);
    const ViewArea& a = GR_D3D_GetViewArea();
    EXPECT_EQ(a.width, 640.0f);
    EXPECT_EQ(a.angle, 0.0f);
    const Projection2D& p = GR_D3D_Get2DProjection();
    EXPECT_TRUE(p.orthographic);
    EXPECT_EQ(p.znear, 1.0f);
    EXPECT_EQ(p.zfar, 32000.0f);
    EXPECT_EQ(g_SpriteCullingOff, 0);

    // The frustum of that view is the room rectangle.
    const FrustumPlane* planes = GR_D3D_GetFrustumPlanes();
    // A plane's value at a point is positive on the inner side. The fixed z of 100 lies well
    // within the depth range, so only x and y decide, and the probes stand one unit either side of
    // each edge.
    auto inside = [&](int plane, float x, float y) {
        const FrustumPlane& q = planes[plane];
        return q.a * x + q.b * y + q.c * 100 + q.d >= 0;
    };
    EXPECT_TRUE(inside(FRUSTUM_LEFT, 1, 0));
    EXPECT_FALSE(inside(FRUSTUM_LEFT, -1, 0));
    EXPECT_TRUE(inside(FRUSTUM_RIGHT, 639, 0));
    EXPECT_FALSE(inside(FRUSTUM_RIGHT, 641, 0));
    EXPECT_TRUE(inside(FRUSTUM_TOP, 0, 1));
    EXPECT_FALSE(inside(FRUSTUM_TOP, 0, -1));
    EXPECT_TRUE(inside(FRUSTUM_BOTTOM, 0, 479));
    EXPECT_FALSE(inside(FRUSTUM_BOTTOM, 0, 481));
}

TEST_F(TransformState, CullingRectangleOfRotatedViews)
{
    // At 90 degrees the half sizes 320 and 240 swap around the centre (320, 240): x runs from 80
    // to 560 and y from -80 to 560. At 45 degrees a square of half size 100 reaches 100 times the
    // root of 2, about 141.42. These get no 0.999 margin; the last row does, since so small an
    // angle counts as none: 10 - 0.999 = 9.001.
    struct Row { float x, y, w, h, angle, left, top, right, bottom; } rows[] = {
        {0, 0, 640, 480, 90, 80, -80, 560, 560},
        {0, 0, 640, 480, -90, 80, -80, 560, 560},
        {100, 50, 200, 200, 45, 200 - 141.42136f, 150 - 141.42136f, 200 + 141.42136f, 150 + 141.42136f},
        {10, 20, 30, 40, 0.0005f, 9.001f, 19.001f, 40.999f, 60.999f},   // below the angle threshold
    };
    for (const Row& r : rows) {
        GR_D3D_SetViewExtents(r.x, r.y, r.w, r.h, r.angle);
        const CullRect& c = GR_D3D_GetCullRect();
        EXPECT_NEAR(c.left, r.left, 1e-3f) << r.angle;
        EXPECT_NEAR(c.top, r.top, 1e-3f) << r.angle;
        EXPECT_NEAR(c.right, r.right, 1e-3f) << r.angle;
        EXPECT_NEAR(c.bottom, r.bottom, 1e-3f) << r.angle;
    }
}

TEST_F(TransformState, RotatedViewTurnsTheUpVector)
{
    GR_D3D_SetViewArea(0, 0, 100, 100, 90);
    float p[4];
    // The view's centre is (50, 50), so a quarter turn carries this point from the x axis onto the
    // y axis at the same distance. The fabs below leaves the direction of the turn open.
    Matrix_TransformVector(p, Get(MATRIX_VIEW), 60, 50, 0, 1);   // 10 right of the centre
    EXPECT_NEAR(p[0], 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(p[1]), 10.0f, 1e-4f);
}

TEST_F(TransformState, ViewAreaWithoutADeviceStillKeepsTheRectangles)
{
    FakeDevice(false);
    // The rectangles are plain numbers and are stored even without a device: right is 10 + 300 +
    // 0.999 = 310.999. The view matrix stays as it was.
    GR_D3D_SetViewArea(10, 20, 300, 200, 0);
    EXPECT_EQ(GR_D3D_GetViewArea().x, 10.0f);
    EXPECT_FLOAT_EQ(GR_D3D_GetCullRect().right, 310.999f);
    EXPECT_TRUE(MatricesNear(Get(MATRIX_VIEW), kTestIdentity, 0.0f));
}

TEST_F(TransformState, TwoDimensionalViewForTargetsLeavesTheRoomViewAlone)
{
    // Shows that the view area starts out unset, so the same -1 at the end proves that the 2D view
    // did not write to it.
    EXPECT_EQ(GR_D3D_GetViewArea().x, -1.0f);
    const int flushes = VertexBuilder_FlushCount();
    GR_D3D_Set2DView(0, 0, 256, 128, 0);
    EXPECT_EQ(VertexBuilder_FlushCount(), flushes + 2);      // view, then projection
    Matrix44 view, projection;
    // GR_D3D_BuildView2D only fills in the two matrices it is given, which makes it a reference
    // for what GR_D3D_Set2DView stored.
    GR_D3D_BuildView2D(view, projection, 0, 0, 256, 128, 0);
    EXPECT_TRUE(MatricesNear(Get(MATRIX_VIEW), view, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_PROJECTION), projection, 0.0f));
    EXPECT_TRUE(MatricesNear(Get(MATRIX_VIEW), Translation(-128, -64, 16000), 0.0f));
    // Sprite culling is switched off because the culling rectangle still describes the room view,
    // not this target. GR_D3D_SetViewArea leaves culling on.
    EXPECT_EQ(g_SpriteCullingOff, 1);
    EXPECT_TRUE(GR_D3D_Get2DProjection().orthographic);
    const ViewArea& a = GR_D3D_GetViewArea();
    EXPECT_EQ(a.x, -1.0f);
    EXPECT_EQ(a.width, -1.0f);
    EXPECT_EQ(GR_D3D_GetCullRect().right, 0.0f);
}

TEST_F(TransformState, ViewPortFlushesAndStoresThePort)
{
    const int flushes = VertexBuilder_FlushCount();
    // The vertices already collected belong to the old port, so they have to be flushed before the
    // new one takes effect.
    GR_D3D_SetViewPort(8, 16, 320, 240);
    EXPECT_EQ(VertexBuilder_FlushCount(), flushes + 1);
    int port[4];
    GR_D3D_GetPort(&port[0], &port[1], &port[2], &port[3]);
    EXPECT_EQ(port[0], 8);
    EXPECT_EQ(port[1], 16);
    EXPECT_EQ(port[2], 320);
    EXPECT_EQ(port[3], 240);
}

// ---- Depth --------------------------------------------------------------------------------------

TEST(DrawDepth, IsAlwaysWithinTheDepthRange)
{
    // Values outside -16000 to 16000 stop at the nearer limit, infinities included. NaN has no
    // nearer limit, as every comparison with it is false, so it needs a rule of its own and
    // becomes 0.
    struct Row { float in, out; } rows[] = {
        {20000, 16000}, {-20000, -16000}, {16000, 16000}, {-16000, -16000}, {5.5f, 5.5f}, {0, 0},
        {std::numeric_limits<float>::infinity(), 16000}, {-std::numeric_limits<float>::infinity(), -16000},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Row& r : rows) {
        // The setter clamps before storing, so the stored depth and the direct result of
        // GR_ClampDepth have to agree for each input.
        GR_SetDepth(r.in);
        EXPECT_EQ(GR_GetDepth(), r.out) << r.in;
        EXPECT_EQ(GR_ClampDepth(r.in), r.out) << r.in;
    }
}

}  // namespace
