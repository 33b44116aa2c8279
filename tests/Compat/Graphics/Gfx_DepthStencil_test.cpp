// Depth and stencil: the eight comparisons, write on and off, the eight stencil operations with
// masks and reference, separate front and back faces.
#include "GfxTestRig.h"

namespace {

// Reads the stored word straight from level 0: depth in the low 24 bits, stencil in the top 8.
// There is no range check, so x and y must lie inside the rig.
uint32_t DepthStencilAt(GfxRig& r, int x, int y) { return r.depthTex->m_levels[0].texels[size_t(y) * r.w + x]; }

TEST(GfxDepth, ComparisonsAndWriteMask) {
    // Stored depth 0.5; a quad at z = 0.25, 0.5 or 0.75 is drawn when the comparison passes.
    struct Case { GfxComparison f; bool less, equal, greater; };
    // The three flags say whether the quad passes when its depth is less than, equal to or greater
    // than the stored 0.5.
    const Case cases[] = {
        {GFX_COMPARISON_NEVER, false, false, false}, {GFX_COMPARISON_LESS, true, false, false},
        {GFX_COMPARISON_EQUAL, false, true, false},  {GFX_COMPARISON_LESS_EQUAL, true, true, false},
        {GFX_COMPARISON_GREATER, false, false, true}, {GFX_COMPARISON_NOT_EQUAL, true, false, true},
        {GFX_COMPARISON_GREATER_EQUAL, false, true, true}, {GFX_COMPARISON_ALWAYS, true, true, true},
    };
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            // A new rig for each combination keeps depth written by one case from deciding the
            // next.
            GfxRig r(3, 1, true);
            r.ctx->ClearDepthStencilView(r.dsv, GFX_CLEAR_DEPTH, 0.5f, 0);
            GfxDepthStencilDesc d;
            d.DepthFunc = c.f;
            d.DepthWriteMask = write ? GFX_DEPTH_WRITE_MASK_ALL : GFX_DEPTH_WRITE_MASK_ZERO;
            r.SetDepth(d, 0);
            const float zs[3] = {0.25f, 0.5f, 0.75f};
            const bool pass[3] = {c.less, c.equal, c.greater};
            // Each depth has its own column, so the three draws never test against one another's
            // result.
            for (int x = 0; x < 3; ++x)
                r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(float(x), 0, float(x + 1), 1, 0xFFFFFFFFu, zs[x]));
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(r.At(x, 0), pass[x] ? 0xFFFFFFFFu : 0u) << c.f << " at " << x;
                const uint32_t z = DepthStencilAt(r, x, 0) & 0xFFFFFF;
                // Depth changes only if the test passed and writing is on. LESS with writing
                // leaves 0.25 in column 0 and 0.5 in the other two; without writing all three keep
                // 0.5, though column 0 is still coloured.
                EXPECT_EQ(z, (write && pass[x]) ? GfxDepthTo24(zs[x]) : GfxDepthTo24(0.5)) << c.f << " write " << write;
            }
        }
    }
}

TEST(GfxDepth, ClearingAgainRestoresWhatDrawsUploadsAndCopiesChanged) {
    // Each step changes the cleared depth buffer one way; the next clear to the same values must
    // bring every texel back (a clear to the value already held does no work, so each way of
    // writing has to be noticed).
    GfxRig r(2, 1, true);
    // The expected word has full depth in the low 24 bits and stencil 5 in the top byte, matching
    // the values that the clear lambda passes.
    const uint32_t cleared = GfxDepthTo24(1.0) | 0x05000000u;
    auto clear = [&] { r.ctx->ClearDepthStencilView(r.dsv, GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL, 1.0f, 5); };
    auto expectCleared = [&](const char* after) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(DepthStencilAt(r, x, 0), cleared) << "after " << after;
    };
    clear();
    expectCleared("the first clear");
    GfxDepthStencilDesc d;
    d.DepthFunc = GFX_COMPARISON_ALWAYS;
    r.SetDepth(d, 0);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 2, 1, 0xFFFFFFFFu, 0.25f));
    // Shows that the draw really changed the buffer. Without this the check after the next clear
    // could pass with nothing to restore.
    EXPECT_NE(DepthStencilAt(r, 0, 0), cleared);
    clear();
    expectCleared("a draw");
    const uint32_t texel = 0x12345678u;
    // The box spans x from 1 up to but not including 2, so the upload touches a single texel and
    // even a partial write has to be noticed.
    const GfxBox box{1, 0, 0, 2, 1, 1};
    r.ctx->UpdateSubresource(r.depthTex, 0, &box, &texel, 4, 0);
    EXPECT_EQ(DepthStencilAt(r, 1, 0), texel);
    clear();
    expectCleared("an upload");
    GfxTexture2DDesc td;
    // Taking the description from the depth texture gives the second one the same size and format
    // for the whole-resource copy.
    r.depthTex->GetDesc(&td);
    GfxTexture2D* other = nullptr;
    ASSERT_EQ(r.dev->CreateTexture2D(&td, nullptr, &other), GFX_OK);   // zeros
    r.ctx->CopyResource(r.depthTex, other);
    other->Release();
    EXPECT_EQ(DepthStencilAt(r, 0, 0), 0u);
    clear();
    expectCleared("a copy");
    // The depth argument 0.0f must be ignored, since its flag is not set; if it were used, the low
    // 24 bits would no longer hold 1.0.
    r.ctx->ClearDepthStencilView(r.dsv, GFX_CLEAR_STENCIL, 0.0f, 9);   // stencil alone, depth kept
    for (int x = 0; x < 2; ++x) EXPECT_EQ(DepthStencilAt(r, x, 0), GfxDepthTo24(1.0) | 0x09000000u);
}

