// The main window: creation and fitting, and what the window procedure makes of each message.
#include "Win32/PlayforgeM.h"

#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Main.h"
#include "Win32/Win32_Host.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Brings up a fresh headless host for the calling test. A non-empty script goes to a temp file
// named after the running test, so tests do not overwrite each other's scripts.
void StartHeadless(const std::string& script = "")
{
    // A window and a host an earlier test left behind go first, through the shutdown's own steps.
    Window_Destroy();
    Host_Shutdown();
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    if (!script.empty()) {
        o.inputScript = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        // The unnamed stream closes at the end of this statement, so the whole script is on disk
        // before Host_Init gets its path.
        std::ofstream(o.inputScript) << script;
    }
    Host_Init(o);
}

// Calls the window procedure directly, past the message queue, so effects show at once and the
// return value can be checked.
intptr_t Send(uint32_t m, uintptr_t wp, intptr_t lp) { return MainWindowProc(Window_GetHandle(), m, wp, lp); }

// Each test gets an 800 x 640 window and one input frame already started. TearDown leaves the host
// running; the next StartHeadless shuts it down.
struct Proc : ::testing::Test {
    void SetUp() override
    {
        StartHeadless();
        GameHeaderInfo.windowFlags = 0x20 | 0x40;
        Window_Create(800, 640);
        ASSERT_NE(Window_GetHandle(), nullptr);
        IO_Init();
        IO_StartFrame();
    }
    void TearDown() override
    {
        IO_End();
        Window_Destroy();
    }
};

TEST(MainWindow, FittingTheScreenKeepsTheAspectWithFlag0x10)
{
    StartHeadless();
    // Height the window adds around its client area: the caption plus the top and bottom frame.
    const int decoration = Host_GetSystemMetrics(SM_CYCAPTION) + 2 * Host_GetSystemMetrics(SM_CYFRAME);
    GameHeaderInfo.windowFlags = 0x10;
    Window_Create(3000, 2000);
    ASSERT_NE(Window_GetHandle(), nullptr);
    // 3000 x 2000 -> 1920 x 1280 -> height 1080 - decoration, width in proportion.
    const int height = 1080 - decoration;
    EXPECT_EQ(Window_GetClientHeight(), height);
    // Mirrors the float steps and the final truncation. With a decoration of 31, height is 1049
    // and 1049 / 1280 * 1920 = 1573.5, which gives 1573.
    EXPECT_EQ(Window_GetClientWidth(), static_cast<int>(static_cast<float>(height) / 1280.0f * 1920.0f));
    EXPECT_EQ(Host_GetWindowText(Window_GetHandle()), "Made with Playforge");
    EXPECT_EQ(Window_GetInitialWidth(), 800);       // the game's own size, not the argument
    Window_Destroy();

    // The game data's size is the game's size: kept as the initial size, and as the windowed
    // size to return to when the game starts fullscreen.
    GameHeaderInfo.windowWidth = 640;
    GameHeaderInfo.windowHeight = 360;
    GameHeaderInfo.windowFlags = 0x1;
    Window_Create(640, 360);
    EXPECT_EQ(Window_GetInitialWidth(), 640);
    EXPECT_EQ(Window_GetInitialHeight(), 360);
    EXPECT_EQ(g_MainWindow.savedWindowedWidth, 640);
    EXPECT_EQ(g_MainWindow.savedWindowedHeight, 360);
    Window_Destroy();
    // The header is global, so the size and flags set above would otherwise carry into the next
    // window and later tests.
    GameHeaderInfo = GameHeaderInfoRecord{};
    EXPECT_EQ(g_MainWindow.savedWindowedWidth, -1) << "the destroyed window's state is gone";

    GameHeaderInfo.windowFlags = 0;
    Window_Create(3000, 2000);
    // Without flag 0x10 each side is limited on its own: the width stays at the full 1920 although
    // the height shrinks further.
    EXPECT_EQ(Window_GetClientWidth(), 1920);
    EXPECT_EQ(Window_GetClientHeight(), height);
    EXPECT_EQ(Window_GetCursor(), -1);              // flag 0x20 clear: no cursor
    Window_Destroy();
    IO_End();
}

