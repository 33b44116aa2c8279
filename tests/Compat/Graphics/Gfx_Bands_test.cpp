// Large draws are drawn in bands of rows on the job workers: the pixels are those of one thread,
// byte for byte, on every path of the rasteriser.
#include "Platform/MemoryManager_JobPool.h"
#include "tests/Compat/Graphics/GfxTestRig.h"

#include <gtest/gtest.h>

namespace {

// The job workers as the runner's start-up makes them (here four), stopped with the test.
struct JobWorkers {
    JobWorkers() {
        g_pJobManager = new CJobManager();
        g_pJobManager->Init(6);
        g_pJobManager->StartThreads();
    }
    ~JobWorkers() {
        delete g_pJobManager;
        g_pJobManager = nullptr;
        GfxSetRasterWorkers(0);
    }
};

std::vector<uint32_t> Texture(int w, int h, uint32_t seed) {
    std::vector<uint32_t> t(size_t(w) * size_t(h));
    uint32_t x = seed;
    for (uint32_t& px : t) {
        x = x * 1664525u + 1013904223u;
        const uint32_t a = (x >> 30) == 0 ? 0 : (x >> 30) == 1 ? 255 : (x >> 8) & 0xFF;
        px = ((x >> 4) & 0xFFFFFF) | a << 24;
    }
    return t;
}

std::vector<V24> Sprite(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c) {
    const V24 tl{u0, v0, c, x0, y0, 0}, tr{u1, v0, c, x1, y0, 0}, br{u1, v1, c, x1, y1, 0}, bl{u0, v1, c, x0, y1, 0};
    return {tl, tr, br, br, bl, tl};
}

void Append(std::vector<V24>& v, const std::vector<V24>& q) { v.insert(v.end(), q.begin(), q.end()); }
void Append(std::vector<V16>& v, const std::vector<V16>& q) { v.insert(v.end(), q.begin(), q.end()); }

// One frame that takes every path: unscaled, doubled, scaled, mirrored and filtered sprites (the
// batcher's rectangles and plain quads), tinted and blended or copied; coloured triangles of every
// size, strips, lines, points, a depth-tested and a stencilled pass, a scissored pass, alpha test
// and fog, and a screen-sized rectangle as the application surface's copy.
std::vector<uint32_t> Frame(int workers, int* banded) {
    GfxSetRasterWorkers(workers);
    const int64_t before = GfxRasterBandedDraws();
    GfxRig r(256, 256, true);
    r.Clear(Rgba(12, 34, 56, 255));
    r.BindTexture(64, 64, Texture(64, 64, 7));
    r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
    for (GfxFilter f : {GFX_FILTER_MIN_MAG_MIP_POINT, GFX_FILTER_MIN_MAG_MIP_LINEAR}) {
        r.SetSampler(f, f == GFX_FILTER_MIN_MAG_MIP_POINT ? GFX_TEXTURE_ADDRESS_CLAMP : GFX_TEXTURE_ADDRESS_WRAP);
        std::vector<V24> v;
        for (int i = 0; i < 600; ++i) {
            const float x = float((i * 37) % 250) - 4.0f, y = float((i * 53) % 262) - 6.0f;
            const uint32_t c = i % 3 == 0 ? 0xFFFFFFFFu : Rgba(uint32_t(i * 7 % 256), 200, uint32_t(i % 256), uint32_t(128 + i % 128));
            const float u = float(i % 8) / 8.0f, t = float(i / 8 % 8) / 8.0f;
            switch (i % 6) {
            case 0: Append(v, Sprite(x, y, x + 8, y + 8, u, t, u + 0.125f, t + 0.125f, c)); break;         // 1:1
            case 1: Append(v, Sprite(x, y, x + 16, y + 16, u, t, u + 0.125f, t + 0.125f, c)); break;       // doubled
            case 2: Append(v, Sprite(x + 0.3f, y + 0.6f, x + 13.7f, y + 21.2f, u, t, u + 0.2f, t + 0.3f, c)); break;
            case 3: Append(v, Sprite(x + 8, y, x, y + 8, u, t, u + 0.125f, t + 0.125f, c)); break;          // mirrored
            case 4: Append(v, GfxRig::Quad(x, y, x + 24, y + 9, u, t, u + 0.5f, t + 0.1f, c)); break;
            default: Append(v, Sprite(x, y, x + 5, y + 40, u, t, u + 0.04f, t + 0.6f, c)); break;
            }
        }
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
    }
    // Textured triangles that each start at the last corner of the one before: a repeated vertex
    // at every boundary of the runs in which a banded draw fetches its vertices.
    std::vector<V24> chain;
    V24 last{0.1f, 0.2f, 0xFFFFFFFFu, 3, 3, 0};
    for (int i = 0; i < 800; ++i) {
        const float x = float((i * 41) % 240), y = float((i * 67) % 240);
        const uint32_t c = Rgba(200, uint32_t(i % 256), 90, uint32_t(100 + i % 150));
        const V24 b{0.3f, 0.1f, c, x + 11, y + 2, 0}, d{0.2f, 0.7f, c, x + 3, y + 14, 0};
        chain.insert(chain.end(), {last, b, d});
        last = d;
    }
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, chain);
    // Coloured triangles (large ones cross every band), a strip, lines and points.
    std::vector<V16> tris;
    for (int i = 0; i < 200; ++i) {
        const float x = float((i * 71) % 256), y = float((i * 29) % 256), s = float(3 + (i * 13) % 120);
        const uint32_t c = Rgba(uint32_t(i * 9 % 256), uint32_t(i * 5 % 256), 90, uint32_t(60 + i % 190));
        tris.push_back({x, y, 0, c});
        tris.push_back({x + s, y + s * 0.37f, 0, c ^ 0x00FF00u});
        tris.push_back({x - s * 0.51f, y + s, 0, c ^ 0xFF0000u});
    }
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, tris);
    std::vector<V16> strip, lines, points;
    for (int i = 0; i < 400; ++i) {
        const float t = float(i);
        strip.push_back({t * 0.64f, 120 + 40 * std::sin(t * 0.1f) + float(i % 2) * 25, 0, Rgba(200, uint32_t(i % 256), 40, 160)});
        lines.push_back({float((i * 17) % 256) + 0.25f, float((i * 41) % 256) + 0.5f, 0, Rgba(255, 255, uint32_t(i % 256), 255)});
        points.push_back({float((i * 23) % 256) + 0.5f, float((i * 61) % 256) + 0.5f, 0, Rgba(0, 255, 255, 255)});
    }
    r.DrawColour(GFX_TOPOLOGY_TRIANGLESTRIP, strip);
    r.DrawColour(GFX_TOPOLOGY_LINELIST, lines);
    r.DrawColour(GFX_TOPOLOGY_LINESTRIP, lines);
    r.DrawColour(GFX_TOPOLOGY_POINTLIST, points);
    // Depth: rectangles at several depths, the nearer kept; then a stencil mark and a pass through it.
    GfxDepthStencilDesc dd;
    dd.DepthEnable = true;
    dd.DepthFunc = GFX_COMPARISON_LESS;
    r.SetDepth(dd, 0);
    std::vector<V16> depth;
    for (int i = 0; i < 80; ++i) {
        const float x = float((i * 43) % 220), y = float((i * 19) % 220);
        Append(depth, GfxRig::Rect(x, y, x + 36, y + 50, Rgba(uint32_t(i * 3), 40, 200, 200), float((i * 7) % 10) / 10.0f));
    }
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, depth);
    GfxDepthStencilDesc sd;
    sd.DepthEnable = false;
    sd.StencilEnable = true;
    sd.FrontFace = sd.BackFace = {GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_REPLACE, GFX_COMPARISON_ALWAYS};
    r.SetDepth(sd, 1);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, tris);
    sd.FrontFace = sd.BackFace = {GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_COMPARISON_EQUAL};
    r.SetDepth(sd, 1);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, depth);
    GfxDepthStencilDesc off;
    off.DepthEnable = false;
    r.SetDepth(off, 0);
    // Scissored, alpha-tested and fogged sprites.
    GfxRasterizerDesc rd;
    rd.CullMode = GFX_CULL_NONE;
    rd.ScissorEnable = true;
    r.SetRaster(rd);
    const GfxRect scissor{17, 45, 231, 203};
    r.ctx->RSSetScissorRects(1, &scissor);
    GfxPixelMaterialConstants m{};
    m.alphatestenable = 1;
    m.alpharef = 0.5f;
    m.fogenable = 1;
    m.fogcol[0] = 1.0f;
    r.SetPixelMaterial(m);
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    std::vector<V24> fogged;
    for (int i = 0; i < 100; ++i) {
        const float x = float(i * 5 % 240), y = float(i * 11 % 240);
        Append(fogged, Sprite(x, y, x + 16, y + 16, 0, 0, 0.25f, 0.25f, 0xFFFFFFFFu));
    }
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, fogged);
    r.SetPixelMaterial(GfxPixelMaterialConstants{});
    rd.ScissorEnable = false;
    r.SetRaster(rd);
    // The application surface's copy: one screen-sized rectangle, drawn over half blended.
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_LINEAR, GFX_TEXTURE_ADDRESS_CLAMP);
    r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 256, 256, 0, 0, 1, 1, Rgba(255, 255, 255, 100)));
    if (banded) *banded = int(GfxRasterBandedDraws() - before);
    return r.Read();
}

}  // namespace

