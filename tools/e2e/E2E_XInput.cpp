// kk-xinput: drives a program's real window on an X server as a person would, through XTest (the
// server's own input path: pointer motion, buttons, wheel and keys reach the window as if from
// the devices), and takes screenshots of it as PNG.
//
// Waiting is on the program's frames, not on wall time: the tool watches the target window through
// the X server's Damage extension, and every picture the program presents is a drawing into that
// window, so the damage reports count its frames. A loaded machine may starve the program for
// seconds; a fixed pause would then inject the next input before the last was seen, or take an
// unchanged picture for a settled one. So a press is held, and each drag step kept, until the
// program has presented frames after it, and `settle` needs frames as well as time to pass with
// the picture unchanged. The program reads its input at the start of a frame; a frame presented
// after an input may have started before it, so the second frame after an input is the first sure
// to have read it.
//
//   kk-xinput [-display :N] (-e "COMMAND; COMMAND; ..." | -f FILE)...
//
// Commands (one per line in a file; '#' starts a comment), coordinates relative to the window's
// client area:
//   window [SECONDS] [TITLE]   wait until the program's top-level window is shown (the largest
//                              viewable one, or the one titled TITLE), unchanged for half a
//                              second, and make it the target
//   size                       print "size W H" of the target
//   move X Y                   move the pointer
//   down [B] | up [B] | click [B]   button B (1 left, default; 2 middle; 3 right); a click holds
//                              the button for two of the program's frames
//   drag X1 Y1 X2 Y2 [STEPS]   press at (X1, Y1), move in STEPS steps (default 8), release; each
//                              position is held for two frames
//   wheel N                    N notches, up when positive, each followed by two frames
//   key NAME | keydown NAME | keyup NAME   a key by its X key name (Escape, Return, BackSpace, a,
//                              F4); `key` holds it for two frames
//   type TEXT                  types printable ASCII text (the rest of the line), each key held
//                              for two frames
//   wait MS                    pauses MS milliseconds (at most 10000)
//   frames N [MS]              waits until the program has presented N more frames, at most MS
//                              milliseconds (default 120000); fails when it has not
//   settle [MS]                waits until the window's picture stays the same over 5 presented
//                              frames and 100 ms, at most MS milliseconds (default 30000); fails
//                              when it never does
//   shot FILE                  writes the window's picture as an RGBA PNG
//   close                      asks the window to close (as its close button would)
// Every wait is bounded. Exit code 0 when every command succeeded; 1 with a message naming the
// failing command otherwise; 2 for a usage error.
#include "tools/e2e/E2E_Png.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// X errors (a window that went away between two requests) fail the command instead of ending
// the tool.
bool g_xError = false;
int OnXError(Display*, XErrorEvent*)
{
    g_xError = true;
    return 0;
}

struct Target {
    Display* dpy = nullptr;
    Window window = 0;
    int width = 0, height = 0;
    int damageEvent = 0;        // the Damage extension's first event code
    Damage damage = 0;          // reports every drawing into the window
};

// A press, release or move is held this many presented frames (see the design note above).
constexpr int kHoldFrames = 2;
// How long a hold may wait for them: a bound, not a pause; it ends as soon as the frames are seen.
constexpr int kHoldLimitMs = 30000;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string TitleOf(Display* dpy, Window w)
{
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
}

// The largest viewable top-level window (or the one with the title), searching one level below
// the root and the children of those (window managers reparent).
Window FindWindow(Display* dpy, const std::string& title, int* width, int* height)
{
    Window best = 0;
    long bestArea = 0;
    std::vector<Window> level = {DefaultRootWindow(dpy)};
    for (int depth = 0; depth < 2; ++depth) {
        std::vector<Window> next;
        for (Window parent : level) {
            Window root = 0, up = 0, *kids = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, parent, &root, &up, &kids, &count)) continue;
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
                next.push_back(kids[i]);
                const long area = long(a.width) * a.height;
                const bool named = !title.empty() && TitleOf(dpy, kids[i]) == title;
                if ((title.empty() && area > bestArea && a.width > 1) || named) {
                    best = kids[i], bestArea = area, *width = a.width, *height = a.height;
                    if (named) return best;
                }
            }
            if (kids) XFree(kids);
        }
        level = next;
    }
    return title.empty() ? best : 0;
}

