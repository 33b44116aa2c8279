// The start-up splash: "splash.png" of the bundle, letterboxed into the window's client area.
#include "Files/Graphics/Graphics_Splash.h"

#include "Compat/Host/Host.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/LoadSave.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws the splash once and returns the batches recorded for it, empty if nothing was drawn.
std::vector<VertexBatchRecord> DrawFrame()
{
    std::vector<VertexBatchRecord> drawn;
    VertexBuilder_SetCapture(&drawn);
    Splash_Draw(0);
    // The flush has to run while the capture is still set, or a batch left pending would miss the
    // record.
    VertexBuilder_Flush();
    // The capture points at a local vector, so it is taken away before the function returns.
    VertexBuilder_SetCapture(nullptr);
    return drawn;
}

TEST(Splash, WideImageIsLetterboxedAndAMissingFileDrawsNothing)
{
    TempTree tree;
    const std::string bundle = tree.root + "/game/";
    ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
    LoadSave_SetFolders(bundle.c_str(), (tree.root + "/").c_str());

    HostWindowDesc window;
    window.style = WS_POPUP;
    window.width = 100;
    window.height = 100;
    window.proc = [](HostWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    ASSERT_NE(Host_CreateWindow(window), nullptr);
    HeadlessScreen<100, 100>::Open();

    EXPECT_FALSE(Splash_Exists());
    EXPECT_TRUE(DrawFrame().empty());

    const std::vector<uint32_t> pixels(4 * 2, 0xFF0000FFu);   // 4 x 2: twice as wide as high
    ASSERT_EQ(write_png_file((bundle + "splash.png").c_str(), pixels.data(), 4, 2), 1);
    // The same query answered false before the file was written, so a result remembered from the
    // first call would fail here.
    ASSERT_TRUE(Splash_Exists());
    const std::vector<VertexBatchRecord> drawn = DrawFrame();
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].count, 4);
    EXPECT_EQ(drawn[0].primType, PRIM_TRIANGLEFAN);
    const auto* v = reinterpret_cast<const SVertex*>(drawn[0].bytes.data());
    // The scale is 100 / 4 = 25, so the image becomes 100 x 50 and leaves (100 - 50) / 2 = 25 rows
    // free above and below: y runs from 25 to 75.
    const float expected[4][4] = {{0, 25, 0, 0}, {100, 25, 1, 0}, {100, 75, 1, 1}, {0, 75, 0, 1}};   // x, y, u, v
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
    }
    Splash_Draw(-1);
    HeadlessScreen<100, 100>::Close();
}

} // namespace
