// Headless back-end: input scripts drive a window procedure frame by frame; the virtual clock,
// dialogs, window placement and default handling behave as the runtime's host code expects.
#include "Compat/Host/Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

// One message as the window procedure got it, stamped with the frame number at that moment. The
// defaulted comparison covers all four fields, so an expected list checks timing as well as
// content.
struct Seen {
    int64_t frame;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Seen&) const = default;
};
// Filled by RecordingProc and emptied by StartWithScript. Tests also clear it midway, so that the
// next check sees just the messages of one step.
std::vector<Seen> g_seen;
bool g_defaultHandling = false;     // pass unhandled messages to Host_DefWindowProc
bool g_quitOnClose = false;         // as the runtime does: WM_CLOSE posts WM_QUIT

// Records before it handles anything, so a WM_CLOSE that leads to a quit is still in the list. The
// quit switch is tested first and keeps WM_CLOSE from the default handling.
intptr_t RecordingProc(HostWindow w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    g_seen.push_back({Host_FrameNumber(), m, wp, lp});
    if (m == WM_CLOSE && g_quitOnClose) {
        Host_PostMessage(w, WM_QUIT, 0, 0);
        return 0;
    }
    return g_defaultHandling ? Host_DefWindowProc(w, m, wp, lp) : 0;
}

std::string WriteScript(const std::string& text)
{
    // The name of the running test is part of the path, so tests with different names do not
    // overwrite each other's scripts.
    const std::string path = testing::TempDir() + "host_script_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    // The temporary stream is closed at the end of this statement, so the script is completely
    // written before the host opens it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Starts a fresh headless host with one recording window. It resets both switches, so a test must
// set them after this call. Messages sent while the window is created stay in g_seen.
HostWindow StartWithScript(const std::string& text, uint32_t style = WS_OVERLAPPEDWINDOW)
{
    g_seen.clear();   // the last test's window saw its destruction after that test
    g_defaultHandling = g_quitOnClose = false;
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    o.inputScript = text.empty() ? std::string() : WriteScript(text);
    // Shutting down can still send messages to the old window's RecordingProc, so the list is
    // cleared again afterwards; otherwise they would be counted for the new test.
    Host_Shutdown();   // the host an earlier test started, with its window
    g_seen.clear();
    g_defaultHandling = g_quitOnClose = false;
    EXPECT_TRUE(Host_Init(o));
    HostWindowDesc d;
    d.caption = "Test";
    d.style = style;
    d.x = 100;
    d.y = 50;
    d.width = 808;
    d.height = 671;
    d.proc = RecordingProc;
    HostWindow w = Host_CreateWindow(d);
    // A fatal ASSERT returns without a value and cannot be used in a function that returns one, so
    // this check lets the test go on.
    EXPECT_NE(w, nullptr);
    return w;
}

// Drains the queue as the main loop does; returns false when WM_QUIT was taken.
bool Drain()
{
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true)) {
        // Checked before dispatch, so WM_QUIT does not reach RecordingProc; messages queued behind
        // it stay in the queue.
        if (m.message == WM_QUIT) return false;
        Host_DispatchMessage(m);
    }
    return true;
}

// Runs main-loop turns until a quit or the frame limit; returns the frames run.
int64_t RunLoop(int64_t frames)
{
    int64_t ran = 0;
    // The first drain delivers what is due on the current frame before any frame is run, so
    // RunLoop(0) just empties the queue. Later calls go on from the frame already reached.
    bool running = Drain();
    while (running && ran < frames) {
        ++ran;                          // the frame itself
        // Ending the frame moves the frame number on, and the drain after it delivers that frame's
        // events. A close on frame 20 therefore stops the loop with 20 frames run.
        Host_EndFrame();
        running = Drain();
    }
    return ran;
}

// Keeps the recorded order and leaves out other messages the host sends. An identifier listed
// twice would double its entries.
std::vector<Seen> Only(std::initializer_list<uint32_t> messages)
{
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        for (uint32_t m : messages)
            if (s.message == m) out.push_back(s);
    return out;
}