TEST_F(Proc, KeysAreSplitIntoGenericAndSide)
{
    // The extended bit selects the right-hand key, so Control sets 17 and 163 but not 162. Alt
    // without the bit sets 18 and the left key, 164.
    EXPECT_EQ(Send(WM_KEYDOWN, VK_CONTROL, KEY_LPARAM_EXTENDED), 0);
    Send(WM_SYSKEYDOWN, VK_MENU, 0);
    Send(WM_KEYDOWN, VK_SHIFT, 0);
    // Key events become visible to the IO_ queries once a new input frame starts, hence this call
    // between sending and checking.
    IO_StartFrame();
    for (int k : {17, 163, 18, 164, 16}) EXPECT_TRUE(IO_KeyDown(k)) << k;
    EXPECT_FALSE(IO_KeyDown(162));
    Send(WM_KEYUP, VK_CONTROL, KEY_LPARAM_EXTENDED | KEY_LPARAM_PREVIOUS);
    IO_StartFrame();
    EXPECT_TRUE(IO_KeyReleased(17) && IO_KeyReleased(163));
    Send(WM_CHAR, 'x', 0);
    IO_StartFrame();
    EXPECT_STREQ(IO_GetKeyboardString(), "x");
}

TEST_F(Proc, CloseQuitsAndAltF4ReachesTheDefaultHandling)
{
    // Capture must begin before the message, because the game_end line is printed while Send is
    // still running.
    testing::internal::CaptureStdout();
    Send(WM_SYSKEYDOWN, VK_F4, KEY_LPARAM_ALT);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("###game_end###254\n"), std::string::npos) << out;
    EXPECT_NE(Window_GetHandle(), nullptr);         // WM_CLOSE does not destroy the window
    // Set to true so that the check below proves the pump cleared it on taking the quit from the
    // queue.
    g_Running = true;
    ProcessMessages();
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(g_QuitSeen);
}

TEST_F(Proc, SizingAndDisplayResets)
{
    // The creation's WM_SIZE was the first one: it scheduled nothing.
    EXPECT_EQ(DisplayReset.countdown, 0);
    Send(WM_SIZE, SIZE_MAXIMIZED, Host_MakeLParam(1000, 700));
    EXPECT_EQ(DisplayReset.countdown, 10);
    EXPECT_EQ(DisplayReset.width, 1000);
    Send(WM_SIZE, SIZE_RESTORED, Host_MakeLParam(900, 700));     // already counting down
    EXPECT_EQ(DisplayReset.width, 1000);

    // Clears the pending request; otherwise the running countdown alone would block the next
    // WM_SIZE and the drag rule would go untested.
    DisplayReset = DisplayResetRequest{};
    Send(WM_SIZING, 0, 0);
    Send(WM_SIZE, SIZE_RESTORED, Host_MakeLParam(900, 700));     // ignored during a drag
    EXPECT_EQ(DisplayReset.countdown, 0);
    EXPECT_EQ(Send(WM_EXITSIZEMOVE, 0, 0), 0);
    EXPECT_EQ(DisplayReset.countdown, 10);
    // The reset takes the window's real client size. The 900 x 700 above was only a message and
    // never resized the window.
    EXPECT_EQ(DisplayReset.width, 800);
    EXPECT_EQ(DisplayReset.height, 640);

    Window_SetMinWidth(300);
    Window_SetMaxHeight(900);
    WindowMinMaxInfo info{};
    Send(WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
    // Limits are given for the client area and widened by the decoration: 300 + 8 across, 900 + 31
    // down. The minimum height was never set, so it stays 0.
    EXPECT_EQ(info.minTrackSize.x, 308);
    EXPECT_EQ(info.maxTrackSize.y, 900 + 31);
    EXPECT_EQ(info.minTrackSize.y, 0);
}

TEST_F(Proc, AltEnterFollowsTheSwitch)
{
    GameOptions.allowFullscreenSwitch = false;
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU, 13), 0);
    EXPECT_FALSE(Window_GetFullscreen());
    GameOptions.allowFullscreenSwitch = true;
    Send(WM_SYSCOMMAND, SC_KEYMENU, 13);
    EXPECT_TRUE(Window_GetFullscreen());
    Send(WM_IME_NOTIFY, 5, 0);                       // the candidate window leaves fullscreen
    EXPECT_FALSE(Window_GetFullscreen());
}