TEST(GfxBands, ABandedFrameIsByteForByteTheOneThreadFrame) {
    JobWorkers workers;
    int oneBanded = -1, fourBanded = -1, twoBanded = -1;
    const std::vector<uint32_t> one = Frame(1, &oneBanded);
    const std::vector<uint32_t> four = Frame(4, &fourBanded);
    const std::vector<uint32_t> two = Frame(2, &twoBanded);
    EXPECT_EQ(oneBanded, 0);
    EXPECT_GE(fourBanded, 8);   // the large draws went to the workers
    EXPECT_GE(twoBanded, 8);
    size_t differ = 0;
    for (size_t i = 0; i < one.size(); ++i) differ += one[i] != four[i] || one[i] != two[i];
    EXPECT_EQ(differ, 0u);
    // The frame is not trivially uniform: the paths drew something.
    size_t background = 0;
    for (uint32_t px : one) background += px == Rgba(12, 34, 56, 255);
    EXPECT_LT(background, one.size() / 4);
}

// Without job workers (a machine with few cores, or before start-up) the draw is whole on this
// thread and the frame the same.
TEST(GfxBands, WithoutJobWorkersTheDrawIsWholeAndTheSame) {
    std::vector<uint32_t> alone;
    {
        int banded = -1;
        alone = Frame(4, &banded);
        EXPECT_EQ(banded, 0);
    }
    JobWorkers workers;
    int banded = -1;
    EXPECT_EQ(Frame(4, &banded), alone);
    EXPECT_GT(banded, 0);
    GfxSetRasterWorkers(0);
}

