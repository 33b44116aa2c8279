// The debug overlay's timing bars, frame rate and clicks.
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics/Graphics_EmbeddedFont.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Platform/MemoryManager.h"
#include "Win32/PlayforgeM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <cstring>
#include "Platform/Timing.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugOverlay, BarsNestAndTheRateIsPrintedOneFrameLate)
{
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    DebugOverlay_StartFrame();
    DebugOverlay_BeginTiming(0xFF0000FF, "Update");
    clock.Advance(5000);
    DebugOverlay_BeginTiming(0xFF00FFFF, "Draw");
    clock.Advance(5000);
    DebugOverlay_EndTiming();
    DebugOverlay_EndTiming();
    clock.Advance(10000);
    const int32_t frame = g_DebugOverlayFrame;
    DebugOverlay_Draw();
    EXPECT_EQ(g_DebugOverlayFrame, frame + 1);
    ASSERT_EQ(DebugOverlay_BarCount(), 3);
    EXPECT_STREQ(DebugOverlay_Bar(0)->name, "Total");
    EXPECT_EQ(DebugOverlay_Bar(0)->end - DebugOverlay_Bar(0)->start, 20000);
    EXPECT_EQ(DebugOverlay_Bar(2)->end - DebugOverlay_Bar(2)->start, 5000);
    EXPECT_FLOAT_EQ(fps_real, 50.0f);

    // Bars in the order opened, 6 vertices each, then the 10-vertex scale: "Total" spans 20 ms of
    // the 1/15 s the 800-pixel width shows, "Draw" starts 5 ms in.
    std::vector<VertexBatchRecord> batches;
    VertexBuilder_SetCapture(&batches);
    DebugOverlay_DrawTimings(800);
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    std::vector<SColourVertex> v;
    for (const VertexBatchRecord& b : batches) {
        const auto* first = reinterpret_cast<const SColourVertex*>(b.bytes.data());
        v.insert(v.end(), first, first + b.count);
    }
    ASSERT_EQ(v.size(), 3u * 6 + 10);
    EXPECT_FLOAT_EQ(v[1].x, 20000 / 66666.664f * 800);
    EXPECT_FLOAT_EQ(v[12].x, 5000 / 66666.664f * 800);
    EXPECT_EQ(v[12].colour, 0xFF00FFFFu);
    EXPECT_EQ(v[18 + 8].x, 800);
    EXPECT_EQ(v[18 + 9].y, 20);

    // Past the bar limit Begin is ignored, End still pops the innermost open bar.
    DebugOverlay_StartFrame();
    for (int i = 0; i < DEBUG_OVERLAY_MAX_BARS + 10; ++i) DebugOverlay_BeginTiming(0, "x");
    EXPECT_EQ(DebugOverlay_BarCount(), DEBUG_OVERLAY_MAX_BARS);
    for (int i = 0; i < DEBUG_OVERLAY_MAX_BARS + 20; ++i) DebugOverlay_EndTiming();
    Timing_SetSource(nullptr);
}

TEST(DebugOverlay, MenuClicksToggleTheirViews)
{
    DebugOverlay_Flags = DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU;
    const struct { int x, y; uint32_t flags; } rows[] = {
        {40, 15, DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_TIMINGS},
        {40, 35, DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_AUDIO},
        {40, 28, DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU | DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_AUDIO},
        {750, 90, DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_AUDIO},   // CLOSE
    };
    for (const auto& r : rows) {
        DebugOverlay_HandleRelease(r.x, r.y, 800, 600);
        EXPECT_EQ(DebugOverlay_Flags, r.flags) << r.x << "," << r.y;
    }
}

