// Window operations on the main window: fullscreen, size and position, limits, colour, caption,
// cursor, the cursor warp and the monitor queries. Size changes are not made here: they are
// requested from the display, which resets at the end of the countdown.
#include "Files/Code/Code_Console.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/IO_Window.h"
#include "Files/Data/Data_GameHeader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

// Carries out the window built-ins on the main window and keeps the settings they read back.
// Moves, caption and cursor changes go to the host at once, whereas size and fullscreen changes
// only fill in the display-reset request and its countdown. The monitor functions build a list of
// rectangles, choose an entry from it, and use that choice to bring a window that has left every
// monitor back into view.
bool g_Wallpaper = false;

namespace {

// Stored as given, with no check that a minimum stays below its maximum.
int g_minWidth = -1, g_minHeight = -1, g_maxWidth = -1, g_maxHeight = -1;
uint32_t g_windowColour = 0xFF000000u;
std::string g_caption;
int g_cursorConstant = 0;

// Window_SetPosition asks this to know whether a caption height has to be allowed for.
bool Borderless() { return (GameHeaderInfo.windowFlags & 0x4000) != 0; }

// Cursor constants 0 .. -22 to cursor-table slots; -1 in the table means "no change".
constexpr int kCursorSlots[23] = {
    0,  // 0 arrow
    1,  // -1 none
    0,  // -2 arrow
    2,  // -3 cross
    3,  // -4 I-beam
    1,  // -5 none
    4,  // -6 size NE-SW
    5,  // -7 size N-S
    6,  // -8 size NW-SE
    7,  // -9 size W-E
    8,  // -10 up arrow
    9,  // -11 wait
    10, // -12 hand
    11, 11, 11, 11, 11, 11,   // -13 .. -18 no
    12, // -19 app starting
    -1, // -20 no change
    10, // -21 hand
    14, // -22 size all
};

} // namespace

void Window_ResetOperations()
{
    // Set directly and not through Window_SetFullscreen, which would start a reset countdown.
    g_FullscreenRequested = false;
    g_minWidth = g_minHeight = g_maxWidth = g_maxHeight = -1;
    g_windowColour = 0xFF000000u;
    g_caption.clear();
    g_cursorConstant = 0;
}

bool Window_GetFullscreen() { return g_FullscreenRequested; }

void Window_SetFullscreen(bool on)
{
    // Repeating the current mode must not restart the countdown.
    if (on == g_FullscreenRequested) return;
    if (on) {
        // The windowed client size is saved while the window still has it, before the request is
        // raised.
        HostRect client;
        if (g_MainWindow.handle != nullptr && Host_GetClientRect(g_MainWindow.handle, &client)) {
            g_MainWindow.savedWindowedWidth = client.right;
            g_MainWindow.savedWindowedHeight = client.bottom;
        }
    }
    g_FullscreenRequested = on;
    DisplayReset.countdown = 10;
}

int Window_GetClientWidth()
{
    HostRect r;
    if (g_MainWindow.handle == nullptr || !Host_GetClientRect(g_MainWindow.handle, &r)) {
        g_ErrorConsole.Output("GetClientRect failed (%d)\n", 0);
        return 0;
    }
    // A client rectangle starts at 0,0, so its right edge is the width.
    return r.right;
}

int Window_GetClientHeight()
{
    HostRect r;
    if (g_MainWindow.handle == nullptr || !Host_GetClientRect(g_MainWindow.handle, &r)) return 0;
    return r.bottom;
}

int Window_BackBufferWidth()
{
    const int w = GR_D3D_GetBackBufferWidth();
    return w > 0 ? w : Window_GetClientWidth();
}

int Window_BackBufferHeight()
{
    const int h = GR_D3D_GetBackBufferHeight();
    return h > 0 ? h : Window_GetClientHeight();
}

int Window_GetX()
{
    HostPoint p;
    if (g_MainWindow.handle == nullptr) return 0;
    Host_ClientToScreen(g_MainWindow.handle, &p);
    return p.x;
}

int Window_GetY()
{
    HostPoint p;
    if (g_MainWindow.handle == nullptr) return 0;
    Host_ClientToScreen(g_MainWindow.handle, &p);
    return p.y;
}

