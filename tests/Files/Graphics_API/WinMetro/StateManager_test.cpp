// The render-state cache, the state shadow and the state objects built from it.
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <gtest/gtest.h>

#include "Compat/Graphics/Gfx_Shaders.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

TEST(RenderStateCache, ChangeUndoneBeforeFlushSendsNothing) {
    RenderStateManager m;
    // The first flush makes the starting values the applied ones, giving the later writes
    // something to be compared with. Blending starts as 1, so writing 0 marks it dirty and writing
    // 1 clears the mark again.
    m.Flush();
    ASSERT_EQ(m.anyDirty, 0u);
    m.SetRenderState(RS_ALPHABLENDENABLE, 0);
    EXPECT_NE(m.anyDirty, 0u);
    m.SetRenderState(RS_ALPHABLENDENABLE, 1);
    EXPECT_EQ(m.renderDirty, 0u);
    EXPECT_EQ(m.anyDirty, 0u);
}

TEST(RenderStateCache, SamplerBackToAppliedClearsOnlyItsBit) {
    RenderStateManager m;
    m.Flush();
    m.SetSamplerState(2, SS_ADDRESSU, 0);
    m.SetSamplerState(7, SS_MAXANISO, 4);
    m.SetSamplerState(2, SS_ADDRESSU, 1);
    EXPECT_EQ(m.samplerDirty[0], 0u);
    // Each of the 8 stages has 10 states, and bit stage * 10 + state is spread over two 64-bit
    // words. Stage 7, state 8 is bit 78, which is bit 14 of the second word; the bits of stage 2
    // lie in the first.
    EXPECT_EQ(m.samplerDirty[1], uint64_t(1) << (7 * 10 + 8 - 64));
    EXPECT_NE(m.anyDirty, 0u);
    m.Flush();
    EXPECT_EQ(m.GetAppliedSamplerState(7, SS_MAXANISO), 4);
    // A flush does more than clear the marks: it carries the value on into the state shadow.
    EXPECT_EQ(g_StateShadow.maxAniso[7], 4);
}

// Each id is the first one past its range: render states run from 0 to 35, stages from 0 to 7 and
// sampler states from 0 to 9. A write to such an id is dropped, and a read gives 0.
TEST(RenderStateCache, OutOfRangeIdsAreIgnoredAndReadZero) {
    RenderStateManager m;
    m.SetRenderState(36, 5);
    m.SetSamplerState(8, 0, 5);
    m.SetSamplerState(0, 10, 5);
    EXPECT_EQ(m.GetRenderState(36), 0);
    EXPECT_EQ(m.GetSamplerState(8, 0), 0);
    EXPECT_EQ(m.GetSamplerState(0, 10), 0);
}

TEST(RenderStateCache, StackOverflowAndUnderflow) {
    RenderStateManager m;
    testing::internal::CaptureStdout();
    // The stack takes 31 pushes. The 32nd, made with fog colour 31, is refused with a message and
    // leaves the depth at 31, so the first pop brings back 30.
    for (int i = 0; i < 32; ++i) {
        m.SetRenderState(RS_FOGCOLOR, i);
        m.PushStates();
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.depth, 31);
    EXPECT_NE(out.find("GPU state stack has run out of space\n"), std::string::npos);
    m.PopStates();
    EXPECT_EQ(m.GetRenderState(RS_FOGCOLOR), 30);   // the 31st push
    while (m.depth > 0) m.PopStates();
    // Popping down to the bottom restores the value of the first push, which was 0.
    EXPECT_EQ(m.GetRenderState(RS_FOGCOLOR), 0);
    m.SetRenderState(RS_FOGCOLOR, 99);
    testing::internal::CaptureStdout();
    // A pop at depth 0 prints its message but still applies entry 0 again, so the 99 written just
    // above is lost. Peeking at the empty stack gives 0 and prints a message of its own.
    m.PopStates();
    EXPECT_EQ(m.PeekPrevState(RS_FOGCOLOR), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.depth, 0);
    EXPECT_EQ(m.GetRenderState(RS_FOGCOLOR), 0);   // entry 0 re-applied
    EXPECT_NE(out.find("Attempting to drop below bottom of GPU state stack\n"), std::string::npos);
    EXPECT_NE(out.find("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n"), std::string::npos);
}