TEST(DebugOverlay, TapSequencesAdvanceResetAndIgnoreOutsideReleases)
{
    const uint32_t seq[2] = {0x010000u | (0 << 8) | 0, 0x000000u | (9 << 8) | 9};   // (0,0) ±1, then (9,9) exactly
    EXPECT_FALSE(DebugOverlay_TapSequenceStep(seq, 2, 70, 50, 800, 600));
    EXPECT_EQ(DebugOverlay_TapProgress(), 1);
    EXPECT_FALSE(DebugOverlay_TapSequenceStep(seq, 2, 900, 50, 800, 600)) << "outside the window: ignored";
    EXPECT_EQ(DebugOverlay_TapProgress(), 1);
    EXPECT_FALSE(DebugOverlay_TapSequenceStep(seq, 2, 400, 300, 800, 600));
    EXPECT_EQ(DebugOverlay_TapProgress(), 0) << "a wrong cell restarts the sequence";
    EXPECT_FALSE(DebugOverlay_TapSequenceStep(seq, 2, 10, 10, 800, 600));
    EXPECT_TRUE(DebugOverlay_TapSequenceStep(seq, 2, 790, 590, 800, 600));
    EXPECT_EQ(DebugOverlay_TapProgress(), 0);
}

// Text: one textured quad per drawn glyph at the pen, tabs to the next multiple of 64, spaces only
// advance; the shadowed form draws four outlines under the text and adds 2 to the advance.
TEST(DebugOverlay, TextDrawsGlyphQuadsAtThePen)
{
    const std::array<uint8_t, 4> a = Font_EmbeddedCells('A', 'A')[0], at = Font_EmbeddedCells('@', '@')[0];
    const std::array<uint8_t, 4> space = Font_EmbeddedCells(' ', ' ')[0];
    ASSERT_GT(a[2], 0);
    EXPECT_EQ(DebugOverlay_LineHeight(), float(at[3] + 2));
    EXPECT_EQ(DebugOverlay_TextWidth("A A", 3), 2 * a[2] + space[2]);
    EXPECT_EQ(DebugOverlay_TextWidth("A A", 1), a[2]);

    std::vector<VertexBatchRecord> batches;
    auto drawn = [&] {
        VertexBuilder_Flush();
        std::vector<SVertex> v;
        for (const VertexBatchRecord& b : batches) {
            const auto* first = reinterpret_cast<const SVertex*>(b.bytes.data());
            v.insert(v.end(), first, first + b.count);
        }
        batches.clear();
        return v;
    };
    VertexBuilder_SetCapture(&batches);
    // The pen starts at the whole pixel; the advance is measured from the position given.
    EXPECT_EQ(DebugOverlay_DrawText(10.7f, 20, 1, 1, 0xFF00FF00u, " A", 10), space[2] + a[2] - 1);
    std::vector<SVertex> v = drawn();
    ASSERT_EQ(v.size(), 6u);                    // the space's quad is given back
    EXPECT_EQ(v[0].x, 10.0f + space[2]);
    EXPECT_EQ(v[0].y, 20.0f);
    EXPECT_EQ(v[2].x, 10.0f + space[2] + a[2]);
    EXPECT_EQ(v[2].y, 20.0f + a[3]);
    EXPECT_FLOAT_EQ(v[0].u, a[0] / 256.0f);
    EXPECT_FLOAT_EQ(v[2].v, (a[1] + a[3]) / 128.0f);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);

    EXPECT_EQ(DebugOverlay_DrawText(64, 0, 1, 1, 0, "\t", 1), 0);      // already on a stop
    EXPECT_EQ(DebugOverlay_DrawText(65, 0, 1, 1, 0, "\t", 1), 63);     // to 128
    EXPECT_TRUE(drawn().empty());

    std::vector<std::string> log;
    DebugOverlay_SetTextLog(&log);
    EXPECT_EQ(DebugOverlay_PrintShadowed(5, 5, 0xFF000000u, 0xFFFFFFFFu, "%c", 'A'), a[2] + 2);
    EXPECT_EQ(DebugOverlay_PrintShadowed(5, 5, 0, 0, nullptr), 0);
    v = drawn();
    ASSERT_EQ(v.size(), 5u * 6);
    EXPECT_EQ(v[0].x, 4.0f);
    EXPECT_EQ(v[0].colour, 0xFF000000u);
    EXPECT_EQ(v[24].x, 5.0f);
    EXPECT_EQ(v[24].colour, 0xFFFFFFFFu);

    // The frame-rate line with the timing bars, the header's CLOSE with the panel; the render
    // states the overlay changes are the frame's own again afterwards.
    DebugOverlay_Flags = DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_PANEL;
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 2);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    const int32_t depth = g_RenderStateManager.depth;
    DebugOverlay_Draw();
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_CULLMODE), 2);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_ALPHABLENDENABLE), 0);
    EXPECT_EQ(g_RenderStateManager.depth, depth);
    DebugOverlay_Flags = 0;
    DebugOverlay_SetTextLog(nullptr);
    VertexBuilder_SetCapture(nullptr);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "A");
    EXPECT_NE(log[1].find("fps\t\t("), std::string::npos) << log[1];
}

