#include "Files/Graphics/Graphics_Surface.h"

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Screen = HeadlessScreen<32, 32>;

struct Surfaces : ::testing::Test {
    void SetUp() override
    {
        Error_SetShowDialogs(false);
        Screen::Open();
    }
    void TearDown() override { Screen::Close(); }
    static std::string LastError() { return Error_LastMessage(); }
};

TEST_F(Surfaces, IdsMoveForwardAndSizesAreKept)
{
    const int a = Surface_Create(10, 6, -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(Surface_GetWidth(a), 10);
    EXPECT_EQ(Surface_GetHeight(a), 6);
    EXPECT_TRUE(Surface_Free(a, false));
    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_EQ(Surface_GetWidth(a), -1);
    EXPECT_EQ(Surface_Create(4, 4, -1), 1);   // the freed id is not handed out again
    EXPECT_EQ(Surface_Create(4, 4, 7), -1);   // an id that names no surface

    ApplicationSurface_Id = Surface_Create(4, 4, -1);
    ASSERT_TRUE(Surface_Resize(ApplicationSurface_Id, 8, 6));
    EXPECT_EQ(g_ApplicationSurfaceWidth, 8);   // the application surface's size globals follow
    EXPECT_EQ(g_ApplicationSurfaceHeight, 6);
    EXPECT_FALSE(Surface_Free(ApplicationSurface_Id, false));   // only when forced
    EXPECT_TRUE(Surface_Exists(ApplicationSurface_Id));

    ASSERT_TRUE(Surface_Resize(1, 12, 3));
    EXPECT_EQ(Surface_GetWidth(1), 12);
    Surface_FreeAll();
    EXPECT_FALSE(Surface_Exists(1));
    EXPECT_EQ(ApplicationSurface_Id, kNoApplicationSurface);
    EXPECT_EQ(Surface_GetWidth(ApplicationSurface_Id), 8);   // its size globals stay
}

TEST_F(Surfaces, EverySetNeedsItsOwnReset)
{
    const int s = Surface_Create(4, 4, -1);
    g_SpriteCullingOff = 1;
    ASSERT_TRUE(Graphics_SurfaceSetTarget(s));
    g_SpriteCullingOff = 0;
    ASSERT_TRUE(Surface_SetTarget(0, s));   // the same surface again still pushes an entry
    EXPECT_EQ(Surface_StackCount(), 2);
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 1);
    EXPECT_TRUE(Surface_InUse(s));
    EXPECT_FALSE(Surface_Resize(s, 8, 8));
    EXPECT_EQ(LastError(), "Surface in use via surface_set_target(). It can not be resized until it has been removed "
                           "from the surface stack.");
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), s);
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), -1);
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 0);
    EXPECT_EQ(g_SpriteCullingOff, 1);   // restored from the first entry

    Error_ClearLast();
    EXPECT_FALSE(Surface_ResetTarget());
    EXPECT_EQ(LastError(), "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    EXPECT_FALSE(Graphics_SurfaceSetTarget(99));
    EXPECT_EQ(LastError(), "Trying to set a surface target that does not exist.");
    EXPECT_FALSE(Surface_SetTarget(4, s));
    EXPECT_EQ(Surface_GetTargetExt(4), -1);
}

// After a reset the screen's viewport and view are back: shapes land where they did before.
TEST_F(Surfaces, ResetRestoresTheViewOfTheScreen)
{
    GR_D3D_SetViewPort(0, 0, 32, 32);
    GR_D3D_SetViewArea(0, 0, 16, 16, 0);   // two screen pixels per room unit
    const int s = Surface_Create(4, 4, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    EXPECT_EQ(GR_D3D_GetViewArea().width, 4.0f);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Rectangle(0, 0, 1, 1, false);
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GR_D3D_GetViewArea().width, 16.0f);
    GR_Draw_Rectangle(4, 4, 4, 4, false);   // room (4, 4) to (5.01, 5.01): screen pixels 8 and 9
    VertexBuilder_Flush();
    const std::vector<uint32_t> screen = Screen::Read();
    EXPECT_EQ(Screen::At(screen, 9, 9), ScreenRgba(255, 255, 255));
    EXPECT_EQ(Screen::At(screen, 2, 2), Screen::kBlack);   // the surface's drawing stayed on the surface
    EXPECT_EQ(Screen::At(screen, 11, 11), Screen::kBlack);
}

