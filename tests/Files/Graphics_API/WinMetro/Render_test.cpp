// Frames drawn through the device layer headlessly and read back through the device.
#include "Compat/Graphics/Gfx_GL.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Draws small scenes through the device layer and compares the pixels read back, as words with red
// in the low byte and alpha in the high one. The fixture opens a fresh display, starts a frame and
// clears it to opaque black, so an untouched pixel has a known value. Quads wait in the vertex
// builder until a flush, a change of texture or blend mode, or a read-back sends them on, which is
// why the tests that count draw calls flush and zero the counters first. Device, matrices and
// counters are global, so tests that swap the matrices put them back, and each display is closed
// by a shutdown.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A 16 x 12 display with the screen target bound and a pixel-space view.
class Frame : public ::testing::Test {
protected:
    // The sides differ, so a mix-up of x and y or of width and height shows as wrong pixels.
    static constexpr int W = 16, H = 12;
    void SetUp() override {
        // A fatal failure here keeps the test body from running, but TearDown still follows.
        ASSERT_TRUE(GR_D3D_Init(nullptr, W, H, 0));
        ASSERT_NE(GR_D3D_Device, nullptr);
        ASSERT_TRUE(GR_D3D_StartFrame());
        // With filtering off a texel reaches the screen unblended, which the exact comparisons
        // below rely on.
        GR_D3D_SetTextureFiltering(false);
        GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 1);
    }
    void TearDown() override { GR_D3D_Shutdown(); }

    // The buffer from the read-back belongs to the caller and is freed here once copied. If there
    // is none, the result stays all zero; with alpha 0 that differs even from the black of the
    // clear, so a test fails on its comparison and does not read through null.
    std::vector<uint32_t> Screen() {
        int w = W, h = H;
        uint8_t* p = GR_D3D_ReadScreen(w, h, 0, 0, &w, &h);
        std::vector<uint32_t> out(size_t(W) * H);
        if (p) std::memcpy(out.data(), p, out.size() * 4);
        MemoryManager::Free(p);
        return out;
    }
    // Rows are stored top to bottom without padding: (5, 4) is word 4 * 16 + 5 = 69. Coordinates
    // are not checked, so they must lie inside the screen.
    uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * W + x]; }

    // Expects w * h words in px; the size passed on is in bytes, 64 for a 4 x 4 texture.
    static int MakeTexture(int w, int h, std::vector<uint32_t> px) {
        return GR_Texture_CreateFromPixels(w, h, px.data(), uint32_t(px.size() * 4));
    }
};

TEST_F(Frame, ClearFillsTheScreenTarget) {
    GR_D3D_Clear(Rgba(10, 20, 30, 255), 1.0f, 1);
    const auto s = Screen();
    for (uint32_t p : s) ASSERT_EQ(p, Rgba(10, 20, 30, 255));
}

TEST_F(Frame, ClearOfASmallerViewportTouchesOnlyTheViewport) {
    GR_D3D_Clear(Rgba(0, 0, 255, 255), 1.0f, 1);
    // Covers x 4 to 9 and y 2 to 6; the blue of the first clear must survive around it.
    GR_D3D_SetViewportAndScissor(4, 2, 6, 5);
    GR_D3D_Clear(Rgba(255, 0, 0, 255), 1.0f, 1);
    GR_D3D_SetViewportAndScissor(0, 0, W, H);
    const auto s = Screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x >= 4 && x < 10 && y >= 2 && y < 7;
            ASSERT_EQ(At(s, x, y), in ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 255, 255)) << x << "," << y;
        }
}

TEST_F(Frame, TexturedQuadThroughTheBatcherIsPixelExact) {
    std::vector<uint32_t> px(4 * 4);
    // Each texel gets its own colour, so a flipped, shifted or repeated texel is caught. Texel 5,
    // at (1, 1), is (80, 175, 5) and must land on pixel (4, 3).
    for (int i = 0; i < 16; ++i) px[size_t(i)] = Rgba(uint32_t(i * 16), 255 - uint32_t(i * 16), uint32_t(i), 255);
    const int id = MakeTexture(4, 4, px);
    ASSERT_GE(id, 0);
    // A white tint with alpha 1 leaves the texel colours unchanged.
    ASSERT_TRUE(GR_Texture_Draw(id, 0, 0, 3, 2, 1, 1, 0, 0xFFFFFF, 1.0f));
    const auto s = Screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
            ASSERT_EQ(At(s, x, y), in ? px[size_t((y - 2) * 4 + (x - 3))] : Rgba(0, 0, 0, 255)) << x << "," << y;
        }
}

