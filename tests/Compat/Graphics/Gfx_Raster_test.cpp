// Rasterisation rules: coverage, fill rule, culling, viewport, scissor, clipping, lines, points.
#include "GfxTestRig.h"

#include <cmath>
#include <functional>

namespace {

// Counts how often each pixel is drawn: additive blending of 1/255 red per draw.
void UseCounting(GfxRig& r) { r.SetBlend(true, GFX_BLEND_ONE, GFX_BLEND_ONE, GFX_BLEND_ONE, GFX_BLEND_ONE); }
constexpr uint32_t kOne = 0x00000001u;

TEST(GfxRaster, TrianglesSharingEdgesCoverEveryPixelOnce) {
    // A fan of 12 triangles around a centre off the pixel grid, over a 16 x 16 target: with the
    // top-left rule every pixel inside the polygon is drawn exactly once.
    GfxRig r(16, 16);
    UseCounting(r);
    std::vector<V16> v;
    const float cx = 7.3f, cy = 8.6f;
    for (int i = 0; i < 12; ++i) {
        const float a0 = float(i) * 0.5235988f, a1 = float(i + 1) * 0.5235988f;
        v.push_back({cx, cy, 0, kOne});
        v.push_back({cx + 20 * std::cos(a0), cy + 20 * std::sin(a0), 0, kOne});
        v.push_back({cx + 20 * std::cos(a1), cy + 20 * std::sin(a1), 0, kOne});
    }
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, v);
    for (uint32_t p : r.Read()) ASSERT_EQ(p, kOne);
}

TEST(GfxRaster, PixelCentresAndTopLeftRule) {
    // Edges through pixel centres: a rectangle from (1.5, 1.5) to (3.5, 3.5) takes the centres on
    // its top and left edges and leaves those on its right and bottom edges.
    GfxRig r(6, 6);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(1.5f, 1.5f, 3.5f, 3.5f, 0xFFFFFFFFu));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(r.At(x, y), (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 0xFFFFFFFFu : 0u) << x << "," << y;
}

// The same scene, drawn by `draw` on a w x h target cleared to one colour, in three passes: fast
// paths with wide vectors, fast paths with 128-bit vectors, and the general rasteriser (the
// reference). Every pixel of the first two must equal the third.
void ExpectFastPathsAgree(int w, int h, const std::function<void(GfxRig&)>& draw) {
    std::vector<uint32_t> images[3];
    for (int pass = 0; pass < 3; ++pass) {
        GfxRig r(w, h);
        GfxSetWideVectors(pass == 0);
        r.ctx->SetFastPathsEnabled(pass < 2);
        r.Clear(Rgba(10, 20, 30, 255));
        draw(r);
        images[pass] = r.Read();
    }
    GfxSetWideVectors(true);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < images[2].size(); ++i)
            ASSERT_EQ(images[pass][i], images[2][i]) << "pass " << pass << " pixel " << i % size_t(w) << "," << i / size_t(w);
}

