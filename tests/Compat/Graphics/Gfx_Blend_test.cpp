// Blending: the modes the device layer uses, exact rounding, write masks.
#include "GfxTestRig.h"

namespace {

// Adds 127, half of 255 rounded down, before the integer division, which rounds to nearest. An
// exact half cannot occur because 255 is odd. For 200 * 128 = 25600, (25600 + 127) / 255 gives
// 100, and the true quotient is 100.39.
uint32_t Round255(uint32_t x) { return (x + 127) / 255; }

// Reference of one channel: round((s * fs + d * fd) / 255), clamped.
uint32_t Ref(uint32_t s, uint32_t fs, uint32_t d, uint32_t fd) { return std::min(255u, Round255(s * fs + d * fd)); }

// Colour and alpha factors are kept apart because channel 3 uses srcA and dstA while the other
// three use src and dst. No operation is stored: the reference adds the two products in each mode.
struct Mode {
    const char* name;
    GfxBlend src, dst, srcA, dstA;
};

TEST(GfxBlend, ModesMatchExactArithmetic) {
    // The blend modes the runtime selects: normal, add, max, subtract, premultiplied, and
    // separate alpha onto a transparent target.
    const Mode modes[] = {
        {"normal", GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA},
        {"add", GFX_BLEND_SRC_ALPHA, GFX_BLEND_ONE, GFX_BLEND_SRC_ALPHA, GFX_BLEND_ONE},
        {"max", GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_COLOR, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA},
        {"subtract", GFX_BLEND_ZERO, GFX_BLEND_INV_SRC_COLOR, GFX_BLEND_ZERO, GFX_BLEND_INV_SRC_ALPHA},
        {"premultiplied", GFX_BLEND_ONE, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_ONE, GFX_BLEND_INV_SRC_ALPHA},
        {"separate alpha", GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_ONE, GFX_BLEND_INV_SRC_ALPHA},
        {"dest colour", GFX_BLEND_DEST_COLOR, GFX_BLEND_ZERO, GFX_BLEND_INV_DEST_ALPHA, GFX_BLEND_DEST_ALPHA},
        {"saturate", GFX_BLEND_SRC_ALPHA_SAT, GFX_BLEND_ONE, GFX_BLEND_ONE, GFX_BLEND_ZERO},
    };
    const uint32_t sources[] = {Rgba(200, 100, 50, 128), Rgba(255, 255, 255, 255), Rgba(13, 250, 77, 0), Rgba(90, 10, 255, 31)};
    const uint32_t targets[] = {Rgba(0, 0, 0, 0), Rgba(40, 80, 160, 255), Rgba(255, 7, 129, 77)};
    // Gives the factor for channel ch on a 0 to 255 scale, where 255 stands for one. Pixels hold
    // red in the lowest byte and alpha in the highest, so channel ch starts at bit 8 * ch.
    auto factor = [](GfxBlend f, int ch, uint32_t s, uint32_t d) -> uint32_t {
        const uint32_t sc = (s >> (8 * ch)) & 0xFF, dc = (d >> (8 * ch)) & 0xFF, sa = s >> 24, da = d >> 24;
        switch (f) {
        case GFX_BLEND_ZERO: return 0;
        case GFX_BLEND_ONE: return 255;
        case GFX_BLEND_SRC_ALPHA: return sa;
        case GFX_BLEND_INV_SRC_ALPHA: return 255 - sa;
        case GFX_BLEND_INV_SRC_COLOR: return 255 - sc;
        case GFX_BLEND_DEST_COLOR: return dc;
        case GFX_BLEND_DEST_ALPHA: return da;
        case GFX_BLEND_INV_DEST_ALPHA: return 255 - da;
        // Alpha gets a factor of one; the colours get the smaller of source alpha and the room
        // left in the target's alpha. With source alpha 128 the factor is 128 over target alpha 77
        // (room 178), and 0 over target alpha 255.
        case GFX_BLEND_SRC_ALPHA_SAT: return ch == 3 ? 255 : std::min(sa, 255 - da);
        // 999 lies outside the range of a real factor, so a mode added to the table without a case
        // here tends to give a mismatch instead of passing unnoticed.
        default: return 999;
        }
    };
    for (const Mode& m : modes) {
        // Pass 0 uses the fast paths with wide vectors, pass 1 the fast paths without them, and
        // pass 2 the general path. The expected value does not depend on the pass, so all three
        // must agree to the last bit.
        for (int pass = 0; pass < 3; ++pass) {
            const bool fast = pass < 2;
            GfxSetWideVectors(pass == 0);
            GfxRig r(int(std::size(sources)), int(std::size(targets)));
            r.ctx->SetFastPathsEnabled(fast);
            // The targets become rows and are painted before SetBlend turns blending on, so they
            // land unchanged. The width of 4 must match the number of sources.
            for (size_t y = 0; y < std::size(targets); ++y)
                r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, float(y), 4, float(y + 1), targets[y]));
            r.SetBlend(true, m.src, m.dst, m.srcA, m.dstA);
            // Each source is a column across all the rows, so every pair meets in exactly one
            // pixel. The height of 3 must match the number of targets.
            for (size_t x = 0; x < std::size(sources); ++x)
                r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(float(x), 0, float(x + 1), 3, sources[x]));
            for (size_t y = 0; y < std::size(targets); ++y)
                for (size_t x = 0; x < std::size(sources); ++x) {
                    const uint32_t s = sources[x], d = targets[y];
                    uint32_t want = 0;
                    // In normal mode, source 0 over target 1 has red 200 at alpha 128 over red 40:
                    // (200 * 128 + 40 * 127 + 127) / 255 = 120.
                    for (int ch = 0; ch < 4; ++ch) {
                        const GfxBlend fs = ch == 3 ? m.srcA : m.src, fd = ch == 3 ? m.dstA : m.dst;
                        want |= Ref((s >> (8 * ch)) & 0xFF, factor(fs, ch, s, d), (d >> (8 * ch)) & 0xFF, factor(fd, ch, s, d)) << (8 * ch);
                    }
                    EXPECT_EQ(r.At(int(x), int(y)), want) << m.name << (fast ? " fast" : " general") << " src " << x << " dst " << y;
                }
        }
    }
}

