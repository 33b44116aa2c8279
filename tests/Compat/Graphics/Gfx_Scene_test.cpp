// Rendered scenes compared pixel for pixel with the small reference images in data/.
#include "GfxTestRig.h"

#include <cmath>

namespace {

// Row-major texels, with texel (0, 0) in colour a and its four neighbours in b. The cast to size_t
// comes before the multiplication, so the size is not computed in int.
std::vector<uint32_t> Checker(int w, int h, uint32_t a, uint32_t b) {
    std::vector<uint32_t> t(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t[size_t(y) * w + x] = ((x + y) & 1) ? b : a;
    return t;
}

TEST(GfxScene, ColouredAndTexturedTriangles) {
    GfxRig r(32, 32);
    r.Clear(Rgba(20, 20, 40, 255));
    // Untextured vertices list position, then colour; the textured ones below list u and v first,
    // then colour, then position.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{2, 2, 0, Rgba(255, 0, 0, 255)}, {29, 5, 0, Rgba(0, 255, 0, 255)}, {6, 20, 0, Rgba(0, 0, 255, 255)}});
    r.BindTexture(4, 4, Checker(4, 4, Rgba(255, 255, 0, 255), Rgba(0, 128, 255, 255)));
    // The triangle's coordinates run to u = 2 and v = 1.8, past the texture's edge, so the wrap
    // mode shows in the picture.
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_LINEAR, GFX_TEXTURE_ADDRESS_WRAP);
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, {{0, 0, Rgba(255, 255, 255, 255), 16, 12, 0},
                                               {2, 0.5f, Rgba(255, 200, 200, 255), 31, 24, 0},
                                               {0.3f, 1.8f, Rgba(200, 255, 200, 255), 10, 31, 0}});
    // The same checker stays bound. This strip's coordinates stay within 0 to 1, and its four
    // vertices make two triangles, in the order top left, top right, bottom left, bottom right.
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLESTRIP, {{0, 0, 0xFFFFFFFFu, 1, 23, 0}, {1, 0, 0xFFFFFFFFu, 9, 22, 0},
                                                {0, 1, 0xFFFFFFFFu, 2, 31, 0}, {1, 1, 0xFFFFFFFFu, 10, 30, 0}});
    ExpectMatchesReference("triangles", r.w, r.h, r.Read());
}

TEST(GfxScene, BlendModesOntoOpaqueAndTransparentTargets) {
    // Columns: normal, add, max, subtract, premultiplied, separate alpha; top half over an opaque
    // background, bottom half over transparent black. Each column holds an alpha ramp sprite.
    GfxRig r(24, 16);
    // Paints rows 0 to 7 only; rows 8 to 15 keep what the target starts with.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 24, 8, Rgba(60, 120, 180, 255)));
    std::vector<uint32_t> ramp(4 * 4);
    // Texel 0 is (255, 0, 255) with alpha 0 and texel 15 is (255, 240, 15) with alpha 15 * 17 =
    // 255, so the ramp covers the whole alpha range.
    for (int i = 0; i < 16; ++i) ramp[size_t(i)] = Rgba(255, uint32_t(i * 16), uint32_t(255 - i * 16), uint32_t(i * 17));
    r.BindTexture(4, 4, ramp);
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    struct Mode { GfxBlend s, d, sa, da; };
    // One row for each column named above, in that order. The subtract row takes nothing from the
    // source and scales the target by one minus the source colour. The last row differs from the
    // first in the alpha source factor alone: with additive blending, alpha 0.5 over 0 gives 0.5
    // here but 0.25 in the first row.
    const Mode modes[] = {
        {GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA},
        {GFX_BLEND_SRC_ALPHA, GFX_BLEND_ONE, GFX_BLEND_SRC_ALPHA, GFX_BLEND_ONE},
        {GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_COLOR, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA},
        {GFX_BLEND_ZERO, GFX_BLEND_INV_SRC_COLOR, GFX_BLEND_ZERO, GFX_BLEND_INV_SRC_ALPHA},
        {GFX_BLEND_ONE, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_ONE, GFX_BLEND_INV_SRC_ALPHA},
        {GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_ONE, GFX_BLEND_INV_SRC_ALPHA},
    };
    // The count must match the rows of modes, and six columns of 4 pixels fill the 24 pixel width.
    for (int m = 0; m < 6; ++m) {
        r.SetBlend(true, modes[m].s, modes[m].d, modes[m].sa, modes[m].da);
        // Column m = 2 covers x 8 to 12. Four texels over 16 rows make each texel 4 pixels high,
        // so the opaque half shows texels 0 to 7 (alpha up to 119) and the transparent half texels
        // 8 to 15 (alpha from 136).
        std::vector<V24> q = GfxRig::Quad(float(m * 4), 0, float(m * 4 + 4), 16, 0, 0, 1, 1, Rgba(255, 255, 255, 230));
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, q);
    }
    ExpectMatchesReference("blend_modes", r.w, r.h, r.Read());
}