TEST(GfxRaster, FastAndGeneralPathsAgree) {
    // The same sprite scene through the quad fast path and through the general rasteriser.
    std::vector<uint32_t> tex(8 * 8);
    for (int i = 0; i < 64; ++i) tex[size_t(i)] = Rgba(uint32_t(i * 4), uint32_t(255 - i * 3), uint32_t(i * 7 % 256), uint32_t(i % 3 == 0 ? 0 : (i % 3 == 1 ? 128 : 255)));
    ExpectFastPathsAgree(40, 40, [&](GfxRig& r) {
        r.BindTexture(8, 8, tex);
        r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
        for (GfxFilter f : {GFX_FILTER_MIN_MAG_MIP_POINT, GFX_FILTER_MIN_MAG_MIP_LINEAR}) {
            r.SetSampler(f, GFX_TEXTURE_ADDRESS_CLAMP);
            std::vector<V24> v;
            for (int i = 0; i < 4; ++i) {
                const float x = float(i * 9) + (f ? 1 : 0), y = float(i * 7) + (f ? 3 : 0);
                auto q = GfxRig::Quad(x, y, x + 16, y + 16, 0, 0, 1, 1, i == 3 ? Rgba(255, 128, 64, 200) : 0xFFFFFFFFu);
                v.insert(v.end(), q.begin(), q.end());
            }
            // 1:1, and 3x tinted with point sampling: the direct and the gathered spans. (Bilinear
            // weights at 3x depend on how the coordinate is evaluated, so the two paths may round a
            // weight differently there; 2x lands weights on exact quarters.)
            auto one = GfxRig::Quad(30, 2, 38, 10, 0, 0, 1, 1);
            v.insert(v.end(), one.begin(), one.end());
            if (f == GFX_FILTER_MIN_MAG_MIP_POINT) {
                auto three = GfxRig::Quad(13, 15, 37, 39, 0, 0, 1, 1, Rgba(100, 200, 255, 255));
                v.insert(v.end(), three.begin(), three.end());
            }
            r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
        }
    });
}

TEST(GfxRaster, SpriteSpansAgreeWithTheGeneralRasteriser) {
    // Sprites as the batcher writes them (corners TL, TR, BR, BR, BL, TL), from a texture of 8-texel
    // runs that are all opaque, all clear and mixed: 1:1 with widths that end inside an 8-pixel step,
    // 2x exactly and 2x to within rounding (read as doubled tables, starting on either pixel of a
    // texel), tinted and untinted, blended and copied.
    std::vector<uint32_t> tex(24 * 4);
    for (int i = 0; i < 24 * 4; ++i) {
        const int run = (i % 24) / 8;
        const uint32_t a = run == 0 ? 255 : run == 1 ? 0 : uint32_t(i * 37 % 256);
        tex[size_t(i)] = Rgba(uint32_t(i * 11 % 256), uint32_t(i * 5 % 256), uint32_t(255 - i), a);
    }
    const auto sprite = [](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c) {
        const V24 tl{u0, v0, c, x0, y0, 0}, tr{u1, v0, c, x1, y0, 0}, br{u1, v1, c, x1, y1, 0}, bl{u0, v1, c, x0, y1, 0};
        return std::vector<V24>{tl, tr, br, br, bl, tl};
    };
    ExpectFastPathsAgree(72, 40, [&](GfxRig& r) {
        r.BindTexture(24, 4, tex);
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
        for (int blend = 1; blend >= 0; --blend) {
            if (blend) r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
            else r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
            const float y = blend ? 0 : 20;
            std::vector<V24> v;
            for (uint32_t c : {0xFFFFFFFFu, Rgba(255, 128, 64, 200)}) {
                const float dy = c == 0xFFFFFFFFu ? 0 : 10;
                for (int w : {24, 13, 5}) {   // 1:1
                    auto q = sprite(float(24 - w), y + dy, 24, y + dy + 4, 0, 0, float(w) / 24, 1, c);
                    v.insert(v.end(), q.begin(), q.end());
                }
                auto twice = sprite(24, y + dy, 72, y + dy + 8, 0, 0, 1, 1, c);   // 2x
                auto near = sprite(25, y + dy + 8, 71.02f, y + dy + 9, 0.5f / 24, 0, 23.5f / 24, 0.25f, c);
                v.insert(v.end(), twice.begin(), twice.end());
                v.insert(v.end(), near.begin(), near.end());
            }
            r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
        }
    });
}