TEST(GfxBlend, NormalBlendOfEveryAlphaMatchesTheGenericPath) {
    // The two-channels-per-multiply normal blend against the per-channel reference, all alphas.
    GfxRig r(256, 2);
    r.SetBlend(true, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA, GFX_BLEND_SRC_ALPHA, GFX_BLEND_INV_SRC_ALPHA);
    std::vector<V16> v;
    const float clear[4] = {0.2f, 0.9f, 1.0f, 0.5f};
    r.ctx->ClearRenderTargetView(r.rtv, clear);
    // The cleared colour is read back as bytes, so the reference does not depend on how the clear
    // rounds its floats.
    const uint32_t d = r.At(0, 0);
    for (uint32_t a = 0; a < 256; ++a) {
        // Column a has alpha a, and its channels change at different rates: a = 10 gives 245, 10,
        // 114 and 10. As 37 is odd, blue takes each byte value once over the 256 columns.
        auto q = GfxRig::Rect(float(a), 0, float(a + 1), 2, Rgba(255 - a, a, (a * 37) & 255, a));
        v.insert(v.end(), q.begin(), q.end());
    }
    // All columns go out in one draw, so a single call meets every alpha from 0 to 255.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, v);
    for (uint32_t a = 0; a < 256; ++a) {
        const uint32_t s = Rgba(255 - a, a, (a * 37) & 255, a);
        uint32_t want = 0;
        // Alpha needs no case of its own, because this mode uses the same pair of factors for it
        // as for the colours.
        for (int ch = 0; ch < 4; ++ch)
            want |= Ref((s >> (8 * ch)) & 0xFF, a, (d >> (8 * ch)) & 0xFF, 255 - a) << (8 * ch);
        EXPECT_EQ(r.At(int(a), 1), want) << a;
    }
}

TEST(GfxBlend, WriteMaskKeepsMaskedChannels) {
    GfxRig r(2, 2);
    r.Clear(Rgba(1, 2, 3, 4));
    // Bits 0x1 and 0x4 let red and blue through, so green 2 and alpha 4 survive from the clear.
    r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO, 0x1 | 0x4);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 2, 2, Rgba(100, 110, 120, 130)));
    EXPECT_EQ(r.At(1, 1), Rgba(100, 2, 120, 4));
    // This time blending is on and the mask is empty, so the mask has to hold with blending as
    // well as without it.
    r.SetBlend(true, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO, 0);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 2, 2, Rgba(9, 9, 9, 9)));
    EXPECT_EQ(r.At(0, 0), Rgba(100, 2, 120, 4));
}

TEST(GfxBlend, ColourFactorsAreRefusedForAlpha) {
    GfxRig r(1, 1);
    GfxBlendDesc d;
    // The colour half of this description is valid; SRC_COLOR as an alpha factor is what must be
    // refused.
    d.RenderTarget[0] = {true, GFX_BLEND_SRC_COLOR, GFX_BLEND_ZERO, GFX_BLEND_OP_ADD, GFX_BLEND_SRC_COLOR, GFX_BLEND_ZERO, GFX_BLEND_OP_ADD, 0xF};
    GfxBlendState* s = nullptr;
    EXPECT_EQ(r.dev->CreateBlendState(&d, &s), GFX_E_INVALIDARG);
    EXPECT_EQ(s, nullptr);
    // With a valid alpha factor in place, the unknown operation 9 is the only reason left to
    // refuse.
    d.RenderTarget[0].SrcBlendAlpha = GFX_BLEND_SRC_ALPHA;
    d.RenderTarget[0].BlendOp = GfxBlendOp(9);
    EXPECT_EQ(r.dev->CreateBlendState(&d, &s), GFX_E_INVALIDARG);
}

}  // namespace
