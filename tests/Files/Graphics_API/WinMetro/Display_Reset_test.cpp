// What a game leaves in the display layer goes with the shutdown, so the next game of the restart
// loop starts from the state of a fresh process.
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Lights.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Room.h"
#include "Files/Sprite/Sprite_Class.h"

#include <gtest/gtest.h>

namespace {

// Each setter leaves a value that differs from the start value, so the checks after the shutdown
// pass only if the shutdown put it back. The test opens no display of its own before calling them.
TEST(DisplayShutdown, PortViewLightsAndCullingAreAsAtStartAfterwards)
{
    GR_D3D_SetViewportAndScissor(8, 0, 320, 240);
    GR_D3D_SetCullRect(CullRect{0, 0, 100, 100});
    GR_SetDepth(5.0f);
    g_SpriteCullingOff = 1;
    Light_DefineAmbient(0xFF00FF00u);
    Light_Enable(3, true);
    GR_D3D_Shutdown();
    int port[4];
    GR_D3D_GetPort(&port[0], &port[1], &port[2], &port[3]);
    EXPECT_EQ(port[0], -1);
    EXPECT_EQ(port[2], -1);
    EXPECT_EQ(GR_D3D_GetCullRect().right, 0.0f);
    EXPECT_EQ(GR_D3D_GetViewArea().x, -1.0f);
    EXPECT_EQ(GR_GetDepth(), 0.0f);
    EXPECT_EQ(g_SpriteCullingOff, 0);
    EXPECT_FALSE(g_LightData.lights[3].enabled);
    // The ambient colour 0xFF00FF00 has a full green byte, so channel 1 would still be 1 if the
    // shutdown had left it alone.
    EXPECT_EQ(g_LightData.ambient[1], 0.0f);
}

TEST(DisplayShutdown, VertexBufferIndicesStartAgainAfterTheModulesReset)
{
    // The first index is taken as it comes, since earlier tests may have used some; only after the
    // free is an exact 0 expected.
    const int first = VertexBuffer_Create(16);
    EXPECT_EQ(VertexBuffer_Create(16), first + 1);
    VertexBuffer_FreeAll();
    EXPECT_EQ(VertexBuffer_Get(first), nullptr);
    EXPECT_EQ(VertexBuffer_Create(16), 0);
    VertexBuffer_FreeAll();
}

TEST(GameEnd, TheHeaderOfTheDataFileGoesWithItsGame)
{
    // Set to the opposite of the start value, so a reset that skips the header fails here.
    GameHeaderInfo.headerVersion2 = false;
    Run_ResetGlobals();
    EXPECT_TRUE(GameHeaderInfo.headerVersion2);
}

} // namespace
