// Device paths: the viewport clear with several render targets, display changes and device loss.
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Platform/Timing.h"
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
        {"pixels read back from a surface (freed by the loss)",
         [&] {
             const int surface = Surface_Create(4, 4, -1);
             GR_D3D_WriteTexturePixels(pattern.data(), GR_Texture_GetGPUTexture(Surface_GetTexture(surface)), 0, 0, 4, 4);
             IBitmap* bitmap = Surface_GetBitmap(surface, 0, 0, 4, 4);
             const int id = GR_Texture_CreateFromBitmap(bitmap);
             delete bitmap;
             return id;
         },
         &pattern},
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

// A render target of the current level cannot be sampled at the same time: binding it is refused
// with a message, becoming a target unbinds it from its stage, and after the reset it binds again.
TEST(DeviceBind, ATextureThatIsACurrentTargetIsRefusedAsATexture) {
    Screen::Open();
    const int a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
    D3DTexture* ta = GR_Texture_GetGPUTexture(Surface_GetTexture(a));
    D3DTexture* tb = GR_Texture_GetGPUTexture(Surface_GetTexture(b));
    GR_D3D_SetTexture(1, ta);
    ASSERT_EQ(GR_D3D_GetStageTexture(1), ta);   // the screen's level: any texture binds
    ASSERT_TRUE(Surface_SetTarget(0, a));
    ASSERT_TRUE(Surface_SetTarget(1, b));
    EXPECT_EQ(GR_D3D_GetStageTexture(1), nullptr);
    struct Case { D3DTexture* texture; const char* message; };
    const Case cases[] = {
        {ta, "Trying to set texture that is also bound as depth buffer - bailing...\n"},   // slot 0 is the depth too
        {tb, "Trying to set texture that is also bound as surface - bailing...\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        GR_D3D_SetTexture(2, c.texture);
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(GR_D3D_GetStageTexture(2), nullptr);
    }
    Surface_ResetTarget();
    GR_D3D_SetTexture(2, ta);
    EXPECT_EQ(GR_D3D_GetStageTexture(2), ta);
    Screen::Close();
}

// Nine render-target levels; slots 0..3; a texture still a target cannot be freed.
TEST(DeviceTargets, TheStackHasNineLevelsFourSlotsAndKeepsItsTargetsAlive) {
    Error_SetShowDialogs(false);
    Screen::Open();
    ASSERT_EQ(GR_D3D_GetRenderTargetLevel(), 0);
    for (int i = 1; i <= 8; ++i) ASSERT_TRUE(GR_D3D_PushRenderTarget()) << i;
    EXPECT_FALSE(GR_D3D_PushRenderTarget());   // a tenth level
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 8);
    EXPECT_EQ(GR_D3D_GetRenderTarget(0), GR_D3D_GetScreenTarget());   // every level starts as a copy
    for (int i = 0; i < 10; ++i) GR_D3D_PopRenderTarget();
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 0);   // popping at the bottom stays there
    EXPECT_EQ(GR_D3D_GetRenderTarget(0), GR_D3D_GetScreenTarget());

    D3DTexture* t = D3DTexture_Create(4, 4, 0, TEXF_RENDER_TARGET, TEX_FORMAT_RGBA8);
    ASSERT_TRUE(GR_D3D_PushRenderTarget());
    EXPECT_FALSE(GR_D3D_SetRenderTarget(4, t));
    for (int slot = 0; slot < 4; ++slot) EXPECT_NE(GR_D3D_GetRenderTarget(slot), t);
    ASSERT_TRUE(GR_D3D_SetRenderTarget(1, t));
    GR_D3D_FreeTexture(t);   // refused: still a target
    EXPECT_NE(std::string(Error_LastMessage()).find("Cannot free this surface"), std::string::npos);
    EXPECT_EQ(GR_D3D_GetRenderTarget(1), t);
    ASSERT_TRUE(GR_D3D_PopRenderTarget());
    GR_D3D_FreeTexture(t);
    Screen::Close();
}

namespace {
std::vector<uint32_t> Level(D3DTexture* t, int level) {
    if (!t->resources || !t->resources->texture || level >= int(t->resources->texture->m_levels.size())) return {};
    return t->resources->texture->m_levels[size_t(level)].texels;
}
}  // namespace