bool RootPoint(const Target& t, int x, int y, int* rx, int* ry)
{
    Window child = 0;
    return XTranslateCoordinates(t.dpy, t.window, DefaultRootWindow(t.dpy), x, y, rx, ry, &child);
}

// The window's client area as RGBA bytes, read from the screen.
bool Grab(const Target& t, std::vector<uint8_t>* rgba)
{
    int rx = 0, ry = 0;
    if (!RootPoint(t, 0, 0, &rx, &ry)) return false;
    XImage* img = XGetImage(t.dpy, DefaultRootWindow(t.dpy), rx, ry, unsigned(t.width), unsigned(t.height), AllPlanes, ZPixmap);
    if (!img) return false;
    auto shift = [](unsigned long mask) { int s = 0; while (mask && !(mask & 1)) mask >>= 1, ++s; return s; };
    const int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
    rgba->resize(size_t(t.width) * size_t(t.height) * 4);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* d = &(*rgba)[(size_t(y) * size_t(t.width) + size_t(x)) * 4];
            d[0] = uint8_t(p >> rs), d[1] = uint8_t(p >> gs), d[2] = uint8_t(p >> bs), d[3] = 255;
        }
    XDestroyImage(img);
    return true;
}

// Frames the program presented into the target since the last call: the damage reports that have
// arrived, each drawing subtracted so the next one reports again.
int NewFrames(Target& t)
{
    if (t.damage == 0) return 0;
    XSync(t.dpy, False);
    int frames = 0;
    while (XPending(t.dpy)) {
        XEvent e;
        XNextEvent(t.dpy, &e);
        if (e.type == t.damageEvent + XDamageNotify) ++frames;
    }
    if (frames > 0) XDamageSubtract(t.dpy, t.damage, None, None);
    return frames;
}

// Waits until the program has presented `count` frames after this call, at most `limitMs`.
bool AwaitFrames(Target& t, int count, int limitMs)
{
    NewFrames(t);       // drawings that reached the server before the call do not count
    for (int seen = 0, spent = 0; spent <= limitMs; spent += 5) {
        seen += NewFrames(t);
        if (seen >= count) return true;
        Pause(5);
    }
    return false;
}

KeyCode KeyCodeOf(Display* dpy, const std::string& name)
{
    const KeySym sym = XStringToKeysym(name.c_str());
    return sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
}

struct Runner {
    Target t;
    std::string why;

    bool Fail(const std::string& w) { why = w; return false; }
    bool NeedWindow() { return t.window != 0 || Fail("no window yet (run 'window' first)"); }

    // Keeps the input just sent for kHoldFrames of the program's frames. Without a target window
    // (keys sent before `window`) there are no frames to count and nothing waits.
    bool Hold()
    {
        if (t.window == 0) return true;
        return AwaitFrames(t, kHoldFrames, kHoldLimitMs) ||
               Fail("the program presented no frame for " + std::to_string(kHoldLimitMs / 1000) + " s");
    }

    bool Key(KeyCode code, bool press, bool release)
    {
        if (press) {
            XTestFakeKeyEvent(t.dpy, code, True, 0);
            XSync(t.dpy, False);
            if (release && !Hold()) return false;
        }
        if (release) {
            XTestFakeKeyEvent(t.dpy, code, False, 0);
            XSync(t.dpy, False);
            if (press && !Hold()) return false;
        }
        return true;
    }

    bool TypeText(const std::string& text)
    {
        const KeyCode shift = XKeysymToKeycode(t.dpy, XK_Shift_L);
        for (unsigned char c : text) {
            if (c < 32 || c > 126) return Fail("only printable ASCII can be typed");
            const KeySym sym = c == ' ' ? XK_space : KeySym(c);
            const KeyCode code = XKeysymToKeycode(t.dpy, sym);
            if (code == 0) return Fail("no key types '" + std::string(1, char(c)) + "'");
            // Shifted when the key's unshifted symbol is another one (capitals, most punctuation).
            const bool shifted = XkbKeycodeToKeysym(t.dpy, code, 0, 0) != sym;
            if (shifted) XTestFakeKeyEvent(t.dpy, shift, True, 0);
            if (!Key(code, true, true)) return false;
            if (shifted) XTestFakeKeyEvent(t.dpy, shift, False, 0);
            XSync(t.dpy, False);
        }
        return true;
    }