// Texture pages stored as PNG: each decodes in turn, so a later one is not refused while an earlier
// one's decoding is still held.
TEST_F(Frame, SeveralPngPagesEachDrawTheirOwnPixels) {
    const uint32_t colours[3] = {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255), Rgba(0, 0, 255, 255)};
    int ids[3];
    TempTree tree;
    // The PNG writer is given a bare file name, so the folders are pointed at the temporary tree
    // first; the stream below reads the file back from there.
    LoadSave_SetFolders(tree.root.c_str(), tree.root.c_str());
    // All three pages are created before the first is drawn, so they exist side by side.
    for (int k = 0; k < 3; ++k) {
        const std::string name = "page" + std::to_string(k) + ".png";
        const std::vector<uint32_t> px(4, colours[k]);
        ASSERT_EQ(write_png_file(name.c_str(), px.data(), 2, 2), 1);
        std::ifstream in(tree.root + "/" + name, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ids[k] = GR_Texture_CreateFromFileData(bytes.data(), uint32_t(bytes.size()));
        ASSERT_GE(ids[k], 0);
    }
    // Each page is two pixels wide, so they sit at x 0, 2 and 4 without overlap. The check below
    // takes the lower right texel of each, for example (5, 1) for the third.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(GR_Texture_Draw(ids[k], 0, 0, float(2 * k), 0, 1, 1, 0, 0xFFFFFF, 1.0f));
    const auto s = Screen();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(At(s, 2 * k + 1, 1), colours[k]) << k;
}

TEST_F(Frame, ScaledAndTintedTexture) {
    const int id = MakeTexture(1, 1, {Rgba(200, 100, 50, 255)});
    // The tint's own alpha byte is 0, yet the quad is opaque: the opacity comes from the last
    // argument. The channels multiply: 200 * 255 / 255 = 200, 100 * 128 / 255 is about 50, and 50
    // * 0 = 0.
    ASSERT_TRUE(GR_Texture_Draw(id, 0, 0, 0, 0, 2, 3, 0, Rgba(255, 128, 0, 0), 1.0f));
    const auto s = Screen();
    // One texel scaled by 2 and 3 covers x 0 to 1 and y 0 to 2, so (1, 2) is its last pixel, while
    // (2, 0) and (0, 3) below are the first ones past its edges.
    const uint32_t tinted = At(s, 1, 2);
    EXPECT_EQ(tinted & 0xFF, 200u);
    EXPECT_NEAR(int((tinted >> 8) & 0xFF), 50, 1);
    EXPECT_EQ((tinted >> 16) & 0xFF, 0u);
    EXPECT_EQ(At(s, 2, 0), Rgba(0, 0, 0, 255));
    EXPECT_EQ(At(s, 0, 3), Rgba(0, 0, 0, 255));
}