TEST(Headless, ScriptEventsReachTheWindowProcedureInOrderOnTheirFrames)
{
    HostWindow w = StartWithScript(
        "frame 0 mousemove 10 20\n"
        "frame 3 mousemove 34 50\n"
        "frame 3 ldown\n"
        "frame 4 lup\n"
        "frame 5 wheel 1\n"
        "frame 6 x2down 5 6\n"
        "frame 9 key down 0x25\n"
        "frame 9 char \"K\"\n"
        "frame 10 key up left\n"
        "frame 20 close\n"
        "frame 30 mousemove 1 1\n");
    g_quitOnClose = true;
    EXPECT_EQ(RunLoop(100), 20) << "the close on frame 20 ends the loop";

    const auto mouse = Host_MakeLParam;
    // A button line without coordinates uses the last mouse position, here (34, 50). The wheel
    // message carries a screen point instead, so the client origin (104, 77) is added. The event
    // on frame 30 lies behind the quit and does not arrive.
    const std::vector<Seen> expected = {
        {0, WM_MOUSEMOVE, 0, mouse(10, 20)},
        {3, WM_MOUSEMOVE, 0, mouse(34, 50)},
        {3, WM_LBUTTONDOWN, MK_LBUTTON, mouse(34, 50)},
        {4, WM_LBUTTONUP, 0, mouse(34, 50)},
        {5, WM_MOUSEWHEEL, uintptr_t{120} << 16, mouse(34 + 104, 50 + 77)},   // screen point
        {6, WM_XBUTTONDOWN, MK_XBUTTON2 | (uintptr_t{XBUTTON2} << 16), mouse(5, 6)},
        {9, WM_KEYDOWN, VK_LEFT, 1 | KEY_LPARAM_EXTENDED},
        {9, WM_CHAR, 'K', 1},
        {10, WM_KEYUP, VK_LEFT, 1 | KEY_LPARAM_EXTENDED | KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP},
        {20, WM_CLOSE, 0, 0},
    };
    EXPECT_EQ(Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEWHEEL, WM_XBUTTONDOWN, WM_KEYDOWN,
                    WM_CHAR, WM_KEYUP, WM_CLOSE}),
              expected);
    EXPECT_NE(w, nullptr);
}

TEST(Headless, NonAsciiTextArrivesAsUtf16Units)
{
    StartWithScript(
        "frame 1 char \"K\xC3\xB6ln \\u{1F600}\"\n"     // raw UTF-8 and an escape beyond the basic plane
        "frame 2 char \"\xE2\x82\xAC\"\n");              // the euro sign
    RunLoop(3);
    std::vector<uintptr_t> units;
    for (const Seen& s : Only({WM_CHAR})) units.push_back(s.wParam);
    // U+1F600 takes two units: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D
    // and lower ten bits 0x200 give 0xDE00. The other characters take one unit each.
    EXPECT_EQ(units, (std::vector<uintptr_t>{'K', 0xF6, 'l', 'n', ' ', 0xD83D, 0xDE00, 0x20AC}));
}

TEST(Headless, ControlKeysAlsoTypeTheirCharacters)
{
    StartWithScript(
        "frame 1 key down backspace\nframe 1 key up backspace\n"
        "frame 1 key down enter\nframe 1 key down escape\nframe 1 key down tab\n"
        "frame 1 key down lctrl\nframe 1 key down c\n");
    RunLoop(2);
    std::vector<uintptr_t> chars;
    for (const Seen& s : Only({WM_CHAR})) chars.push_back(s.wParam);
    // Backspace, Enter, Escape and Tab give 8, 13, 27 and 9. C with Ctrl held gives 3, its place
    // in the alphabet, and neither Ctrl itself nor a key release types anything.
    EXPECT_EQ(chars, (std::vector<uintptr_t>{8, 13, 27, 9, 3}));
}