TEST(GfxScene, DepthAndStencil) {
    GfxRig r(24, 24, true);
    GfxDepthStencilDesc d;
    d.DepthFunc = GFX_COMPARISON_LESS;
    d.StencilEnable = true;
    // Both faces get the same operations, so the winding of the triangles does not change the
    // count.
    d.FrontFace = d.BackFace = {GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_INCR_SAT, GFX_COMPARISON_ALWAYS};
    r.SetDepth(d, 0);
    // Two triangles crossing in depth; each increments the stencil where it passes.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{1, 2, 0.1f, Rgba(255, 0, 0, 255)}, {23, 8, 0.9f, Rgba(255, 0, 0, 255)}, {3, 22, 0.1f, Rgba(255, 0, 0, 255)}});
    // Drawn second, so a pixel reaches stencil 2 only where green is nearer than red. Where green
    // lies behind red it fails the depth test and the count stays 1.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{22, 1, 0.1f, Rgba(0, 255, 0, 255)}, {20, 23, 0.1f, Rgba(0, 255, 0, 255)}, {0, 12, 0.9f, Rgba(0, 255, 0, 255)}});
    // Where both passed (stencil 2), a blue overlay without depth test.
    d.DepthEnable = false;
    // Keeping the value in every case means the overlay reads the counts without changing them;
    // the reference value 2 is passed to SetDepth below.
    d.FrontFace = d.BackFace = {GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_COMPARISON_EQUAL};
    r.SetDepth(d, 2);
    r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
    // The marked pixels are green by now, since green passed last there. Alpha 160 leaves 95/255
    // of it, so they end near (0, 95, 160).
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 24, 24, Rgba(0, 0, 255, 160)));
    ExpectMatchesReference("depth_stencil", r.w, r.h, r.Read());
}

TEST(GfxScene, PointAndLinearSamplingWithWrapAndClamp) {
    GfxRig r(32, 32);
    // Rows from the top: red and green, then blue and half-transparent white. The white texel is
    // the one that makes the blending visible.
    const std::vector<uint32_t> tex = {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255), Rgba(255, 255, 255, 128)};
    r.BindTexture(2, 2, tex);
    r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
    const GfxFilter filters[2] = {GFX_FILTER_MIN_MAG_MIP_POINT, GFX_FILTER_MIN_MAG_MIP_LINEAR};
    const GfxTextureAddressMode modes[2] = {GFX_TEXTURE_ADDRESS_WRAP, GFX_TEXTURE_ADDRESS_CLAMP};
    for (int f = 0; f < 2; ++f)
        for (int m = 0; m < 2; ++m) {
            r.SetSampler(filters[f], modes[m]);
            // Address modes go across and filters go down: f = 1, m = 0 fills x 0 to 16, y 16 to
            // 32 with linear and wrap. The coordinates pass both ends of 0 to 1 on each axis, so
            // wrap and clamp give different pictures.
            r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(float(m * 16), float(f * 16), float(m * 16 + 16), float(f * 16 + 16), -0.75f, -0.5f, 1.75f, 1.5f));
        }
    ExpectMatchesReference("sampling", r.w, r.h, r.Read());
}

