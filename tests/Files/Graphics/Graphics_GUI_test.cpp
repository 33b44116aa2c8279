// The application surface's life from frame to frame, its copy into the window, and the GUI
// transform in its fixed-size and maximised forms.
#include "Files/Graphics/Graphics_GUI.h"

#include "Compat/Host/Host.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Win32/PlayforgeM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A headless main window of w x h and a display of the same back-buffer size.
struct Window : ::testing::Test {
    void Open(int w, int h)
    {
        g_MainWindow.handle = HeadlessMainWindow(w, h);
        GR_D3D_SetMaxSize(w, h);
        ASSERT_TRUE(GR_D3D_Init(nullptr, w, h, 0));
        ASSERT_EQ(GR_D3D_GetBackBufferWidth(), w);
    }
    void TearDown() override
    {
        GR_D3D_Shutdown();
        if (g_MainWindow.handle) Host_DestroyWindow(g_MainWindow.handle);
        g_MainWindow.handle = nullptr;
        GUI_ResetSettings();
    }
    static void WindowToGUI(float x, float y, float* gx, float* gy) { GUI_WindowToGUI(x, y, gx, gy); }
};

TEST(AppSurfaceCopy, KeepAspectLetterboxesTheSurface)
{
    const struct {
        float sw, sh, w, h;
        bool keep;
        float x, y, dw, dh;
    } rows[] = {
        {640, 480, 1280, 720, true, 160, 0, 960, 720},
        {640, 480, 1280, 720, false, 0, 0, 1280, 720},
        {640, 480, 640, 960, true, 0, 240, 640, 480},
        {400, 320, 800, 640, true, 0, 0, 800, 640},
        {0, 480, 800, 640, true, 0, 0, 800, 640},       // no surface size: the whole window
    };
    for (const auto& r : rows) {
        float out[4];
        AppSurface_Fit(r.sw, r.sh, 0, 0, r.w, r.h, r.keep, out);
        EXPECT_FLOAT_EQ(out[0], r.x) << r.sw << "x" << r.sh << " in " << r.w << "x" << r.h;
        EXPECT_FLOAT_EQ(out[1], r.y);
        EXPECT_FLOAT_EQ(out[2], r.dw);
        EXPECT_FLOAT_EQ(out[3], r.dh);
    }
}

TEST_F(Window, FixedGuiSizeScalesOntoTheWindow)
{
    Open(1280, 960);
    ApplicationSurface_Id = kNoApplicationSurface;
    g_GUIWidth = 320;
    g_GUIHeight = 240;
    GUITransform t;
    GUI_BuildMatrices(&t);
    EXPECT_FLOAT_EQ(t.scaleX, 4);
    EXPECT_FLOAT_EQ(t.scaleY, 4);
    // GUI (0, 0) through the GUI matrix lands on the window's top-left corner (view space is
    // centred on the window).
    EXPECT_FLOAT_EQ(t.matrix.m[12], -640);
    EXPECT_FLOAT_EQ(t.matrix.m[13], -480);
    const CullRect b = GUI_Bounds(t);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 320);
    EXPECT_EQ(b.bottom, 240);
    GUI_UpdateTransform();
    float gx = 0, gy = 0;
    WindowToGUI(0, 0, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 0);
    EXPECT_FLOAT_EQ(gy, 0);
    WindowToGUI(1280, 960, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 320);
    EXPECT_FLOAT_EQ(gy, 240);
}

TEST_F(Window, MaximisedGuiUsesWindowPixelsWithItsScale)
{
    Open(800, 600);
    g_KukuGui.maximise = true;
    g_KukuGui.xScale = g_KukuGui.yScale = 2;
    GUITransform t;
    GUI_BuildMatrices(&t);
    const CullRect b = GUI_Bounds(t);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 400);
    EXPECT_EQ(b.bottom, 300);
    GUI_UpdateTransform();
    float gx = 0, gy = 0;
    WindowToGUI(0, 0, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 0);
    WindowToGUI(800, 600, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 400);
    EXPECT_FLOAT_EQ(gy, 300);
    g_KukuGui.xOffset = 100;                                // an offset moves GUI space right
    GUI_BuildMatrices(&t);
    EXPECT_EQ(GUI_Bounds(t).left, -50);
}