TEST_F(Frame, SameTextureBatchesAndATextureChangeFlushes) {
    const int a = MakeTexture(1, 1, {Rgba(255, 0, 0, 255)});
    const int b = MakeTexture(1, 1, {Rgba(0, 255, 0, 255)});
    // The storage grows to the longest run seen: the first run of two quads overflows it once.
    GR_Texture_Draw(a, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    GR_Texture_Draw(a, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    // Two quads of six vertices, at 24 bytes a vertex: 288 bytes.
    EXPECT_GE(VertexBuilder_CapacityBytes(), 12 * 24);
    // Zeroed after the flush, so the warm-up quads are not counted.
    VertexBuilder_Stats() = {};
    GR_Texture_Draw(a, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    GR_Texture_Draw(a, 0, 0, 1, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(VertexBuilder_PendingCount(), 12);
    EXPECT_EQ(VertexBuilder_Stats().drawCalls, 0);
    // The new texture cannot join the run, so the twelve waiting vertices go out as one draw call
    // and only the six of this quad are left pending.
    GR_Texture_Draw(b, 0, 0, 2, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(VertexBuilder_Stats().drawCalls, 1);
    EXPECT_EQ(VertexBuilder_PendingCount(), 6);
    const auto s = Screen();   // read-back flushes
    EXPECT_EQ(VertexBuilder_Stats().drawCalls, 2);
    EXPECT_EQ(At(s, 0, 0), Rgba(255, 0, 0, 255));
    EXPECT_EQ(At(s, 1, 0), Rgba(255, 0, 0, 255));
    EXPECT_EQ(At(s, 2, 0), Rgba(0, 255, 0, 255));
}

TEST_F(Frame, BlendModeChangeSplitsTheBatchAndOlderVerticesKeepTheOldState) {
    // The grey background tells the two blend modes apart: over black both would give a red of
    // about 25.
    GR_D3D_Clear(Rgba(100, 100, 100, 255), 1.0f, 1);
    const int t = MakeTexture(1, 1, {Rgba(255, 255, 255, 255)});
    VertexBuilder_Flush();
    VertexBuilder_Stats() = {};
    GR_Texture_Draw(t, 0, 0, 0, 0, 1, 1, 0, Rgba(50, 0, 0, 0), 0.5f);   // normal
    GR_D3D_SetBlendMode(1);                                               // add
    GR_Texture_Draw(t, 0, 0, 1, 0, 1, 1, 0, Rgba(50, 0, 0, 0), 0.5f);
    // The second quad has pushed out the first, which was queued under the normal mode.
    EXPECT_EQ(VertexBuilder_Stats().drawCalls, 1);
    // The added quad is still pending here; it must be drawn with the mode it was queued under,
    // not with this one.
    GR_D3D_SetBlendMode(0);
    const auto s = Screen();
    EXPECT_EQ(VertexBuilder_Stats().drawCalls, 2);
    const uint32_t normal = At(s, 0, 0), added = At(s, 1, 0);
    EXPECT_NEAR(int(normal & 0xFF), 75, 1);        // 50 * a + 100 * (1 - a), a = 127/255
    EXPECT_NEAR(int((normal >> 8) & 0xFF), 50, 1);
    EXPECT_NEAR(int(added & 0xFF), 125, 1);        // 50 * a + 100
    EXPECT_EQ((added >> 8) & 0xFF, 100u);
}

TEST_F(Frame, ScissorLimitsDrawing) {
    const int t = MakeTexture(1, 1, {Rgba(0, 0, 255, 255)});
    // The scissor is set straight on the context next, so anything still queued has to be drawn
    // before that.
    VertexBuilder_Flush();
    // Left, top, right, bottom, with right and bottom excluded: x 2 to 5 and y 3 to 4, eight
    // pixels in all.
    GfxRect r{2, 3, 6, 5};
    GR_D3D_Context->RSSetScissorRects(1, &r);
    // One texel stretched over the whole screen, so the scissor alone decides which pixels turn
    // blue.
    GR_Texture_Draw(t, 0, 0, 0, 0, W, H, 0, 0xFFFFFF, 1);
    const auto s = Screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x >= 2 && x < 6 && y >= 3 && y < 5;
            ASSERT_EQ(At(s, x, y), in ? Rgba(0, 0, 255, 255) : Rgba(0, 0, 0, 255)) << x << "," << y;
        }
}

TEST_F(Frame, PresentComposesTheScreenTargetOntoTheBackBuffer) {
    const int t = MakeTexture(2, 1, {Rgba(255, 0, 0, 255), Rgba(0, 255, 0, 255)});
    GR_Texture_Draw(t, 0, 0, 5, 4, 1, 1, 0, 0xFFFFFF, 1);
    // The frame ends with the quad still queued, so presenting has to draw it before it composes.
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    GfxTexture2DDesc d;
    backBufferTexture->GetDesc(&d);
    ASSERT_EQ(int(d.Width), W);
    GfxGLSyncToCpu(*backBufferTexture);   // the hardware device drew it: its CPU copy first
    const auto& texels = backBufferTexture->m_levels[0].texels;
    // The back buffer is indexed with the same row length as the screen, hence the width check
    // above.
    EXPECT_EQ(texels[size_t(4) * W + 5], Rgba(255, 0, 0, 255));
    EXPECT_EQ(texels[size_t(4) * W + 6], Rgba(0, 255, 0, 255));
    EXPECT_EQ(texels[0], Rgba(0, 0, 0, 255));
}

TEST_F(Frame, TriangleFanOfTwoVerticesDrawsNothingAndFansAreRewritten) {
    VertexBuilder_Flush();
    VertexBuilder_Stats() = {};
    // A fan needs three vertices to make a triangle. These two are left unwritten, which is
    // harmless only because the flush drops them without a draw call.
    auto* v = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, nullptr, VF_COLOUR, 2));
    (void)v;
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_Stats().drawCalls, 0);
    // A fan of four vertices in clip space covering the whole target with the default matrices.
    Matrix44 id;
    Matrix_Identity(id);
    Matrix44 view, proj;
    // The current matrices are kept so they can be put back after the fan; with identity in their
    // place the vertex positions are already clip coordinates.
    GR_D3D_GetMatrix(MATRIX_VIEW, view);
    GR_D3D_GetMatrix(MATRIX_PROJECTION, proj);
    GR_D3D_SetMatrix(MATRIX_VIEW, id);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, id);
    // The vertices are filled in place and must be written before the flush. The four make two
    // triangles, 0-1-2 and 0-2-3, sent in one draw call.
    auto* f = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, nullptr, VF_COLOUR, 4));
    const uint32_t c = Rgba(0, 200, 0, 255);
    f[0] = {-1, -1, 0, c};
    f[1] = {-1, 1, 0, c};
    f[2] = {1, 1, 0, c};
    f[3] = {1, -1, 0, c};
    // Comes before the matrices are put back, so the fan is drawn under the identity ones.
    VertexBuilder_Flush();
    EXPECT_EQ(VertexBuilder_Stats().drawCalls, 1);
    GR_D3D_SetMatrix(MATRIX_VIEW, view);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, proj);
    for (uint32_t p : Screen()) ASSERT_EQ(p, c);
}