TEST(GfxRaster, PixelArtSpritesAgreeWithTheGeneralRasteriser) {
    // Unscaled sprites of texels that are each opaque or clear, mixed within every 8-pixel step
    // and in the steps' tails (widths 16, 8, 11 and 3), overlapping each other over a background that
    // a half-transparent sprite made uneven, untinted and tinted.
    std::vector<uint32_t> tex(16 * 8);
    for (int i = 0; i < 16 * 8; ++i) {
        const uint32_t a = i < 16 ? 128 : ((i * 7) % 5 < 2 ? 0 : 255);
        tex[size_t(i)] = Rgba(uint32_t(i * 13 % 256), uint32_t(i * 29 % 256), uint32_t(200 - i), a);
    }
    const auto sprite = [](float x0, float y0, float w, float h, float v0, uint32_t c) {
        const float u1 = w / 16, v1 = v0 + h / 8;
        const V24 tl{0, v0, c, x0, y0, 0}, tr{u1, v0, c, x0 + w, y0, 0}, br{u1, v1, c, x0 + w, y0 + h, 0},
            bl{0, v1, c, x0, y0 + h, 0};
        return std::vector<V24>{tl, tr, br, br, bl, tl};
    };
    ExpectFastPathsAgree(40, 16, [&](GfxRig& r) {
        r.BindTexture(16, 8, tex);
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
        r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
        std::vector<V24> v = sprite(0, 0, 16, 1, 0, 0xFFFFFFFFu);   // the half-transparent row, stretched
        v[2].y = v[3].y = v[4].y = 16;
        for (uint32_t c : {0xFFFFFFFFu, Rgba(255, 128, 64, 255)})
            for (int k = 0; k < 6; ++k) {
                const float w = k % 4 == 0 ? 16.0f : k % 4 == 1 ? 8.0f : k % 4 == 2 ? 11.0f : 3.0f;
                auto q = sprite(float(k * 5 + (c == 0xFFFFFFFFu ? 0 : 3)), float(k % 4 * 2), w, 5, 1.0f / 8, c);
                v.insert(v.end(), q.begin(), q.end());
            }
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
    });
}

TEST(GfxRaster, MirroredSpritesAgreeWithTheGeneralRasteriser) {
    // Sprites as the batcher writes them, mirrored in x, in y and in both (their first corner on the
    // right or at the bottom, so their triangles wind the other way), under each cull mode.
    std::vector<uint32_t> tex(8 * 8);
    for (int i = 0; i < 64; ++i) tex[size_t(i)] = Rgba(uint32_t(i * 4), uint32_t(255 - i * 3), uint32_t(i * 7 % 256), uint32_t(i % 3 == 0 ? 0 : 255));
    const auto sprite = [](float x0, float y0, float x1, float y1) {
        const uint32_t c = 0xFFFFFFFFu;
        const V24 tl{0, 0, c, x0, y0, 0}, tr{1, 0, c, x1, y0, 0}, br{1, 1, c, x1, y1, 0}, bl{0, 1, c, x0, y1, 0};
        return std::vector<V24>{tl, tr, br, br, bl, tl};
    };
    for (GfxCullMode cull : {GFX_CULL_NONE, GFX_CULL_BACK, GFX_CULL_FRONT}) {
        ExpectFastPathsAgree(40, 12, [&](GfxRig& r) {
            GfxRasterizerDesc rd;
            rd.CullMode = cull;
            r.SetRaster(rd);
            r.BindTexture(8, 8, tex);
            r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
            r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
            std::vector<V24> v;
            for (const auto& q : {sprite(1, 2, 9, 10), sprite(18, 2, 10, 10), sprite(19, 10, 27, 2), sprite(36, 10, 28, 2)})
                v.insert(v.end(), q.begin(), q.end());
            r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
        });
    }
}