void Window_SetPosition(int x, int y)
{
    HostWindow h = g_MainWindow.handle;
    if (h == nullptr || g_FullscreenRequested || g_Wallpaper) return;
    HostRect outer, client;
    if (!Host_GetWindowRect(h, &outer) || !Host_GetClientRect(h, &client)) return;
    // The outer width minus the client width covers both side borders. An outer width of 816
    // around a client of 800 gives 8.
    const int border = ((outer.right - outer.left) - client.right) / 2;
    const int caption = Borderless() ? 0 : Host_GetSystemMetrics(SM_CYCAPTION);
    // The caller names the client origin, but the host places the outer corner. With border 8 and
    // caption 23, a request for 100,100 moves the window to 92,69. SWP_NOSIZE makes the two zero
    // sizes ignored.
    Host_SetWindowPos(h, x - border, y - border - caption, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

void Window_SetSize(int w, int h)
{
    if (w < 1 || h < 1) return;
    // The size is recorded before the early returns, so it is kept even while fullscreen is
    // requested.
    DisplayReset.width = w;
    DisplayReset.height = h;
    HostRect client;
    if (g_MainWindow.handle != nullptr && Host_GetClientRect(g_MainWindow.handle, &client)) {
        if (client.right == w && client.bottom == h) return;
    } else {
        // An unreadable client size does not stop the request; it merely cannot be compared with
        // the new one.
        g_ErrorConsole.Output("GetClientRect failed (%d)\n", 0);
    }
    if (g_FullscreenRequested) return;
    // A countdown above 10 is not shortened, and one at 1 is left to finish; other values start
    // again from 10.
    if (DisplayReset.countdown <= 10 && DisplayReset.countdown != 1) DisplayReset.countdown = 10;
    DisplayReset.windowSizeChanged = true;
}

void Window_SetRectangle(int x, int y, int w, int h)
{
    Window_SetPosition(x, y);
    Window_SetSize(w, h);
    // Set here as well because Window_SetSize returns before raising it when the size is unchanged
    // or fullscreen is requested.
    DisplayReset.windowSizeChanged = true;
}

void Window_Center()
{
    HostWindow h = g_MainWindow.handle;
    if (h == nullptr || g_FullscreenRequested || g_Wallpaper) return;
    HostRect outer;
    if (!Host_GetWindowRect(h, &outer)) return;
    const int ww = outer.right - outer.left, wh = outer.bottom - outer.top;
    int dw = 0, dh = 0;
    GR_D3D_GetMonitorSize(&dw, &dh);   // the display the window is on
    Host_SetWindowPos(h, (dw - ww) / 2, (dh - wh) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void Window_SetMinWidth(int v) { g_minWidth = v; }
void Window_SetMinHeight(int v) { g_minHeight = v; }
void Window_SetMaxWidth(int v) { g_maxWidth = v; }
void Window_SetMaxHeight(int v) { g_maxHeight = v; }
void Window_GetSizeLimits(int* minW, int* minH, int* maxW, int* maxH)
{
    *minW = g_minWidth;
    *minH = g_minHeight;
    *maxW = g_maxWidth;
    *maxH = g_maxHeight;
}

uint32_t Window_GetColour() { return g_windowColour & 0xFFFFFFu; }
void Window_SetColour(uint32_t colour) { g_windowColour = colour | 0xFF000000u; }

// The pointer refers to the stored string and can become invalid once the caption is set or reset.
const char* Window_GetCaption() { return g_caption.c_str(); }

void Window_SetCaption(const char* text)
{
    g_caption = text != nullptr ? text : "";
    if (g_MainWindow.handle != nullptr) Host_SetWindowText(g_MainWindow.handle, g_caption.c_str());
}

int Window_GetCursor() { return g_cursorConstant; }

void Window_SetCursor(int cursor)
{
    // Kept even when it lies outside the table, so Window_GetCursor returns whatever was last set.
    g_cursorConstant = cursor;
    if (cursor > 0 || cursor < -22) return;
    // The constants run downwards, so negating gives the index: -3 reads entry 3, which is slot 2.
    const int slot = kCursorSlots[-cursor];
    if (slot < 0) return;
    // With the cursor hidden by the options, only the constant is remembered and the current slot
    // stays as it was.
    if (GameOptions.showCursor) {
        g_MainWindow.cursors[CURSOR_SLOT_CURRENT] = g_MainWindow.cursors[slot];
        if (g_MainWindow.handle != nullptr) Host_SetCursor(g_MainWindow.cursors[slot]);
    }
}

void Window_MouseSet(int x, int y)
{
    if (!g_WindowHasFocus || g_MainWindow.handle == nullptr) return;
    HostPoint p{x, y};
    if (!Host_ClientToScreen(g_MainWindow.handle, &p)) {
        HostRect outer;
        if (!Host_GetWindowRect(g_MainWindow.handle, &outer)) return;
        // When the conversion fails, the outer window's corner serves as the origin, so border and
        // caption are not accounted for.
        p = HostPoint{x + outer.left, y + outer.top};
    }
    Host_SetCursorPos(p.x, p.y);
}

int Window_MouseWindowX() { return IO_DeviceX(0); }
int Window_MouseWindowY() { return IO_DeviceY(0); }
int Window_GetInitialWidth() { return g_MainWindow.initialWidth; }
int Window_GetInitialHeight() { return g_MainWindow.initialHeight; }

// ---- Monitors ---------------------------------------------------------------------------------

int Window_GetMonitorRects(double x1, double y1, double x2, double y2, std::vector<double>* list)
{
    const std::vector<HostMonitor> monitors = Host_GetMonitors();
    // Zero filling supplies the empty overlap of monitors the rectangle misses. With a null list
    // only the count is returned.
    if (list != nullptr) list->assign(monitors.size() * 8, 0.0);
    for (size_t i = 0; i < monitors.size() && list != nullptr; ++i) {
        const HostRect& r = monitors[i].rect;
        double* e = list->data() + i * 8;
        e[4] = r.left, e[5] = r.top, e[6] = r.right, e[7] = r.bottom;
        // The comparisons are strict, so rectangles that merely share an edge do not overlap.
        if (x1 < r.right && x2 > r.left && y1 < r.bottom && y2 > r.top) {
            e[0] = std::max<double>(x1, r.left);
            e[1] = std::max<double>(y1, r.top);
            e[2] = std::min<double>(x2, r.right);
            e[3] = std::min<double>(y2, r.bottom);
        }
    }
    return static_cast<int>(monitors.size());
}

int Window_FindBestMonitor(int x, int y, int w, int h, int n, const std::vector<double>& list, bool allowNearest)
{
    // The edges are added as doubles, so a large position plus size cannot overflow an int.
    const double l = x, t = y, r = static_cast<double>(x) + w, b = static_cast<double>(y) + h;
    int best = -1, nearest = -1;
    double bestArea = 0.0, nearestDistance = std::numeric_limits<double>::max();
    // Limits n to the complete entries of eight that the list really holds.
    n = std::min<int>(n, static_cast<int>(list.size() / 8));
    for (int i = 0; i < n; ++i) {
        const double* e = list.data() + i * 8;
        const double ml = e[4], mt = e[5], mr = e[6], mb = e[7];
        if (l < mr && r > ml && t < mb && b > mt) {
            const double area = (std::min(r, mr) - std::max(l, ml)) * (std::min(b, mb) - std::max(t, mt));
            // An equal area does not replace the earlier monitor, so ties go to the first in the
            // list.
            if (best < 0 || area > bestArea) {
                best = i;
                bestArea = area;
            }
        } else {
            // Each term is the gap on one side, and zero wins when the spans overlap on that axis.
            // A rectangle from -300 to -100 beside a monitor starting at 0 gives dx = 100.
            const double dx = std::max({ml - r, l - mr, 0.0}), dy = std::max({mt - b, t - mb, 0.0});
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance < nearestDistance) {
                nearest = i;
                nearestDistance = distance;
            }
        }
    }
    if (best >= 0) return best;
    return allowNearest ? nearest : -1;
}

void Window_KeepOnScreen()
{
    const int x = Window_GetX(), y = Window_GetY();
    const int w = Window_BackBufferWidth(), h = Window_BackBufferHeight();
    std::vector<double> list;
    const int n = Window_GetMonitorRects(x, y, static_cast<double>(x) + w, static_cast<double>(y) + h, &list);
    // Any overlap at all counts as on screen, so a partly visible window is left where it is.
    if (n <= 0 || Window_FindBestMonitor(x, y, w, h, n, list, false) >= 0) return;
    const int i = Window_FindBestMonitor(x, y, w, h, n, list, true);
    if (i < 0) return;
    const double* e = list.data() + i * 8;
    int nx = x, ny = y;
    // Only an axis that is fully outside moves. On a monitor from 0 to 1920, a window 800 wide at
    // x = 2000 goes to 1120, and one at -900 goes to 0.
    if (x + w <= e[4]) nx = static_cast<int>(e[4]);
    else if (x >= e[6]) nx = static_cast<int>(e[6]) - w;
    if (y + h <= e[5]) ny = static_cast<int>(e[5]);
    else if (y >= e[7]) ny = static_cast<int>(e[7]) - h;
    Window_SetPosition(nx, ny);
    Window_SetSize(w, h);
    // Raised directly because Window_SetSize may return early when the client already has this
    // size.
    DisplayReset.windowSizeChanged = true;
}