// Uses three overlapping quads at depths 0.2, 0.6 and 0.1. There is no clear, so the first one
// relies on the rig starting with a depth of at least 0.2.
TEST(GfxDepth, NearerDrawsOverFartherWhateverTheOrder) {
    GfxRig r(4, 4, true);
    GfxDepthStencilDesc d;
    d.DepthFunc = GFX_COMPARISON_LESS_EQUAL;
    r.SetDepth(d, 0);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 4, 4, 0xFF0000FFu, 0.2f));
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(1, 1, 3, 3, 0xFF00FF00u, 0.6f));
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(2, 2, 4, 4, 0xFFFF0000u, 0.1f));
    // At (1, 1) the second quad fails, as 0.6 is not below 0.2. At (2, 2) it fails too, and then
    // the third passes with 0.1. Only the first quad covers (0, 3).
    EXPECT_EQ(r.At(1, 1), 0xFF0000FFu);
    EXPECT_EQ(r.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(r.At(0, 3), 0xFF0000FFu);
}

TEST(GfxStencil, OperationsWithMasksAndReference) {
    // Stored stencil 0x81; reference 0x0F; write mask 0x3F keeps the top two bits.
    struct Case { GfxStencilOp op; uint32_t result; };
    // Each result is (0x81 & 0xC0) | (new value & 0x3F). INVERT turns 0x81 into 0x7E, of which
    // 0x3E may be written, and the kept 0x80 makes 0xBE. The stored value is far from 0 and 255,
    // so the saturating and wrapping forms agree here.
    const Case cases[] = {
        {GFX_STENCIL_OP_KEEP, 0x81}, {GFX_STENCIL_OP_ZERO, 0x80}, {GFX_STENCIL_OP_REPLACE, 0x8F},
        {GFX_STENCIL_OP_INCR_SAT, 0x82}, {GFX_STENCIL_OP_DECR_SAT, 0x80}, {GFX_STENCIL_OP_INVERT, 0xBE},
        {GFX_STENCIL_OP_INCR, 0x82}, {GFX_STENCIL_OP_DECR, 0x80},
    };
    for (const Case& c : cases) {
        for (int which = 0; which < 3; ++which) {   // 0 stencil fails, 1 depth fails, 2 both pass
            GfxRig r(1, 1, true);
            r.ctx->ClearDepthStencilView(r.dsv, GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL, 0.5f, 0x81);
            GfxDepthStencilDesc d;
            d.DepthFunc = GFX_COMPARISON_LESS;
            d.StencilEnable = true;
            d.StencilWriteMask = 0x3F;
            d.StencilReadMask = 0x0F;
            // (ref & read) == (stored & read): 0x0F vs 0x01 fails EQUAL, passes NOT_EQUAL.
            d.FrontFace.StencilFunc = which == 0 ? GFX_COMPARISON_EQUAL : GFX_COMPARISON_NOT_EQUAL;
            // The operation under test sits only in the slot that this case should reach, with
            // KEEP in the other two. Running the wrong slot would leave 0x81.
            d.FrontFace.StencilFailOp = which == 0 ? c.op : GFX_STENCIL_OP_KEEP;
            d.FrontFace.StencilDepthFailOp = which == 1 ? c.op : GFX_STENCIL_OP_KEEP;
            d.FrontFace.StencilPassOp = which == 2 ? c.op : GFX_STENCIL_OP_KEEP;
            // The quad is front facing. Were it taken for a back face, NEVER would reject it and
            // ZERO would clear the writable bits.
            d.BackFace = GfxDepthStencilOpDesc{GFX_STENCIL_OP_ZERO, GFX_STENCIL_OP_ZERO, GFX_STENCIL_OP_ZERO, GFX_COMPARISON_NEVER};
            r.SetDepth(d, 0x0F);
            // Against the stored 0.5, LESS fails for 0.75 and passes for 0.25. In case 0 the
            // stencil test has already failed, so depth plays no part.
            r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 1, 1, 0xFFFFFFFFu, which == 1 ? 0.75f : 0.25f));
            EXPECT_EQ(DepthStencilAt(r, 0, 0) >> 24, c.result) << "op " << c.op << " case " << which;
            // Colour appears only when both tests pass, whatever the stencil operation did.
            EXPECT_EQ(r.At(0, 0), which == 2 ? 0xFFFFFFFFu : 0u);
        }
    }
}