TEST(GfxRaster, SpriteRunsBrokenByOtherPrimitivesAgree) {
    // One draw of pixel-art sprites as the batcher writes them, drawn one after another on the
    // sprite route, whose run each kind of other piece breaks (after which the run goes on): a
    // sprite wholly off the target, one partly off, one doubled within rounding, corners of
    // different colours, a quad of another vertex order, a lone triangle (so the later pairs start
    // half a pair on), and a sprite whose corners are not a rectangle.
    std::vector<uint32_t> tex(16 * 16);
    for (int i = 0; i < 16 * 16; ++i)
        tex[size_t(i)] = Rgba(uint32_t(i * 13 % 256), uint32_t(i * 29 % 256), uint32_t(i * 7 % 256), (i * 7) % 5 < 2 ? 0u : 255u);
    const auto sprite = [](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        const uint32_t c = 0xFFFFFFFFu;
        const V24 tl{u0, v0, c, x0, y0, 0}, tr{u1, v0, c, x1, y0, 0}, br{u1, v1, c, x1, y1, 0}, bl{u0, v1, c, x0, y1, 0};
        return std::vector<V24>{tl, tr, br, br, bl, tl};
    };
    const auto plain = [&](float x, float y) { return sprite(x, y, x + 8, y + 8, 0.5f, 0, 1, 0.5f); };
    std::vector<std::vector<V24>> breaks = {
        sprite(-20, 3, -12, 11, 0, 0, 0.5f, 0.5f),
        sprite(44, -3, 52, 5, 0, 0.5f, 0.5f, 1),
        sprite(2, 20, 18.04f, 36, 0.25f / 16, 0, 8.25f / 16, 0.5f),
        sprite(20, 20, 28, 28, 0, 0, 0.5f, 0.5f),
        GfxRig::Quad(30, 22, 38, 30, 0, 0.5f, 0.5f, 1),
        {{0, 0, 0xFFFFFFFFu, 40, 20, 0}, {1, 0, 0xFFFFFFFFu, 48, 24, 0}, {0, 1, 0xFFFFFFFFu, 42, 30, 0}},
        sprite(3, 40, 11, 48, 0, 0, 0.5f, 0.5f),
    };
    breaks[3][1].colour = Rgba(255, 255, 255, 128);
    breaks[6][2].x = breaks[6][3].x = 12;   // a sheared corner
    ExpectFastPathsAgree(56, 56, [&](GfxRig& r) {
        r.BindTexture(16, 16, tex);
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
        r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
        std::vector<V24> v;
        for (size_t k = 0; k < breaks.size(); ++k) {
            for (int s = 0; s < 3; ++s) {
                const auto q = plain(float(s * 17 + int(k) * 2), float(int(k) * 7 + s));
                v.insert(v.end(), q.begin(), q.end());
            }
            v.insert(v.end(), breaks[k].begin(), breaks[k].end());
        }
        const auto last = plain(47, 47);
        v.insert(v.end(), last.begin(), last.end());
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
    });
}

TEST(GfxRaster, CullingClockwiseIsFront) {
    struct Case { GfxCullMode cull; bool clockwiseDrawn, counterDrawn; };
    const Case cases[] = {{GFX_CULL_NONE, true, true}, {GFX_CULL_BACK, true, false}, {GFX_CULL_FRONT, false, true}};
    for (const Case& c : cases) {
        GfxRig r(4, 4);
        GfxRasterizerDesc rd;
        rd.CullMode = c.cull;
        r.SetRaster(rd);
        // Clockwise on screen (y down): (0,0) -> (4,0) -> (0,4).
        r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{0, 0, 0, 0xFF0000FFu}, {4, 0, 0, 0xFF0000FFu}, {0, 4, 0, 0xFF0000FFu}});
        EXPECT_EQ(r.At(0, 0) == 0xFF0000FFu, c.clockwiseDrawn) << c.cull;
        r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{4, 4, 0, 0xFF00FF00u}, {4, 0, 0, 0xFF00FF00u}, {0, 4, 0, 0xFF00FF00u}});
        EXPECT_EQ(r.At(3, 3) == 0xFF00FF00u, c.counterDrawn) << c.cull;
    }
}

