// Device paths: the viewport clear with several render targets.
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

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
