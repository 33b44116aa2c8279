// The display's listeners: each is called at its point of the display's life; null members and
// the reset are no-ops. (Drawing's set, which the tests' reset installs, is seen at work in
// Device_test: a resize frees the surfaces.)
#include "Files/Graphics/Graphics_Surface.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Screen = HeadlessScreen<16, 12>;

std::string g_calls;

DisplayListeners Recording()
{
    DisplayListeners l;
    l.deviceReady = [] { g_calls += "ready "; };
    l.targetsLost = [] { g_calls += "lost "; };
    l.resized = [] { g_calls += "resized "; };
    l.frameStarted = [] { g_calls += "start "; };
    l.frameEnding = [] { g_calls += "end "; };
    return l;
}

}  // namespace

TEST(DisplayListeners, EachIsCalledAtItsPointOfTheDisplaysLife)
{
    g_calls.clear();
    Display_SetListeners(Recording());
    Screen::Open();
    EXPECT_EQ(g_calls, "ready start ");
    g_calls.clear();
    ASSERT_TRUE(GR_D3D_EndFrame(false));
    GR_D3D_SetPendingSize(20, 10);
    ASSERT_TRUE(GR_D3D_ApplyResize());
    EXPECT_EQ(g_calls, "end lost resized ");
    g_calls.clear();
    GR_D3D_HandleDeviceLost();
    EXPECT_EQ(g_calls, "lost ");
    g_calls.clear();
    Screen::Close();
    EXPECT_EQ(g_calls, "lost ");
}

TEST(DisplayListeners, NullMembersAndTheResetAreNoOps)
{
    for (bool reset : {false, true}) {
        g_calls.clear();
        DisplayListeners some = Recording();
        some.targetsLost = nullptr;
        some.frameEnding = nullptr;
        Display_SetListeners(some);
        if (reset) Display_ResetListeners();
        Screen::Open();
        const int s = Surface_Create(8, 6, -1);
        ASSERT_TRUE(GR_D3D_EndFrame(false));
        GR_D3D_SetPendingSize(20, 10);
        ASSERT_TRUE(GR_D3D_ApplyResize());
        ASSERT_TRUE(GR_D3D_StartFrame());
        EXPECT_EQ(g_calls, reset ? "" : "ready start resized start ") << reset;
        EXPECT_TRUE(Surface_Exists(s)) << reset;   // nobody was told the targets went
        Surface_Free(s, false);
        Screen::Close();
    }
}
