// Matrix builders and the transform state (see the header for the conventions and invariants).
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <cmath>

// Builds view and projection matrices and owns the transform state that drawing uses. The 2D
// helpers build a view and projection pair and pass it to GR_D3D_SetMatrix or GR_D3D_SetMatrices,
// which flush the vertex batch, store the matrices, recompute the two products and publish the
// block through UploadBlock. View area, culling rectangle and drawing depth are kept beside the
// matrices and can change without them. Frustum planes are worked out when asked for, from the
// view and projection then stored. The flag here is raised by GR_D3D_Set2DView and cleared by
// GR_D3D_ResetTransformState.
uint8_t g_SpriteCullingOff = 0;

namespace {

constexpr Matrix44 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// One initialiser per kind: if MATRIX_KIND_COUNT grew without another entry here, the new matrix
// would start as all zeros.
Matrix44 g_Matrices[MATRIX_KIND_COUNT] = {kIdentity, kIdentity, kIdentity, kIdentity, kIdentity};
FrustumPlane g_FrustumPlanes[6] = {};
// Starts set, so the first query derives the planes from the matrices instead of returning the
// zero planes above.
bool g_FrustumDirty = true;

ViewArea g_ViewArea = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
CullRect g_CullRect = {};
Projection2D g_Projection2D = {};
bool g_ViewsDirty = false;
float g_DrawDepth = 0.0f;

inline float Dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3f Cross(const Vec3f& a, const Vec3f& b)
{
    // The order of the operands matters: 1, 0, 0 crossed with 0, 1, 0 gives 0, 0, 1, and swapping
    // them flips the sign.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3f Normalise(const Vec3f& v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

inline bool HasDevice() { return GR_D3D_Device != nullptr; }

// The block reaches a current user shader as pf_Matrices; the built-in shaders read world,
// world-view and world-view-projection through the transform constants when the dirty bit is set.
void UploadBlock()
{
    // Hands over the five matrices as one run of 80 floats, which relies on Matrix44 holding
    // nothing but its 16 elements. Callers must have recomputed the products first.
    if (g_CurrentShader)
        D3DShader_SetUniformMatrixArray(g_CurrentShader->matricesHandle, MATRIX_KIND_COUNT, &g_Matrices[0].m[0]);
    g_D3DStateManager.dirty |= SD_TRANSFORM;
}

inline void SetDepthTerms(Matrix44& out, float znear, float zfar)
{
    // Maps view depth near to 0 and far to 1 after the division by w, which m[11] sets to view z.
    // With near 1 and far 3, m[10] is 1.5 and m[14] is -1.5: z 1 gives 0 / 1 and z 3 gives 3 / 3.
    // Near and far must differ, which both callers check.
    out.m[10] = zfar / (zfar - znear);
    out.m[11] = 1.0f;
    out.m[14] = -znear * zfar / (zfar - znear);
    out.m[15] = 0.0f;
}

inline void Zero(Matrix44& out)
{
    for (float& e : out.m) e = 0.0f;
}

}  // namespace

// ---- Builders -----------------------------------------------------------------------------------

void Matrix_BuildLookAt(Matrix44& out, const Vec3f& eye, const Vec3f& at, const Vec3f& up)
{
    // The order of the axes is fixed, since each needs the one before. Up need not be at right
    // angles to the line of sight, because y is rebuilt from z and x. Looking along 0, 0, 1 with
    // up 0, 1, 0 gives x 1, 0, 0 and y 0, 1, 0.
    const Vec3f z = Normalise({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    const Vec3f x = Normalise(Cross(Normalise(up), z));
    const Vec3f y = Normalise(Cross(z, x));
    out.m[0] = x.x;  out.m[1] = y.x;  out.m[2] = z.x;  out.m[3] = 0.0f;
    out.m[4] = x.y;  out.m[5] = y.y;  out.m[6] = z.y;  out.m[7] = 0.0f;
    out.m[8] = x.z;  out.m[9] = y.z;  out.m[10] = z.z; out.m[11] = 0.0f;
    // Minus the eye's distance along each axis, so the eye itself lands on 0, 0, 0. An eye at z
    // -16000 looking along +z gives 16000 in m[14].
    out.m[12] = -Dot(x, eye);
    out.m[13] = -Dot(y, eye);
    out.m[14] = -Dot(z, eye);
    out.m[15] = 1.0f;
}

void Matrix_BuildOrtho(Matrix44& out, float w, float h, float znear, float zfar)
{
    // Each of these cases would divide by zero below. Negative sizes pass and mirror their axis,
    // which GR_D3D_BuildView2D uses to turn y downwards.
    if (w == 0.0f || h == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    out.m[0] = 2.0f / w;
    out.m[5] = 2.0f / h;
    // Together with m[14] this sends z = near to 0 and z = far to 1, with no division by w since
    // m[15] is 1.
    out.m[10] = 1.0f / (zfar - znear);
    out.m[14] = znear / (znear - zfar);
    out.m[15] = 1.0f;
}

void Matrix_BuildPerspective(Matrix44& out, float w, float h, float znear, float zfar)
{
    if (w == 0.0f || h == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    // w and h are the size of the view at the near plane: a point at x = w / 2 and z = near gets
    // clip x equal to near, and dividing by w, also near, gives 1.
    out.m[0] = 2.0f * znear / w;
    out.m[5] = 2.0f * znear / h;
    SetDepthTerms(out, znear, zfar);
}

void Matrix_BuildPerspectiveFov(Matrix44& out, float fovY, float aspect, float znear, float zfar)
{
    if (fovY == 0.0f || aspect == 0.0f || znear == zfar) {
        Matrix_Identity(out);
        return;
    }
    // A field of view of 90 degrees, passed in radians, gives tan 1 and s 1; with aspect 2 the x
    // scale is then 0.5.
    const float s = 1.0f / std::tan(fovY * 0.5f);
    Zero(out);
    out.m[0] = s / aspect;
    out.m[5] = s;
    SetDepthTerms(out, znear, zfar);
}

void Matrix_BuildRotationZ(Matrix44& out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    const float c = std::cos(a), s = std::sin(a);
    Zero(out);
    // With row vectors, 90 degrees takes 1, 0 to 0, -1, which is upwards on screen when y grows
    // downwards.
    out.m[0] = c;
    out.m[1] = -s;
    out.m[4] = s;
    out.m[5] = c;
    out.m[10] = 1.0f;
    out.m[15] = 1.0f;
}

// Cofactors from the 2 x 2 minors of rows 0-1 (s) and rows 2-3 (c); the determinant is the
// expansion along row 0, and the inverse is the adjugate (transposed cofactors) over it.
bool Matrix_Inverse(Matrix44& m)
{
    const float* a = m.m;
    // The elements are copied out first because the result is written over the same matrix.
    const float a00 = a[0], a01 = a[1], a02 = a[2], a03 = a[3];
    const float a10 = a[4], a11 = a[5], a12 = a[6], a13 = a[7];
    const float a20 = a[8], a21 = a[9], a22 = a[10], a23 = a[11];
    const float a30 = a[12], a31 = a[13], a32 = a[14], a33 = a[15];

    const float s0 = a00 * a11 - a10 * a01, s1 = a00 * a12 - a10 * a02, s2 = a00 * a13 - a10 * a03;
    const float s3 = a01 * a12 - a11 * a02, s4 = a01 * a13 - a11 * a03, s5 = a02 * a13 - a12 * a03;
    const float c0 = a20 * a31 - a30 * a21, c1 = a20 * a32 - a30 * a22, c2 = a20 * a33 - a30 * a23;
    const float c3 = a21 * a32 - a31 * a22, c4 = a21 * a33 - a31 * a23, c5 = a22 * a33 - a32 * a23;

    float cof[16];
    cof[0] = a11 * c5 - a12 * c4 + a13 * c3;
    cof[1] = -(a10 * c5 - a12 * c2 + a13 * c1);
    cof[2] = a10 * c4 - a11 * c2 + a13 * c0;
    cof[3] = -(a10 * c3 - a11 * c1 + a12 * c0);
    cof[4] = -(a01 * c5 - a02 * c4 + a03 * c3);
    cof[5] = a00 * c5 - a02 * c2 + a03 * c1;
    cof[6] = -(a00 * c4 - a01 * c2 + a03 * c0);
    cof[7] = a00 * c3 - a01 * c1 + a02 * c0;
    cof[8] = a31 * s5 - a32 * s4 + a33 * s3;
    cof[9] = -(a30 * s5 - a32 * s2 + a33 * s1);
    cof[10] = a30 * s4 - a31 * s2 + a33 * s0;
    cof[11] = -(a30 * s3 - a31 * s1 + a32 * s0);
    cof[12] = -(a21 * s5 - a22 * s4 + a23 * s3);
    cof[13] = a20 * s5 - a22 * s2 + a23 * s1;
    cof[14] = -(a20 * s4 - a21 * s2 + a23 * s0);
    cof[15] = a20 * s3 - a21 * s1 + a22 * s0;

    const float det = a00 * cof[0] + a01 * cof[1] + a02 * cof[2] + a03 * cof[3];
    // Only an exact 0 is refused; a tiny determinant still goes through and gives very large
    // elements.
    if (det == 0.0f) return false;
    // Reading cof[c * 4 + r] does the transposing. For a diagonal of 2, 4, 1, 1 the determinant is
    // 8 and cof[0] is 4, so the first element becomes 0.5.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r * 4 + c] = cof[c * 4 + r] / det;
    return true;
}

void Matrix_ExtractFrustumPlanes(FrustumPlane planes[6], const Matrix44& m)
{
    // Column j of m is (m[0][j], m[1][j], m[2][j], m[3][j]).
    auto column = [&](int j, int r) { return m.m[r * 4 + j]; };
    struct Rule { int plus, minus, sign; };   // plane = c[plus] + sign · c[minus] (plus -1: none)
    static constexpr Rule kRules[6] = {
        {3, 0, +1},    // left   = c3 + c0
        {3, 0, -1},    // right  = c3 - c0
        {3, 1, -1},    // top    = c3 - c1
        {3, 1, +1},    // bottom = c3 + c1
        {-1, 2, +1},   // near   = c2
        {3, 2, -1},    // far    = c3 - c2
    };
    // Each rule restates a clip test on a row vector times m: x >= -w becomes c3 + c0 >= 0. The
    // near plane is c2 alone because clip depth starts at 0 and not at -w. For the identity, the
    // left plane comes out as x + 1 >= 0.
    for (int p = 0; p < 6; ++p) {
        const Rule& rule = kRules[p];
        float v[4];
        for (int r = 0; r < 4; ++r) {
            const float base = rule.plus >= 0 ? column(rule.plus, r) : 0.0f;
            v[r] = rule.sign > 0 ? base + column(rule.minus, r) : base - column(rule.minus, r);
        }
        // The length covers the normal alone, but d is divided by it too, so the plane equation
        // yields a true distance. An 800 wide ortho gives a left plane of 0.0025, 0, 0, 1, which
        // becomes 1, 0, 0, 400, or x >= -400.
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length != 0.0f)
            for (float& e : v) e /= length;
        planes[p] = {v[0], v[1], v[2], v[3]};
    }
}

// ---- Transform state ----------------------------------------------------------------------------

void GR_D3D_SetMatrix(int kind, const Matrix44& m)
{
    // The range test relies on view, projection and world being the first three kinds; the two
    // products are derived and cannot be set.
    if (!HasDevice() || kind < MATRIX_VIEW || kind > MATRIX_WORLD) return;
    // Vertices already in the batch belong to the old matrices, so they are drawn before anything
    // changes.
    VertexBuilder_Flush();
    g_Matrices[kind] = m;
    // World-view has to come first, since the second product is built from it.
    Matrix_Multiply(g_Matrices[MATRIX_WORLD_VIEW], g_Matrices[MATRIX_WORLD], g_Matrices[MATRIX_VIEW]);
    Matrix_Multiply(g_Matrices[MATRIX_WORLD_VIEW_PROJECTION], g_Matrices[MATRIX_WORLD_VIEW],
                    g_Matrices[MATRIX_PROJECTION]);
    UploadBlock();
    // The planes come from view x projection and so lie in world space; a new world matrix does
    // not move them.
    if (kind != MATRIX_WORLD) g_FrustumDirty = true;
}

void GR_D3D_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection)
{
    if (!HasDevice()) return;
    // One flush and one upload serve up to three matrices, where separate GR_D3D_SetMatrix calls
    // would repeat both for each.
    VertexBuilder_Flush();
    if (view) {
        g_Matrices[MATRIX_VIEW] = *view;
        g_FrustumDirty = true;
    }
    if (projection) {
        g_Matrices[MATRIX_PROJECTION] = *projection;
        g_FrustumDirty = true;
    }
    if (world) g_Matrices[MATRIX_WORLD] = *world;
    // A new projection alone leaves world-view valid, so just the final product below needs
    // redoing.
    if (world || view)
        Matrix_Multiply(g_Matrices[MATRIX_WORLD_VIEW], g_Matrices[MATRIX_WORLD], g_Matrices[MATRIX_VIEW]);
    Matrix_Multiply(g_Matrices[MATRIX_WORLD_VIEW_PROJECTION], g_Matrices[MATRIX_WORLD_VIEW],
                    g_Matrices[MATRIX_PROJECTION]);
    UploadBlock();
}

void GR_D3D_GetMatrix(int kind, Matrix44& out)
{
    if (kind >= 0 && kind < MATRIX_KIND_COUNT) out = g_Matrices[kind];
}

// Points at the live block, so what the caller sees changes with the next matrix that is set.
const Matrix44* GR_D3D_GetMatrixBlock() { return g_Matrices; }

const FrustumPlane* GR_D3D_GetFrustumPlanes()
{
    // The planes are rebuilt in place, so a pointer returned earlier shows the new values after
    // this.
    if (g_FrustumDirty) {
        Matrix44 viewProjection;
        Matrix_Multiply(viewProjection, g_Matrices[MATRIX_VIEW], g_Matrices[MATRIX_PROJECTION]);
        Matrix_ExtractFrustumPlanes(g_FrustumPlanes, viewProjection);
        g_FrustumDirty = false;
    }
    return g_FrustumPlanes;
}

void GR_D3D_MarkFrustumDirty() { g_FrustumDirty = true; }

void GR_D3D_ResetTransformState()
{
    // Works on the stored values alone and needs no device, unlike the setters, which return at
    // once without one.
    for (Matrix44& m : g_Matrices) m = kIdentity;
    g_FrustumDirty = true;
    g_ViewArea = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    g_CullRect = {};
    g_Projection2D = {};
    g_ViewsDirty = false;
    g_DrawDepth = 0.0f;
    g_SpriteCullingOff = 0;
}
bool GR_D3D_IsFrustumDirty() { return g_FrustumDirty; }

// ---- 2D views -----------------------------------------------------------------------------------

void GR_D3D_SetViewExtents(float x, float y, float w, float h, float angle)
{
    // An unturned area just gets its margin: x 100 and w 320 give left 99.001 and right 420.999.
    if (std::fabs(angle) < 0.001f) {
        g_CullRect = {x - 0.999f, y - 0.999f, x + w + 0.999f, y + h + 0.999f};
        return;
    }
    const float a = angle * kDegreesToRadians;
    const float c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    // Absolute sine and cosine make the box the same for mirrored angles. At 90 degrees, an 800 x
    // 600 area at 0, 0 has bounds 600 x 800, giving left 100, top -100, right 700, bottom 700
    // around the same centre.
    const float boundW = c * w + s * h, boundH = s * w + c * h;
    g_CullRect = {x + (w - boundW) / 2.0f, y + (h - boundH) / 2.0f, x + (w + boundW) / 2.0f, y + (h + boundH) / 2.0f};
}

// Looking down +z from z = -16000 at the area's centre, up turned by the angle; the orthographic
// projection's negative height makes y grow downwards on screen.
void GR_D3D_BuildView2D(Matrix44& view, Matrix44& projection, float x, float y, float w, float h, float angle)
{
    const float a = angle * kDegreesToRadians;
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    // Angle 0 gives up 0, 1, 0, and 90 degrees gives -1, 0, 0.
    Matrix_BuildLookAt(view, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, {std::sin(-a), std::cos(-a), 0.0f});
    // For an 800 x 600 area at 0, 0, the corner 0, 0 becomes view -400, -300 and clip -1, 1, the
    // top left. Drawing depth 0 is 16000 from the eye, about the middle of the range, and smaller
    // depths are nearer.
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
}

void GR_D3D_SetViewArea(float x, float y, float w, float h, float angle)
{
    g_ViewArea = {x, y, w, h, angle};
    GR_D3D_SetViewExtents(x, y, w, h, angle);
    Matrix44 view, projection;
    GR_D3D_BuildView2D(view, projection, x, y, w, h, angle);
    // The two distances repeat those given to Matrix_BuildOrtho in GR_D3D_BuildView2D and have to
    // change with them, here and in GR_D3D_Set2DView.
    g_Projection2D = {true, 1.0f, 32000.0f};
    // The null keeps the current world matrix. Without a device this call does nothing, yet the
    // area, culling rectangle and projection record above are already updated.
    GR_D3D_SetMatrices(nullptr, &view, &projection);
}

void GR_D3D_StoreViewArea(float x, float y, float w, float h, float angle)
{
    g_ViewArea = {x, y, w, h, angle};
    GR_D3D_SetViewExtents(x, y, w, h, angle);
}

void GR_D3D_SetCullRect(const CullRect& rect) { g_CullRect = rect; }

void GR_D3D_Set2DView(float x, float y, float w, float h, float angle)
{
    Matrix44 view, projection;
    GR_D3D_BuildView2D(view, projection, x, y, w, h, angle);
    GR_D3D_SetMatrix(MATRIX_VIEW, view);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, projection);
    g_Projection2D = {true, 1.0f, 32000.0f};
    // The culling rectangle still describes the earlier view area, so testing sprites against it
    // under this view could drop visible ones.
    g_SpriteCullingOff = 1;
}

const ViewArea& GR_D3D_GetViewArea() { return g_ViewArea; }
const CullRect& GR_D3D_GetCullRect() { return g_CullRect; }
const Projection2D& GR_D3D_Get2DProjection() { return g_Projection2D; }

void GR_D3D_SetViewPort(int x, int y, int w, int h)
{
    if (!HasDevice()) return;
    // Batched vertices must be drawn into the old port before it changes, as
    // GR_D3D_SetViewportAndScissor does not flush by itself.
    VertexBuilder_Flush();
    GR_D3D_SetViewportAndScissor(x, y, w, h);
}

void GR_MarkViewsDirty() { g_ViewsDirty = true; }

// ---- Drawing depth ------------------------------------------------------------------------------

void GR_SetDepth(float z) { g_DrawDepth = GR_ClampDepth(z); }
// The value is already limited, because GR_SetDepth stores it through GR_ClampDepth: 20000 reads
// back as 16000 and NaN as 0.
float GR_GetDepth() { return g_DrawDepth; }
