// View-port mapping: window positions to room positions and back.
//
// Every mapping first removes the letterbox (Window_LetterboxOffsets), then scales window pixels
// to port pixels (P below), then goes through one view: the legacy view rectangle with its angle,
// or the camera's inverse view-projection. Arithmetic is single precision where the results must
// match the drawing, double precision for the trigonometry of rotated views.
#include "Files/Run/Run_ViewMapping.h"

#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Camera.h"
#include "Files/Run/Run_Context.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Usable(int index) { return index >= 0 && index < VIEW_PORT_COUNT && g_ViewPorts[index].inUse; }

// P: window point to port pixel.
void WindowToPort(int x, int y, int ox, int oy, int* px, int* py)
{
    // The bars come off both sides. With ox 100, a back buffer 1480 wide, an application surface
    // 640 wide and scale 1, x 740 gives 640 / 1280 * 640 = 320. A point in the left bar gives a
    // negative offset.
    const float bw = static_cast<float>(Window_BackBufferWidth() - 2 * ox);
    const float bh = static_cast<float>(Window_BackBufferHeight() - 2 * oy);
    // A scale of zero counts as 1, which keeps the divisions below defined.
    const float sx = g_RoomToPortScaleX != 0.0f ? g_RoomToPortScaleX : 1.0f;
    const float sy = g_RoomToPortScaleY != 0.0f ? g_RoomToPortScaleY : 1.0f;
    *px = bw > 0 ? static_cast<int>(static_cast<float>(g_ApplicationSurfaceWidth) / bw / sx * static_cast<float>(x - ox)) : 0;
    *py = bh > 0 ? static_cast<int>(static_cast<float>(g_ApplicationSurfaceHeight) / bh / sy * static_cast<float>(y - oy)) : 0;
}

bool Candidate(int index)
{
    if (index > 7 || !g_ViewPorts[index].inUse || Run_CurrentRoom == nullptr) return false;
    const RoomView& v = Run_CurrentRoom->views[index];
    return v.visible && v.surfaceId == -1;
}

// Hit test of a view port for Window_WindowToRoom and Window_ViewPortAt.
bool Hits(int index, int x, int y, int rx, int ry, int ox, int oy)
{
    const ViewPortRecord& r = g_ViewPorts[index];
    // Compares port pixels with the port rectangle, or else the mapped room point with the view
    // rectangle. Both tests are half-open: of two ports that meet at pixel 320, only the right one
    // takes 320.
    if (g_CurrentGeneration) {
        int px = 0, py = 0;
        WindowToPort(x, y, ox, oy, &px, &py);
        return r.portX <= px && px < r.portX + r.portW && r.portY <= py && py < r.portY + r.portH;
    }
    return r.viewX <= rx && rx < r.viewX + r.viewW && r.viewY <= ry && ry < r.viewY + r.viewH;
}

} // namespace