TEST(GfxRaster, ViewportMapsTopOfClipSpaceToTopRowAndScissorClips) {
    GfxRig r(8, 8);
    // Clip-space projection for this test: identity, viewport on the right half.
    GfxTransformConstants t{};
    for (float* m : {t.worldmat, t.worldviewmat, t.worldviewprojmat}) m[0] = m[5] = m[10] = m[15] = 1.0f;
    r.ctx->UpdateSubresource(r.cbTransform, 0, nullptr, &t, 0, 0);
    GfxViewport vp{4, 0, 4, 8, 0, 1};
    r.ctx->RSSetViewports(1, &vp);
    // The upper half of clip space (y from 0 to 1) in red.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLESTRIP, {{-1, 1, 0, 0xFF0000FFu}, {1, 1, 0, 0xFF0000FFu}, {-1, 0, 0, 0xFF0000FFu}, {1, 0, 0, 0xFF0000FFu}});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(r.At(x, y), (x >= 4 && y < 4) ? 0xFF0000FFu : 0u) << x << "," << y;
    // With the scissor test on, only the scissor rectangle changes.
    GfxRasterizerDesc rd;
    rd.CullMode = GFX_CULL_NONE;
    rd.ScissorEnable = true;
    r.SetRaster(rd);
    GfxRect sc{5, 1, 7, 6};
    r.ctx->RSSetScissorRects(1, &sc);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLESTRIP, {{-1, 1, 0, 0xFF00FF00u}, {1, 1, 0, 0xFF00FF00u}, {-1, -1, 0, 0xFF00FF00u}, {1, -1, 0, 0xFF00FF00u}});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t want = (x >= 5 && x < 7 && y >= 1 && y < 6) ? 0xFF00FF00u : (x >= 4 && y < 4) ? 0xFF0000FFu : 0u;
            EXPECT_EQ(r.At(x, y), want) << x << "," << y;
        }
}

TEST(GfxRaster, ClippingKeepsVisiblePartsAndRejectsBadInput) {
    GfxRig r(8, 8);
    // Huge coordinates far outside the target: clipped, the visible part drawn exactly.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{-1e7f, -1e7f, 0, 0xFFFFFFFFu}, {1e7f, -1e7f, 0, 0xFFFFFFFFu}, {-1e7f, 1e7f, 0, 0xFFFFFFFFu},
                                             {1e7f, -1e7f, 0, 0xFFFFFFFFu}, {1e7f, 1e7f, 0, 0xFFFFFFFFu}, {-1e7f, 1e7f, 0, 0xFFFFFFFFu}});
    for (uint32_t p : r.Read()) ASSERT_EQ(p, 0xFFFFFFFFu);
    // Behind the near plane (z < 0) or beyond the far plane: nothing.
    r.Clear(0);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 8, 8, 0xFFFFFFFFu, -0.5f));
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 8, 8, 0xFFFFFFFFu, 1.5f));
    // Not-a-number positions: dropped, no crash.
    const float nan = std::nanf("");
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{nan, 0, 0, 0xFFFFFFFFu}, {8, 0, 0, 0xFFFFFFFFu}, {0, 8, 0, 0xFFFFFFFFu}});
    r.DrawColour(GFX_TOPOLOGY_LINELIST, {{nan, nan, 0, 0xFFFFFFFFu}, {8, 8, 0, 0xFFFFFFFFu}});
    r.DrawColour(GFX_TOPOLOGY_POINTLIST, {{nan, 1, 0, 0xFFFFFFFFu}});
    for (uint32_t p : r.Read()) ASSERT_EQ(p, 0u);
    // A triangle half behind the near plane is cut at z = 0.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{0, 0, -1, 0xFFFFFFFFu}, {8, 0, 1, 0xFFFFFFFFu}, {0, 8, 1, 0xFFFFFFFFu}});
    EXPECT_EQ(r.At(0, 0), 0u);
    EXPECT_EQ(r.At(2, 3), 0xFFFFFFFFu);
}

