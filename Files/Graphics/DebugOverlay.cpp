/*
 * Measures a frame in nested timing bars and draws a debug layer over it. Between frames g_started
 * is false, and the first timing call opens a frame with the bar "Total". Sections then add bars
 * through DebugOverlay_BeginTiming and DebugOverlay_EndTiming. DebugOverlay_Draw closes the bar
 * still open, works out the frame rate, passes a released mouse button to the tap handling and
 * draws what DebugOverlay_Flags asks for, between Begin2D and End2D. Text goes through
 * DebugOverlay_DrawText, which builds quads from the embedded font, and the audio displays draw
 * through the function table from DebugOverlay_Pen.
 */
#include "Files/Graphics/DebugOverlay.h"

#include "Compat/Host/Host.h"
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_Options.h"
#include "Files/Graphics/Graphics_EmbeddedFont.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"
#include "Platform/Timing.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint32_t DebugOverlay_Flags = 0;
float fps_real = 0;
int32_t g_DebugOverlayFrame = 0;

namespace {

DebugTimingBar g_bars[DEBUG_OVERLAY_MAX_BARS];
// A stack of pointers to the bars not yet ended. Each push goes with a new entry in g_bars, so the
// depth cannot pass the bar count and the same array size is enough.
DebugTimingBar* g_open[DEBUG_OVERLAY_MAX_BARS];
int g_barCount = 0;
int g_openDepth = 0;
bool g_started = false;
// The number of targets hit so far. Both sequences share it, which works because a release steps
// at most one of them.
int g_progress = 0;
float g_printedFps = 0;

// The tap targets: bits 0-7 column, 8-15 row, 16-23 tolerance (cells of the 10 × 10 grid).
constexpr uint32_t Tap(int column, int row, int tolerance) { return uint32_t(column) | uint32_t(row) << 8 | uint32_t(tolerance) << 16; }
// The corners clockwise from the top left and back to it, then the centre twice; this opens the
// panel. The second sequence goes clockwise from the bottom right, ends with three taps in the
// centre and opens the menu. Tap(9, 0, 1) packs to 0x00010009.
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

// The font: cells of the codes 32 to 136 on a 256 x 128 texture.
constexpr int kFirstCode = 32, kLastCode = 136;
constexpr float kFontWidth = 256, kFontHeight = 128;
constexpr int kFormatBytes = 2048;
// A cell holds x, y, width and height in texels, in that order. The list is empty until LoadFont
// fills it.
std::vector<std::array<uint8_t, 4>> g_cells;
int g_fontTexture = -1;
float g_lineHeight = 15;
std::vector<std::string>* g_textLog = nullptr;

void LoadFont()
{
    // Cells and texture are tested separately: the cells are built once, while a texture index
    // that is still negative is asked for again on the next call. The line height is the height of
    // the '@' cell plus 2.
    if (g_cells.empty()) {
        g_cells = Font_EmbeddedCells(kFirstCode, kLastCode);
        g_lineHeight = float(g_cells[size_t('@' - kFirstCode)][3]) + 2;
    }
    if (g_fontTexture < 0) g_fontTexture = Font_EmbeddedTexture();
}

// Gives null for codes outside 32 to 136, which callers treat as a character without width. The
// pointer stays valid because the list is not changed once it is filled.
const std::array<uint8_t, 4>* Cell(unsigned char c)
{
    LoadFont();
    return c >= kFirstCode && c <= kLastCode ? &g_cells[size_t(c - kFirstCode)] : nullptr;
}

void Put(SVertex* v, float x, float y, float u, float tv, uint32_t colour)
{
    v->x = x;
    v->y = y;
    // Depth testing is off between Begin2D and End2D, so the order of drawing, not this depth,
    // decides what covers what.
    v->z = 0.7f;
    v->u = u;
    v->v = tv;
    v->colour = colour;
}

// Formats into the overlay's buffer; null for an absent format.
const char* Format(char (&buffer)[kFormatBytes], const char* format, va_list args)
{
    if (!format) return nullptr;
    // Longer output is cut to 2047 characters and still gets its terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

int Shadowed(float x, float y, uint32_t outline, uint32_t colour, const char* text)
{
    if (!text) return 0;
    if (g_textLog) g_textLog->push_back(text);
    // The outline is the text drawn four times, shifted by one pixel along the diagonals. The
    // coloured text has to come last to lie on top, and the 2 added to its width covers the
    // outline on both sides.
    for (const float dy : {-1.0f, 1.0f})
        for (const float dx : {-1.0f, 1.0f}) DebugOverlay_DrawText(x + dx, y + dy, 1, 1, outline, text, kFormatBytes);
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, kFormatBytes) + 2;
}

// What the 2D state replaces, kept until it is left.
constexpr int kSavedStates[4] = {RS_CULLMODE, RS_ZENABLE, RS_LIGHTING, RS_FOGENABLE};
// Entry i belongs to kSavedStates[i], so saving and restoring must walk both arrays in the same
// order.
int32_t g_savedStates[4] = {};
Matrix44 g_savedView, g_savedProjection;

D3DTexture* FontTexture()
{
    LoadFont();
    return g_fontTexture >= 0 ? GR_Texture_GetGPUTexture(g_fontTexture) : nullptr;
}

// The header band over the whole width, the game's name and version, CLOSE and the menu.
void DrawHeader(int ww)
{
    DebugOverlay_DrawRect(0, 0, float(ww), 100, 0xC0000000u);
    if (g_GameHeader.present)
        DebugOverlay_PrintCentred(54, float(ww), 0xFFFFFFFFu, "Game : %s v%d.%d", g_GameHeader.fileName ? g_GameHeader.fileName : "",
                                  int(g_Options.versionMajor), int(g_Options.versionMinor));
    // DebugOverlay_HandleRelease tests fixed boxes around these texts, so moving a text means
    // moving its box too. At a width of 1280, CLOSE starts at 1200 and answers to x from 1201 to
    // 1263 and y from 81 to 95.
    DebugOverlay_Print(float(ww - 80), 80, 0xFFFFFFFFu, "CLOSE");
    if (DebugOverlay_Flags & DEBUG_OVERLAY_MENU) {
        DebugOverlay_Print(10, 10, 0xFFFFFFFFu, "FPS : %s", DebugOverlay_Flags & DEBUG_OVERLAY_TIMINGS ? "ON" : "OFF");
        DebugOverlay_Print(10, 30, 0xFFFFFFFFu, "AUDIO : %s", DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO ? "ON" : "OFF");
    }
}

} // namespace

