// While the helpers rest, whole-target clears and copies retain their target: a frame drawn again
// with the same inputs leaves the texels as they are, and any changed input draws it all. The
// pixels must be those of drawing at the call, frame after frame, whichever input changed.
#include "tests/Compat/Graphics/GfxTestRig.h"

#include <gtest/gtest.h>

namespace {

// What one frame is drawn from.
struct Inputs {
    uint32_t clear = Rgba(10, 20, 30, 255);
    uint32_t tint = 0xFFFFFFFFu;
    float dx = 0;
    bool blend = true;
    uint32_t texel = Rgba(200, 100, 50, 255);   // texel 0 of the sampled texture
    float viewportW = 64;
};

std::vector<uint32_t> Texels(uint32_t first) {
    std::vector<uint32_t> t(16 * 16);
    for (size_t i = 0; i < t.size(); ++i) t[i] = Rgba(uint32_t(i * 7 % 256), uint32_t(i * 13 % 256), 90, i % 3 ? 255 : 0);
    t[0] = first;
    return t;
}

// The rig and a second target (an application surface) drawn, then copied whole into the rig's
// target and drawn over, as a frame of the runner is.
class Scene {
public:
    GfxRig r{64, 48};
    GfxTexture2D* surface = nullptr;
    GfxRenderTargetView* surfaceView = nullptr;
    GfxTexture2D* tex = nullptr;
    GfxShaderResourceView* texView = nullptr;
    uint32_t texel = 0;

    Scene() {
        GfxTexture2DDesc d;
        d.Width = 64;
        d.Height = 48;
        d.BindFlags = GFX_BIND_RENDER_TARGET | GFX_BIND_SHADER_RESOURCE;
        EXPECT_EQ(r.dev->CreateTexture2D(&d, nullptr, &surface), GFX_OK);
        EXPECT_EQ(r.dev->CreateRenderTargetView(surface, nullptr, &surfaceView), GFX_OK);
        d.Width = d.Height = 16;
        d.BindFlags = GFX_BIND_SHADER_RESOURCE;
        const std::vector<uint32_t> t = Texels(0);
        GfxSubresourceData init{t.data(), 64, 0};
        EXPECT_EQ(r.dev->CreateTexture2D(&d, &init, &tex), GFX_OK);
        EXPECT_EQ(r.dev->CreateShaderResourceView(tex, nullptr, &texView), GFX_OK);
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_WRAP);
    }
    ~Scene() {
        for (GfxObject* o : std::initializer_list<GfxObject*>{surfaceView, surface, texView, tex}) o->Release();
    }

    std::vector<uint32_t> Frame(const Inputs& in) {
        if (in.texel != texel) {   // an upload gives the texture new contents, even the same bytes
            const std::vector<uint32_t> t = Texels(in.texel);
            r.ctx->UpdateSubresource(tex, 0, nullptr, t.data(), 64, 0);
            texel = in.texel;
        }
        r.ctx->PSSetShaderResources(0, 1, &texView);
        if (in.blend) r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
        else r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
        // The surface: cleared, sprites, a coloured rectangle.
        r.ctx->OMSetRenderTargets(1, &surfaceView, nullptr);
        const float c[4] = {float(in.clear & 0xFF) / 255.0f, float((in.clear >> 8) & 0xFF) / 255.0f,
                            float((in.clear >> 16) & 0xFF) / 255.0f, 1.0f};
        r.ctx->ClearRenderTargetView(surfaceView, c);
        std::vector<V24> sprites;
        for (int i = 0; i < 12; ++i) {
            const float x = float(i * 5) + in.dx, y = float(i * 3);
            const std::vector<V24> q = GfxRig::Quad(x, y, x + 16, y + 16, 0, 0, 1, 1, in.tint);
            sprites.insert(sprites.end(), q.begin(), q.end());
        }
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, sprites);
        r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(3, 30, 40, 44, Rgba(0, 255, 0, 128)));
        // The window: the surface copied whole, then the surface drawn over it at half size, and a
        // rectangle through a narrower viewport.
        r.ctx->OMSetRenderTargets(1, &r.rtv, nullptr);
        r.ctx->CopySubresourceRegion(r.target, 0, 0, 0, 0, surface, 0, nullptr);
        GfxShaderResourceView* sv = nullptr;
        EXPECT_EQ(r.dev->CreateShaderResourceView(surface, nullptr, &sv), GFX_OK);
        r.ctx->PSSetShaderResources(0, 1, &sv);
        sv->Release();
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(32, 0, 64, 24, 0, 0, 1, 1, Rgba(255, 255, 255, 160)));
        GfxViewport vp{0, 0, in.viewportW, 48, 0, 1};
        r.ctx->RSSetViewports(1, &vp);
        r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 20, 64, 28, Rgba(255, 0, 0, 200)));
        vp.Width = 64;
        r.ctx->RSSetViewports(1, &vp);
        return r.Read();
    }
};

