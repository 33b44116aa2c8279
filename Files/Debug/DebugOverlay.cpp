#include "Files/Debug/DebugOverlay.h"

#include "Compat/Host/Host.h"
#include "Files/IO/IO_Main.h"
#include "Platform/Timing.h"

#include <cstdlib>

uint32_t DebugOverlay_Flags = 0;
float fps_real = 0;
int32_t g_DebugOverlayFrame = 0;

namespace {

DebugTimingBar g_bars[DEBUG_OVERLAY_MAX_BARS];
DebugTimingBar* g_open[DEBUG_OVERLAY_MAX_BARS];
int g_barCount = 0;
int g_openDepth = 0;
bool g_started = false;
int g_progress = 0;
float g_printedFps = 0;

// The tap targets: bits 0-7 column, 8-15 row, 16-23 tolerance (cells of the 10 × 10 grid).
constexpr uint32_t Tap(int column, int row, int tolerance) { return uint32_t(column) | uint32_t(row) << 8 | uint32_t(tolerance) << 16; }
const uint32_t kSequenceA[7] = {Tap(0, 0, 1), Tap(9, 0, 1), Tap(9, 9, 1), Tap(0, 9, 1), Tap(0, 0, 1), Tap(5, 5, 1), Tap(5, 5, 1)};
const uint32_t kSequenceB[8] = {Tap(9, 9, 1), Tap(0, 9, 1), Tap(0, 0, 1), Tap(9, 0, 1), Tap(9, 9, 1), Tap(5, 5, 1), Tap(5, 5, 1), Tap(5, 5, 1)};

} // namespace

void DebugOverlay_Init()
{
    g_openDepth = 0;
    g_started = false;
}

void DebugOverlay_StartFrame()
{
    g_started = true;
    g_openDepth = 0;
    g_barCount = 0;
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* name)
{
    if (!g_started) DebugOverlay_StartFrame();
    if (g_barCount >= DEBUG_OVERLAY_MAX_BARS) return;
    DebugTimingBar& bar = g_bars[g_barCount++];
    bar.start = Timing_Time();
    bar.end = 0;
    bar.colour = colour;
    bar.name = name;
    g_open[g_openDepth++] = &bar;
}

void DebugOverlay_EndTiming()
{
    if (g_openDepth == 0) return;
    g_open[--g_openDepth]->end = Timing_Time();
}

int DebugOverlay_BarCount() { return g_barCount; }
const DebugTimingBar* DebugOverlay_Bar(int index) { return index >= 0 && index < g_barCount ? &g_bars[index] : nullptr; }

bool DebugOverlay_TapSequenceStep(const uint32_t* sequence, int length, int mx, int my, int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0) return false;
    const int col = int(float(mx) / float(windowWidth) * 10.0f);
    const int row = int(float(my) / float(windowHeight) * 10.0f);
    if (col < 0 || col > 9 || row < 0 || row > 9) return false;
    const uint32_t entry = sequence[g_progress];
    const int tol = int(entry >> 16 & 0xFF);
    if (std::abs(col - int(entry & 0xFF)) <= tol && std::abs(row - int(entry >> 8 & 0xFF)) <= tol) {
        if (++g_progress == length) {
            g_progress = 0;
            return true;
        }
        return false;
    }
    g_progress = 0;
    return false;
}

int DebugOverlay_TapProgress() { return g_progress; }

void DebugOverlay_HandleRelease(int mx, int my, int ww, int wh)
{
    if (!(DebugOverlay_Flags & DEBUG_OVERLAY_PANEL)) {
        if (DebugOverlay_TapSequenceStep(kSequenceA, 7, mx, my, ww, wh)) DebugOverlay_Flags |= DEBUG_OVERLAY_PANEL;
        return;
    }
    if (ww - 80 < mx && mx < ww - 16 && my >= 81 && my <= 95) DebugOverlay_Flags &= ~(DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU);
    if (!(DebugOverlay_Flags & DEBUG_OVERLAY_MENU)) {
        if (DebugOverlay_TapSequenceStep(kSequenceB, 8, mx, my, ww, wh)) DebugOverlay_Flags |= DEBUG_OVERLAY_MENU;
    } else if (mx >= 11 && mx <= 73) {
        if (my >= 11 && my <= 25) DebugOverlay_Flags ^= DEBUG_OVERLAY_TIMINGS;
        else if (my >= 31 && my <= 45) DebugOverlay_Flags ^= DEBUG_OVERLAY_AUDIO;
    }
}

void DebugOverlay_Draw()
{
    if (!g_started) DebugOverlay_StartFrame();
    if (g_openDepth > 0) DebugOverlay_EndTiming();
    const int64_t span = g_bars[0].end - g_bars[0].start;
    const float fps = span > 0 ? 1000000.0f / float(span) : 0.0f;
    g_openDepth = 0;
    ++g_DebugOverlayFrame;
    if (IO_MouseButtonReleased(1, 0)) {
        HostRect client;
        Host_GetClientRect(Host_MainWindow(), &client);
        DebugOverlay_HandleRelease(IO_DeviceX(0), IO_DeviceY(0), client.right - client.left, client.bottom - client.top);
    }
    // The line printed this frame shows the previous frame's rate.
    g_printedFps = fps_real;
    fps_real = fps;
    g_started = false;
}