TEST(RenderStateCache, PopMarksStatesFlushedSincePush) {
    RenderStateManager m;
    m.Flush();
    m.PushStates();
    m.SetRenderState(RS_CULLMODE, 2);
    m.Flush();
    m.PopStates();
    EXPECT_EQ(m.GetRenderState(RS_CULLMODE), 0);
    // The pop compares the restored values with what was last flushed. Nothing was dirty at the
    // push, yet the device side now holds 2 and the restored value is 0, so exactly this state
    // must be sent again.
    EXPECT_EQ(m.renderDirty, uint64_t(1) << RS_CULLMODE);
}

TEST(RenderStateCache, BlendModes) {
    struct Case { int mode, src, dst; };
    // Each row is the mode, its source factor and its destination factor. The alpha factors must
    // equal the colour factors, and mode 7 gets the same pair as mode 0.
    const Case cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}};
    for (const Case& c : cases) {
        GR_D3D_SetBlendMode(c.mode);
        const RenderStateManager& m = g_RenderStateManager;
        EXPECT_EQ(m.GetRenderState(RS_SRCBLEND), c.src) << c.mode;
        EXPECT_EQ(m.GetRenderState(RS_SRCBLENDALPHA), c.src) << c.mode;
        EXPECT_EQ(m.GetRenderState(RS_DESTBLEND), c.dst) << c.mode;
        EXPECT_EQ(m.GetRenderState(RS_DESTBLENDALPHA), c.dst) << c.mode;
    }
}

TEST(StateShadow, DepthTestDrivesDepthWriteOnlyForOldHeaders) {
    for (int version : {1, 2}) {
        GR_D3D_SetHeaderVersion(version);
        // Depth write is switched on again in each pass, so the second version does not inherit
        // the first one's result. With header version 1, turning the depth test off also turns
        // depth write off; with version 2 it stays on.
        g_StateShadow.depthWrite = true;
        GR_D3D_SetRenderState(RS_ZENABLE, 0);
        EXPECT_EQ(g_StateShadow.depthWrite, version >= 2) << version;
    }
}

// The shadow and the lighting mirror as they stand at load, before any test or device ran
// (both are constant-initialised, so this copy sees them before any dynamic initialisation).
const D3DStateShadow kShadowAtLoad = g_StateShadow;
const bool kMirrorAtLoad = lightingEnableMirror;