bool Window_WindowToViewRoom(int index, int x, int y, int* rx, int* ry)
{
    if (!Usable(index)) return false;
    const ViewPortRecord& r = g_ViewPorts[index];
    if (r.portW == 0 || r.portH == 0) return false;
    int ox = 0, oy = 0;
    Window_LetterboxOffsets(&ox, &oy);
    int px = 0, py = 0;
    WindowToPort(x, y, ox, oy, &px, &py);
    px -= static_cast<int>(r.portX);
    py -= static_cast<int>(r.portY);

    if (g_CurrentGeneration) {
        CCamera* cam = g_CameraManager.GetCamera(r.cameraId);
        // Without a camera the port-relative pixel itself counts as the room point, and the call
        // still succeeds.
        if (cam == nullptr) {
            *rx = px;
            *ry = py;
            return true;
        }
        if (cam->viewDirty) Camera_Update(cam);
        const float* M = cam->inverseViewProjection.m;
        // Port pixels become -1 to 1: in a port 640 wide, 0, 320 and 640 give -1, 0 and 1. The
        // matrix is applied at depth 0 without a divide by w, which fits a matrix without
        // perspective. Adding 0.5 before the cast rounds positive results, so 10.6 becomes 11.
        const float nx = 2.0f * px / r.portW - 1.0f, ny = 2.0f * py / r.portH - 1.0f;
        *rx = static_cast<int>(M[0] * nx + M[4] * ny + M[12] + 0.5f);
        *ry = static_cast<int>(M[1] * nx + M[5] * ny + M[13] + 0.5f);
        return true;
    }
    if (std::fabs(r.angle) < 0.0001f) {
        *rx = static_cast<int>(std::lround(r.viewX + px * r.viewW / r.portW));
        *ry = static_cast<int>(std::lround(r.viewY + py * r.viewH / r.portH));
        return true;
    }
    // u and v are offsets from the view's centre, turned by the negated angle. For a 200 by 100
    // view at 0, 0, turned 90 degrees in a port of the same size at 0, 0, pixel 200, 50 gives u
    // 100, v 0 and the room point 100, 150.
    const double t = -static_cast<double>(r.angle) * kPi / 180.0;
    const double u = static_cast<double>(px * r.viewW / r.portW) - r.viewW / 2.0;
    const double v = static_cast<double>(py * r.viewH / r.portH) - r.viewH / 2.0;
    *rx = static_cast<int>(std::lround(std::cos(t) * u + std::sin(t) * v + r.viewX + r.viewW / 2.0));
    *ry = static_cast<int>(std::lround(-std::sin(t) * u + std::cos(t) * v + r.viewY + r.viewH / 2.0));
    return true;
}

void Window_WindowToRoom(int x, int y, int* rx, int* ry)
{
    int ox = 0, oy = 0;
    Window_LetterboxOffsets(&ox, &oy);
    // The starting answer stretches the whole room over the area between the bars; it stands when
    // no view is a candidate.
    float k = 1.0f, l = 1.0f;
    if (Run_CurrentRoom != nullptr) {
        const float bw = static_cast<float>(Window_BackBufferWidth() - 2 * ox);
        const float bh = static_cast<float>(Window_BackBufferHeight() - 2 * oy);
        k = bw > 0 ? static_cast<float>(Run_CurrentRoom->width) / bw : 0.0f;
        l = bh > 0 ? static_cast<float>(Run_CurrentRoom->height) / bh : 0.0f;
    }
    *rx = static_cast<int>(static_cast<float>(x - ox) * k);
    *ry = static_cast<int>(static_cast<float>(y - oy) * l);
    if (Run_CurrentRoom == nullptr) return;

    int lastX = *rx, lastY = *ry;
    bool any = false;
    for (int i = VIEW_PORT_COUNT - 1; i >= 0; --i) {
        if (!Candidate(i)) continue;
        // A failed mapping writes nothing, so cx and cy then still hold the point carried over
        // from before.
        int cx = lastX, cy = lastY;
        Window_WindowToViewRoom(i, x, y, &cx, &cy);
        if (Hits(i, x, y, cx, cy, ox, oy)) {
            *rx = cx;
            *ry = cy;
            return;
        }
        lastX = cx;
        lastY = cy;
        any = true;
    }
    // No port was hit, so the point from the last candidate tried, the one with the lowest index,
    // is used. With candidates 2 and 0 that is view 0.
    if (any) {
        *rx = lastX;
        *ry = lastY;
    }
}

int Window_ViewPortAt(int x, int y)
{
    if (Run_CurrentRoom == nullptr) return -1;
    int ox = 0, oy = 0;
    Window_LetterboxOffsets(&ox, &oy);
    for (int i = VIEW_PORT_COUNT - 1; i >= 0; --i) {
        if (!Candidate(i)) continue;
        int cx = 0, cy = 0;
        Window_WindowToViewRoom(i, x, y, &cx, &cy);
        if (Hits(i, x, y, cx, cy, ox, oy)) return i;
    }
    return -1;
}