TEST(GfxRaster, LinesAndPoints) {
    GfxRig r(8, 8);
    const uint32_t c = 0xFFFFFFFFu;
    // Horizontal line along row 2 from x 1 to 5: pixels 1..4 (the end excluded).
    r.DrawColour(GFX_TOPOLOGY_LINELIST, {{1.0f, 2.5f, 0, c}, {5.0f, 2.5f, 0, c}});
    for (int x = 0; x < 8; ++x) EXPECT_EQ(r.At(x, 2), (x >= 1 && x <= 4) ? c : 0u) << x;
    // Diagonal strip: (0.5, 4.5) -> (3.5, 7.5) -> (7.5, 7.5).
    r.Clear(0);
    r.DrawColour(GFX_TOPOLOGY_LINESTRIP, {{0.5f, 4.5f, 0, c}, {3.5f, 7.5f, 0, c}, {7.5f, 7.5f, 0, c}});
    const int diag[][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 7}, {5, 7}, {6, 7}};
    int drawn = 0;
    for (uint32_t p : r.Read()) drawn += p == c;
    EXPECT_EQ(drawn, 7);
    for (auto& d : diag) EXPECT_EQ(r.At(d[0], d[1]), c) << d[0] << "," << d[1];
    // Points cover the pixel whose area holds them, whatever the fraction.
    r.Clear(0);
    r.DrawColour(GFX_TOPOLOGY_POINTLIST, {{2.5f, 1.5f, 0, c}, {5.99f, 6.01f, 0, c}, {7.0f, 1.0f, 0, c}});
    EXPECT_EQ(r.At(2, 1), c);
    EXPECT_EQ(r.At(5, 6), c);
    EXPECT_EQ(r.At(6, 0), c);   // on a pixel corner: the pixel up and left of it
    drawn = 0;
    for (uint32_t p : r.Read()) drawn += p == c;
    EXPECT_EQ(drawn, 3);
}

TEST(GfxRaster, WireframeDrawsEdgesOnly) {
    GfxRig r(8, 8);
    GfxRasterizerDesc rd;
    rd.CullMode = GFX_CULL_NONE;
    rd.FillMode = GFX_FILL_WIREFRAME;
    r.SetRaster(rd);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{0.5f, 0.5f, 0, 0xFFFFFFFFu}, {7.5f, 0.5f, 0, 0xFFFFFFFFu}, {0.5f, 7.5f, 0, 0xFFFFFFFFu}});
    EXPECT_EQ(r.At(3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(r.At(0, 3), 0xFFFFFFFFu);
    EXPECT_EQ(r.At(2, 2), 0u);
}

TEST(GfxRaster, ColourIsInterpolatedAndPerspectiveCorrect) {
    // A strip in clip space whose right side is twice as far (w = 2): the texture coordinate half
    // way across the screen is 1/3, not 1/2.
    GfxRig r(64, 1);
    GfxTransformConstants t{};
    for (float* m : {t.worldmat, t.worldviewmat}) m[0] = m[5] = m[10] = m[15] = 1.0f;
    // Row vectors: (x, y, z, 1) x M; w = z.
    float* m = t.worldviewprojmat;
    m[0] = 1; m[5] = 1; m[10] = 0.5f; m[11] = 1;
    r.ctx->UpdateSubresource(r.cbTransform, 0, nullptr, &t, 0, 0);
    std::vector<uint32_t> ramp(64);
    for (int i = 0; i < 64; ++i) ramp[size_t(i)] = Rgba(uint32_t(i * 4), 0, 0, 255);
    r.BindTexture(64, 1, ramp);
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    // Left edge at z = 1 (x = -1), right edge at z = 2 (x = 2, so x / w = 1).
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLESTRIP, {{0, 0, 0xFFFFFFFFu, -1, 1, 1}, {1, 0, 0xFFFFFFFFu, 2, 2, 2},
                                                {0, 1, 0xFFFFFFFFu, -1, -1, 1}, {1, 1, 0xFFFFFFFFu, 2, -2, 2}});
    // At screen x = 32 (s = 0.5): u = (s / 2) / ((1 - s) + s / 2) = 1/3 → texel 21.
    EXPECT_EQ(r.At(32, 0) & 0xFF, uint32_t(21 * 4));
}

}  // namespace
