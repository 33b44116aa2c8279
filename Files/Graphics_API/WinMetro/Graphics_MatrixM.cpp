// Minimal stand-in for the transform-state module, to be replaced.
#include "Files/Graphics_API/WinMetro/Graphics_MatrixM.h"

#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <algorithm>
#include <cmath>

namespace {
// Keeps the current transforms and the drawing depth, with the small matrix arithmetic they need.
// Callers set g_Block entries 0 to 2, and GR_D3D_SetMatrix rebuilds the products in 3 and 4 on
// every accepted change, so readers find them ready. A 2D view is turned into a view and
// projection pair and sent through that same setter.
Matrix44 g_Block[5] = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                       {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                       {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
float g_Depth = 0.0f;

// Pixel-space 2D view: (x, y) .. (x + w, y + h) onto the viewport, y down, z passed through.
void Build2D(float x, float y, float w, float h, Matrix44& view, Matrix44& proj) {
    Matrix_Identity(view);
    view.m[12] = -(x + w * 0.5f);
    view.m[13] = -(y + h * 0.5f);
    Matrix_Identity(proj);
    // With x = 0 and w = 640 the view shifts by -320 and this scales by 2/640, so pixel 0 lands on
    // -1 and pixel 640 on 1.
    proj.m[0] = w != 0 ? 2.0f / w : 1.0f;
    proj.m[5] = h != 0 ? -2.0f / h : 1.0f;
    proj.m[10] = 1.0f / 32000.0f;
    proj.m[14] = 0.5f;
}
}  // namespace

void Matrix_Identity(Matrix44& out) {
    for (int i = 0; i < 16; ++i) out.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    // Accumulated in a local so that out may be the same object as a or b.
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    out = r;
}

void GR_D3D_SetMatrix(int kind, const Matrix44& m) {
    if (!GR_D3D_Device || kind < 0 || kind > 2) return;
    // Must precede the write, so vertices already batched are drawn with the old matrices.
    VertexBuilder_Flush();
    g_Block[kind] = m;
    Matrix_Multiply(g_Block[3], g_Block[2], g_Block[0]);
    Matrix_Multiply(g_Block[4], g_Block[3], g_Block[1]);
    g_D3DStateManager.dirty |= SD_TRANSFORM;
}

void GR_D3D_GetMatrix(int kind, Matrix44& out) {
    if (kind >= 0 && kind <= 4) out = g_Block[kind];
}

void GR_D3D_SetViewArea(float x, float y, float w, float h, float angle) { GR_D3D_Set2DView(x, y, w, h, angle); }

void GR_D3D_Set2DView(float x, float y, float w, float h, float) {
    Matrix44 view, proj;
    Build2D(x, y, w, h, view, proj);
    GR_D3D_SetMatrix(MATRIX_VIEW, view);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, proj);
}

void GR_SetDepth(float z) { g_Depth = std::clamp(z, -16000.0f, 16000.0f); }
float GR_GetDepth() { return g_Depth; }
