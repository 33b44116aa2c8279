// SDL2 back-end: with SDL's display-less "dummy" driver, and with a real X server (Xvfb,
// started by the test) into which the test injects pointer and key input through Xlib and from
// which it reads the presented frame back.
#include "Compat/Host/Host.h"

#include <gtest/gtest.h>

#include <cstring>
// Xlib after the test framework: its macros (None, Bool, Status) would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Runs the SDL back-end through the public Host calls, first on the dummy driver and then against
// a private X server. Messages travel from the host queue through Drain and the window procedure
// Proc into this list, where Seen looks them up. The X test holds a connection of its own, through
// which it injects input and reads the screen. Because the server answers late, each step waits
// with PumpUntil before the next one relies on it. The environment must be set before Host_Init,
// and a running host shut down first.
std::vector<HostMsg> g_msgs;

intptr_t Proc(HostWindow, uint32_t m, uintptr_t wp, intptr_t lp)
{
    g_msgs.push_back({nullptr, m, wp, lp});
    return 0;
}

// Takes messages off the queue and dispatches them, which is how they reach Proc. WM_QUIT is
// removed but not dispatched, since it is a signal to the message loop and not meant for a window.
void Drain()
{
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true))
        if (m.message != WM_QUIT) Host_DispatchMessage(m);
}

// All three values must match exactly. Nothing empties the list between steps, so a match tells
// that the message came at some time, not when or in what order.
bool Seen(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    for (const HostMsg& m : g_msgs)
        if (m.message == message && m.wParam == wParam && m.lParam == lParam) return true;
    return false;
}

// A popup window has no frame, so the client area is the whole window and client coordinates are
// screen coordinates less x and y.
HostWindow MakeWindow(int x, int y, int w, int h)
{
    HostWindowDesc d;
    d.caption = "Host test";
    d.style = WS_POPUP;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.proc = Proc;
    return Host_CreateWindow(d);
}

TEST(SdlDummy, WindowPresentsAndAMessageBoxWithoutADisplayTakesItsDefault)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Unset so that values inherited from the calling shell play no part in this run.
    unsetenv("KK_HOST");
    unsetenv("KK_HOST_SCRIPT");
    Host_Shutdown();   // a host an earlier test started
    ASSERT_TRUE(Host_Init(HostOptions{}));
    ASSERT_EQ(Host_Kind(), HostBackendKind::Sdl);
    HostWindow w = MakeWindow(0, 0, 64, 48);
    ASSERT_NE(w, nullptr);
    Host_ShowWindow(w, SW_SHOW);
    Drain();
    HostRect r;
    ASSERT_TRUE(Host_GetClientRect(w, &r));
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(r.bottom, 48);
    // Four bytes per pixel, so a row of 32 pixels takes 128 bytes.
    std::vector<uint8_t> pixels(32 * 24 * 4, 0x80);
    EXPECT_TRUE(Host_PresentPixels(w, pixels.data(), 32, 24, 32 * 4));
    // The row distance stays 128 bytes although 16 pixels fill only 64, so the rows must be
    // stepped by the given distance and not by the width.
    EXPECT_TRUE(Host_PresentPixels(w, pixels.data(), 16, 12, 32 * 4)) << "a new frame size makes a new texture";
    EXPECT_GE(Host_GetMonitors().size(), 1u);
    // The rectangle read without the work areas is the one of the whole record.
    const HostRect screen = Host_MonitorFromWindow(w).rect, cheap = Host_MonitorRectFromWindow(w);
    EXPECT_EQ(std::memcmp(&screen, &cheap, sizeof screen), 0);
    // Captured and thrown away, to keep what the message box prints out of the test output.
    testing::internal::CaptureStdout();
    // MB_DEFBUTTON2 makes the second button of Yes/No the default, hence IDNO.
    EXPECT_EQ(Host_MessageBox(w, "Keep?", "Test", MB_YESNO | MB_DEFBUTTON2), IDNO);
    testing::internal::GetCapturedStdout();
    const int64_t t0 = Host_ClockMicroseconds();
    EXPECT_GE(Host_ClockMicroseconds(), t0);
    EXPECT_TRUE(Host_DestroyWindow(w));
    Host_Shutdown();
}

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
public:
    // Starts the server in a child process and learns its display number through a pipe. On
    // failure it returns false with the reason in why.
    bool Start(std::string* why)
    {
        int fds[2];
        if (pipe(fds) != 0) { *why = "pipe failed"; return false; }
        pid_ = fork();
        if (pid_ < 0) { *why = "fork failed"; return false; }
        if (pid_ == 0) {
            // The child keeps just the write end, which stays open across exec and is passed to
            // Xvfb by number for -displayfd.
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // A depth of 24 bits lets the test compare screen pixels exactly as 0xRRGGBB; -ac lets
            // clients connect without access control.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                   "-ac", "-nocursor", static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit leaves without running the test program's exit
            // handlers in the child, and the closing pipe tells the parent that nothing started.
            _exit(127);
        }
        // The parent must close its own write end, or the read below would never see the end of
        // the pipe if the child dies.
        close(fds[1]);
        // Reads up to the newline: "99" becomes the display name ":99". An empty result means the
        // child ended without reporting a number.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (number.empty()) { *why = "Xvfb did not start (is the xvfb package installed?)"; return false; }
        display_ = ":" + number;
        return true;
    }
    // Ends the server and waits for it, so no zombie process is left. The test on pid_ matters: it
    // is -1 before a fork, and kill with -1 would signal every process the user may signal.
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Pumps the layer until the condition holds; the X server answers asynchronously.
template <typename F>
bool PumpUntil(Display* dpy, F condition)
{
    // The number of rounds is limited so that an event that never comes fails the test instead of
    // hanging it. XSync first makes the server work through earlier requests, then Drain delivers
    // what came of them.
    for (int i = 0; i < 4000; ++i) {
        XSync(dpy, False);
        Drain();
        if (condition()) return true;
        Host_Sleep(500);
    }
    return false;
}