TEST(Headless, AltF4AndAltEnterGoThroughTheDefaultHandling)
{
    StartWithScript(
        "frame 1 key down ralt\n"
        "frame 1 key down enter\n"
        "frame 1 key up enter\n"
        "frame 2 key down f4\n");
    g_defaultHandling = true;
    g_quitOnClose = true;
    EXPECT_EQ(RunLoop(10), 2);
    // With Alt held, keys arrive as system keys. The default handling turns Alt+Enter's character
    // 13 into a menu command and Alt+F4 into WM_CLOSE, which then ends the loop on frame 2.
    const std::vector<Seen> expected = {
        {1, WM_SYSKEYDOWN, VK_MENU, 1 | KEY_LPARAM_EXTENDED | KEY_LPARAM_ALT},
        {1, WM_SYSKEYDOWN, VK_RETURN, 1 | KEY_LPARAM_ALT},
        {1, WM_SYSCHAR, 13, 1 | KEY_LPARAM_ALT},
        {1, WM_SYSCOMMAND, SC_KEYMENU, 13},
        {1, WM_SYSKEYUP, VK_RETURN, 1 | KEY_LPARAM_ALT | KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP},
        {2, WM_SYSKEYDOWN, VK_F4, 1 | KEY_LPARAM_ALT},
        {2, WM_CLOSE, 0, 0},
    };
    // WM_KEYDOWN is in the filter although none is expected, so a key that arrived as an ordinary
    // one would fail the comparison.
    EXPECT_EQ(Only({WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR, WM_SYSCOMMAND, WM_CLOSE, WM_KEYDOWN}), expected);
    // A negative state means the key is down. The script does not release right Alt, so it and the
    // general Alt key read down while left Alt reads up.
    EXPECT_LT(Host_GetKeyState(VK_RMENU), 0);
    EXPECT_LT(Host_GetKeyState(VK_MENU), 0);
    EXPECT_EQ(Host_GetKeyState(VK_LMENU), 0);
}

TEST(Headless, FocusShowsAndLosesAndKeysReadUpAfterwards)
{
    HostWindow w = StartWithScript("frame 1 key down a\nframe 2 focus lost\nframe 3 focus gained\n");
    EXPECT_EQ(Host_GetFocus(), nullptr) << "a hidden window has no focus";
    Host_ShowWindow(w, SW_SHOW);
    RunLoop(0);
    EXPECT_EQ(Host_GetFocus(), w);
    RunLoop(1);
    EXPECT_LT(Host_GetKeyState('A'), 0);
    // Steps one frame by hand, so the state can be checked between losing the focus on frame 2 and
    // regaining it on frame 3.
    Host_EndFrame();
    Drain();
    EXPECT_EQ(Host_GetFocus(), nullptr);
    // The script has no release for this key; losing the focus is what makes it read up.
    EXPECT_EQ(Host_GetKeyState('A'), 0);
    Host_EndFrame();
    Drain();
    EXPECT_EQ(Host_GetFocus(), w);
    // The frame 0 group comes from showing the window. Gaining the focus announces the application
    // first, while losing it announces the application after the window's own deactivation.
    const std::vector<Seen> expected = {
        {0, WM_ACTIVATEAPP, 1, 0}, {0, WM_NCACTIVATE, 1, 0}, {0, WM_ACTIVATE, WA_ACTIVE, 0}, {0, WM_SETFOCUS, 0, 0},
        {2, WM_NCACTIVATE, 0, 0}, {2, WM_ACTIVATE, WA_INACTIVE, 0}, {2, WM_ACTIVATEAPP, 0, 0}, {2, WM_KILLFOCUS, 0, 0},
        {3, WM_ACTIVATEAPP, 1, 0}, {3, WM_NCACTIVATE, 1, 0}, {3, WM_ACTIVATE, WA_ACTIVE, 0}, {3, WM_SETFOCUS, 0, 0},
    };
    EXPECT_EQ(Only({WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}), expected);
}