TEST(StateShadow, StartsWithTheLoadStateAndTheLightingMirrorFollowsEveryWrite) {
    const D3DStateShadow& s = kShadowAtLoad;
    // The fields have different types, so they are widened to double to be compared in one loop.
    // These values convert exactly, which makes plain equality sound; the name only labels a
    // failure.
    const struct { const char* name; double value, expected; } fields[] = {
        {"srcBlend", double(s.srcBlend), 5}, {"destBlend", double(s.destBlend), 6},
        {"srcBlendAlpha", double(s.srcBlendAlpha), 5}, {"destBlendAlpha", double(s.destBlendAlpha), 6},
        {"colourWriteMask", double(s.colourWriteMask), 15}, {"blendEnable", double(s.blendEnable), 1},
        {"depthEnable", double(s.depthEnable), 0}, {"depthFunc", double(s.depthFunc), 4},
        {"lightingEnable", double(s.lightingEnable), 1}, {"cullMode", double(s.cullMode), 2},
        {"fillMode", double(s.fillMode), 3}, {"addressV[7]", double(s.addressV[7]), 1},
        {"maxLod[7]", double(s.maxLod[7]), double(std::numeric_limits<float>::max())},
        {"maxAniso[0]", double(s.maxAniso[0]), 1}, {"fogColour", double(s.fogColour), 0xFFFFFFFFu},
        {"fogEnd", double(s.fogEnd), 1}, {"stencilReadMask", double(s.stencilReadMask), -1},
        {"stencilFunc", double(s.stencilFunc), 8}, {"stencilPassOp", double(s.stencilPassOp), 1},
    };
    for (const auto& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
    EXPECT_TRUE(kMirrorAtLoad) << "the mirror starts as a copy of the lighting state";

    GR_D3D_SetRenderState(RS_LIGHTING, 0);
    EXPECT_FALSE(lightingEnableMirror);
    // The shadow is saved with lighting off, so the restore below has to bring back false over the
    // true written in between. The 7 shows that a value other than 0 or 1 also switches lighting
    // on.
    GR_D3D_SaveStateShadow();
    GR_D3D_SetRenderState(RS_LIGHTING, 7);
    EXPECT_TRUE(g_StateShadow.lightingEnable);
    EXPECT_TRUE(lightingEnableMirror);
    GR_D3D_RestoreStateShadow();
    EXPECT_FALSE(lightingEnableMirror) << "restoring the saved shadow restores the mirror";
    GR_D3D_ResetStateShadow();
    EXPECT_TRUE(g_StateShadow.lightingEnable);
    EXPECT_TRUE(lightingEnableMirror) << "the device defaults switch lighting on, mirror included";
}

TEST(StateShadow, SamplerChangeWaitsForABoundTexture) {
    // The marks are cleared first, so any bit seen later comes from this test. A change on an
    // unbound stage is kept in the shadow, but its sampler is marked for rebuilding only once a
    // texture is bound there.
    g_D3DStateManager.dirty = 0;
    GR_D3D_SetSamplerState(3, SS_MAGFILTER, 0);
    EXPECT_EQ(g_StateShadow.magFilter[3], 0);
    EXPECT_EQ(g_D3DStateManager.dirty & SD_SAMPLER(3), 0u);
    GR_D3D_MarkStageBound(3, true);
    EXPECT_NE(g_D3DStateManager.dirty & SD_SAMPLER(3), 0u);
}

TEST(StateObjects, Translations) {
    EXPECT_EQ(D3DState_ColourBlend(3), 3u);   // source colour stays a colour factor
    EXPECT_EQ(D3DState_AlphaBlend(3), 5u);    // and becomes source alpha for alpha
    // Alpha blending cannot use a colour factor, so each is replaced by its alpha counterpart:
    // destination colour, 9, becomes destination alpha, 7.
    EXPECT_EQ(D3DState_AlphaBlend(9), 7u);
    EXPECT_EQ(D3DState_ColourBlend(0), 1u);
    // Factors without a translation, here 0 and 12, fall back to 1, the "one" factor. The
    // comparison, stencil and cull lines below check fallbacks of the same sort: always, keep and
    // no culling.
    EXPECT_EQ(D3DState_ColourBlend(12), 1u);
    EXPECT_EQ(D3DState_Comparison(0), 8u);
    EXPECT_EQ(D3DState_Comparison(4), 4u);
    EXPECT_EQ(D3DState_StencilOp(9), 1u);
    EXPECT_EQ(D3DState_CullMode(2), uint32_t(GFX_CULL_BACK));
    EXPECT_EQ(D3DState_CullMode(7), uint32_t(GFX_CULL_NONE));
    EXPECT_EQ(D3DState_FillMode(1), uint32_t(GFX_FILL_WIREFRAME));
    EXPECT_EQ(D3DState_FillMode(3), uint32_t(GFX_FILL_SOLID));
    // Linear filtering sets one bit each for minification (0x10), magnification (0x4) and mip
    // (0x1), together 0x15. The first argument alone gives 0x4, so it is magnification; a 2 in the
    // last argument gives the anisotropic filter, 0x55.
    EXPECT_EQ(D3DState_Filter(1, 1, 1), 0x15u);
    EXPECT_EQ(D3DState_Filter(1, 0, 0), 0x4u);
    EXPECT_EQ(D3DState_Filter(0, 0, 2), 0x55u);
}

// Applies the shadow through a live device and reads back what the device holds.
class StateApply : public ::testing::Test {
protected:
    // Each test gets its own small device without a window, so the state objects are really
    // created and can be read back.
    void SetUp() override { ASSERT_TRUE(GR_D3D_Init(nullptr, 8, 8, 0)); }
    void TearDown() override { GR_D3D_Shutdown(); }
};

TEST_F(StateApply, FogRangeAndConstantBuffersAfterAUserShaderDraw) {
    // With equal start and end the fog range is 0 and has no reciprocal, so the constants must
    // hold 1 instead.
    g_StateShadow.fogStart = g_StateShadow.fogEnd = 5.0f;
    g_D3DStateManager.dirty = SD_VERTEX_CONSTANTS;
    g_D3DStateManager.Apply(true);
    ASSERT_NE(g_D3DStateManager.vertexConstants, nullptr);
    GfxVertexMaterialConstants v;
    std::memcpy(&v, g_D3DStateManager.vertexConstants->m_bytes.data(), sizeof v);
    EXPECT_EQ(v.rcpfogrange, 1.0f);
    // A draw without the built-in shaders leaves the constant-buffer groups pending.
    g_D3DStateManager.dirty = 0x7001 | SD_BLEND;
    // Only the blend bit is cleared by this call; the four bits of 0x7001 wait until the next draw
    // that does use the built-in shaders.
    g_D3DStateManager.Apply(false);
    EXPECT_EQ(g_D3DStateManager.dirty, 0x7001u);
    g_D3DStateManager.Apply(true);
    EXPECT_EQ(g_D3DStateManager.dirty, 0u);
}

TEST_F(StateApply, BlendAndDepthStatesReachTheDevice) {
    RenderStateManager& m = g_RenderStateManager;
    m.SetRenderState(RS_ZFUNC, 0);
    // Colour and alpha get the same factor, 3, but must reach the device as different ones: source
    // colour and source alpha.
    m.SetRenderState(RS_SRCBLEND, 3);
    m.SetRenderState(RS_SRCBLENDALPHA, 3);
    // Only the four channel bits may reach the device, and 0x17 & 0xF is 0x7.
    m.SetRenderState(RS_COLORWRITEENABLE, 0x17);
    // The values travel in two steps: the flush moves them from the cache to the shadow, and Apply
    // builds device objects from the shadow. Without the flush, Apply would not see them.
    m.Flush();
    g_D3DStateManager.Apply(true);
    GfxBlendDesc b;
    GR_D3D_Context->m_blend->GetDesc(&b);
    EXPECT_EQ(b.RenderTarget[0].SrcBlend, GFX_BLEND_SRC_COLOR);
    EXPECT_EQ(b.RenderTarget[0].SrcBlendAlpha, GFX_BLEND_SRC_ALPHA);
    EXPECT_EQ(b.RenderTarget[0].RenderTargetWriteMask, 0x7);
    GfxDepthStencilDesc d;
    GR_D3D_Context->m_depthState->GetDesc(&d);
    EXPECT_EQ(d.DepthFunc, GFX_COMPARISON_ALWAYS);
}

TEST_F(StateApply, SamplerMaxLodFollowsTheFeatureLevel) {
    g_StateShadow.maxLod[0] = 3.0f;
    g_StateShadow.maxAniso[0] = 16;
    g_D3DStateManager.dirty = SD_SAMPLER(0);
    EXPECT_EQ(g_D3DStateManager.CreateSamplers(), 1);
    GfxSamplerDesc s;
    g_D3DStateManager.samplerStates[0]->GetDesc(&s);
    // Up to feature level 9_3 the requested limit of 3 is replaced by the largest float; above
    // that level it is passed on as it is.
    EXPECT_EQ(s.MaxLOD, GR_D3D_GetFeatureLevel() <= GFX_FEATURE_LEVEL_9_3 ? GFX_FLOAT32_MAX : 3.0f);
    EXPECT_EQ(g_D3DStateManager.dirty & SD_SAMPLERS, 0u);
}

TEST_F(StateApply, FailedCallReportWordingAndDeviceLoss) {
    // The path mixes both separators on purpose of the check below: the reported name starts at
    // the backslash, which is kept, and everything before it is dropped.
    GR_D3D_CheckResult(GFX_E_INVALIDARG, "GR_D3D_Device->CreateBuffer", "a/b\\StateManagerM.cpp", 42);
    EXPECT_STREQ(GR_D3D_LastFailureText(),
                 "Win32 function failed: HRESULT: 0x80070057\n\nCall: GR_D3D_Device->CreateBuffer at line 42 in file "
                 "\\StateManagerM.cpp");
    // The device is made to report its removal first, because the reason printed for a lost device
    // is expected to be this code, 0x887a0005.
    GR_D3D_Device->SetRemoved(GFX_ERROR_DEVICE_REMOVED);
    testing::internal::CaptureStdout();
    GR_D3D_CheckResult(GFX_ERROR_DEVICE_REMOVED, "", "", 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(GR_D3D_IsDeviceLost());
    EXPECT_NE(out.find("Device lost - reason: 0x887a0005"), std::string::npos);
    // The removal is taken back so that TearDown shuts down a device that no longer reports it.
    GR_D3D_Device->SetRemoved(GFX_OK);
}

}  // namespace