// Sends a hand-made button event. The place is given twice, relative to the window and to the
// root, and the two must agree.
void SendButton(Display* dpy, Window win, int type, int x, int y, int rootX, int rootY)
{
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = dpy;
    e.xbutton.window = win;
    e.xbutton.root = DefaultRootWindow(dpy);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.x_root = rootX;
    e.xbutton.y_root = rootY;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    e.xbutton.time = CurrentTime;
    // With propagation on, the event climbs to an ancestor if no client listens for it on the
    // given window.
    XSendEvent(dpy, win, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
}

void SendKey(Display* dpy, Window win, int type, KeySym sym)
{
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = dpy;
    e.xkey.window = win;
    e.xkey.root = DefaultRootWindow(dpy);
    // Key events carry a keycode, so the symbol is looked up in the server's keyboard map.
    e.xkey.keycode = XKeysymToKeycode(dpy, sym);
    e.xkey.same_screen = True;
    e.xkey.time = CurrentTime;
    XSendEvent(dpy, win, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
}

TEST(SdlXvfb, RealWindowReceivesInjectedInputAndShowsThePresentedFrame)
{
    // Declared first and so destroyed last, after the connections made below are closed at the end
    // of the test.
    Xvfb server;
    std::string why;
    if (!server.Start(&why)) GTEST_SKIP() << "Skipped: " << why;
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("KK_HOST");
    unsetenv("KK_HOST_SCRIPT");
    Host_Shutdown();   // a host an earlier test started
    ASSERT_TRUE(Host_Init(HostOptions{}));
    ASSERT_EQ(Host_Kind(), HostBackendKind::Sdl) << "SDL could not use the test's X server";

    Display* dpy = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    const Window root = DefaultRootWindow(dpy);

    // Kept away from the corner of the screen so that mixing up client and screen coordinates
    // would show: client (10, 12) is screen (30, 42).
    const int wx = 20, wy = 30, ww = 64, wh = 48;
    HostWindow w = MakeWindow(wx, wy, ww, wh);
    ASSERT_NE(w, nullptr);
    Host_ShowWindow(w, SW_SHOW);
    Host_SetFocus(w);
    ASSERT_TRUE(PumpUntil(dpy, [&] { return Host_GetFocus() == w; })) << "the window never got the focus";

    // Pointer: a real move of the X pointer, then a click at the same place.
    XWarpPointer(dpy, 0, root, 0, 0, 0, 0, wx + 10, wy + 12);
    // The wParam of 0 says that no button is held. The click waits for this move.
    ASSERT_TRUE(PumpUntil(dpy, [] { return Seen(WM_MOUSEMOVE, 0, Host_MakeLParam(10, 12)); }));
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, cx = 0, cy = 0;
    unsigned mask = 0;
    // The child returned is the top-level window under the pointer, which gives the X window to
    // send input to.
    XQueryPointer(dpy, root, &rootReturn, &child, &rx, &ry, &cx, &cy, &mask);
    ASSERT_NE(child, 0u) << "no window under the pointer";
    SendButton(dpy, child, ButtonPress, 10, 12, wx + 10, wy + 12);
    SendButton(dpy, child, ButtonRelease, 10, 12, wx + 10, wy + 12);
    // The release is sent last, so once it is seen the press must be there as well. The press
    // carries MK_LBUTTON and the release 0, because wParam holds the buttons as they are after the
    // change.
    ASSERT_TRUE(PumpUntil(dpy, [] { return Seen(WM_LBUTTONUP, 0, Host_MakeLParam(10, 12)); }));
    EXPECT_TRUE(Seen(WM_LBUTTONDOWN, MK_LBUTTON, Host_MakeLParam(10, 12)));

    // Keys: left arrow, then the A key, which also types its letter.
    SendKey(dpy, child, KeyPress, XK_Left);
    SendKey(dpy, child, KeyRelease, XK_Left);
    SendKey(dpy, child, KeyPress, XK_a);
    SendKey(dpy, child, KeyRelease, XK_a);
    // The release of A is the last of the four key events, so the other three can be checked
    // without waiting.
    ASSERT_TRUE(PumpUntil(dpy, [] { return Seen(WM_KEYUP, 'A', 1 | KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP); }));
    EXPECT_TRUE(Seen(WM_KEYDOWN, VK_LEFT, 1 | KEY_LPARAM_EXTENDED));
    EXPECT_TRUE(Seen(WM_KEYUP, VK_LEFT, 1 | KEY_LPARAM_EXTENDED | KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP));
    EXPECT_TRUE(Seen(WM_KEYDOWN, 'A', 1));
    EXPECT_TRUE(PumpUntil(dpy, [] { return Seen(WM_CHAR, 'a', 1); })) << "the A key typed no character";

    // Present a 32 x 24 frame into the 64 x 48 client and read the screen back.
    const int fw = 32, fh = 24;
    std::vector<uint8_t> frame(fw * fh * 4);
    // Red and green tell the column and the row, and reach 248 and 230 at most. Blue alternates
    // like a chessboard, so smoothing or a shift by one pixel is noticed. Pixel (3, 2) is
    // 0x1814FF.
    auto source = [&](int x, int y) -> uint32_t {       // 0xRRGGBB
        return (uint32_t(x * 8) << 16) | (uint32_t(y * 10) << 8) | uint32_t((x + y) % 2 ? 0xFF : 0x20);
    };
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) {
            const uint32_t c = source(x, y);
            uint8_t* p = &frame[(y * fw + x) * 4];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = 255;
        }
    ASSERT_TRUE(Host_PresentPixels(w, frame.data(), fw, fh, fw * 4));
    XSync(dpy, False);
    // Read from the root window, so it is what the screen shows at the window's place.
    XImage* shot = XGetImage(dpy, root, wx, wy, ww, wh, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) {
            const uint32_t got = uint32_t(XGetPixel(shot, x, y)) & 0xFFFFFF;
            // The client is twice the frame in both directions, so each source pixel must fill a
            // block of 2 x 2: screen pixel (7, 5) shows source (3, 2).
            const uint32_t want = source(x / 2, y / 2);
            // The counter moves only for differing pixels, and the text is built for the first of
            // them.
            if (got != want && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(got) +
                        " want " + std::to_string(want);
        }
    XDestroyImage(shot);
    EXPECT_EQ(wrong, 0) << "first difference at " << first;

    EXPECT_TRUE(Host_DestroyWindow(w));
    Host_Shutdown();
    XCloseDisplay(dpy);
}

} // namespace