TEST(GfxStencil, BackFacesUseTheirOwnOperationsAndMaskingClipsDrawing) {
    // Counter-clockwise (back) triangles increment, clockwise (front) ones replace; then drawing
    // with EQUAL 1 touches only where the back face marked the stencil.
    GfxRig r(4, 1, true);
    GfxDepthStencilDesc d;
    // With the depth test off, a pixel that passes the stencil test goes straight to the pass
    // operation.
    d.DepthEnable = false;
    d.StencilEnable = true;
    d.FrontFace = {GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_REPLACE, GFX_COMPARISON_ALWAYS};
    d.BackFace = {GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_INCR, GFX_COMPARISON_ALWAYS};
    r.SetDepth(d, 5);
    // An empty colour mask makes the next two draws mark the stencil alone, so any colour found
    // later comes from the last quad.
    r.SetBlend(true, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO, 0);
    const uint32_t c = 0xFFFFFFFFu;
    // The first draw covers columns 0 and 1 and the second columns 2 and 3, with opposite winding.
    // The vertices reach y = 2 on a target one pixel high, so the lower half falls outside.
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{0, 0, 0, c}, {2, 0, 0, c}, {0, 2, 0, c}, {2, 0, 0, c}, {2, 2, 0, c}, {0, 2, 0, c}});   // front
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, {{2, 0, 0, c}, {2, 2, 0, c}, {4, 0, 0, c}, {4, 0, 0, c}, {2, 2, 0, c}, {4, 2, 0, c}});   // back
    EXPECT_EQ(DepthStencilAt(r, 0, 0) >> 24, 5u);
    EXPECT_EQ(DepthStencilAt(r, 3, 0) >> 24, 1u);
    // Both faces get the same test and keep the stencil, so the winding of the final quad does not
    // matter. Reference 1 matches columns 2 and 3, and the 5 in columns 0 and 1 does not.
    d.FrontFace = d.BackFace = {GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_STENCIL_OP_KEEP, GFX_COMPARISON_EQUAL};
    r.SetDepth(d, 1);
    // Goes back to the default write mask; with the empty one still set the final quad would leave
    // no colour.
    r.SetBlend(false, GFX_BLEND_ONE, GFX_BLEND_ZERO, GFX_BLEND_ONE, GFX_BLEND_ZERO);
    r.DrawColour(GFX_TOPOLOGY_TRIANGLELIST, GfxRig::Rect(0, 0, 4, 1, 0xFF00FF00u));
    EXPECT_EQ(r.At(1, 0), 0u);
    EXPECT_EQ(r.At(2, 0), 0xFF00FF00u);
    EXPECT_EQ(r.At(3, 0), 0xFF00FF00u);
}

TEST(GfxDepth, ClearOfDepthOnlyKeepsStencil) {
    GfxRig r(2, 2, true);
    r.ctx->ClearDepthStencilView(r.dsv, GFX_CLEAR_STENCIL, 0.0f, 7);
    // Here 99 is passed as stencil without its flag, just as the clear before passed a depth
    // without one. Both must be ignored, leaving stencil 7 beside depth 0.25.
    r.ctx->ClearDepthStencilView(r.dsv, GFX_CLEAR_DEPTH, 0.25f, 99);
    EXPECT_EQ(DepthStencilAt(r, 1, 1), (7u << 24) | GfxDepthTo24(0.25));
}

}  // namespace