// Mip levels are built on the CPU by a 2 x 2 box filter that rounds down (2 texels where the level
// above is one texel high), follow the stage's mip mode and stop at the levels the data asks for.
TEST(DeviceTextures, MipChainsHalveEachLevelAndFollowTheMipMode) {
    Screen::Open();
    // 4 x 2: red holds 0..7, green 255, blue 1 or 2, alpha 200.
    std::vector<uint32_t> px(8);
    for (int i = 0; i < 8; ++i) px[size_t(i)] = Rgba(uint32_t(i), 255, uint32_t(1 + i % 2), 200);
    const int id = GR_Texture_CreateFromPixels(4, 2, px.data(), 32);
    D3DTexture* t = GR_Texture_GetGPUTexture(id);
    D3DTexture_EnsureResources(t, true, 1);
    ASSERT_NE(t->resources, nullptr);
    EXPECT_EQ(t->resources->desc.MipLevels, 3u);
    EXPECT_EQ(Level(t, 0), px);
    // (0+1+4+5)/4, (2+3+6+7)/4; blue (1+2+1+2)/4 = 1 rounded down.
    EXPECT_EQ(Level(t, 1), (std::vector<uint32_t>{Rgba(2, 255, 1, 200), Rgba(4, 255, 1, 200)}));
    EXPECT_EQ(Level(t, 2), (std::vector<uint32_t>{Rgba(3, 255, 1, 200)}));
    D3DTexture_EnsureResources(t, true, 0);   // no mips wanted: rebuilt with one level
    EXPECT_EQ(t->resources->desc.MipLevels, 1u);
    D3DTexture_EnsureResources(t, true, 2);   // mips only when the data asks: it does not
    EXPECT_EQ(t->resources->desc.MipLevels, 1u);

    struct Case { int w, h, mipCount; uint32_t flags; int mode; uint32_t levels; };
    const Case cases[] = {
        {1, 1, 0, 0, 1, 1},                    // a single texel has no smaller level
        {8, 8, 1, TEXF_CREATE_MIPS, 2, 2},     // asked for by the data, capped at its count + 1
        {8, 8, 0, TEXF_CREATE_MIPS, 2, 4},
        {5, 3, 0, 0, 1, 3},                    // 5 x 3, 2 x 1, 1 x 1
        {8, 8, 0, TEXF_RENDER_TARGET, 1, 1},   // a render target takes no mips
    };
    for (const Case& c : cases) {
        D3DTexture* m = D3DTexture_Create(c.w, c.h, c.mipCount, c.flags, TEX_FORMAT_RGBA8);
        if (m->pixels) std::memset(m->pixels, 0x80, size_t(c.w) * size_t(c.h) * 4);
        D3DTexture_EnsureResources(m, true, c.mode);
        ASSERT_NE(m->resources, nullptr);
        EXPECT_EQ(m->resources->desc.MipLevels, c.levels) << c.w << "x" << c.h << " mode " << c.mode;
        GR_D3D_FreeTexture(m);
    }
    GR_Texture_Free(id);
    Screen::Close();
}