namespace {

// Frames drawn one after another without a read between them: with workers the drawing of a frame
// may still run while the next is recorded (the clear of the target, the vertex buffer written
// again), and what is read after any frame is that frame as one thread draws it.
std::vector<std::vector<uint32_t>> Frames(int workers) {
    GfxSetRasterWorkers(workers);
    GfxRig r(256, 256, true);
    r.BindTexture(64, 64, Texture(64, 64, 11));
    r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    std::vector<std::vector<uint32_t>> reads;
    for (int frame = 0; frame < 6; ++frame) {
        GfxRasterFrameStart();
        r.Clear(Rgba(uint32_t(frame * 40), 30, 60, 255));
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<V24> v;
            for (int i = 0; i < 900; ++i) {
                const float x = float((i * 37 + frame * 13 + pass * 5) % 250) - 3.0f, y = float((i * 53 + frame * 7) % 252) - 2.0f;
                const float u = float(i % 8) / 8.0f, t = float(i / 8 % 8) / 8.0f;
                Append(v, Sprite(x, y, x + 8, y + 8, u, t, u + 0.125f, t + 0.125f, Rgba(255, 255, 255, uint32_t(120 + i % 136))));
            }
            r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
        }
        if (frame == 2 || frame == 5) reads.push_back(r.Read());
    }
    return reads;
}

}  // namespace

TEST(GfxBands, FramesRecordedWhileTheLastIsStillDrawnReadAsOneThreadDrawsThem) {
    JobWorkers workers;
    const auto one = Frames(1);
    const int64_t before = GfxRasterBandedDraws();
    EXPECT_EQ(Frames(4), one);
    EXPECT_GT(GfxRasterBandedDraws(), before);   // the frames went to the workers
    EXPECT_EQ(Frames(2), one);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_NE(one[0], one[1]);
}

// Clears are recorded without waking the workers: one with nothing drawn after it is still done
// before its target is read, over the draw recorded before it.
TEST(GfxBands, AClearWithNothingDrawnAfterItIsDoneBeforeTheRead) {
    JobWorkers workers;
    GfxSetRasterWorkers(4);
    GfxRig r(256, 256, true);
    r.BindTexture(64, 64, Texture(64, 64, 5));
    r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
    for (int frame = 0; frame < 3; ++frame) {
        GfxRasterFrameStart();
        r.Clear(Rgba(10, 20, 30, 255));
        std::vector<V24> v;
        for (int i = 0; i < 600; ++i) {
            const float x = float(i * 29 % 248), y = float(i * 41 % 248);
            Append(v, Sprite(x, y, x + 8, y + 8, 0, 0, 0.125f, 0.125f, Rgba(255, 255, 255, 255)));
        }
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, v);
        r.Clear(Rgba(uint32_t(90 + frame), 80, 70, 255));
        const std::vector<uint32_t> px = r.Read();
        ASSERT_EQ(px.size(), 256u * 256u);
        for (uint32_t p : px) ASSERT_EQ(p, Rgba(uint32_t(90 + frame), 80, 70, 255)) << "frame " << frame;
    }
}