TEST_F(Proc, MouseWheelFocusAndTouch)
{
    EXPECT_EQ(Send(WM_MOUSEWHEEL, 0, 0), 1);                              // delta 0
    // The high word is a signed delta: 0xFF88 is -120, one notch down.
    EXPECT_EQ(Send(WM_MOUSEWHEEL, static_cast<uintptr_t>(0xFF88u) << 16, 0), 0);
    Send(WM_MOUSEMOVE, 0, Host_MakeLParam(-5, 40));
    // The second X button is reported as button 5. The press also raises the capture count, which
    // the release outside the client area lowers again.
    Send(WM_XBUTTONDOWN, static_cast<uintptr_t>(XBUTTON2) << 16, Host_MakeLParam(-5, 40));
    EXPECT_EQ(g_MainWindow.captureCount, 1);
    IO_StartFrame();
    EXPECT_TRUE(IO_MouseWheelDown(0));
    EXPECT_TRUE(IO_MouseButtonPressed(5, 0));
    EXPECT_EQ(IO_DeviceX(0), -5);
    Send(WM_NCXBUTTONUP, static_cast<uintptr_t>(XBUTTON2) << 16, 0);
    Send(WM_LBUTTONUP, 0, 0);                                             // never below 0
    EXPECT_EQ(g_MainWindow.captureCount, 0);

    Send(WM_KEYDOWN, 'A', 0);
    IO_StartFrame();
    Send(WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(g_WindowHasFocus);
    // Losing focus drops held keys at once, before the next input frame, and that frame must not
    // bring them back.
    EXPECT_FALSE(IO_KeyDown('A'));
    IO_StartFrame();
    EXPECT_FALSE(IO_KeyDown('A'));
    Send(WM_NCACTIVATE, 1, 0);
    EXPECT_TRUE(g_WindowHasFocus);

    // A touch: screen coordinates become client coordinates.
    HostPoint origin;
    // Converting the client area's corner gives its screen position, so the touch below lands at
    // client point (10, 20) wherever the window sits.
    Host_ClientToScreen(Window_GetHandle(), &origin);
    Send(WM_POINTERDOWN, 77, Host_MakeLParam(origin.x + 10, origin.y + 20));
    EXPECT_EQ(g_InputBlock.records[0].pointerId, 77);
    EXPECT_EQ(g_InputBlock.records[0].x, 10);
    EXPECT_EQ(g_InputBlock.records[0].y, 20);
    Send(WM_POINTERUP, 77, Host_MakeLParam(origin.x + 10, origin.y + 20));
    EXPECT_EQ(g_InputBlock.records[0].state, POINTER_STATE_FREE);
}

TEST(MainWindow, ScriptedEventsReachTheInputThroughThePump)
{
    // Lines for frame 0 are delivered by the first pump, those for frame 1 only after
    // Host_EndFrame.
    StartHeadless("frame 0 key down 0x41\nframe 0 char \"a\"\nframe 0 ldown 30 40\nframe 1 key up 0x41\nframe 1 close\n");
    GameHeaderInfo.windowFlags = 0x20;
    Window_Create(400, 300);
    IO_Init();
    IO_StartFrame();
    g_Running = true;
    ProcessMessages();
    IO_StartFrame();
    EXPECT_TRUE(IO_KeyPressed('A'));
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "a");
    Host_EndFrame();
    ProcessMessages();
    EXPECT_FALSE(g_Running);                        // the scripted close quit the loop
    IO_StartFrame();
    // The key release was scripted ahead of the close in the same frame, so it still reaches the
    // input although the loop has quit.
    EXPECT_TRUE(IO_KeyReleased('A'));
    IO_End();
    Window_Destroy();
}

TEST(MainWindow, PostQuitWithoutAWindowStopsTheLoop)
{
    StartHeadless();
    g_Running = true;
    // With no window, this clears g_Running itself, without a pump.
    Window_PostQuit();
    EXPECT_TRUE(Window_QuitPosted());
    EXPECT_FALSE(g_Running);
}

// Without a window the pump still runs: a quit posted to the thread is taken from the queue.
TEST(MainWindow, ProcessMessagesWithoutAWindowTakesAThreadQuit)
{
    StartHeadless();
    g_Running = true;
    // An earlier test may have left this true, which would hide a quit the pump missed.
    g_QuitSeen = false;
    Host_PostQuitMessage(0);
    ProcessMessages();
    EXPECT_FALSE(g_Running);
    EXPECT_TRUE(g_QuitSeen);
    // The queue must be empty afterwards, or a leftover quit would stop a later loop.
    EXPECT_FALSE(Host_PeekMessage(nullptr, nullptr, false));
}

} // namespace