TEST(GfxScene, ScissorViewportLinesAndPoints) {
    GfxRig r(32, 24);
    r.Clear(Rgba(0, 0, 0, 255));
    // Covers x 4 to 28 and y 2 to 22. The centre (16, 12) stays in place: 4 + 16 * 24/32 = 16 and
    // 2 + 12 * 20/24 = 12.
    GfxViewport vp{4, 2, 24, 20, 0, 1};
    r.ctx->RSSetViewports(1, &vp);
    // The rig's projection is for the full target; inside a viewport one unit is 24/32 pixel.
    std::vector<V16> lines;
    for (int i = 0; i < 16; ++i) {
        // Sixteen steps of 0.3926991 rad add up to 6.283 rad, one full turn of spokes.
        const float a = float(i) * 0.3926991f;
        lines.push_back({16, 12, 0, Rgba(255, uint32_t(i * 16), 0, 255)});
        lines.push_back({16 + 15 * std::cos(a), 12 + 11 * std::sin(a), 0, Rgba(0, uint32_t(255 - i * 16), 255, 255)});
    }
    r.DrawColour(GFX_TOPOLOGY_LINELIST, lines);
    GfxRasterizerDesc rd;
    rd.CullMode = GFX_CULL_NONE;
    // Switched on after the spokes are drawn, so the scissor cuts the points and the line strip
    // but not the spokes.
    rd.ScissorEnable = true;
    r.SetRaster(rd);
    GfxRect sc{8, 4, 20, 14};
    r.ctx->RSSetScissorRects(1, &sc);
    std::vector<V16> pts;
    // The steps 7 and 5 scatter the points: i = 5 gives x = 35 % 32 + 0.3 = 3.3 and y = 25 % 24 +
    // 0.6 = 1.6. The pair repeats only after 96 steps, so the 40 points are all different.
    for (int i = 0; i < 40; ++i) pts.push_back({float((i * 7) % 32) + 0.3f, float((i * 5) % 24) + 0.6f, 0, Rgba(255, 255, 255, 255)});
    r.DrawColour(GFX_TOPOLOGY_POINTLIST, pts);
    r.DrawColour(GFX_TOPOLOGY_LINESTRIP, {{0, 0, 0, Rgba(255, 0, 255, 255)}, {32, 24, 0, Rgba(255, 0, 255, 255)}, {32, 0, 0, Rgba(255, 255, 0, 255)}});
    ExpectMatchesReference("scissor_viewport_lines_points", r.w, r.h, r.Read());
}