TEST_F(Window, ZeroGuiSizesAndScalesLeaveTheMatricesFinite)
{
    Open(640, 480);
    const struct {
        bool maximise;
        int w, h;
        float sx, sy;
    } rows[] = {{false, 0, 0, 1, 1}, {false, 0, 240, 1, 1}, {true, -1, -1, 0, 0}, {true, -1, -1, 0, 3}};
    for (const auto& r : rows) {
        g_KukuGui.maximise = r.maximise;
        g_GUIWidth = r.w;
        g_GUIHeight = r.h;
        g_KukuGui.xScale = r.sx;
        g_KukuGui.yScale = r.sy;
        GUITransform t;
        GUI_BuildMatrices(&t);
        for (float e : t.inverse.m) EXPECT_TRUE(std::isfinite(e)) << r.maximise << " " << r.w << " " << r.sx;
        const CullRect b = GUI_Bounds(t);
        EXPECT_TRUE(std::isfinite(b.right) && std::isfinite(b.bottom));
    }
}

TEST_F(Window, TheApplicationSurfaceIsMadeFreedAndResizedAtTheStartOfAFrame)
{
    Open(640, 480);
    g_AppSurfaceWantedWidth = 320;
    g_AppSurfaceWantedHeight = 240;
    AppSurface_Upkeep();
    const int first = ApplicationSurface_Id;
    ASSERT_TRUE(Surface_Exists(first));
    EXPECT_EQ(Surface_GetWidth(first), 320);
    AppSurface_Upkeep();
    EXPECT_EQ(ApplicationSurface_Id, first);                // kept from frame to frame

    // Switched off (the size is remembered by the switch), freed at the next frame.
    g_KukuGui.savedSurfaceWidth = g_ApplicationSurfaceWidth;
    g_KukuGui.savedSurfaceHeight = g_ApplicationSurfaceHeight;
    g_ApplicationSurfaceEnabled = false;
    EXPECT_TRUE(Surface_Exists(first));
    AppSurface_Upkeep();
    EXPECT_FALSE(Surface_Exists(first));
    EXPECT_EQ(ApplicationSurface_Id, kNoApplicationSurface);
    EXPECT_FALSE(g_AppSurfaceInUse);
    g_ApplicationSurfaceEnabled = true;
    AppSurface_Upkeep();
    ASSERT_TRUE(Surface_Exists(ApplicationSurface_Id));
    EXPECT_EQ(Surface_GetWidth(ApplicationSurface_Id), 320);   // the size it had
    EXPECT_EQ(Surface_GetHeight(ApplicationSurface_Id), 240);

    // A resize waits for the next frame.
    g_ApplicationSurfaceResizePending = true;
    g_ApplicationSurfaceRequestedWidth = 200;
    g_ApplicationSurfaceRequestedHeight = 100;
    EXPECT_EQ(Surface_GetWidth(ApplicationSurface_Id), 320);
    AppSurface_Upkeep();
    EXPECT_FALSE(g_ApplicationSurfaceResizePending);
    EXPECT_EQ(Surface_GetWidth(ApplicationSurface_Id), 200);
    EXPECT_EQ(Surface_GetHeight(ApplicationSurface_Id), 100);
    EXPECT_EQ(g_AppSurfaceWantedWidth, 200);
}

} // namespace