SColourVertex* DebugOverlay_DrawRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, VF_COLOUR, 4));
    if (v == nullptr) return nullptr;
    // A strip needs the corners in zigzag order: bottom left, top left, bottom right, top right.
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
        // Bar 0 is the "Total" bar that StartFrame opens, so its start is the left edge for the
        // others.
        const int64_t frameStart = g_bars[0].start;
        for (int i = 0; v != nullptr && i < g_barCount; ++i, v += 6) {
            const DebugTimingBar& b = g_bars[i];
            // At a width of 1280, a bar that starts 10000 microseconds into the frame begins at x
            // = 192. A frame of 1/60 s reaches x = 320, where the second white line stands.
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
    // The quarter is a whole number, so at a width of 1366 the lines are 341 apart and the last
    // one stands at 1364.
    const int q = ww / 4;
    for (int i = 0; l != nullptr && i < 5; ++i) {
        Put(&l[2 * i], float(i * q), 8, 0.4f, 0xFFFFFFFFu);
        Put(&l[2 * i + 1], float(i * q), 20, 0.4f, 0xFFFFFFFFu);
    }
}

void DebugOverlay_Begin2D()
{
    VertexBuilder_Flush();   // what was drawn before keeps its own states
    g_RenderStateManager.PushStates();
    // These values are read before anything is changed, since End2D writes them back one by one.
    for (int i = 0; i < 4; ++i) g_savedStates[i] = g_RenderStateManager.GetRenderState(kSavedStates[i]);
    GR_D3D_GetMatrix(MATRIX_PROJECTION, g_savedProjection);
    GR_D3D_GetMatrix(MATRIX_VIEW, g_savedView);
    HostRect client;
    Host_GetClientRect(Host_MainWindow(), &client);
    int cw = client.right - client.left, ch = client.bottom - client.top;
    if (cw <= 0 || ch <= 0) {   // no window (headless): the back buffer's pixels
        cw = GR_D3D_GetBackBufferWidth();
        ch = GR_D3D_GetBackBufferHeight();
    }
    Matrix44 world, view, projection;
    Matrix_Identity(world);
    Matrix_Identity(view);
    if (cw > 0 && ch > 0) {
        // The shift by half the size puts the origin in the top left corner, so the overlay can be
        // laid out in pixels. The negative height given to the projection makes y grow downwards.
        view.m[12] = -float(cw / 2) - 1.0f / float(cw);
        view.m[13] = -float(ch / 2) + 1.0f / float(ch);
    }
    // Places the overlay's small z values near the middle of the projection's depth range of 1 to
    // 32000.
    view.m[14] = 16000;
    Matrix_BuildOrtho(projection, float(cw), -float(ch), 1, 32000);
    GR_D3D_SetMatrices(&world, &view, &projection);
    for (int id : kSavedStates) g_RenderStateManager.SetRenderState(id, 0);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    GR_D3D_SetTexture(baseTextureStage, FontTexture());
}

