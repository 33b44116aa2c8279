// Debug overlay: diagnostics drawn over the finished frame just before it is presented.
//
// The overlay keeps, per drawn frame, up to 1024 named timing bars (nested spans of the frame's
// phases: "Total" opens at frame start, the frame loop opens and closes the others), the frame
// rate measured from the "Total" bar (printed one frame late, as fps_real), and the global frame
// counter other modules use as a use stamp. Its flags word selects what is shown; two hidden tap
// sequences on a 10 × 10 grid over the window open the header panel and the menu, and clicks on
// the panel's CLOSE and the menu's lines change the flags.
//
// States of a frame: not started → started (DebugOverlay_StartFrame, bar "Total" open) → bars
// opened and closed (Begin/EndTiming) → drawn (DebugOverlay_Draw closes the innermost bar,
// measures, handles the click, draws) → not started.
#pragma once

#include "Files/Support/Support_DebugPen.h"

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
    DEBUG_OVERLAY_PANEL = 0x1,          // header panel (tap sequence A; CLOSE clears it)
    DEBUG_OVERLAY_TIMINGS = 0x2,        // timing bars and the frame-rate line
    DEBUG_OVERLAY_MENU = 0x8,           // menu (tap sequence B; CLOSE clears it)
    DEBUG_OVERLAY_AUDIO = 0x10,         // audio debug view
    DEBUG_OVERLAY_AUDIO_STREAMS = 0x20, // audio stream view
    DEBUG_OVERLAY_TEXTURE_GROUPS = 0x80,// texture-group view
};
extern uint32_t DebugOverlay_Flags;

struct DebugTimingBar {
    int64_t start = 0, end = 0;         // Timing_Time microseconds
    uint32_t colour = 0;
    const char* name = nullptr;
};
constexpr int DEBUG_OVERLAY_MAX_BARS = 1024;

void DebugOverlay_Init();
void DebugOverlay_StartFrame();                                 // opens "Total"
void DebugOverlay_BeginTiming(uint32_t colour, const char* name);
void DebugOverlay_EndTiming();                                  // closes the innermost open bar
// One bar over a scope of the frame.
struct DebugOverlayBar {
    DebugOverlayBar(uint32_t colour, const char* name) { DebugOverlay_BeginTiming(colour, name); }
    ~DebugOverlayBar() { DebugOverlay_EndTiming(); }
    DebugOverlayBar(const DebugOverlayBar&) = delete;
    DebugOverlayBar& operator=(const DebugOverlayBar&) = delete;
};
int DebugOverlay_BarCount();
const DebugTimingBar* DebugOverlay_Bar(int index);              // null outside the bars used

// Once per drawn frame: closes the innermost bar, measures the frame rate, advances the frame
// counter and feeds a release of mouse button 1 (at mx, my in back-buffer pixels, in a window of
// ww × wh) to the panel, the menu and the tap sequences.
void DebugOverlay_Draw();
void DebugOverlay_HandleRelease(int mx, int my, int windowWidth, int windowHeight);

// The overlay's drawing state: window pixels (an orthographic projection of the client area),
// depth test, culling, lighting and fog off, blending on, the font texture bound. End2D puts back
// every render state and the view and projection; the world matrix stays the identity.
void DebugOverlay_Begin2D();
void DebugOverlay_End2D();

// Geometry in window pixels through the vertex batch: a filled rectangle (a 4-vertex strip), and
// the timing bars of the frame with their scale in a window `windowWidth` wide.
struct SColourVertex;
SColourVertex* DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour);
void DebugOverlay_DrawTimings(int windowWidth);

// Text in the overlay's bitmap font (character codes 32 to 136; a tab moves the pen to the next
// multiple of 64; space and codes from 137 up only advance). Each returns its advance in pixels.
// Formatted texts are cut at 2047 bytes; an absent format draws nothing.
int DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int maxChars);
int DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
int DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
// The text in the outline colour one pixel off on each diagonal, then in the text colour over them.
int DebugOverlay_PrintShadowed(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int DebugOverlay_TextWidth(const char* text, int maxChars);   // the glyph widths of up to maxChars
float DebugOverlay_LineHeight();                              // the '@' glyph's height plus 2
// Every text a shadowed print draws is also appended to `log` (null stops it): the views' tests.
void DebugOverlay_SetTextLog(std::vector<std::string>* log);
// The shadowed print, the rectangle and the measures, for the views of the layers below drawing.
const DebugPen& DebugOverlay_Pen();

extern float fps_real;                  // the frame rate without waiting
extern int32_t g_DebugOverlayFrame;     // advanced once per drawn frame

// One step of a tap sequence: true when this release completed it. The progress is shared.
bool DebugOverlay_TapSequenceStep(const uint32_t* sequence, int length, int mx, int my, int windowWidth, int windowHeight);
int DebugOverlay_TapProgress();