TEST_F(Surfaces, NestingStopsAtTheDeviceLevelsThenAtTheStack)
{
    int ids[kSurfaceStackMax + 1];
    for (int& id : ids) id = Surface_Create(2, 2, -1);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Surface_SetTarget(0, ids[i])) << i;
    Error_ClearLast();
    EXPECT_FALSE(Surface_SetTarget(0, ids[8]));   // the device holds eight pushed levels
    EXPECT_EQ(LastError(), "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(Surface_StackCount(), 9);           // the entry stays pushed
    EXPECT_EQ(Surface_GetTarget(), ids[7]);
    EXPECT_TRUE(Surface_ResetTarget());           // and one reset removes it without the device
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 8);
    EXPECT_EQ(Surface_GetTarget(), ids[7]);

    for (int i = 0; i < kSurfaceStackMax - 8; ++i) ASSERT_TRUE(Surface_SetTarget(0, ids[7]));   // no new levels
    Error_ClearLast();
    EXPECT_FALSE(Surface_SetTarget(0, ids[7]));
    EXPECT_EQ(LastError(), "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    while (Surface_StackCount() > 0) ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(GR_D3D_GetRenderTargetLevel(), 0);
}

TEST_F(Surfaces, GrabsOutsideTheBoundsAreZeroThere)
{
    const int s = Surface_Create(10, 4, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 1);
    ASSERT_TRUE(Surface_ResetTarget());

    std::unique_ptr<IBitmap> inside(Surface_GetBitmap(s, 0, 0, 10, 4));
    ASSERT_TRUE(inside);
    const struct { int x, w, zeroColumns; } grabs[] = {{-2, 4, 2}, {8, 4, 0}, {20, 3, 3}};
    for (const auto& g : grabs) {
        std::unique_ptr<IBitmap> b(Surface_GetBitmap(s, g.x, 0, g.w, 4));
        ASSERT_TRUE(b) << g.x;
        EXPECT_EQ(b->GetWidth(), g.w);
        void* row = nullptr;
        int stride = 0;
        b->Lock(1, &row, &stride);
        const uint32_t* px = static_cast<const uint32_t*>(row);
        for (int c = 0; c < g.w; ++c) {
            const bool outside = g.x + c < 0 || g.x + c >= 10;
            EXPECT_EQ(px[c], outside ? 0u : 0xFF0000FFu) << g.x << " column " << c;
        }
        b->Unlock();
    }
    // An empty rectangle has no pixels: nothing, not a bitmap of a negative size.
    for (int w : {0, -3}) EXPECT_EQ(Surface_GetBitmap(s, 0, 0, w, 2), nullptr);
    EXPECT_EQ(Surface_GetBitmap(s, 0, 0, 2, 0), nullptr);
    EXPECT_EQ(Surface_GetBitmap(42, 0, 0, 2, 2), nullptr);
}

// The shutdown's reset: ids start again, the application surface's globals and the drawing
// switches are as at start (a restarted game sees none of the last game's).
TEST_F(Surfaces, TheShutdownResetStartsIdsAndSwitchesAgain)
{
    Surface_Create(4, 4, -1);
    ApplicationSurface_Id = Surface_Create(8, 6, -1);
    GR_Draw_SetCirclePrecision(64);
    g_DrawEventEnabled = false;
    Surface_Reset();
    GR_Draw_Reset();
    EXPECT_EQ(g_ApplicationSurfaceWidth, -1);
    EXPECT_EQ(Surface_Create(4, 4, -1), 0);
    EXPECT_EQ(GR_Draw_GetCirclePrecision(), 24);
    EXPECT_TRUE(g_DrawEventEnabled);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF000000u);
}

} // namespace