// The rounded input is written first, so the returns for an unusable port, an empty view, a
// missing camera or a zero w leave it as the answer. The caller gets no other sign of them.
void Window_RoomToViewPort(int index, float x, float y, int* px, int* py)
{
    *px = static_cast<int>(std::lround(x));
    *py = static_cast<int>(std::lround(y));
    if (!Usable(index)) return;
    const ViewPortRecord& r = g_ViewPorts[index];
    if (r.viewW == 0 || r.viewH == 0) return;
    if (g_CurrentGeneration) {
        CCamera* cam = g_CameraManager.GetCamera(r.cameraId);
        if (cam == nullptr) return;
        const float* M = cam->viewProjection.m;
        // The divide needs a nonzero w. Its -1 to 1 result is then scaled to the port: 0.5 in a
        // port 640 wide at portX 0 gives 0.75 * 640 = 480.
        const float w = M[3] * x + M[7] * y + M[15];
        if (w == 0.0f) return;
        *px = static_cast<int>(((M[0] * x + M[4] * y + M[12]) / w * 0.5f + 0.5f) * r.portW + r.portX);
        *py = static_cast<int>(((M[1] * x + M[5] * y + M[13]) / w * 0.5f + 0.5f) * r.portH + r.portY);
        return;
    }
    const float u = (x - r.viewX) * r.portW / r.viewW, v = (y - r.viewY) * r.portH / r.viewH;
    if (std::fabs(r.angle) < 0.01f) {
        *px = static_cast<int>(std::lround(r.portX + u));
        *py = static_cast<int>(std::lround(r.portY + v));
        return;
    }
    // The angle has the opposite sign to the one in Window_WindowToViewRoom, which undoes that
    // turn: in the example there, room point 100, 150 comes back as port pixel 200, 50.
    const double t = static_cast<double>(r.angle) * kPi / 180.0;
    const double u2 = u - r.portW / 2.0, v2 = v - r.portH / 2.0;
    *px = static_cast<int>(std::lround(std::cos(t) * u2 + std::sin(t) * v2 + r.portX + r.portW / 2.0));
    *py = static_cast<int>(std::lround(-std::sin(t) * u2 + std::cos(t) * v2 + r.portY + r.portH / 2.0));
}

// Maps both coordinates even for one result, because a rotated view mixes x and y and the hit test
// needs both.
int Window_DeviceMouseRoomX(int device)
{
    if (device < 0 || device >= IO_DEVICE_COUNT) return 0;
    if (Run_CurrentRoom == nullptr) return IO_DeviceX(device);
    int rx = 0, ry = 0;
    Window_WindowToRoom(IO_DeviceX(device), IO_DeviceY(device), &rx, &ry);
    return rx;
}

int Window_DeviceMouseRoomY(int device)
{
    if (device < 0 || device >= IO_DEVICE_COUNT) return 0;
    if (Run_CurrentRoom == nullptr) return IO_DeviceY(device);
    int rx = 0, ry = 0;
    Window_WindowToRoom(IO_DeviceX(device), IO_DeviceY(device), &rx, &ry);
    return ry;
}

// Maps through the given view even when the pointer is outside its port, so the result may lie
// outside the view.
int Window_ViewMouseRoomX(int view)
{
    int rx = 0, ry = 0;
    if (!Window_WindowToViewRoom(view, IO_DeviceX(0), IO_DeviceY(0), &rx, &ry)) return Window_DeviceMouseRoomX(0);
    return rx;
}

int Window_ViewMouseRoomY(int view)
{
    int rx = 0, ry = 0;
    if (!Window_WindowToViewRoom(view, IO_DeviceX(0), IO_DeviceY(0), &rx, &ry)) return Window_DeviceMouseRoomY(0);
    return ry;
}
