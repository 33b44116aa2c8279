// The 4 x 4 matrix, its builders, and the device layer's transform state.
//
// Matrix44 holds 16 floats row-major and is used with row vectors: a point (x, y, z, 1) is the
// row vector times the matrix, so the translation sits in row 3 (elements 12, 13, 14), and the
// product A x B applies A first. Element k is row k / 4, column k % 4; scripts see the same order.
//
// The transform state is one block of five matrices indexed by MatrixKind: view, projection and
// world as set, and the two products world-view = world x view and world-view-projection =
// world-view x projection. Invariants:
//   1. After every change the products are recomputed in that fixed order, so the block is
//      always consistent; the block is then uploaded (pf_Matrices of the current user shader)
//      and the transform bit of the state manager's dirty word is set for the built-in shaders.
//   2. The frustum planes are derived lazily: a change of view or projection (or a clear) marks
//      them dirty, and GR_D3D_GetFrustumPlanes recomputes them from view x projection on demand.
//   3. The drawing depth written into 2D vertices never leaves -16000..16000.
// Everything runs on the main thread.
#pragma once

#include <cmath>
#include <cstdint>

struct Matrix44 {
    float m[16];                        // element k: row k / 4, column k % 4
};

struct Vec3f {
    float x, y, z;
};

struct FrustumPlane {
    float a, b, c, d;                   // a·x + b·y + c·z + d >= 0 inside
};

enum MatrixKind : int {
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
    MATRIX_WORLD_VIEW = 3,              // world x view
    MATRIX_WORLD_VIEW_PROJECTION = 4,   // world-view x projection
    MATRIX_KIND_COUNT = 5,
};

enum FrustumPlaneIndex : int {
    FRUSTUM_LEFT = 0, FRUSTUM_RIGHT = 1, FRUSTUM_TOP = 2, FRUSTUM_BOTTOM = 3, FRUSTUM_NEAR = 4, FRUSTUM_FAR = 5,
};

constexpr float kDegreesToRadians = 0.017453292f;

// ---- Matrix operations (inline: they run per sprite and per camera) -----------------------------

inline void Matrix_Identity(Matrix44& out)
{
    for (int i = 0; i < 16; ++i) out.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// out = a x b; out may be a or b. Each row of the result is a combination of the rows of b, the
// terms summed in k order: out[r][c] = ((a[r][0]·b[0][c] + a[r][1]·b[1][c]) + a[r][2]·b[2][c]) + ...
inline void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b)
{
    float r[16];
    for (int row = 0; row < 4; ++row) {
        const float a0 = a.m[row * 4 + 0], a1 = a.m[row * 4 + 1], a2 = a.m[row * 4 + 2], a3 = a.m[row * 4 + 3];
        for (int c = 0; c < 4; ++c) r[row * 4 + c] = a0 * b.m[c] + a1 * b.m[4 + c] + a2 * b.m[8 + c] + a3 * b.m[12 + c];
    }
    for (int i = 0; i < 16; ++i) out.m[i] = r[i];
}

inline Matrix44& Matrix_MultiplyOut(Matrix44& out, const Matrix44& a, const Matrix44& b)
{
    Matrix_Multiply(out, a, b);
    return out;
}

// (x, y, z, w) x m, the four components of the result in out.
inline void Matrix_TransformVector(float out[4], const Matrix44& m, float x, float y, float z, float w)
{
    const float* e = m.m;
    out[0] = e[0] * x + e[4] * y + e[8] * z + e[12] * w;
    out[1] = e[1] * x + e[5] * y + e[9] * z + e[13] * w;
    out[2] = e[2] * x + e[6] * y + e[10] * z + e[14] * w;
    out[3] = e[3] * x + e[7] * y + e[11] * z + e[15] * w;
}

// ---- Builders (angles in degrees unless said) ---------------------------------------------------