namespace {

using SmallScreen = HeadlessScreen<16, 8>;

// The copy into the window: whole-pixel and unscaled, or stretched, the window shows the surface.
TEST(AppSurfaceCopy, TheWindowShowsTheSurfaceCopiedOrStretched)
{
    SmallScreen::Open();
    const struct {
        int w, h;
        bool keep;
    } rows[] = {{16, 8, false}, {8, 4, false}, {8, 8, true}};
    for (const auto& row : rows) {
        const int id = Surface_Create(row.w, row.h, -1);
        ASSERT_TRUE(Surface_SetTarget(0, id));
        GR_D3D_Clear(ScreenRgba(200, 10, 10), 1.0f, 1);
        GR_D3D_SetViewPort(0, 0, row.w / 2, row.h);
        GR_D3D_Clear(ScreenRgba(10, 200, 10), 1.0f, 1);   // the left half green
        ASSERT_TRUE(Surface_ResetTarget());
        GR_D3D_SetViewPort(0, 0, 16, 8);
        GR_D3D_SetViewArea(0, 0, 16, 8, 0);
        GR_D3D_Clear(SmallScreen::kBlack, 1.0f, 1);
        AppSurface_DrawToWindow(id, 0, 0, 16, 8, row.keep, true);
        const std::vector<uint32_t> s = SmallScreen::Read();
        const int left = row.keep ? 4 : 0;                  // 8 x 8 kept square in 16 x 8: centred
        EXPECT_EQ(SmallScreen::At(s, left, 0), ScreenRgba(10, 200, 10)) << row.w << "x" << row.h;
        EXPECT_EQ(SmallScreen::At(s, 15 - left, 7), ScreenRgba(200, 10, 10)) << row.w << "x" << row.h;
        if (row.keep) {
            EXPECT_EQ(SmallScreen::At(s, 0, 0), SmallScreen::kBlack);
        }
        Surface_Free(id, true);
    }
    SmallScreen::Close();
}

} // namespace

namespace {

// The copy replaces the whole window only when unscaled, at the origin, as large as the target
// and inside the port: letterboxed, stretched, partial or ported copies leave pixels of the
// window showing, which the window's clear must then still paint.
TEST(AppSurfaceCopy, OnlyAWholeUnscaledCopyCoversTheWindow)
{
    SmallScreen::Open();
    const struct {
        int w, h;
        bool keep;
        int portW;
        bool covers;
    } rows[] = {
        {16, 8, false, 16, true},       // same size, straight copy
        {16, 8, true, 16, true},        // kept aspect that already fits
        {8, 8, true, 16, false},        // letterboxed: bars at both sides
        {8, 4, false, 16, false},       // stretched: drawn, not copied
        {8, 4, true, 16, false},        // kept aspect, smaller: stretched into a letterbox
        {16, 8, false, 8, false},       // the port holds half the window
    };
    for (const auto& row : rows) {
        const int id = Surface_Create(row.w, row.h, -1);
        ASSERT_TRUE(Surface_SetTarget(0, id));            // drawn into, as the room's pass does
        GR_D3D_Clear(ScreenRgba(200, 10, 10), 1.0f, 1);
        ASSERT_TRUE(Surface_ResetTarget());
        GR_D3D_SetViewPort(0, 0, row.portW, 8);
        EXPECT_EQ(AppSurface_CopyCoversTarget(id, 0, 0, 16, 8, row.keep), row.covers)
            << row.w << "x" << row.h << " keep " << row.keep << " port " << row.portW;
        Surface_Free(id, true);
    }
    // Into a larger surface than the application surface: part of it stays as it was.
    const int id = Surface_Create(16, 8, -1), big = Surface_Create(32, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, big));
    GR_D3D_SetViewPort(0, 0, 32, 16);
    EXPECT_FALSE(AppSurface_CopyCoversTarget(id, 0, 0, 16, 8, false));
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_FALSE(AppSurface_CopyCoversTarget(-1, 0, 0, 16, 8, false));   // no surface
    Surface_Free(id, true);
    Surface_Free(big, true);
    SmallScreen::Close();
}

} // namespace