// Through the software device: a shadowed 'A' lands at its pen position in window pixels, white
// over its black outline, and the rest of the frame is untouched.
TEST(DebugOverlay, ShadowedTextReachesTheScreen)
{
    constexpr int W = 64, H = 32;
    ASSERT_TRUE(GR_D3D_Init(nullptr, W, H, 0));
    ASSERT_TRUE(GR_D3D_StartFrame());
    GR_D3D_Clear(0xFF808080u, 1.0f, 1);
    DebugOverlay_Begin2D();
    DebugOverlay_PrintShadowed(20, 8, 0xFF000000u, 0xFFFFFFFFu, "A");
    DebugOverlay_End2D();
    int w = W, h = H;
    uint8_t* p = GR_D3D_ReadScreen(W, H, 0, 0, &w, &h);
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> screen(size_t(W) * H);
    std::memcpy(screen.data(), p, screen.size() * 4);
    MemoryManager::Free(p);
    GR_D3D_Shutdown();
    const std::array<uint8_t, 4> a = Font_EmbeddedCells('A', 'A')[0];
    int white = 0, black = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t c = screen[size_t(y) * W + x];
            const bool inside = x >= 19 && x <= 21 + a[2] && y >= 7 && y <= 9 + a[3];
            if (!inside) {
                ASSERT_EQ(c, 0xFF808080u) << x << "," << y;
                continue;
            }
            white += c == 0xFFFFFFFFu;
            black += c == 0xFF000000u;
        }
    EXPECT_GT(white, 4);
    EXPECT_GT(black, 4);
}

// Through the device's own frame: the frame start opens "Total" and the frame end draws the bars
// over the finished frame. Half of the 1/15 s scale has passed, so "Total" covers the left half of
// the bar row and nothing is drawn right of it between the scale's lines.
TEST(DebugOverlay, DeviceFrameStartAndEndCarryTheTimingBars)
{
    using Screen = HeadlessScreen<64, 32>;
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    g_MainWindow.handle = HeadlessMainWindow(64, 32);
    ASSERT_NE(g_MainWindow.handle, nullptr);
    DebugOverlay_Flags = DEBUG_OVERLAY_TIMINGS;
    Screen::Open();                             // the device's frame start
    ASSERT_EQ(DebugOverlay_BarCount(), 1);
    EXPECT_STREQ(DebugOverlay_Bar(0)->name, "Total");
    clock.Advance(33333);
    ASSERT_TRUE(GR_D3D_EndFrame(false));
    EXPECT_EQ(DebugOverlay_Bar(0)->end - DebugOverlay_Bar(0)->start, 33333);
    EXPECT_NEAR(fps_real, 30.0f, 0.01f);
    const std::vector<uint32_t> screen = Screen::Read();
    for (int x : {2, 8, 24, 30}) EXPECT_NE(Screen::At(screen, x, 17), Screen::kBlack) << x << ": inside the Total bar";
    for (int x : {36, 40, 44, 56}) EXPECT_EQ(Screen::At(screen, x, 17), Screen::kBlack) << x << ": past the end of the frame";
    EXPECT_EQ(Screen::At(screen, 8, 17), Screen::At(screen, 24, 17)) << "one bar colour";
    EXPECT_EQ(Screen::At(screen, 8, 26), Screen::kBlack) << "below the bar row";
    Screen::Close();
    Host_DestroyWindow(g_MainWindow.handle);
    g_MainWindow.handle = nullptr;
    Timing_SetSource(nullptr);
}

} // namespace