TEST(Headless, VirtualClockMovesOnlyWhenTheRuntimeSleeps)
{
    StartWithScript("");
    EXPECT_EQ(Host_ClockMicroseconds(), 0);
    Host_Sleep(16666);
    EXPECT_EQ(Host_ClockMicroseconds(), 16666);
    // Negative and zero sleeps leave the clock where it is.
    Host_Sleep(-5);
    Host_Sleep(0);
    EXPECT_EQ(Host_ClockMicroseconds(), 16666);
    // Takes a point in time, not a duration: from 16666 the clock moves on by 3334.
    Host_SleepUntil(20000);
    EXPECT_EQ(Host_ClockMicroseconds(), 20000);
    Host_SleepUntil(100);
    EXPECT_EQ(Host_ClockMicroseconds(), 20000) << "the clock never goes back";
    RunLoop(50);
    EXPECT_EQ(Host_ClockMicroseconds(), 20000) << "frames alone do not move it";
}

TEST(Headless, OnlyTheGamesThreadMovesTheVirtualClock)
{
    // A mixer, a stream or a debugger link sleeping on its own thread waits a little real time and
    // leaves the game's time alone; it may read the clock while the game's thread moves it.
    StartWithScript("");
    // The loop below polls this while the thread runs, so it is atomic. The two plain variables
    // that follow are written by the thread and read here only after the join.
    std::atomic<bool> done{false};
    int64_t lastSeen = 0;
    bool backwards = false;
    std::thread other([&] {
        for (int i = 0; i < 200; ++i) {
            Host_Sleep(1);
            // 2^40 microseconds are almost 13 days, so a real wait for that time would hang the
            // test, and a jump of the virtual clock to it would break the exact sum below.
            Host_SleepUntil(int64_t(1) << 40);
            const int64_t now = Host_ClockMicroseconds();
            backwards = backwards || now < lastSeen;
            lastSeen = now;
        }
        done = true;
    });
    int frames = 0;
    // Runs until the thread has finished and for at least 60 frames. The number of frames varies
    // from run to run, so the expected time is computed from the count.
    while (!done || frames < 60) {
        Host_Sleep(16666);
        ++frames;
    }
    other.join();
    EXPECT_EQ(Host_ClockMicroseconds(), int64_t(frames) * 16666);
    EXPECT_FALSE(backwards);
}

