// Device paths: the viewport clear with several render targets, display changes and device loss.
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"

#include <gtest/gtest.h>

#include <functional>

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

namespace {

// A 4 x 4 pattern, every texel different, drawn at (3, 2); the rest of the screen stays black.
std::vector<uint32_t> Pattern() {
    std::vector<uint32_t> p(16);
    for (int i = 0; i < 16; ++i) p[size_t(i)] = Rgba(uint32_t(i * 16), 255 - uint32_t(i * 16), uint32_t(i * 3), 255);
    return p;
}

void ExpectPatternAt3x2(const std::vector<uint32_t>& pattern, const char* when) {
    const std::vector<uint32_t> s = Screen::Read();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
            ASSERT_EQ(Screen::At(s, x, y), in ? pattern[size_t((y - 2) * 4 + (x - 3))] : Screen::kBlack)
                << when << ": " << x << "," << y;
        }
}

// The frame loop's loss: the device goes at the end of one frame and the next starts on the new one.
void LoseDeviceBetweenFrames() {
    ASSERT_TRUE(GR_D3D_EndFrame(false));
    GR_D3D_HandleDeviceLost();
    ASSERT_NE(GR_D3D_Device, nullptr);
    ASSERT_TRUE(GR_D3D_StartFrame());
    GR_D3D_SetTextureFiltering(false);
}

}  // namespace

// Every way of making a texture from pixels rather than image data keeps a CPU copy that the
// rebuild after a loss uploads again, later pixel writes included.
TEST(DeviceLoss, TexturesMadeFromPixelsDrawTheSameAfterTheDeviceIsLost) {
    const std::vector<uint32_t> pattern = Pattern();
    std::vector<uint32_t> other(pattern.rbegin(), pattern.rend());
    struct Case { const char* name; std::function<int()> make; const std::vector<uint32_t>* shows; };
    const Case cases[] = {
        {"table texture from pixels", [&] { return GR_Texture_CreateFromPixels(4, 4, pattern.data(), 64); }, &pattern},
        {"device texture filled and adopted",
         [&] {
             D3DTexture* t = D3DTexture_Create(4, 4, 0, 0, TEX_FORMAT_RGBA8);
             EXPECT_TRUE(D3DTexture_CopyPixels(t, 4, 4, pattern.data()));
             return GR_Texture_CreateFromD3DTexture(t, 4, 4);
         },
         &pattern},
        {"pixels written after creation",
         [&] {
             const int id = GR_Texture_CreateFromPixels(4, 4, pattern.data(), 64);
             GR_D3D_WriteTexturePixels(other.data(), GR_Texture_GetGPUTexture(id), 0, 0, 4, 4);
             return id;
         },
         &other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::Open();
        const int tex = c.make();
        ASSERT_GE(tex, 0);
        auto frame = [&] {
            GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
            ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0, 3, 2, 1, 1, 0, 0xFFFFFF, 1.0f));
            VertexBuilder_Flush();
        };
        frame();
        ExpectPatternAt3x2(*c.shows, "before");
        LoseDeviceBetweenFrames();
        frame();
        ExpectPatternAt3x2(*c.shows, "after the loss");
        GR_Texture_Free(tex);
        Screen::Close();
    }
}