struct Resting {
    Resting() { GfxSetRasterHelpersResting(true); }
    ~Resting() { GfxSetRasterHelpersResting(false); }
};

TEST(GfxRetain, FramesDrawnAgainAreThePixelsOfDrawingAtTheCall) {
    struct Case {
        const char* name;
        Inputs next;
    };
    Inputs tinted, moved, cleared, unblended, retexelled, narrowed;
    tinted.tint = Rgba(255, 128, 255, 200);
    moved.dx = 1.5f;
    cleared.clear = Rgba(11, 20, 30, 255);
    unblended.blend = false;
    retexelled.texel = Rgba(201, 100, 50, 255);
    narrowed.viewportW = 40;
    const Case cases[] = {{"nothing changed", Inputs{}}, {"a vertex colour", tinted},   {"vertex positions", moved},
                          {"the clear colour", cleared}, {"the blend state", unblended}, {"a sampled texel", retexelled},
                          {"the viewport", narrowed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> want[3];
        {
            Scene s;
            want[0] = s.Frame(Inputs{});
            want[1] = s.Frame(Inputs{});
            want[2] = s.Frame(c.next);
        }
        Resting resting;
        Scene s;
        const int64_t before = GfxRetainedSkips();
        EXPECT_EQ(s.Frame(Inputs{}), want[0]);
        EXPECT_EQ(GfxRetainedSkips(), before);   // nothing drawn before: every texel is drawn
        EXPECT_EQ(s.Frame(Inputs{}), want[1]);
        // Both targets left as they were: the surface and the window.
        EXPECT_EQ(GfxRetainedSkips(), before + 2);
        EXPECT_EQ(s.Frame(c.next), want[2]);
        EXPECT_EQ(s.Frame(c.next), want[2]);
    }
}

// A texture sampled by a retained draw and written before the target is read: the draw sees
// what the texture held when it was made.
TEST(GfxRetain, ASampledTextureWrittenAfterTheDrawIsSeenAsItWasAtTheDraw) {
    std::vector<uint32_t> want;
    for (bool rest : {false, true}) {
        GfxSetRasterHelpersResting(rest);
        GfxRig r(32, 32);
        r.Clear(Rgba(0, 0, 0, 255));
        r.BindTexture(16, 16, Texels(Rgba(255, 0, 0, 255)));
        GfxShaderResourceView* v = r.ctx->m_psViews[0].Get();
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
        r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 32, 32, 0, 0, 1, 1));
        GfxResource* t = nullptr;
        v->GetResource(&t);
        const std::vector<uint32_t> other = Texels(Rgba(0, 0, 255, 255));
        r.ctx->UpdateSubresource(t, 0, nullptr, other.data(), 64, 0);
        t->Release();
        const std::vector<uint32_t> got = r.Read();
        if (!rest) want = got;
        else EXPECT_EQ(got, want);
    }
    GfxSetRasterHelpersResting(false);
}

// A target discarded and drawn over whole (the back buffer's composition): frames drawn again are
// left as they are, and a changed source is drawn.
TEST(GfxRetain, ADiscardedTargetDrawnOverWholeIsLeftAsItIsWhenNothingChanged) {
    std::vector<uint32_t> want[2];
    for (bool rest : {false, true}) {
        GfxSetRasterHelpersResting(rest);
        GfxRig r(32, 32);
        r.SetSampler(GFX_FILTER_MIN_MAG_MIP_POINT, GFX_TEXTURE_ADDRESS_CLAMP);
        r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
        const int64_t before = GfxRetainedSkips();
        for (int frame = 0; frame < 4; ++frame) {
            if (frame == 0 || frame == 2) r.BindTexture(16, 16, Texels(Rgba(uint32_t(frame * 60), 0, 0, 255)));
            r.ctx->DiscardView(r.rtv);
            r.DrawTextured(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Quad(0, 0, 32, 32, 0, 0, 1, 1));
            const std::vector<uint32_t> got = r.Read();
            if (!rest) want[frame / 2] = got;
            else EXPECT_EQ(got, want[frame / 2]) << "frame " << frame;
        }
        // Frames 1 and 3 repeat the one before them.
        if (rest) EXPECT_EQ(GfxRetainedSkips(), before + 2);
    }
    GfxSetRasterHelpersResting(false);
}

}  // namespace