namespace {

// A borderless headless main window of w x h with the display started on it.
struct WindowedDisplay {
    HostWindow window = nullptr;
    void Open(int w, int h, uint32_t displayFlags) {
        window = HeadlessMainWindow(w, h);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(GR_D3D_Init(window, w, h, displayFlags));
        ASSERT_TRUE(GR_D3D_StartFrame());
    }
    void Close() {
        GR_D3D_Shutdown();
        Host_Shutdown();
    }
    // The frame loop's display change between two frames; then the frame draws at the new size.
    void Change(bool fullscreen, int pendingWidth, int pendingHeight) {
        ASSERT_TRUE(GR_D3D_EndFrame(false));
        GR_D3D_SetFullscreenWanted(fullscreen);
        if (pendingWidth > 0) GR_D3D_SetPendingSize(pendingWidth, pendingHeight);
        ASSERT_TRUE(GR_D3D_ApplyResize());
        ASSERT_TRUE(GR_D3D_StartFrame());
    }
    void ExpectSize(int w, int h, bool fullscreen) {
        EXPECT_EQ(GR_D3D_IsFullscreenActive(), fullscreen);
        EXPECT_EQ(Host_IsFullscreen(window), fullscreen);
        EXPECT_EQ(GR_D3D_GetBackBufferWidth(), w);
        EXPECT_EQ(GR_D3D_GetBackBufferHeight(), h);
        HostRect client;
        ASSERT_TRUE(Host_GetClientRect(window, &client));
        EXPECT_EQ(client.right - client.left, w);
        EXPECT_EQ(client.bottom - client.top, h);
        // The frame's target covers the new size: its last pixel takes the clear.
        GR_D3D_Clear(Rgba(0, 255, 0, 255), 1.0f, 1);
        int rw = 1, rh = 1;
        uint8_t* p = GR_D3D_ReadScreen(1, 1, w - 1, h - 1, &rw, &rh);
        ASSERT_NE(p, nullptr);
        uint32_t last;
        std::memcpy(&last, p, 4);
        MemoryManager::Free(p);
        EXPECT_EQ(last, Rgba(0, 255, 0, 255));
    }
};

}  // namespace

TEST(DeviceDisplay, FullscreenTakesTheMonitorSizeAndWindowedGoesBackToTheWindowSize) {
    WindowedDisplay d;
    d.Open(32, 24, 0);
    int mw = 0, mh = 0;
    GR_D3D_GetMonitorSize(&mw, &mh);
    ASSERT_GT(mw, 32);
    d.ExpectSize(32, 24, false);
    d.Change(true, 0, 0);
    d.ExpectSize(mw, mh, true);
    d.Change(false, 32, 24);   // the window layer hands back its windowed size
    d.ExpectSize(32, 24, false);
    d.Close();
}

TEST(DeviceDisplay, LeavingAFullscreenStartReturnsToTheSizeAskedForAtStartUp) {
    WindowedDisplay d;
    d.Open(40, 30, 0x1);
    int mw = 0, mh = 0;
    GR_D3D_GetMonitorSize(&mw, &mh);
    d.ExpectSize(mw, mh, true);
    d.Change(false, 0, 0);
    d.ExpectSize(40, 30, false);
    d.Close();
}

namespace {

// The display's vertical blank on the virtual clock: the wait ends at the next refresh boundary,
// or, for a display whose waits run long, `slowBy` microseconds later.
struct VirtualDisplay {
    VirtualTimingSource clock;
    int64_t slowBy = 0;
    int waits = 0;
    static constexpr int64_t kRefresh = 16667;
    static void Wait(void* user) {
        auto* d = static_cast<VirtualDisplay*>(user);
        ++d->waits;
        d->clock.now = (d->clock.now / kRefresh + 1) * kRefresh + d->slowBy;
    }
    void Install() {
        Timing_SetSource(&clock);
        GfxDisplayInfo info;
        info.waitForVBlank = &VirtualDisplay::Wait;
        info.user = this;
        GfxSetDisplay(info);
    }
    ~VirtualDisplay() {
        GfxSetDisplay(GfxDisplayInfo{});
        Timing_SetSource(nullptr);
    }
};

}  // namespace