    // Makes `w` the target and starts counting its frames.
    void Aim(Window w)
    {
        if (t.damage != 0) XDamageDestroy(t.dpy, t.damage);
        t.window = w;
        t.damage = XDamageCreate(t.dpy, w, XDamageReportNonEmpty);
        XSync(t.dpy, False);
        NewFrames(t);
    }

    bool Move(int x, int y)
    {
        int rx = 0, ry = 0;
        if (!NeedWindow() || !RootPoint(t, x, y, &rx, &ry)) return Fail("the window has gone");
        XTestFakeMotionEvent(t.dpy, DefaultScreen(t.dpy), rx, ry, 0);
        XSync(t.dpy, False);
        return true;
    }
    bool Button(unsigned b, bool press)
    {
        if (!NeedWindow()) return false;
        XTestFakeButtonEvent(t.dpy, b, press ? True : False, 0);
        XSync(t.dpy, False);
        return true;
    }

    bool Run(const std::string& line)
    {
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd)) return true;
        auto num = [&](int def) {
            int v = def;
            in >> v;
            return v;
        };
        if (cmd == "window") {
            // The same window at the same size for half a second: a program may show a first window
            // and replace or resize it.
            const int seconds = num(10);
            std::string title;
            std::getline(in >> std::ws, title);
            Window last = 0;
            int lastWidth = 0, lastHeight = 0;
            for (int i = 0, same = 0; i < seconds * 20; ++i) {
                g_xError = false;
                const Window w = FindWindow(t.dpy, title, &t.width, &t.height);
                XSync(t.dpy, False);
                same = w != 0 && w == last && t.width == lastWidth && t.height == lastHeight && !g_xError ? same + 1 : 0;
                last = g_xError ? 0 : w, lastWidth = t.width, lastHeight = t.height;
                if (same >= 10) {
                    Aim(w);
                    return true;
                }
                Pause(50);
            }
            return Fail("no window appeared within " + std::to_string(seconds) + " s");
        }
        if (cmd == "size") {
            if (!NeedWindow()) return false;
            XWindowAttributes a;
            if (!XGetWindowAttributes(t.dpy, t.window, &a)) return Fail("the window has gone");
            t.width = a.width, t.height = a.height;
            std::printf("size %d %d\n", a.width, a.height);
            std::fflush(stdout);
            return true;
        }
        if (cmd == "move") {
            int x = 0, y = 0;
            if (!(in >> x >> y)) return Fail("move X Y");
            return Move(x, y);
        }
        if (cmd == "down" || cmd == "up" || cmd == "click") {
            const unsigned b = unsigned(num(1));
            if (b < 1 || b > 9) return Fail("buttons are 1 to 9");
            if (cmd == "click") return Button(b, true) && Hold() && Button(b, false) && Hold();
            return Button(b, cmd == "down");
        }
        if (cmd == "drag") {
            int x1, y1, x2, y2;
            if (!(in >> x1 >> y1 >> x2 >> y2)) return Fail("drag X1 Y1 X2 Y2 [STEPS]");
            const int steps = std::max(1, num(8));
            if (!Move(x1, y1) || !Hold() || !Button(1, true) || !Hold()) return false;
            for (int i = 1; i <= steps; ++i)
                if (!Move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps) || !Hold()) return false;
            return Button(1, false) && Hold();
        }
        if (cmd == "wheel") {
            const int n = num(1);
            for (int i = 0; i < std::abs(n); ++i)
                if (!Button(n > 0 ? 4 : 5, true) || !Button(n > 0 ? 4 : 5, false) || !Hold()) return false;
            return true;
        }
        if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
            std::string name;
            if (!(in >> name)) return Fail(cmd + " NAME");
            const KeyCode code = KeyCodeOf(t.dpy, name);
            if (code == 0) return Fail("no key named " + name);
            return Key(code, cmd != "keyup", cmd != "keydown");
        }
        if (cmd == "type") {
            std::string text;
            std::getline(in.ignore(1), text);
            return TypeText(text);
        }
        if (cmd == "wait") {
            const int ms = num(0);
            if (ms < 0 || ms > 10000) return Fail("wait takes 0 to 10000 ms");
            Pause(ms);
            return true;
        }
        if (cmd == "frames") {
            const int count = num(1), limit = num(120000);
            if (!NeedWindow()) return false;
            if (count < 0 || limit < 0) return Fail("frames N [MS]");
            return AwaitFrames(t, count, limit) ||
                   Fail(std::to_string(count) + " frames were not presented within " + std::to_string(limit) + " ms");
        }
        if (cmd == "settle") {
            // Unchanged over both 5 presented frames and 100 ms: a starved program presents
            // nothing, and its unchanged picture then says nothing about the input it has not read.
            const int limit = num(30000);
            if (!NeedWindow()) return false;
            std::vector<uint8_t> a, b;
            NewFrames(t);
            if (!Grab(t, &a)) return Fail("cannot read the window");
            for (int spent = 0, stableMs = 0, stableFrames = 0; spent <= limit; spent += 25) {
                Pause(25);
                const int frames = NewFrames(t);
                if (!Grab(t, &b)) return Fail("cannot read the window");
                if (a == b) {
                    stableMs += 25, stableFrames += frames;
                } else {
                    stableMs = 0, stableFrames = 0;
                    a.swap(b);
                }
                if (stableMs >= 100 && stableFrames >= 5) return true;
            }
            return Fail("the window did not stay the same over 5 frames and 100 ms within " + std::to_string(limit) + " ms");
        }
        if (cmd == "shot") {
            std::string file;
            if (!(in >> file)) return Fail("shot FILE");
            std::vector<uint8_t> px;
            if (!NeedWindow() || !Grab(t, &px)) return Fail("cannot read the window");
            return E2E_WritePng(file, px.data(), t.width, t.height, t.width * 4) || Fail("cannot write " + file);
        }
        if (cmd == "close") {
            if (!NeedWindow()) return false;
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = t.window;
            e.xclient.message_type = XInternAtom(t.dpy, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(XInternAtom(t.dpy, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(t.dpy, t.window, False, NoEventMask, &e);
            XSync(t.dpy, False);
            return true;
        }
        return Fail("unknown command '" + cmd + "'");
    }
};

int Usage()
{
    std::fprintf(stderr, "usage: kk-xinput [-display :N] (-e \"COMMAND; ...\" | -f FILE)...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string display;
    std::vector<std::string> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "-display") {
            display = v;
        } else if (a == "-e") {
            std::istringstream in(v);
            for (std::string c; std::getline(in, c, ';');) commands.push_back(c);
        } else if (a == "-f") {
            std::ifstream in(v);
            if (!in) {
                std::fprintf(stderr, "kk-xinput: cannot read %s\n", v.c_str());
                return 2;
            }
            for (std::string c; std::getline(in, c);) commands.push_back(c.substr(0, c.find('#')));
        } else {
            return Usage();
        }
    }
    Runner r;
    r.t.dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!r.t.dpy) {
        std::fprintf(stderr, "kk-xinput: cannot open display %s\n", display.c_str());
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(r.t.dpy, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "kk-xinput: the X server has no XTest extension\n");
        return 1;
    }
    int damageError = 0;
    if (!XDamageQueryExtension(r.t.dpy, &r.t.damageEvent, &damageError)) {
        std::fprintf(stderr, "kk-xinput: the X server has no Damage extension\n");
        return 1;
    }
    XSetErrorHandler(OnXError);
    for (const std::string& c : commands) {
        g_xError = false;
        const bool ok = r.Run(c);
        XSync(r.t.dpy, False);
        if (g_xError && ok) r.why = "the X server refused a request (has the window gone?)";
        if (!ok || g_xError) {
            std::fprintf(stderr, "kk-xinput: '%s': %s\n", c.c_str(), r.why.c_str());
            XCloseDisplay(r.t.dpy);
            return 1;
        }
    }
    XCloseDisplay(r.t.dpy);
    return 0;
}
