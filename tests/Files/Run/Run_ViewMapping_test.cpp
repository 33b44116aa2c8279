// View-port mapping: window points to room points and back, and the letterbox they go through.
#include "Files/Run/Run_ViewMapping.h"

#include "Compat/Host/Host.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Win32/PlayforgeM.h"

#include <gtest/gtest.h>

namespace {

// A borderless headless main window whose client area is w x h; before the display starts, its
// back buffer has the client's size.
void ClientArea(int w, int h)
{
    if (g_MainWindow.handle) Host_DestroyWindow(g_MainWindow.handle);
    HostWindowDesc d;
    d.style = WS_POPUP;
    d.width = w;
    d.height = h;
    d.proc = [](HostWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    g_MainWindow.handle = Host_CreateWindow(d);
    ASSERT_NE(g_MainWindow.handle, nullptr);
    ASSERT_EQ(Window_GetClientWidth(), w);
    ASSERT_EQ(Window_GetClientHeight(), h);
}

struct Mapping : ::testing::Test {
    CRoom room;
    void SetUp() override
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        Host_Init(o);
        ClientArea(800, 640);
        g_CurrentGeneration = false;                    // the views' own rectangles unless a test says
        g_ApplicationSurfaceWidth = 800;
        g_ApplicationSurfaceHeight = 640;
        room.width = 640;
        room.height = 480;
        Run_CurrentRoom = &room;
        Window_ResetViewPorts();
    }
    void TearDown() override
    {
        Run_CurrentRoom = nullptr;
        Host_DestroyWindow(g_MainWindow.handle);
        g_MainWindow.handle = nullptr;
    }
    void View(int i, float vx, float vy, float vw, float vh, float px, float py, float pw, float ph, float angle = 0)
    {
        room.views[i].visible = true;
        Window_SetViewPort(i, px, py, pw, ph, vx, vy, vw, vh, angle, -1, -1);
    }
};

TEST_F(Mapping, LetterboxOfAWideWindow)
{
    ClientArea(1280, 720);
    g_ApplicationSurfaceWidth = 640;
    g_ApplicationSurfaceHeight = 480;
    GR_D3D_SetKeepAspect(true);
    int ox = -1, oy = -1;
    Window_LetterboxOffsets(&ox, &oy);
    EXPECT_EQ(ox, 160);
    EXPECT_EQ(oy, 0);
    int l, t, r, b;
    Window_GetLetterboxRect(&l, &t, &r, &b);
    EXPECT_EQ(l, 160);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 1120);
    EXPECT_EQ(b, 720);
    GR_D3D_SetKeepAspect(false);
    Window_GetLetterboxRect(&l, &t, &r, &b);
    EXPECT_EQ(r, 1280);
}

TEST_F(Mapping, TheHigherViewWinsAndMissesFallBackToTheLowest)
{
    // The editor's set-up: a 400 x 320 view at scale 2, plus an overlapping view 1 on the right half.
    View(0, 0, 0, 400, 320, 0, 0, 800, 640);
    View(1, 1000, 1000, 200, 320, 400, 0, 400, 640);
    int rx, ry;
    Window_WindowToRoom(100, 60, &rx, &ry);
    EXPECT_EQ(rx, 50);
    EXPECT_EQ(ry, 30);
    Window_WindowToRoom(500, 60, &rx, &ry);
    EXPECT_EQ(rx, 1050);
    EXPECT_EQ(ry, 1030);
    EXPECT_EQ(Window_ViewPortAt(500, 60), 1);
    EXPECT_EQ(Window_ViewPortAt(100, 60), 0);

    // Outside both views: the point through view 0.
    Window_WindowToRoom(-200, 60, &rx, &ry);
    EXPECT_EQ(rx, -100);
    EXPECT_EQ(Window_ViewPortAt(-200, 60), -1);

    // Views drawn to a surface and records above 7 are no candidates.
    room.views[1].surfaceId = 3;
    Window_WindowToRoom(500, 60, &rx, &ry);
    EXPECT_EQ(rx, 250);
    Window_SetViewPort(9, 0, 0, 800, 640, 5000, 5000, 10, 10, 0, -1, -1);
    Window_WindowToRoom(500, 60, &rx, &ry);
    EXPECT_EQ(rx, 250);
}

TEST_F(Mapping, RotatedViewsAndTheWayBack)
{
    View(0, 0, 0, 400, 320, 0, 0, 800, 640, 90);
    int rx, ry;
    ASSERT_TRUE(Window_WindowToViewRoom(0, 400, 320, &rx, &ry));    // the centre stays
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 160);
    int px, py;
    Window_RoomToViewPort(0, 200, 160, &px, &py);
    EXPECT_EQ(px, 400);
    EXPECT_EQ(py, 320);

    Window_SetViewPort(2, 0, 0, 800, 640, 10, 20, 400, 320, 0, -1, -1);
    Window_RoomToViewPort(2, 110, 70, &px, &py);
    EXPECT_EQ(px, 200);
    EXPECT_EQ(py, 100);
    Window_ClearViewPort(2);
    Window_RoomToViewPort(2, 110.6f, 70.2f, &px, &py);     // unusable: the rounded point
    EXPECT_EQ(px, 111);
    EXPECT_EQ(py, 70);
    EXPECT_FALSE(Window_WindowToViewRoom(40, 1, 1, &rx, &ry));
}

TEST_F(Mapping, CamerasUseTheInverseViewProjection)
{
    g_CurrentGeneration = true;
    CCamera* cam = g_CameraManager.CreateCamera();
    // Port (-1..1) to room: x = 200 nx + 200, y = 160 ny + 160.
    cam->viewWidth = 400;
    cam->viewHeight = 320;
    cam->viewDirty = true;
    room.views[0].visible = true;
    Window_SetViewPort(0, 0, 0, 800, 640, 0, 0, 400, 320, 0, -1, cam->id);
    int rx, ry;
    Window_WindowToRoom(200, 480, &rx, &ry);
    EXPECT_EQ(rx, 100);
    EXPECT_EQ(ry, 240);
    EXPECT_FALSE(cam->viewDirty);                           // rebuilt before the mapping

    g_CameraManager.DestroyCamera(cam->id);                 // no camera: the port point
    ASSERT_TRUE(Window_WindowToViewRoom(0, 200, 480, &rx, &ry));
    EXPECT_EQ(rx, 200);
    g_CurrentGeneration = false;
}

TEST_F(Mapping, DeviceQueries)
{
    View(0, 0, 0, 400, 320, 0, 0, 800, 640);
    IO_RecordMouseMove(300, 200);
    IO_TakeFrameSnapshot();
    IO_TakeFrameSnapshot();
    EXPECT_EQ(Window_DeviceMouseRoomX(0), 150);
    EXPECT_EQ(Window_DeviceMouseRoomY(0), 100);
    EXPECT_EQ(Window_DeviceMouseRoomX(10), 0);
    EXPECT_EQ(Window_ViewMouseRoomX(0), 150);
    EXPECT_EQ(Window_ViewMouseRoomX(5), 150);               // unusable view: the mouse's room point
    Run_CurrentRoom = nullptr;
    EXPECT_EQ(Window_DeviceMouseRoomX(0), 300);
}

} // namespace