void DebugOverlay_End2D()
{
    VertexBuilder_Flush();   // the overlay's geometry is drawn in its own state
    GR_D3D_SetTexture(baseTextureStage, nullptr);
    // Undoes Begin2D with the saved values, so the two calls must come in pairs. The world matrix
    // was not saved, and null is passed for it.
    for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kSavedStates[i], g_savedStates[i]);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    GR_D3D_SetMatrices(nullptr, &g_savedView, &g_savedProjection);
    g_RenderStateManager.PopStates();
}

int DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int maxChars)
{
    if (!text) return 0;
    // A zero or negative maxChars gives a count of 0, and the function then returns before any
    // vertices are reserved.
    const int n = int(std::min<size_t>(std::strlen(text), size_t(maxChars > 0 ? maxChars : 0)));
    if (n == 0) return 0;
    // Six vertices are reserved per character before it is known which characters have a glyph.
    // The drawn ones are packed at the front, and the rest goes back at the end: "AB C" reserves
    // 24 and returns 6 for the space.
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, FontTexture(), VF_DEFAULT_2D, 6 * n));
    float penX = float(int(x));
    const float penY = float(int(y));
    int unused = 0;
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // Tab stops lie at multiples of 64 pixels from the left edge of the screen, not from
            // the start of the text. A pen at 70 moves to 128, while a pen exactly on 64 stays
            // there.
            penX = float(int((penX + 63) / 64) * 64);
            ++unused;
            continue;
        }
        const std::array<uint8_t, 4>* cell = Cell(c);
        const float advance = cell ? float((*cell)[2]) * xscale : 0;
        // Without vertices the loop still moves the pen, so the returned width is the same whether
        // or not the text could be drawn.
        if (!cell || c == ' ' || !v) {
            penX += advance;
            ++unused;
            continue;
        }
        const float gx = (*cell)[0], gy = (*cell)[1], gw = (*cell)[2], gh = (*cell)[3];
        const float left = penX, right = penX + advance, top = penY, bottom = penY + gh * yscale;
        // Turns texels into the 0 to 1 range of the texture: a cell at x 64 and y 32 starts at u =
        // 0.25 and v = 0.25.
        const float u0 = gx / kFontWidth, u1 = (gx + gw) / kFontWidth, v0 = gy / kFontHeight, v1 = (gy + gh) / kFontHeight;
        Put(v++, left, top, u0, v0, colour);
        Put(v++, right, top, u1, v0, colour);
        Put(v++, right, bottom, u1, v1, colour);
        Put(v++, right, bottom, u1, v1, colour);
        Put(v++, left, bottom, u0, v1, colour);
        Put(v++, left, top, u0, v0, colour);
        penX = right;
    }
    if (v && unused > 0) VertexBuilder_ReturnVerts(6 * unused);
    return int(penX - x);
}

int DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
{
    char buffer[kFormatBytes];
    va_list args;
    va_start(args, format);
    const char* text = Format(buffer, format, args);
    va_end(args);
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, kFormatBytes);
}

int DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    char buffer[kFormatBytes];
    va_list args;
    va_start(args, format);
    const char* text = Format(buffer, format, args);
    va_end(args);
    if (!text) return 0;
    // A text 101 pixels wide in a width of 1280 starts at (1281 - 101) / 2 = 590.
    const float x = (width + 1 - float(DebugOverlay_TextWidth(text, kFormatBytes))) * 0.5f;
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, kFormatBytes);
}

int DebugOverlay_PrintShadowed(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    char buffer[kFormatBytes];
    va_list args;
    va_start(args, format);
    const char* text = Format(buffer, format, args);
    va_end(args);
    return Shadowed(x, y, outline, colour, text);
}

int DebugOverlay_TextWidth(const char* text, int maxChars)
{
    int width = 0;
    // Characters without a cell add nothing. A tab is one of them, so a text with tabs measures
    // narrower here than DebugOverlay_DrawText may lay it out.
    for (int i = 0; text && text[i] && i < maxChars; ++i)
        if (const std::array<uint8_t, 4>* cell = Cell(static_cast<unsigned char>(text[i]))) width += (*cell)[2];
    return width;
}

float DebugOverlay_LineHeight()
{
    // Without this call the first caller would get the starting value of 15 instead of the font's
    // own height.
    LoadFont();
    return g_lineHeight;
}

// The log stays the caller's and must live as long as it is set here. Null ends the logging.
void DebugOverlay_SetTextLog(std::vector<std::string>* log) { g_textLog = log; }

const DebugPen& DebugOverlay_Pen()
{
    static const DebugPen pen = {
        [](float x, float y, uint32_t outline, uint32_t colour, const char* text) {
            // The text is passed as an argument to "%s" and not as the format, so a percent sign
            // in it is printed as it stands.
            return DebugOverlay_PrintShadowed(x, y, outline, colour, "%s", text);
        },
        [](float x, float y, float w, float h, uint32_t colour) { DebugOverlay_DrawRect(x, y, w, h, colour); },
        DebugOverlay_TextWidth, DebugOverlay_LineHeight};
    return pen;
}

void DebugOverlay_Init()
{
    g_openDepth = 0;
    g_started = false;
    LoadFont();
}

void DebugOverlay_StartFrame()
{
    // Must be set before DebugOverlay_BeginTiming is called below, because that function calls
    // StartFrame as long as the flag is false, and the two would call each other without end.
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
    // Ends the bar opened last, so nested sections have to be closed in the reverse order of their
    // opening.
    g_open[--g_openDepth]->end = Timing_Time();
}

int DebugOverlay_BarCount() { return g_barCount; }
const DebugTimingBar* DebugOverlay_Bar(int index) { return index >= 0 && index < g_barCount ? &g_bars[index] : nullptr; }

bool DebugOverlay_TapSequenceStep(const uint32_t* sequence, int length, int mx, int my, int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0) return false;
    // Divides the window into ten columns: x = 640 of 1280 falls into column 5. A tap outside the
    // window is ignored and leaves the progress as it was.
    const int col = int(float(mx) / float(windowWidth) * 10.0f);
    const int row = int(float(my) / float(windowHeight) * 10.0f);
    if (col < 0 || col > 9 || row < 0 || row > 9) return false;
    const uint32_t entry = sequence[g_progress];
    const int tol = int(entry >> 16 & 0xFF);
    // A tolerance of 1 accepts the neighbouring cells too: target 5 takes 4 to 6, and target 9
    // takes 8 and 9.
    if (std::abs(col - int(entry & 0xFF)) <= tol && std::abs(row - int(entry >> 8 & 0xFF)) <= tol) {
        if (++g_progress == length) {
            g_progress = 0;
            return true;
        }
        return false;
    }
    // A miss starts the sequence over, and the missed tap itself is not tried as a first target.
    g_progress = 0;
    return false;
}