TEST(DevicePacing, FramesMeetTheVerticalBlankAndSlowWaitsFallBackToSleeping) {
    HostOptions host;
    host.kind = HostBackendKind::Headless;
    Host_Init(host);
    VirtualDisplay display;
    display.Install();
    Screen::Open();
    targetFps = 60;
    swapInterval = 1;
    auto frame = [&] {   // 4 ms of work, then the end of the frame with its present
        display.clock.Advance(4000);
        ASSERT_TRUE(GR_D3D_EndFrame(true));
        ASSERT_TRUE(GR_D3D_StartFrame());
    };
    // Sixty frames take one second of refreshes: one blank per frame.
    const int64_t start = display.clock.now;
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(display.waits, 60);
    EXPECT_NEAR(double(display.clock.now - start), 60.0 * VirtualDisplay::kRefresh, double(VirtualDisplay::kRefresh));
    EXPECT_FALSE(GR_D3D_VsyncTimingFailed());

    // Waits two refreshes too long: the tenth slow wait gives up on the blank (logged once) and
    // the frames sleep from then on.
    display.slowBy = 2 * VirtualDisplay::kRefresh;
    const int waitsBefore = display.waits;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 40 && !GR_D3D_VsyncTimingFailed(); ++i) frame();
    for (int i = 0; i < 5; ++i) frame();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(GR_D3D_VsyncTimingFailed());
    EXPECT_EQ(display.waits - waitsBefore, 10);
    const std::string message = "Vsync wait times out of bounds - reverting to sleep based timing\n";
    const size_t at = out.find(message);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(out.find(message, at + 1), std::string::npos);

    // A display change gives the blank another try.
    ASSERT_TRUE(GR_D3D_ApplyDisplayChange());
    EXPECT_FALSE(GR_D3D_VsyncTimingFailed());

    // No sync: the frame does not wait at all.
    swapInterval = 0;
    const int64_t before = display.clock.now;
    EXPECT_TRUE(GR_D3D_WaitForVerticalBlank());
    EXPECT_EQ(display.clock.now, before);
    Screen::Close();
}

// The hardware device is the default only for a real window and a driver that draws on the GPU; a
// driver that rasterises on the CPU counts as none (and says so), while "-device gl" still forces
// the hardware device.
TEST(DeviceChoice, ADriverThatDrawsOnTheCpuCountsAsNoHardware) {
    const char* llvmpipe = "Mesa llvmpipe (LLVM 15.0.6, 256 bits) OpenGL ES 3.2 Mesa 22.3.6";
    const char* gpu = "Intel Mesa Intel(R) UHD Graphics 620 (KBL GT2) OpenGL ES 3.2 Mesa 22.3.6";
    const struct {
        const char* pick;
        bool realWindow, available;
        const char* renderer;
        bool hardware;
        const char* why;   // the start of the logged reason, "" for none
    } rows[] = {
        {"", true, true, gpu, true, ""},
        {"", true, true, llvmpipe, false, "the OpenGL ES driver draws on the CPU (Mesa llvmpipe"},
        {"", true, true, "Mesa softpipe OpenGL ES 3.1", false, "the OpenGL ES driver draws on the CPU"},
        {"", true, true, "Mesa Project Software Rasterizer OpenGL ES 2.0", false, "the OpenGL ES driver draws on the CPU"},
        {"", true, true, "Mesa SWRAST OpenGL ES 3.0", false, "the OpenGL ES driver draws on the CPU"},
        {"", true, false, "", false, "no OpenGL ES driver answers"},
        {"", false, true, gpu, false, ""},   // headless and windowless runs keep reproducible pixels
        {"gl", true, true, llvmpipe, true, ""},
        {"gl", false, false, "", true, ""},
        {"soft", true, true, gpu, false, ""},
    };
    for (const auto& row : rows) {
        std::string why = "stale";
        EXPECT_EQ(GR_D3D_ChooseHardware(row.pick, row.realWindow, row.available, row.renderer, &why), row.hardware)
            << row.pick << " " << row.renderer;
        EXPECT_EQ(why.rfind(row.why, 0), 0u) << why;
        if (!*row.why) EXPECT_EQ(why, "");
    }
    EXPECT_FALSE(GfxRendererIsSoftware(gpu));
    EXPECT_FALSE(GfxRendererIsSoftware(nullptr));
}

// A host that cannot tell the vertical blank (no wait of the display's, no driver swap into the
// window): the first paced frame says so once and the frames sleep from then on.
TEST(DevicePacing, WithoutAVerticalBlankToWaitForTheFramesSleep) {
    HostOptions host;
    host.kind = HostBackendKind::Headless;
    Host_Init(host);
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    Screen::Open();
    targetFps = 30;
    swapInterval = 2;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GR_D3D_WaitForVerticalBlank());
    EXPECT_TRUE(GR_D3D_VsyncTimingFailed());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GR_D3D_EndFrame(true));
        ASSERT_TRUE(GR_D3D_StartFrame());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string message = "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";
    const size_t at = out.find(message);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(out.find(message, at + 1), std::string::npos);
    swapInterval = 0;
    Screen::Close();
    Timing_SetSource(nullptr);
}
