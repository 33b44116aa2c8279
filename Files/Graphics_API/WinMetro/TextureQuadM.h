// Textured quads as six default 2D vertices of the vertex batch (TL, TR, BR, BR, BL, TL): the
// writers the table's GR_Texture_WriteQuad and drawing's textured-quad routines share, inline so
// that each draw call writes its vertices in place.
#pragma once

#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <cstdint>

namespace texture_quad {

// Six vertices of a quad at depth z into v: TL, TR, BR, BR, BL, TL.
[[gnu::always_inline]] inline void WriteQuadVerts(SVertex* v, float z, const float xs[4], const float ys[4], float u0,
                                                  float v0, float u1, float v1, const uint32_t c[4]) {
    const SVertex tl{u0, v0, c[0], xs[0], ys[0], z}, br{u1, v1, c[2], xs[2], ys[2], z};
    v[0] = tl;
    v[1] = {u1, v0, c[1], xs[1], ys[1], z};
    v[2] = br;
    v[3] = br;
    v[4] = {u0, v1, c[3], xs[3], ys[3], z};
    v[5] = tl;
}

// An axis-aligned quad (left, top)-(right, bottom): WriteQuadVerts of its corners TL, TR, BR, BL.
[[gnu::always_inline]] inline void WriteRectVerts(SVertex* v, float z, float l, float t, float r, float b, float u0,
                                                  float v0, float u1, float v1, const uint32_t c[4]) {
    const SVertex tl{u0, v0, c[0], l, t, z}, br{u1, v1, c[2], r, b, z};
    v[0] = tl;
    v[1] = {u1, v0, c[1], r, t, z};
    v[2] = br;
    v[3] = br;
    v[4] = {u0, v1, c[3], l, b, z};
    v[5] = tl;
}

// The batch's room for one quad of the texture, and the depth it is drawn at.
inline SVertex* QuadVerts(D3DTexture* tex, float* z) {
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, tex, VF_DEFAULT_2D, 6));
    *z = GR_GetDepth();
    return v;
}

inline void EmitQuad(D3DTexture* tex, const float xs[4], const float ys[4], float u0, float v0, float u1, float v1,
                     const uint32_t c[4]) {
    float z;
    SVertex* v = QuadVerts(tex, &z);
    WriteQuadVerts(v, z, xs, ys, u0, v0, u1, v1, c);
}

}  // namespace texture_quad
