// The view-port table and the letterbox: the bars beside or above the application surface when
// the window keeps its aspect ratio. The mapping of window positions to room positions through
// the view ports is the world's (Files/Run/Run_ViewMapping.cpp).
#include "Files/Graphics/Graphics_Window.h"

#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics/Graphics_Surface.h"

// Keeps the fixed table of view ports and computes where an aspect-preserving application surface
// sits inside the client area. A slot is freed by clearing only its in-use mark, so its other
// fields go stale and the mark must be tested first. The two letterbox functions repeat the same
// calculation, one giving offsets and the other a rectangle, and must be changed together.
ViewPortRecord g_ViewPorts[VIEW_PORT_COUNT];
float g_RoomToPortScaleX = 1.0f, g_RoomToPortScaleY = 1.0f;

namespace {

void ClientSize(int* w, int* h)
{
    *w = Window_GetClientWidth();
    *h = Window_GetClientHeight();
}

} // namespace

void Window_ResetViewPorts()
{
    for (ViewPortRecord& r : g_ViewPorts) r.inUse = 0;
    g_ApplicationSurfaceEnabled = true;
}

void Window_SetViewPort(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                        float viewW, float viewH, float angle, int surfaceId, int cameraId)
{
    if (index < 0 || index >= VIEW_PORT_COUNT) return;
    // The initialiser is positional: the record holds the view before the port, while the
    // parameters arrive port first.
    g_ViewPorts[index] = ViewPortRecord{1, viewX, viewY, viewW, viewH, portX, portY, portW, portH, angle, surfaceId, cameraId};
}

void Window_ClearViewPort(int index)
{
    if (index >= 0 && index < VIEW_PORT_COUNT) g_ViewPorts[index].inUse = 0;
}

void Window_LetterboxOffsets(int* ox, int* oy)
{
    *ox = *oy = 0;
    // Besides the aspect setting, this keeps the divisions below away from a zero surface size.
    if (!GR_D3D_GetKeepAspect() || g_ApplicationSurfaceWidth <= 0 || g_ApplicationSurfaceHeight <= 0) return;
    int cw = 0, ch = 0;
    ClientSize(&cw, &ch);
    const float sw = static_cast<float>(g_ApplicationSurfaceWidth), sh = static_cast<float>(g_ApplicationSurfaceHeight);
    const float a = sw / sh, W = static_cast<float>(cw), H = static_cast<float>(ch);
    // W / a is the height the full width needs. A 640x360 surface in a 1280x1024 client needs 720,
    // so oy is (1024 - 720) / 2 = 152.
    if (H > W / a)
        *oy = static_cast<int>((H - (sh / sw) * W) * 0.5f);
    else
        *ox = static_cast<int>((W - a * H) * 0.5f);
}

void Window_GetLetterboxRect(int* left, int* top, int* right, int* bottom)
{
    int cw = 0, ch = 0;
    ClientSize(&cw, &ch);
    *left = *top = 0;
    *right = cw;
    *bottom = ch;
    // The outputs already hold the whole client area, which is the answer when nothing is
    // letterboxed.
    if (!GR_D3D_GetKeepAspect() || g_ApplicationSurfaceWidth <= 0 || g_ApplicationSurfaceHeight <= 0) return;
    const float sw = static_cast<float>(g_ApplicationSurfaceWidth), sh = static_cast<float>(g_ApplicationSurfaceHeight);
    const float a = sw / sh, W = static_cast<float>(cw), H = static_cast<float>(ch);
    // A 400x400 surface in a 1000x500 client takes the other branch: left is 250, right is 750 and
    // the full height is used.
    if (H > W / a) {
        const float h = (sh / sw) * W;
        *top = static_cast<int>((H - h) * 0.5f);
        *right = cw;
        *bottom = static_cast<int>(h + static_cast<float>(*top));
    } else {
        *left = static_cast<int>((W - a * H) * 0.5f);
        *right = static_cast<int>(a * H + static_cast<float>(*left));
        *bottom = ch;
    }
}