TEST(GfxScene, LitAndUnlit3DWithPerspectiveAndFog) {
    // A square pyramid seen in perspective, lit by an ambient term, one directional and one point
    // light; drawn again unlit with fog on the right.
    GfxRig r(48, 24, true);
    r.Clear(Rgba(30, 30, 30, 255));
    // Packed to 36 bytes: six floats, a 4-byte colour and two floats. The offsets in e36 and the
    // stride below must change together with it.
    struct V36 { float x, y, z, nx, ny, nz; uint32_t c; float u, v; };
    std::vector<V36> tris;
    const float apex[3] = {0, 1, 0};
    const float base[4][3] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    const uint32_t cols[4] = {Rgba(255, 80, 80, 255), Rgba(80, 255, 80, 255), Rgba(80, 80, 255, 255), Rgba(255, 255, 80, 255)};
    for (int i = 0; i < 4; ++i) {
        const float* a = base[i];
        const float* b = base[(i + 1) % 4];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {apex[0] - a[0], apex[1] - a[1], apex[2] - a[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& x : n) x /= l;
        // The order a, apex, b runs clockwise seen from outside, which matters because back faces
        // are culled below. The pyramid has its four sides and no bottom, 12 vertices in all.
        for (const float* p : {a, apex, b}) tris.push_back({p[0], p[1], p[2], n[0], n[1], n[2], cols[i], 0, 0});
    }
    // world = rotate about y by 0.6 rad; view = translate z + 4; projection: perspective, w = z.
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    GfxTransformConstants t{};
    float* w = t.worldmat;
    w[0] = c; w[2] = -s; w[5] = 1; w[8] = s; w[10] = c; w[15] = 1;
    // Vectors are rows, so the translation sits in the last row. The view also lowers the scene by
    // 0.4, which puts the apex at (0, 0.6, 4).
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.4f, 4, 1};
    // Clears and fills o element by element while still reading a and b, so o must not be the same
    // array as either input.
    auto mul = [](const float* a, const float* b, float* o) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                o[i * 4 + j] = 0;
                for (int k = 0; k < 4; ++k) o[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
            }
    };
    mul(w, view, t.worldviewmat);
    // Depth is (z - 1) * 10/9 / z, so z = 1 maps to 0 and z = 10 to 1. The apex at z = 4 gets
    // 3.333 / 4 = 0.833.
    const float proj[16] = {2.0f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, 10.0f / 9.0f, 1, 0, 0, -10.0f / 9.0f, 0};
    // Reads the world-view product, so it has to follow the multiplication above.
    mul(t.worldviewmat, proj, t.worldviewprojmat);
    r.ctx->UpdateSubresource(r.cbTransform, 0, nullptr, &t, 0, 0);
    GfxLightingConstants lights{};
    lights.ambientcol[0] = lights.ambientcol[1] = lights.ambientcol[2] = 0.25f;
    // The loops fill every slot with a unit vector and a zero colour, then slot 0 of each array is
    // overwritten. Running them later would wipe out the two real lights.
    for (auto& l : lights.m_dirlights) l = GfxLightConstant{{0, 1, 0, 1}, {0, 0, 0, 0}};
    for (auto& l : lights.m_pointlights) l = GfxLightConstant{{0, 1, 0, 1}, {0, 0, 0, 0}};
    lights.m_dirlights[0] = GfxLightConstant{{-0.5f, -0.3f, 1.0f, 0}, {0.8f, 0.8f, 0.7f, 1}};
    lights.m_pointlights[0] = GfxLightConstant{{2.0f, 1.5f, -1.5f, 4.0f}, {1.0f, 0.5f, 0.2f, 1}};
    GfxBuffer* cbLights = r.MakeConstants(sizeof lights);
    r.ctx->UpdateSubresource(cbLights, 0, nullptr, &lights, 0, 0);
    r.ctx->VSSetConstantBuffers(2, 1, &cbLights);
    GfxVertexMaterialConstants vm{1, 0, 0.0f, 1.0f};
    r.ctx->UpdateSubresource(r.cbVMat, 0, nullptr, &vm, 0, 0);
    GfxDepthStencilDesc dd;
    dd.DepthFunc = GFX_COMPARISON_LESS_EQUAL;
    r.SetDepth(dd, 0);
    GfxRasterizerDesc rd;
    rd.CullMode = GFX_CULL_BACK;
    r.SetRaster(rd);
    // Every vertex has the coordinates (0, 0), and one white texel leaves the vertex colours as
    // they are.
    r.BindTexture(1, 1, {0xFFFFFFFFu});
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    size_t n;
    const uint8_t* code = GfxBuiltinShaderBytecode(GFX_SHADER_LIT3D_VS, &n);
    const GfxInputElementDesc e36[] = {{"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 0}, {"NORMAL", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 12},
                                       {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 24}, {"TEXCOORD", 0, GFX_FORMAT_R32G32_FLOAT, 0, 28}};
    GfxInputLayout* layout = nullptr;
    ASSERT_EQ(r.dev->CreateInputLayout(e36, 4, code, n, &layout), GFX_OK);
    r.Upload(tris.data(), tris.size() * sizeof(V36));
    const uint32_t stride = 36, offset = 0;
    r.ctx->IASetVertexBuffers(0, 1, &r.vb, &stride, &offset);
    r.ctx->IASetInputLayout(layout);
    r.ctx->IASetPrimitiveTopology(GFX_TOPOLOGY_TRIANGLELIST);
    r.ctx->VSSetShader(r.vs[3], nullptr, 0);
    r.ctx->PSSetShader(r.ps[3], nullptr, 0);
    // Each half is square, which fits the equal x and y scale of the projection. The halves do not
    // overlap, so the second draw needs no depth clear.
    GfxViewport left{0, 0, 24, 24, 0, 1}, right{24, 0, 24, 24, 0, 1};
    r.ctx->RSSetViewports(1, &left);
    r.ctx->Draw(uint32_t(tris.size()), 0);
    // Unlit with fog from view depth 3 to 5 towards grey.
    vm = GfxVertexMaterialConstants{0, 1, 3.0f, 0.5f};
    r.ctx->UpdateSubresource(r.cbVMat, 0, nullptr, &vm, 0, 0);
    GfxPixelMaterialConstants pm{};
    pm.fogenable = 1;
    pm.fogcol[0] = pm.fogcol[1] = pm.fogcol[2] = 0.6f;
    r.SetPixelMaterial(pm);
    r.ctx->VSSetShader(r.vs[2], nullptr, 0);
    r.ctx->PSSetShader(r.ps[2], nullptr, 0);
    r.ctx->RSSetViewports(1, &right);
    r.ctx->Draw(uint32_t(tris.size()), 0);
    ExpectMatchesReference("lit_unlit_3d", r.w, r.h, r.Read());
    layout->Release();
    cbLights->Release();
}

}  // namespace
