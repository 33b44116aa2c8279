// Device paths: the viewport clear with several render targets.
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"

#include <gtest/gtest.h>

namespace {

using Screen = HeadlessScreen<16, 12>;
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

std::vector<uint32_t> SurfacePixels(int surface, int w, int h) {
    D3DTexture* t = GR_Texture_GetGPUTexture(Surface_GetTexture(surface));
    uint8_t* p = GR_D3D_ReadTexturePixels(t, 0, 0, w, h);
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    if (p) std::memcpy(out.data(), p, out.size() * 4);
    MemoryManager::Free(p);
    return out;
}

}  // namespace

TEST(DeviceClear, AViewportClearClearsEveryBoundTarget) {
    Screen::Open();
    const int a = Surface_Create(8, 6, -1), b = Surface_Create(8, 6, -1);
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(1, b));
    GR_D3D_Clear(Rgba(0, 0, 255, 255), 1.0f, 1);   // the whole targets: a plain clear of each
    GR_D3D_SetViewportAndScissor(2, 1, 3, 2);
    GR_D3D_Clear(Rgba(255, 0, 0, 255), 1.0f, 1);   // a part: drawn, into each target
    GR_D3D_SetViewportAndScissor(0, 0, 8, 6);
    for (int surface : {a, b}) {
        const std::vector<uint32_t> px = SurfacePixels(surface, 8, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool in = x >= 2 && x < 5 && y >= 1 && y < 3;
                ASSERT_EQ(px[size_t(y * 8 + x)], in ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 255, 255))
                    << surface << ": " << x << "," << y;
            }
    }
    EXPECT_EQ(Surface_GetTargetExt(1), b);   // the targets are bound as before
    Surface_ResetTarget();
    Screen::Close();
}

TEST(DeviceDisplay, AResizeFreesSurfacesAndDrawingGoesOnAtTheNewSize) {
    Screen::Open();
    const int s = Surface_Create(8, 6, -1);
    ASSERT_TRUE(Surface_Exists(s));
    // The frame loop applies a resize between frames.
    ASSERT_TRUE(GR_D3D_EndFrame(false));
    GR_D3D_SetPendingSize(20, 10);
    ASSERT_TRUE(GR_D3D_ApplyResize());
    ASSERT_TRUE(GR_D3D_StartFrame());
    EXPECT_FALSE(Surface_Exists(s));
    EXPECT_EQ(GR_D3D_GetBackBufferWidth(), 20);
    EXPECT_EQ(GR_D3D_GetBackBufferHeight(), 10);
    GR_D3D_Clear(Rgba(0, 255, 0, 255), 1.0f, 1);
    int w = 20, h = 10;
    uint8_t* p = GR_D3D_ReadScreen(w, h, 0, 0, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 20);
    uint32_t first;
    std::memcpy(&first, p, 4);
    EXPECT_EQ(first, Rgba(0, 255, 0, 255));
    MemoryManager::Free(p);
    Screen::Close();
}

TEST(DeviceDisplay, ShutdownReleasesEveryDeviceShaderAndLossRebuildsThem) {
    Screen::Open();
    ShaderEntry e = MakeShaderEntry("kk_default_vs", "kk_plain_ps", true);
    D3DShader* s = D3DShader_Get(e.deviceShader);
    ASSERT_NE(s, nullptr);
    const int uniforms = int(s->uniforms.size());
    ASSERT_GT(uniforms, 0);
    GR_D3D_HandleDeviceLost();
    EXPECT_NE(s->vs, nullptr);
    EXPECT_NE(s->ps, nullptr);
    EXPECT_EQ(int(s->uniforms.size()), uniforms);
    for (const ShaderConstantBuffer& b : s->buffers) EXPECT_NE(b.buffer, nullptr);
    Screen::Close();
    EXPECT_EQ(s->vs, nullptr);
    EXPECT_EQ(s->ps, nullptr);
    for (const ShaderConstantBuffer& b : s->buffers) EXPECT_EQ(b.buffer, nullptr);
    D3DShader_FreeAll();
}