TEST(Headless, WindowPlacementIsAnnouncedOnceAndFullscreenRestores)
{
    HostWindow w = StartWithScript("frame 1 size 640 480\nframe 1 move 300 200\nframe 2 size 640 480\n");
    // Created at outer (100, 50, 808 x 671): the nominal frame leaves an 800 x 640 client.
    EXPECT_EQ(Only({WM_SIZE, WM_MOVE}), (std::vector<Seen>{{0, WM_SIZE, SIZE_RESTORED, Host_MakeLParam(800, 640)},
                                                            {0, WM_MOVE, 0, Host_MakeLParam(104, 77)}}));
    HostRect r;
    ASSERT_TRUE(Host_GetClientRect(w, &r));
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 640);
    ASSERT_TRUE(Host_GetWindowRect(w, &r));
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 908);
    EXPECT_EQ(r.bottom, 721);
    HostRect a{0, 0, 800, 640};
    // Grows a client rectangle to its outer size: 800 + 8 and 640 + 31, the same nominal frame the
    // window was created with.
    Host_AdjustWindowRect(&a, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(a.right - a.left, 808);
    EXPECT_EQ(a.bottom - a.top, 671);
    EXPECT_EQ(Host_GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(Host_GetSystemMetrics(SM_CYSCREEN), 1080);
    EXPECT_EQ(Host_GetSystemMetrics(SM_CYCAPTION) + 2 * Host_GetSystemMetrics(SM_CYFRAME), 31);

    g_seen.clear();
    RunLoop(2);
    EXPECT_EQ(Only({WM_SIZE, WM_MOVE}), (std::vector<Seen>{{1, WM_SIZE, SIZE_RESTORED, Host_MakeLParam(640, 480)},
                                                            {1, WM_MOVE, 0, Host_MakeLParam(300, 200)}}))
        << "the second report of the same size tells nothing new";

    g_seen.clear();
    // The size given here is the outer one, so the frame's 8 and 31 are added to get a 400 x 300
    // client. Nothing is drained before the check, so WM_SIZE must arrive during the call, and the
    // identical second call must send none.
    ASSERT_TRUE(Host_SetWindowPos(w, 0, 0, 400 + 8, 300 + 31, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(Host_SetWindowPos(w, 0, 0, 400 + 8, 300 + 31, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_EQ(Only({WM_SIZE, WM_MOVE}), (std::vector<Seen>{{2, WM_SIZE, SIZE_RESTORED, Host_MakeLParam(400, 300)}}));

    g_seen.clear();
    // Fullscreen makes the client area the whole 1920 x 1080 screen. Leaving it must bring back
    // both the 400 x 300 size and the client origin (300, 200) from the script's move.
    ASSERT_TRUE(Host_SetFullscreen(w, true));
    EXPECT_TRUE(Host_IsFullscreen(w));
    ASSERT_TRUE(Host_GetClientRect(w, &r));
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.bottom, 1080);
    ASSERT_TRUE(Host_SetFullscreen(w, false));
    HostPoint origin;
    Host_ClientToScreen(w, &origin);
    EXPECT_EQ(origin.x, 300);
    EXPECT_EQ(origin.y, 200);
    ASSERT_TRUE(Host_GetClientRect(w, &r));
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(Only({WM_SIZE}), (std::vector<Seen>{{2, WM_SIZE, SIZE_RESTORED, Host_MakeLParam(1920, 1080)},
                                                   {2, WM_SIZE, SIZE_RESTORED, Host_MakeLParam(400, 300)}}));

    g_seen.clear();
    Host_ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(Host_IsIconic(w));
    Host_ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(Host_IsIconic(w));
    EXPECT_EQ(Only({WM_SIZE}), (std::vector<Seen>{{2, WM_SIZE, SIZE_MINIMIZED, 0},
                                                   {2, WM_SIZE, SIZE_RESTORED, Host_MakeLParam(400, 300)}}));
}

TEST(Headless, DestroyingTheWindowDropsItsMessagesButKeepsAThreadQuit)
{
    HostWindow w = StartWithScript("");
    // This quit is addressed to the window and is dropped with it. The one from
    // Host_PostQuitMessage below belongs to no window, so it can still be taken.
    Host_PostMessage(w, WM_QUIT, 0, 0);
    Host_PostMessage(w, WM_SIZE, 0, 0);
    g_seen.clear();
    ASSERT_TRUE(Host_DestroyWindow(w));
    EXPECT_EQ(Only({WM_DESTROY}).size(), 1u);
    // A null message with no removal just asks whether something is waiting.
    EXPECT_FALSE(Host_PeekMessage(nullptr, nullptr, false)) << "posted to the dead window: dropped";
    EXPECT_FALSE(Host_PostMessage(w, WM_CLOSE, 0, 0));
    EXPECT_FALSE(Host_DestroyWindow(w));

    Host_PostQuitMessage(3);
    HostMsg m;
    ASSERT_TRUE(Host_PeekMessage(&m, nullptr, true));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(m.window, nullptr);
}

TEST(Headless, DialogsTakeTheScriptsAnswersOrTheirDefault)
{
    // Answers are used up in order, each from its frame on. One that does not fit the dialog is
    // used up as well: the OK box takes "yes", so the text entry after it gets "Westmarch".
    StartWithScript(
        "frame 0 answer no\n"
        "frame 0 answer yes\n"
        "frame 0 answer \"Westmarch\"\n"
        "frame 0 answer cancel\n"
        "frame 0 answer \"/tmp/map.png\"\n"
        "frame 2 answer retry\n"
        "frame 3 answer clear\n"
        "frame 3 answer copy\n"
        "frame 3 answer ignore\n"
        "frame 3 answer copy\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Host_MessageBox(nullptr, "Save?", "Map", MB_YESNO), IDNO);
    EXPECT_EQ(Host_MessageBox(nullptr, "Done", "Map", MB_OK), IDOK) << "an answer that fits no button: default";
    std::string text;
    EXPECT_TRUE(Host_InputBox("Rename", "Name:", "World", false, &text));
    EXPECT_EQ(text, "Westmarch");
    // Cancelling returns false and also empties the text left from the previous entry.
    EXPECT_FALSE(Host_InputBox("Rename", "Name:", "World", false, &text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(Host_FileDialog(HostFileDialogKind::Save, "PNG|*.png", "map", "", "Export"), "/tmp/map.png");
    // Nothing left until frame 2: defaults.
    EXPECT_EQ(Host_MessageBox(nullptr, "Really?", "Map", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(Host_MessageBox(nullptr, "Really?", "Map", MB_YESNO), IDYES);
    EXPECT_TRUE(Host_InputBox("Rename", "Name:", "World", false, &text));
    EXPECT_EQ(text, "World");
    EXPECT_EQ(Host_FileDialog(HostFileDialogKind::Open, "", "", "", "Open"), std::nullopt);
    RunLoop(2);
    EXPECT_EQ(Host_MessageBox(nullptr, "Failed", "Map", MB_RETRYCANCEL), IDRETRY);
    // The error form's sets: Copy and Clear fit them only; Ignore only the set that shows it.
    RunLoop(1);
    EXPECT_EQ(Host_MessageBox(nullptr, "Oops", "Code Error", MB_COPYCLEARABORTIGNORE), IDCLEAR);
    EXPECT_EQ(Host_MessageBox(nullptr, "Oops", "Code Error", MB_COPYCLEARABORT), IDCOPY);
    EXPECT_EQ(Host_MessageBox(nullptr, "Oops", "Code Error", MB_COPYCLEARABORT | MB_DEFBUTTON3), IDABORT)
        << "Ignore is not offered";
    EXPECT_EQ(Host_MessageBox(nullptr, "Keep?", "Map", MB_YESNO), IDYES) << "Copy does not fit a question";
    // The four answers of frame 3 are spent by now, so this box and the next return their default
    // buttons, the fourth and the first.
    EXPECT_EQ(Host_MessageBox(nullptr, "Oops", "Code Error", MB_COPYCLEARABORTIGNORE | MB_DEFBUTTON4), IDIGNORE);
    EXPECT_EQ(Host_MessageBox(nullptr, "\r\nERROR in\r\nsomething", "Code Error", MB_COPYCLEARABORT), IDCOPY);
    const std::string log = testing::internal::GetCapturedStdout();
    // The report starts with an empty line, which counts, so its text has three lines; the log
    // gives that number in place of the text.
    EXPECT_NE(log.find("Message box \"Code Error\" (3 lines) -> Copy\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("something"), std::string::npos) << "a report's text is logged by its own caller";
    EXPECT_NE(log.find("Message box \"Map\": Save? -> No"), std::string::npos) << log;
    EXPECT_NE(log.find("Text entry \"Rename\": Name: -> OK \"Westmarch\""), std::string::npos) << log;
    EXPECT_NE(log.find("Open file dialog \"Open\" -> cancelled"), std::string::npos) << log;
}

TEST(Headless, DamagedScriptLinesAreReportedAndTheRestRuns)
{
    // Capturing starts before the host does, because the script is read during start-up. Both
    // streams are joined, so it does not matter which one carries a report.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    StartWithScript("frame 1 mousemove 5\nframe 2 ldown 3 4\nframe 1 close\n");
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(":1: mousemove needs two whole numbers"), std::string::npos) << out;
    EXPECT_NE(out.find(":3: frame 1 comes after frame 2"), std::string::npos) << out;
    // Runs past all the frames named in the script. The result holds neither a move nor a close,
    // so a damaged line is dropped whole and not moved to another frame.
    RunLoop(5);
    EXPECT_EQ(Only({WM_LBUTTONDOWN, WM_CLOSE, WM_MOUSEMOVE}),
              (std::vector<Seen>{{2, WM_LBUTTONDOWN, MK_LBUTTON, Host_MakeLParam(3, 4)}}));
}

TEST(Headless, CursorKeysClipboardAndPresentedFrames)
{
    HostWindow w = StartWithScript("frame 0 mousemove 7 9\n");
    RunLoop(0);
    HostPoint p;
    ASSERT_TRUE(Host_GetCursorPos(&p));
    // The cursor position is in screen coordinates, so the client origin (104, 77) is added to the
    // script's point. Host_SetCursorPos below takes a screen point too, and the window sees it as
    // (50, 60).
    EXPECT_EQ(p.x, 104 + 7);
    EXPECT_EQ(p.y, 77 + 9);
    g_seen.clear();
    Host_SetCursorPos(104 + 50, 77 + 60);
    Host_SendKeyInput(VK_NUMLOCK, false);
    Host_SendKeyInput(VK_NUMLOCK, true);
    Drain();
    EXPECT_EQ(Only({WM_MOUSEMOVE, WM_KEYDOWN, WM_KEYUP}),
              (std::vector<Seen>{{0, WM_MOUSEMOVE, 0, Host_MakeLParam(50, 60)},
                                 {0, WM_KEYDOWN, VK_NUMLOCK, 1 | KEY_LPARAM_EXTENDED},
                                 {0, WM_KEYUP, VK_NUMLOCK, 1 | KEY_LPARAM_EXTENDED | KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP}}));
    // Exactly 1 means the key is up again, as the value is not negative, and its toggle is on
    // after one press.
    EXPECT_EQ(Host_GetKeyState(VK_NUMLOCK), 1);

    EXPECT_FALSE(Host_HasClipboardText());
    Host_SetClipboardText("K\xC3\xB6ln");
    EXPECT_TRUE(Host_HasClipboardText());
    EXPECT_EQ(Host_GetClipboardText(), "K\xC3\xB6ln");

    HostCursor hand = Host_LoadCursor(HostCursorShape::Hand);
    EXPECT_EQ(Host_LoadCursor(HostCursorShape::Hand), hand);
    Host_SetCursor(hand);
    // Setting a cursor returns the one before it, so this call both removes the hand and proves
    // that it was set.
    EXPECT_EQ(Host_SetCursor(nullptr), hand);
    EXPECT_EQ(Host_GetCursor(), nullptr);

    // 2 x 2 pixels in rows of 12 bytes: the copy drops the padding.
    const uint8_t pixels[24] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE,
                                9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
    // Ends a frame first, so the presented picture must carry frame number 1 and not the starting
    // 0.
    Host_EndFrame();
    ASSERT_TRUE(Host_PresentPixels(w, pixels, 2, 2, 12));
    const HostFrame& f = Host_GetPresentedFrame();
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.frameNumber, 1);
    EXPECT_EQ(f.rgba, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // Two pixels of 4 bytes need at least 8 bytes a row, so a pitch of 4 cannot hold one.
    EXPECT_FALSE(Host_PresentPixels(w, pixels, 2, 2, 4)) << "a pitch shorter than a row is refused";
}

TEST(HostOptions, HeadlessIsChosenByOurOwnOptionOrTheEnvironment)
{
    // Both variables can choose the back-end or its script, so values inherited from the shell
    // would change the results below.
    unsetenv("KK_HOST");
    unsetenv("KK_HOST_SCRIPT");
    EXPECT_EQ(Host_OptionsFromCommandLine("map-creator -headless").kind, HostBackendKind::Sdl)
        << "-headless is the runtime's own switch";
    HostOptions o = Host_OptionsFromCommandLine("map-creator -hostheadless -game \"a b.win\"");
    EXPECT_EQ(o.kind, HostBackendKind::Headless);
    // Naming a script is enough to choose the headless back-end, and the quotes keep the space in
    // the path.
    o = Host_OptionsFromCommandLine("map-creator -hostscript \"/tmp/my script.txt\"");
    EXPECT_EQ(o.kind, HostBackendKind::Headless);
    EXPECT_EQ(o.inputScript, "/tmp/my script.txt");
    setenv("KK_HOST", "headless", 1);
    // With a null command line the environment alone decides.
    EXPECT_EQ(Host_OptionsFromCommandLine(nullptr).kind, HostBackendKind::Headless);
    setenv("KK_HOST", "sdl", 1);
    setenv("KK_HOST_SCRIPT", "/tmp/s.txt", 1);
    o = Host_OptionsFromCommandLine("x -hostscript /tmp/t.txt");
    EXPECT_EQ(o.inputScript, "/tmp/t.txt") << "the command line wins";
}

} // namespace