int DebugOverlay_TapProgress() { return g_progress; }

void DebugOverlay_HandleRelease(int mx, int my, int ww, int wh)
{
    if (!(DebugOverlay_Flags & DEBUG_OVERLAY_PANEL)) {
        // Returns after the step, so the tap that opens the panel is not also taken as a tap on
        // it.
        if (DebugOverlay_TapSequenceStep(kSequenceA, 7, mx, my, ww, wh)) DebugOverlay_Flags |= DEBUG_OVERLAY_PANEL;
        return;
    }
    // Closes panel and menu but leaves the timing and audio flags, so those displays stay on once
    // the panel is gone.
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
    // A frame without a timing call would have no bar 0, and the span below is taken from that
    // bar.
    if (!g_started) DebugOverlay_StartFrame();
    if (g_openDepth > 0) DebugOverlay_EndTiming();
    const int64_t span = g_bars[0].end - g_bars[0].start;
    // The span is in microseconds: 16000 gives 62.5 frames per second. A span of zero or less
    // gives 0 instead of a division by zero.
    const float fps = span > 0 ? 1000000.0f / float(span) : 0.0f;
    g_openDepth = 0;
    ++g_DebugOverlayFrame;
    if (IO_MouseButtonReleased(1, 0)) {
        // The pointer in back-buffer pixels; the targets are laid over the window.
        HostRect c;
        Host_GetClientRect(Host_MainWindow(), &c);
        const int cw = c.right - c.left, ch = c.bottom - c.top;
        const int bw = GR_D3D_GetBackBufferWidth() > 0 ? GR_D3D_GetBackBufferWidth() : cw;
        const int bh = GR_D3D_GetBackBufferHeight() > 0 ? GR_D3D_GetBackBufferHeight() : ch;
        // The product is formed in 64 bits so that large sizes cannot overflow it. Without a
        // client width the pointer position is used unscaled.
        const int mx = cw > 0 ? int32_t(int64_t(bw) * IO_DeviceX(0) / cw) : IO_DeviceX(0);
        const int my = ch > 0 ? int32_t(int64_t(bh) * IO_DeviceY(0) / ch) : IO_DeviceY(0);
        DebugOverlay_HandleRelease(mx, my, cw, ch);
    }
    // The line printed this frame shows the previous frame's rate.
    g_printedFps = fps_real;
    fps_real = fps;
    HostRect client;
    Host_GetClientRect(Host_MainWindow(), &client);
    const int ww = client.right - client.left;
    // With nothing to draw the frame's state is left alone.
    const bool drawing = (DebugOverlay_Flags & (DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_AUDIO_STREAMS |
                                               DEBUG_OVERLAY_TEXTURE_GROUPS)) != 0;
    if (drawing) DebugOverlay_Begin2D();
    if (DebugOverlay_Flags & DEBUG_OVERLAY_TIMINGS) {
        DebugOverlay_DrawTimings(ww);
        DebugOverlay_PrintShadowed(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", int(g_printedFps), GR_D3D_GetTextureBinds(),
                                   VertexBuilder_Stats().drawCalls);
    }
    if (DebugOverlay_Flags & DEBUG_OVERLAY_PANEL) DrawHeader(ww);
    if (DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO) Mixer_DrawDebug(DebugOverlay_Pen());
    if (DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO_STREAMS) g_OggAudio.DrawSyncGroupDebug(DebugOverlay_Pen());
    if (DebugOverlay_Flags & DEBUG_OVERLAY_TEXTURE_GROUPS) TextureGroup_DrawInfo();
    if (drawing) DebugOverlay_End2D();
    // The counters shown are the frame's own.
    VertexBuilder_Stats() = {};
    GR_D3D_ResetTextureBinds();
    // Makes the next timing call open a new frame with fresh bars.
    g_started = false;
}