// Left-handed look-at: the camera axes are the columns, row 3 moves the eye to the origin. A
// zero-length axis (eye = at, or up parallel to the line of sight) stays zero instead of NaN.
void Matrix_BuildLookAt(Matrix44& out, const Vec3f& eye, const Vec3f& at, const Vec3f& up);
// Diagonal 2/w, 2/h, 1/(far - near), 1 and [3][2] = near / (near - far); identity when w = 0,
// h = 0 or near = far.
void Matrix_BuildOrtho(Matrix44& out, float w, float h, float znear, float zfar);
// [0][0] = 2·near/w, [1][1] = 2·near/h, [2][2] = far/(far - near), [2][3] = 1,
// [3][2] = -near·far/(far - near); identity for the same degenerate inputs as the ortho.
void Matrix_BuildPerspective(Matrix44& out, float w, float h, float znear, float zfar);
// fovY in radians; s = 1 / tan(fovY / 2), [0][0] = s / aspect, [1][1] = s, depth terms as above.
// Identity when fovY = 0, aspect = 0 or near = far.
void Matrix_BuildPerspectiveFov(Matrix44& out, float fovY, float aspect, float znear, float zfar);
// Rotation about z: [0][0] = cos, [0][1] = -sin, [1][0] = sin, [1][1] = cos.
void Matrix_BuildRotationZ(Matrix44& out, float degrees);
// Inverts m in place through its cofactors; false, m unchanged, when the determinant is exactly 0.
bool Matrix_Inverse(Matrix44& m);
// The six planes of m's clip volume, each normalised by the length of (a, b, c) (a plane whose
// normal has zero length is left as extracted).
void Matrix_ExtractFrustumPlanes(FrustumPlane planes[6], const Matrix44& m);

// ---- Transform state ----------------------------------------------------------------------------

// Without a device nothing. Flushes the batch, stores m as view, projection or world (other kinds
// are ignored), recomputes both products, uploads the block and marks the transform dirty; view
// and projection also mark the frustum.
void GR_D3D_SetMatrix(int kind, const Matrix44& m);
// Each may be null. Without a device nothing. World-view is recomputed only when world or view is
// given, world-view-projection always.
void GR_D3D_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection);
void GR_D3D_GetMatrix(int kind, Matrix44& out);         // kinds 0..4; others leave out alone
const Matrix44* GR_D3D_GetMatrixBlock();                // the five matrices, in kind order
const FrustumPlane* GR_D3D_GetFrustumPlanes();          // six planes, recomputed when dirty
void GR_D3D_MarkFrustumDirty();                         // the clear calls it
void GR_D3D_ResetTransformState();                      // identity, no view area, depth 0: as at start (shutdown)
bool GR_D3D_IsFrustumDirty();

// ---- 2D views -----------------------------------------------------------------------------------

struct ViewArea { float x, y, width, height, angle; };
struct CullRect { float left, top, right, bottom; };
struct Projection2D { bool orthographic; float znear, zfar; };

// The culling rectangle of a view: the area grown by 0.999 each side, or the bounding box of the
// rotated area when |angle| >= 0.001.
void GR_D3D_SetViewExtents(float x, float y, float w, float h, float angle);
// Stores the view area and its culling rectangle and sets the look-at view and the orthographic
// projection of the area (y down) through GR_D3D_SetMatrices.
void GR_D3D_SetViewArea(float x, float y, float w, float h, float angle);
// Stores the view area and its culling rectangle only (the cameras set their own matrices).
void GR_D3D_StoreViewArea(float x, float y, float w, float h, float angle);
// The culling rectangle every culled draw tests against (the room drawing and the GUI pass set it).
void GR_D3D_SetCullRect(const CullRect& rect);
extern uint8_t g_SpriteCullingOff;              // 1: sprite drawing skips its visibility test
// The same view and projection through GR_D3D_SetMatrix, without view area or culling rectangle;
// turns sprite culling off.
void GR_D3D_Set2DView(float x, float y, float w, float h, float angle);
void GR_D3D_BuildView2D(Matrix44& view, Matrix44& projection, float x, float y, float w, float h, float angle);
const ViewArea& GR_D3D_GetViewArea();                   // -1 each until set
const CullRect& GR_D3D_GetCullRect();
const Projection2D& GR_D3D_Get2DProjection();
// Without a device nothing; flushes the batch, stores the port, sets viewport and scissor.
void GR_D3D_SetViewPort(int x, int y, int w, int h);
void GR_MarkViewsDirty();                               // kept for the view code; no effect here

// ---- Drawing depth ------------------------------------------------------------------------------

inline float GR_ClampDepth(float z)
{
    if (!(z >= -16000.0f)) return std::isnan(z) ? 0.0f : -16000.0f;   // NaN would hide every vertex
    return z > 16000.0f ? 16000.0f : z;
}
void GR_SetDepth(float z);
float GR_GetDepth();