TEST_F(Frame, ReadBackOutsideTheTextureIsZeroAndClipped) {
    std::vector<uint32_t> px(4 * 4);
    // Red starts at 1, so a texel that was read never looks like the zero of an outside one.
    for (int i = 0; i < 16; ++i) px[size_t(i)] = Rgba(uint32_t(i + 1), 0, 0, 255);
    const int id = MakeTexture(4, 4, px);
    D3DTexture* t = GR_Texture_GetGPUTexture(id);
    // The region starts two texels up and left of the texture, so texel (0, 0) arrives at (2, 2),
    // word 10 of the result.
    uint8_t* b = GR_D3D_ReadTexturePixels(t, -2, -2, 4, 4);
    ASSERT_NE(b, nullptr);
    uint32_t got[16];
    std::memcpy(got, b, sizeof got);
    MemoryManager::Free(b);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(got[y * 4 + x], (x >= 2 && y >= 2) ? px[size_t((y - 2) * 4 + (x - 2))] : 0u);
    b = GR_D3D_ReadTexturePixels(t, 3, 3, 1, 1);
    ASSERT_NE(b, nullptr);
    uint32_t last;
    std::memcpy(&last, b, 4);
    MemoryManager::Free(b);
    EXPECT_EQ(last, px[15]);
    // The region starts at x 4, just past the last column, so nothing overlaps; the result is then
    // null and not a block of zeros.
    EXPECT_EQ(GR_D3D_ReadTexturePixels(t, 4, 0, 2, 2), nullptr);
}

TEST_F(Frame, CopyTextureRectRestoresViewportAndMatrices) {
    const int src = MakeTexture(2, 2, {Rgba(1, 0, 0, 255), Rgba(2, 0, 0, 255), Rgba(3, 0, 0, 255), Rgba(4, 0, 0, 255)});
    Matrix44 before;
    // The combined matrix shows a change left behind in the world, view or projection matrix with
    // one comparison.
    GR_D3D_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, before);
    // Takes the right column of the 2 x 2 source, one wide and two high: the texels with red 2 and
    // 4 go to (7, 5) and (7, 6), and (8, 5) must stay black.
    GR_D3D_CopyTextureRect(GR_D3D_GetScreenTarget(), 7, 5, GR_Texture_GetGPUTexture(src), 1, 0, 1, 2);
    Matrix44 after;
    GR_D3D_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, after);
    EXPECT_EQ(std::memcmp(before.m, after.m, sizeof before.m), 0);
    int x, y, w, h;
    GR_D3D_GetPort(&x, &y, &w, &h);
    EXPECT_EQ(x, 0); EXPECT_EQ(y, 0); EXPECT_EQ(w, W); EXPECT_EQ(h, H);
    const auto s = Screen();
    EXPECT_EQ(At(s, 7, 5), Rgba(2, 0, 0, 255));
    EXPECT_EQ(At(s, 7, 6), Rgba(4, 0, 0, 255));
    EXPECT_EQ(At(s, 8, 5), Rgba(0, 0, 0, 255));
}

