/*
 * Measures named spans of a frame as coloured bars, draws them over the game and switches its
 * displays by taps and clicks. The first timing of a frame opens the "Total" bar, and later ones
 * nest through a stack of open bars. DebugOverlay_Draw ends the frame: it closes the innermost
 * open bar, derives the frame rate from bar 0, handles a mouse release, draws what the flags ask
 * for and clears the started switch so that the next timing begins afresh. All state is global,
 * and one progress counter serves both tap sequences.
 */
#include "Files/Debug/DebugOverlay.h"

#include "Compat/Host/Host.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/IO_Main.h"
#include "Platform/Timing.h"

#include <cstdlib>

uint32_t DebugOverlay_Flags = 0;
float fps_real = 0;
int32_t g_DebugOverlayFrame = 0;

namespace {

DebugTimingBar g_bars[DEBUG_OVERLAY_MAX_BARS];
// Stack of the bars still open, as pointers into g_bars; they stay valid because that array never
// moves.
DebugTimingBar* g_open[DEBUG_OVERLAY_MAX_BARS];
int g_barCount = 0;
int g_openDepth = 0;
bool g_started = false;
int g_progress = 0;
float g_printedFps = 0;

// The tap targets: bits 0-7 column, 8-15 row, 16-23 tolerance (cells of the 10 × 10 grid).
constexpr uint32_t Tap(int column, int row, int tolerance) { return uint32_t(column) | uint32_t(row) << 8 | uint32_t(tolerance) << 16; }
// The four corners from the top left round and back to it, then the centre twice. With a tolerance
// of 1 a corner entry also accepts the neighbouring cells.
const uint32_t kSequenceA[7] = {Tap(0, 0, 1), Tap(9, 0, 1), Tap(9, 9, 1), Tap(0, 9, 1), Tap(0, 0, 1), Tap(5, 5, 1), Tap(5, 5, 1)};
const uint32_t kSequenceB[8] = {Tap(9, 9, 1), Tap(0, 9, 1), Tap(0, 0, 1), Tap(9, 0, 1), Tap(9, 9, 1), Tap(5, 5, 1), Tap(5, 5, 1), Tap(5, 5, 1)};

constexpr float kTimeScale = 66666.664f;   // the span of time the window's full width shows (1/15 s)

void Put(SColourVertex* v, float x, float y, float z, uint32_t colour)
{
    v->x = x;
    v->y = y;
    v->z = z;
    v->colour = colour;
}

// The header band over the whole width.
void DrawHeader(int ww)
{
    DebugOverlay_DrawRect(0, 0, float(ww), 100, 0xC0000000u);
}

} // namespace

// The strip runs bottom left, top left, bottom right, top right, so its two triangles share the
// diagonal. The vertices are returned so that a caller can still change them, or null when the
// builder gave none.
SColourVertex* DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, VF_COLOUR, 4));
    if (v == nullptr) return nullptr;
    Put(&v[0], x, y + h, 0, colour);
    Put(&v[1], x, y, 0, colour);
    Put(&v[2], x + w, y + h, 0, colour);
    Put(&v[3], x + w, y, 0, colour);
    return v;
}

void DebugOverlay_DrawTimings(int ww)
{
    if (g_barCount > 0) {
        auto* v = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, VF_COLOUR, 6 * g_barCount));
        const int64_t frameStart = g_bars[0].start;
        for (int i = 0; v != nullptr && i < g_barCount; ++i, v += 6) {
            const DebugTimingBar& b = g_bars[i];
            // Positions count from the start of bar 0. A bar ending 16,667 microseconds after it
            // in a window 800 wide ends at about x = 200, on the second scale line.
            const float x1 = float(b.start - frameStart) / kTimeScale * float(ww);
            const float x2 = float(b.end - frameStart) / kTimeScale * float(ww);
            // Later bars cover earlier ones where they overlap.
            Put(&v[0], x1, 10, 0.5f, b.colour);
            Put(&v[1], x2, 10, 0.5f, b.colour);
            Put(&v[2], x2, 20, 0.5f, b.colour);
            Put(&v[3], x2, 20, 0.5f, b.colour);
            Put(&v[4], x1, 20, 0.5f, b.colour);
            Put(&v[5], x1, 10, 0.5f, b.colour);
        }
    }
    // The scale: five white lines a quarter of the width apart (steps of 1/60 s).
    auto* l = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_LINELIST, nullptr, VF_COLOUR, 10));
    const int q = ww / 4;
    for (int i = 0; l != nullptr && i < 5; ++i) {
        Put(&l[2 * i], float(i * q), 8, 0.4f, 0xFFFFFFFFu);
        Put(&l[2 * i + 1], float(i * q), 20, 0.4f, 0xFFFFFFFFu);
    }
}

void DebugOverlay_Init()
{
    g_openDepth = 0;
    g_started = false;
}

void DebugOverlay_StartFrame()
{
    // Must be set before the call below, since DebugOverlay_BeginTiming would otherwise start the
    // frame again without end.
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
    // Maps the tap to the 10 by 10 grid: x = 760 in a window 800 wide gives 9.5, so column 9. A
    // tap at x = 800 gives column 10 and is ignored, leaving the progress as it was.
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
    // A miss starts the sequence over, and the missed tap itself is not tried as a first step.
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
    // In a window 800 wide this is x from 721 to 783. The menu bit goes with the panel bit, while
    // the timing and audio bits keep their state.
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
    // Without a timing this frame there would be no current bar 0 for the span below.
    if (!g_started) DebugOverlay_StartFrame();
    if (g_openDepth > 0) DebugOverlay_EndTiming();
    const int64_t span = g_bars[0].end - g_bars[0].start;
    // The span is in microseconds: 20,000 gives 50 frames a second. A span of zero or less gives 0
    // and avoids the division.
    const float fps = span > 0 ? 1000000.0f / float(span) : 0.0f;
    g_openDepth = 0;
    ++g_DebugOverlayFrame;
    // Handled before the drawing below, so a switch made by this release already shows in this
    // frame.
    if (IO_MouseButtonReleased(1, 0)) {
        HostRect c;
        Host_GetClientRect(Host_MainWindow(), &c);
        DebugOverlay_HandleRelease(IO_DeviceX(0), IO_DeviceY(0), c.right - c.left, c.bottom - c.top);
    }
    // The line printed this frame shows the previous frame's rate.
    g_printedFps = fps_real;
    fps_real = fps;
    HostRect client;
    Host_GetClientRect(Host_MainWindow(), &client);
    const int ww = client.right - client.left;
    if (DebugOverlay_Flags & DEBUG_OVERLAY_TIMINGS) DebugOverlay_DrawTimings(ww);
    if (DebugOverlay_Flags & DEBUG_OVERLAY_PANEL) DrawHeader(ww);
    g_started = false;
}