TEST_F(Frame, WritePixelsClipsToTheTexture) {
    const int id = MakeTexture(3, 3, std::vector<uint32_t>(9, 0));
    D3DTexture* t = GR_Texture_GetGPUTexture(id);
    GR_D3D_PrefetchTexture(t);
    const uint32_t block[4] = {1, 2, 3, 4};
    // The block's first row falls above the texture, which drops 1 and 2; its second column would
    // be x 3, which drops 4.
    GR_D3D_WriteTexturePixels(block, t, 2, -1, 2, 2);   // only block[2] lands, at (2, 0)
    uint8_t* b = GR_D3D_ReadTexturePixels(t, 0, 0, 3, 3);
    ASSERT_NE(b, nullptr);
    uint32_t got[9];
    std::memcpy(got, b, sizeof got);
    MemoryManager::Free(b);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], i == 2 ? 3u : 0u) << i;
}

TEST_F(Frame, TexturePageEntryDrawsTrimmedFrame) {
    // A 4 x 2 page: the frame's image is the right half, trimmed at (1, 1) in a 4 x 4 frame.
    const int page = MakeTexture(4, 2, {0, 0, Rgba(9, 0, 0, 255), Rgba(8, 0, 0, 255),
                                        0, 0, Rgba(7, 0, 0, 255), Rgba(6, 0, 0, 255)});
    // In order: the source rectangle on the page, the trim offset, the target size, the frame size
    // and the page id. Drawn at (4, 4) with offset (1, 1), the image begins at (5, 5).
    TPageEntry tpe{2, 0, 2, 2, 1, 1, 2, 2, 4, 4, int16_t(page)};
    ASSERT_TRUE(GR_Texture_DrawTPE(&tpe, 0, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1));
    const auto s = Screen();
    EXPECT_EQ(At(s, 5, 5), Rgba(9, 0, 0, 255));
    EXPECT_EQ(At(s, 6, 5), Rgba(8, 0, 0, 255));
    EXPECT_EQ(At(s, 5, 6), Rgba(7, 0, 0, 255));
    EXPECT_EQ(At(s, 6, 6), Rgba(6, 0, 0, 255));
    // The frame's own corner lies in the trimmed border, so nothing is drawn there.
    EXPECT_EQ(At(s, 4, 4), Rgba(0, 0, 0, 255));
    // A target size of zero is raised to 1 by the draw and written back, so the caller's entry
    // itself changes.
    TPageEntry zero{2, 0, 2, 2, 0, 0, 0, 0, 4, 4, int16_t(page)};
    ASSERT_TRUE(GR_Texture_DrawTPE(&zero, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(zero.targetWidth, 1);
    EXPECT_EQ(zero.targetHeight, 1);
}

TEST_F(Frame, DamagedImageDataMakesNoTextureAndDrawingGoesOn) {
    const uint8_t junk[8] = {'n', 'o', 'p', 'e', 1, 2, 3, 4};
    EXPECT_EQ(GR_Texture_CreateFromFileData(junk, sizeof junk), -1);
    // A raw header claiming more pixels than the data hold.
    uint8_t raw[20] = {'R', 'A', 'W', ' '};
    const int32_t hdr[3] = {100, 100, 0};
    std::memcpy(raw + 4, hdr, 12);
    EXPECT_EQ(GR_Texture_CreateFromFileData(raw, sizeof raw), -1);
    // A PNG signature with a broken body: a texture object exists but never reaches the device.
    const uint8_t png[12] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0};
    const int id = GR_Texture_CreateFromFileData(png, sizeof png);
    ASSERT_GE(id, 0);
    // The draw still reports success, since the id has an entry in the table.
    EXPECT_TRUE(GR_Texture_Draw(id, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    const auto s = Screen();
    EXPECT_EQ(At(s, 0, 0), 0xFFFFFFFFu);   // the white stage texture stands in
}

// Uses no fixture, so it opens and closes the display itself and never starts a frame.
TEST(TextureTable, FreedRunTimeIdsAreReusedFirst) {
    ASSERT_TRUE(GR_D3D_Init(nullptr, 8, 8, 0));
    const uint32_t px = 0xFF00FF00u;
    const int a = GR_Texture_CreateFromPixels(1, 1, &px, 4);
    const int b = GR_Texture_CreateFromPixels(1, 1, &px, 4);
    EXPECT_NE(a, b);
    GR_Texture_Free(a);
    EXPECT_EQ(GR_Texture_GetEntry(a), nullptr);
    // The second texture is still alive, so getting the first id back shows that the freed slot is
    // taken before a new one is opened.
    EXPECT_EQ(GR_Texture_CreateFromPixels(1, 1, &px, 4), a);
    EXPECT_EQ(GR_Texture_GetEntry(9999), nullptr);
    // An id without an entry makes the draw return false and not fall back to another texture.
    EXPECT_FALSE(GR_Texture_Draw(9999, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    GR_D3D_Shutdown();
}

}  // namespace
