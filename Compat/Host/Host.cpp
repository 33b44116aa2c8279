// Host layer core: the window record, the message queue and the state both back-ends share.
//
// States of the layer: not started -> running (a back-end chosen) -> shut down (back to not
// started). Every public call starts the layer from the environment when it is not running.
//
// Invariants:
//   1. At most one window exists; its record's client rectangle (screen coordinates) is what
//      the window procedure was last told by WM_SIZE and WM_MOVE. Platform events that report
//      the size or position already told are dropped, so a change made by Host_SetWindowPos
//      (announced synchronously, as the desktop platform does) is not announced twice.
//   2. Messages are delivered in the order the platform reported the events; posted messages
//      join the queue behind the events already moved into it.
//   3. When the window is destroyed every message addressed to it leaves the queue, quit
//      messages included; a quit posted with no window (Host_PostQuitMessage) stays.
//   4. The key state is that of the events translated so far.
#include "Compat/Host/Host.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Compat/Host/Host_Backend.h"
#include "Compat/Host/Host_Events.h"
#include "Compat/Log/Log_Sink.h"

// State of the one window, owned by the layer: Host_CreateWindow allocates it and
// Host_DestroyWindow deletes it. The public handle is a pointer to it. The style is kept without
// WS_VISIBLE, which lives in `visible`, and the two saved rectangles are client rectangles, like
// `client`.
struct HostWindowRecord {
    HostWndProc proc = nullptr;
    std::string caption;
    uint32_t style = 0;
    HostRect client;            // screen coordinates
    HostRect windowed;          // client rectangle to return to from fullscreen
    HostRect beforeMaximize;    // client rectangle to return to from a maximise
    bool visible = false;
    bool shownOnce = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
};

// What a cursor handle points to. The layer keeps one per shape until it shuts down.
struct HostCursorRecord {
    HostCursorShape shape;
};

namespace {

// Everything the layer resets at shutdown. Assigning a fresh HostState is what clears it, so state
// that must outlast a restart has to live elsewhere.
struct HostState {
    std::unique_ptr<HostBackend> backend;
    HostBackendKind kind = HostBackendKind::Headless;
    HostWindowRecord* window = nullptr;
    std::deque<HostMsg> queue;
    std::vector<HostEvent> injected;    // synthesised by the layer, delivered before platform events
    HostTranslator translator;
    bool focus = false;
    std::vector<std::unique_ptr<HostCursorRecord>> cursors;
    HostCursor cursor = nullptr;
    // Tells "no cursor chosen yet" from "null cursor chosen", which are both a null `cursor`.
    bool cursorSet = false;
    int64_t frame = 0;
    HostFrame presented;
    int timerPeriod = 0;
    std::string clipboardFallback;
    std::vector<std::shared_ptr<struct ModelessDialog>> dialogs;   // shown, oldest first
};

// One dialog shown without waiting. A threaded one is answered on its own thread (which holds a
// reference, so the record outlives a layer shut down meanwhile); the others when pumped.
struct ModelessDialog {
    HostBackend::ModelessTask task;
    HostDialogDone done = nullptr;
    int64_t tag = 0;
    // Guards `answered` and `answer` between the dialog's thread and the pumping thread; the other
    // fields are set before the thread starts.
    std::mutex lock;
    bool answered = false;
    HostDialogAnswer answer;
};

HostState g;

// The way to the state that starts the layer on demand, using the environment alone since there is
// no command line here. Code that must not start it, such as Host_Shutdown, reads g directly.
HostState& H()
{
    if (!g.backend) Host_Init(Host_OptionsFromCommandLine(nullptr));
    return g;
}

// Compares the pointer without reading through it, so a handle to a destroyed window is refused as
// long as no new window has its address.
bool IsWindow(HostWindow w) { return w != nullptr && w == H().window; }

struct Borders { int left, top, right, bottom; };
Borders BordersOf(uint32_t style)
{
    if (style & WS_POPUP) return {0, 0, 0, 0};
    // WS_CAPTION is two bits in Win32, so both must be set; a plain border alone gives no caption
    // height.
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? kHostCaptionHeight : 0;
    return {kHostFrameSize, kHostFrameSize + caption, kHostFrameSize, kHostFrameSize};
}

int Width(const HostRect& r) { return r.right - r.left; }
int Height(const HostRect& r) { return r.bottom - r.top; }

// Calls the window procedure at once, without the queue. A handle that is not the current window
// gives 0, which also stops a second message when the first one's handler destroyed the window.
intptr_t Send(HostWindow w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (!IsWindow(w) || w->proc == nullptr) return 0;
    return w->proc(w, m, wp, lp);
}

// Makes client the window's client rectangle, telling the window procedure what changed.
// force: announce the size even when it did not change (a restore from minimised).
void ApplyClient(HostWindowRecord* w, HostRect client, uintptr_t sizeKind, bool force = false)
{
    const bool sized = Width(client) != Width(w->client) || Height(client) != Height(w->client);
    const bool moved = client.left != w->client.left || client.top != w->client.top;
    // Stored before the messages go out, so a handler that asks for the rectangle gets the new
    // one.
    w->client = client;
    // A size kind other than SIZE_RESTORED is a state change worth telling even at the same size.
    // A pure move sends WM_MOVE alone.
    if (sized || force || sizeKind != SIZE_RESTORED)
        Send(w, WM_SIZE, sizeKind, Host_MakeLParam(Width(client), Height(client)));
    if (moved) Send(w, WM_MOVE, 0, Host_MakeLParam(client.left, client.top));
}

// Updates the record from a platform event; false when the event tells nothing new.
bool Absorb(HostWindowRecord* w, HostEvent& e)
{
    switch (e.kind) {
    case HostEventKind::Size:
        // An equal size still counts when the window was minimised or maximised, because it then
        // means a return to the normal state.
        if (e.x == Width(w->client) && e.y == Height(w->client) && !w->minimized && !w->maximized) return false;
        w->client.right = w->client.left + e.x;
        w->client.bottom = w->client.top + e.y;
        w->minimized = w->maximized = false;
        return true;
    case HostEventKind::Maximize:
        if (w->maximized) return false;
        w->maximized = true;
        w->minimized = false;
        // The event is given the recorded size, which is what the translation step sees next.
        e.x = Width(w->client);
        e.y = Height(w->client);
        return true;
    case HostEventKind::Minimize:
        if (w->minimized) return false;
        w->minimized = true;
        return true;
    case HostEventKind::Restore:
        if (!w->minimized && !w->maximized) return false;
        w->minimized = w->maximized = false;
        e.x = Width(w->client);
        e.y = Height(w->client);
        return true;
    case HostEventKind::Move:
        if (e.x == w->client.left && e.y == w->client.top) return false;
        w->client = {e.x, e.y, e.x + Width(w->client), e.y + Height(w->client)};
        return true;
    case HostEventKind::FocusGained:
        // Focus is tracked in the shared state and changes only on these events or when the window
        // is created or destroyed.
        if (g.focus) return false;
        g.focus = true;
        return true;
    case HostEventKind::FocusLost:
        if (!g.focus) return false;
        g.focus = false;
        return true;
    default:
        return true;
    }
}

// Hands every answered modeless dialog to its `done`, oldest first; runs the main-thread ones.
void AnswerDialogs()
{
    HostState& s = H();
    if (s.dialogs.empty()) return;
    std::vector<std::shared_ptr<ModelessDialog>> ready;
    for (auto it = s.dialogs.begin(); it != s.dialogs.end();) {
        ModelessDialog& d = **it;
        // An unthreaded dialog runs right here, so the pump waits until it is answered.
        if (!d.task.threaded) {
            d.answer = d.task.run();
            d.answered = true;
        }
        bool answered;
        {
            // Held just long enough to read the flag. Once it is seen set, the dialog's thread has
            // finished writing the answer, so the answer can be read below without the lock.
            std::lock_guard<std::mutex> hold(d.lock);
            answered = d.answered;
        }
        if (!answered) {
            ++it;
            continue;
        }
        // The copy keeps the record alive once the list's own reference is erased.
        ready.push_back(*it);
        it = s.dialogs.erase(it);
    }
    // Outside the walk: a `done` may show the next dialog.
    for (const auto& d : ready)
        if (d->done) d->done(d->tag, d->answer);
}

// Moves the layer's and the platform's pending events into the queue.
void Pump()
{
    HostState& s = H();
    // Comes before the injected events are taken, so input a `done` callback injects is part of
    // this same pump.
    AnswerDialogs();
    std::vector<HostEvent> events;
    // Taking the list first puts the layer's own events ahead of what the platform reports.
    events.swap(s.injected);
    s.backend->PollEvents(&events);
    std::vector<HostMsg> msgs;
    if (s.window == nullptr) {
        // Nothing can receive them yet: they wait for the window (a script's first frames).
        s.injected.swap(events);
        return;
    }
    for (HostEvent& e : events) {
        HostWindowRecord* w = s.window;
        if (w == nullptr) break;
        // Must precede the translation: the client origin passed below has to be the one after
        // this event.
        if (!Absorb(w, e)) continue;
        msgs.clear();
        s.translator.Translate(e, w, {w->client.left, w->client.top}, &msgs);
        for (const HostMsg& m : msgs) s.queue.push_back(m);
    }
}

// Splits at spaces and control characters outside double quotes; the quotes themselves are
// removed. The text -hostscript "a b.txt" gives two arguments, the second being a b.txt. An
// unclosed quote runs to the end.
std::vector<std::string> SplitCommandLine(const char* text)
{
    std::vector<std::string> out;
    if (text == nullptr) return out;
    std::string cur;
    // `any` marks that an argument has begun, so a pair of empty quotes yields an empty argument
    // while a run of spaces yields none.
    bool quoted = false, any = false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c == '"') { quoted = !quoted; any = true; continue; }
        // The unsigned cast keeps UTF-8 bytes of 0x80 and above from comparing as negative, and so
        // as blanks.
        if (!quoted && static_cast<unsigned char>(c) <= ' ') {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur.push_back(c);
        any = true;
    }
    if (any) out.push_back(cur);
    return out;
}

} // namespace

// ---- Start-up -------------------------------------------------------------------------------

HostOptions Host_OptionsFromCommandLine(const char* commandLine)
{
    HostOptions o;
    // Only the value "headless" has an effect; any other value leaves the default kind.
    if (const char* k = std::getenv("KK_HOST"); k != nullptr && std::strcmp(k, "headless") == 0)
        o.kind = HostBackendKind::Headless;
    if (const char* sc = std::getenv("KK_HOST_SCRIPT"); sc != nullptr) o.inputScript = sc;
    // Read after the environment, so a script named on the command line replaces the one from
    // KK_HOST_SCRIPT.
    const std::vector<std::string> args = SplitCommandLine(commandLine);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-hostheadless") o.kind = HostBackendKind::Headless;
        else if (args[i] == "-hostscript" && i + 1 < args.size()) o.inputScript = args[++i];
    }
    // A script is input for the headless back-end, so naming one overrides the window back-end.
    if (!o.inputScript.empty()) o.kind = HostBackendKind::Headless;
    return o;
}

bool Host_Init(const HostOptions& options, std::string* displayError)
{
    // A running layer is not reconfigured: false here means that the options were ignored, and
    // displayError stays untouched.
    if (g.backend) return false;
    if (options.kind == HostBackendKind::Sdl) {
        std::string error;
        g.backend = Host_MakeSdlBackend(&error);
        if (g.backend) {
            g.kind = HostBackendKind::Sdl;
        } else if (!options.headlessWithoutDisplay) {
            // The caller wanted a real window, so the layer stays not started and the reason goes
            // back to it.
            if (displayError) *displayError = error.empty() ? "no display" : error;
            return false;
        } else {
            LogSink_Printf(LogChannel::Error, "Unable to open a window (%s); running without one\n", error.c_str());
        }
    }
    // Reached for a headless request and for a display that failed with the fallback allowed;
    // `kind` records what really runs.
    if (!g.backend) {
        g.backend = Host_MakeHeadlessBackend(options.inputScript);
        g.kind = HostBackendKind::Headless;
    }
    return true;
}

void Host_Shutdown()
{
    if (!g.backend) return;
    // Done while the back-end exists: the destruction goes through H(), which would start a new
    // layer if the back-end were already gone.
    if (g.window != nullptr) Host_DestroyWindow(g.window);
    g.backend.reset();
    // Frees the cursor records too, so cursor handles from this run must not be used afterwards.
    // Dialog threads still running keep their own record.
    g = HostState{};
}

HostBackendKind Host_Kind() { return H().kind; }

// ---- Main window ----------------------------------------------------------------------------

HostWindow Host_CreateWindow(const HostWindowDesc& desc)
{
    HostState& s = H();
    // A second window is refused while one exists. The sizes are of the outer rectangle.
    if (s.window != nullptr || desc.proc == nullptr || desc.width <= 0 || desc.height <= 0) return nullptr;
    const Borders b = BordersOf(desc.style);
    // Takes the frame off the outer rectangle; a popup has none, so its client rectangle equals
    // the request. A frame larger than the request is caught below by the minimum of 1x1.
    HostRect client{desc.x + b.left, desc.y + b.top, desc.x + desc.width - b.right, desc.y + desc.height - b.bottom};
    if (Width(client) < 1) client.right = client.left + 1;
    if (Height(client) < 1) client.bottom = client.top + 1;
    const char* caption = desc.caption != nullptr ? desc.caption : "";
    if (!s.backend->CreateWindow(caption, client, desc.style)) return nullptr;

    auto* w = new HostWindowRecord;
    w->proc = desc.proc;
    w->caption = caption;
    w->style = desc.style & ~WS_VISIBLE;
    w->client = client;
    w->windowed = client;
    // Must be set before the first Send, which refuses any handle that is not the current window.
    s.window = w;
    s.focus = false;
    // Sent directly rather than through ApplyClient, which would find no difference from the
    // record and tell the procedure nothing.
    Send(w, WM_SIZE, SIZE_RESTORED, Host_MakeLParam(Width(client), Height(client)));
    Send(w, WM_MOVE, 0, Host_MakeLParam(client.left, client.top));
    // A cursor chosen before there was a window is applied now.
    if (s.cursorSet) s.backend->SetCursor(s.cursor ? s.cursor->shape : HostCursorShape::Arrow, s.cursor != nullptr);
    if (desc.style & WS_VISIBLE) Host_ShowWindow(w, SW_SHOW);
    return w;
}

bool Host_DestroyWindow(HostWindow window)
{
    if (!IsWindow(window)) return false;
    HostState& s = H();
    // The handler still sees a complete window: the record and the platform's window go only after
    // it returns.
    Send(window, WM_DESTROY, 0, 0);
    s.backend->DestroyWindow();
    // A quit that the WM_DESTROY handler posted through Host_PostQuitMessage carries no window, so
    // it survives and can end the message loop.
    std::erase_if(s.queue, [&](const HostMsg& m) { return m.window == window; });
    s.window = nullptr;
    s.focus = false;
    delete window;
    return true;
}

HostWindow Host_MainWindow() { return H().window; }

bool Host_SetWindowText(HostWindow window, const char* utf8)
{
    if (!IsWindow(window)) return false;
    window->caption = utf8 != nullptr ? utf8 : "";
    H().backend->SetCaption(window->caption.c_str());
    return true;
}

std::string Host_GetWindowText(HostWindow window) { return IsWindow(window) ? window->caption : std::string(); }

bool Host_SetWindowIcon(HostWindow window, const uint8_t* rgba, int width, int height)
{
    if (!IsWindow(window) || rgba == nullptr || width <= 0 || height <= 0) return false;
    H().backend->SetIcon(rgba, width, height);
    return true;
}

bool Host_GetClientRect(HostWindow window, HostRect* rect)
{
    if (!IsWindow(window) || rect == nullptr) return false;
    // Pumping first counts resizes the platform has already reported. The rectangle can therefore
    // be newer than the last WM_SIZE the procedure received, which may still be queued.
    Pump();
    *rect = {0, 0, Width(window->client), Height(window->client)};
    return true;
}

bool Host_GetWindowRect(HostWindow window, HostRect* rect)
{
    if (!IsWindow(window) || rect == nullptr) return false;
    Pump();
    // Fullscreen has no frame whatever the style says, so the outer and client rectangles are then
    // equal.
    const Borders b = window->fullscreen ? Borders{0, 0, 0, 0} : BordersOf(window->style);
    *rect = {window->client.left - b.left, window->client.top - b.top, window->client.right + b.right,
             window->client.bottom + b.bottom};
    return true;
}

bool Host_ClientToScreen(HostWindow window, HostPoint* point)
{
    // Unlike the rectangle queries this does not pump; it uses the origin as last recorded.
    if (!IsWindow(window) || point == nullptr) return false;
    point->x += window->client.left;
    point->y += window->client.top;
    return true;
}

bool Host_ScreenToClient(HostWindow window, HostPoint* point)
{
    if (!IsWindow(window) || point == nullptr) return false;
    point->x -= window->client.left;
    point->y -= window->client.top;
    return true;
}

bool Host_SetWindowPos(HostWindow window, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags, int topmost)
{
    if (!IsWindow(window)) return false;
    HostState& s = H();
    HostRect outer;
    // Starts from the current outer rectangle, so whatever the flags exclude keeps its value.
    // Moving an 800x600 window to 50, 60 with SWP_NOSIZE gives 50, 60, 850, 660.
    Host_GetWindowRect(window, &outer);
    if (!(flags & SWP_NOMOVE)) outer = {x, y, x + Width(outer), y + Height(outer)};
    // A negative size counts as 0; the client rectangle then ends up at the 1x1 minimum.
    if (!(flags & SWP_NOSIZE)) outer = {outer.left, outer.top, outer.left + std::max(width, 0), outer.top + std::max(height, 0)};
    const Borders b = window->fullscreen ? Borders{0, 0, 0, 0} : BordersOf(window->style);
    HostRect client{outer.left + b.left, outer.top + b.top, outer.right - b.right, outer.bottom - b.bottom};
    if (Width(client) < 1) client.right = client.left + 1;
    if (Height(client) < 1) client.bottom = client.top + 1;
    // topmost has three states: negative leaves the setting alone, 1 turns it on and other values
    // turn it off.
    if (topmost >= 0 && !(flags & SWP_NOZORDER)) s.backend->SetTopmost(topmost == 1);
    if (client.left != window->client.left || client.top != window->client.top ||
        Width(client) != Width(window->client) || Height(client) != Height(window->client)) {
        // The platform is told first and the record right after, so when it reports this same
        // rectangle later, Absorb drops the event.
        s.backend->SetClientRect(client);
        ApplyClient(window, client, SIZE_RESTORED);
    }
    // While fullscreen the saved rectangle is left alone, so leaving fullscreen still returns to
    // the place from before.
    if (!window->fullscreen) window->windowed = window->client;
    if (flags & SWP_SHOWWINDOW) Host_ShowWindow(window, SW_SHOW);
    return true;
}

bool Host_AdjustWindowRect(HostRect* rect, uint32_t style)
{
    if (rect == nullptr) return false;
    // The inverse of the step in Host_CreateWindow: a window created with the enlarged rectangle
    // and the same style gets the original one as its client area.
    const Borders b = BordersOf(style);
    rect->left -= b.left;
    rect->top -= b.top;
    rect->right += b.right;
    rect->bottom += b.bottom;
    return true;
}

uint32_t Host_GetWindowStyle(HostWindow window)
{
    if (!IsWindow(window)) return 0;
    // Visibility is added back from the record, since the stored style leaves it out.
    return window->style | (window->visible ? WS_VISIBLE : 0);
}

bool Host_SetWindowStyle(HostWindow window, uint32_t style)
{
    if (!IsWindow(window)) return false;
    // The client rectangle stays where it is; the outer rectangle follows the new frame.
    window->style = style & ~WS_VISIBLE;
    H().backend->SetStyle(window->style);
    // The bit can show the window but not hide it: a style without WS_VISIBLE leaves a visible
    // window as it is, and hiding goes through Host_ShowWindow.
    if ((style & WS_VISIBLE) && !window->visible) Host_ShowWindow(window, SW_SHOW);
    return true;
}

bool Host_ShowWindow(HostWindow window, int command)
{
    if (!IsWindow(window)) return false;
    HostState& s = H();
    // The result is the visibility before the call, as in Win32, not success; false can mean a
    // window that was hidden.
    const bool wasVisible = window->visible;
    const HostMonitor monitor = Host_MonitorFromWindow(window);
    // A rectangle in the answer means that the layer carries out the maximise itself. Without one
    // the record waits for the platform's own event.
    const std::optional<HostRect> rect = s.backend->Show(command, monitor);
    switch (command) {
    case SW_HIDE:
        window->visible = false;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        window->visible = true;
        if (!window->minimized) {
            // Set before the message, so the handler sees the new state, and a later Minimize
            // event from the platform is dropped as known.
            window->minimized = true;
            Send(window, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        break;
    case SW_MAXIMIZE:
        window->visible = true;
        window->minimized = false;
        if (rect && !window->maximized) {
            window->maximized = true;
            // Saved before ApplyClient overwrites the client rectangle; the restore below reads
            // it.
            window->beforeMaximize = window->client;
            ApplyClient(window, *rect, SIZE_MAXIMIZED);
        }
        break;
    default:    // SW_SHOW, SW_SHOWNORMAL, SW_RESTORE, SW_SHOWDEFAULT
        window->visible = true;
        if (window->minimized || window->maximized) {
            // Back from a maximise the layer made itself: to the rectangle before it. Otherwise
            // the size stays, and the platform reports any change it makes.
            const bool known = window->maximized && Width(window->beforeMaximize) > 0;
            const HostRect to = known ? window->beforeMaximize : window->client;
            window->minimized = false;
            window->maximized = false;
            // Cleared so that the next maximise, if the platform makes it, is not undone to this
            // old rectangle.
            window->beforeMaximize = {};
            if (known) s.backend->SetClientRect(to);
            // Forced because a return from minimised usually has the same client size, and the
            // procedure was last told SIZE_MINIMIZED.
            ApplyClient(window, to, SIZE_RESTORED, true);
        }
        break;
    }
    window->shownOnce = window->shownOnce || window->visible;
    return wasVisible;
}

bool Host_IsWindowVisible(HostWindow window) { return IsWindow(window) && window->visible; }
bool Host_IsIconic(HostWindow window) { return IsWindow(window) && window->minimized; }

bool Host_BringWindowToTop(HostWindow window)
{
    if (!IsWindow(window)) return false;
    H().backend->Raise();
    return true;
}

bool Host_SetFullscreen(HostWindow window, bool on)
{
    if (!IsWindow(window)) return false;
    // Asking for the current state succeeds without a message; going on would overwrite the saved
    // rectangle with the fullscreen one.
    if (window->fullscreen == on) return true;
    HostState& s = H();
    if (on) {
        const HostMonitor m = Host_MonitorFromWindow(window);
        // For a 640x480 client at 100, 100 on a 1920x1080 screen, entering announces 1920x1080 at
        // 0, 0; leaving announces 640x480 at 100, 100 again.
        window->windowed = window->client;
        window->fullscreen = true;
        s.backend->SetFullscreen(true, m.rect);
        ApplyClient(window, m.rect, SIZE_RESTORED);
    } else {
        window->fullscreen = false;
        s.backend->SetFullscreen(false, window->windowed);
        ApplyClient(window, window->windowed, SIZE_RESTORED);
    }
    return true;
}

bool Host_IsFullscreen(HostWindow window) { return IsWindow(window) && window->fullscreen; }

bool Host_SetFocus(HostWindow window)
{
    if (!IsWindow(window)) return false;
    // Only a request: Host_GetFocus changes once the platform's FocusGained event has been pumped.
    H().backend->SetFocus();
    return true;
}

HostWindow Host_GetFocus()
{
    HostState& s = H();
    Pump();
    return s.focus ? s.window : nullptr;
}

void Host_SetCapture(HostWindow window)
{
    if (IsWindow(window)) H().backend->Capture(true);
}

void Host_ReleaseCapture() { H().backend->Capture(false); }

// ---- Screen ---------------------------------------------------------------------------------

std::vector<HostMonitor> Host_GetMonitors()
{
    std::vector<HostMonitor> m = H().backend->Monitors();
    // The list is not empty after this, which callers rely on when they take front() or index 0.
    if (m.empty()) m.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}});
    return m;
}

namespace {
// The index of the screen showing most of the window (the first without a window or overlap).
template <class T>
size_t MostOfWindow(HostWindow window, const std::vector<T>& all, HostRect (*rectOf)(const T&))
{
    if (!IsWindow(window)) return 0;
    const HostRect& c = window->client;
    int64_t best = 0;
    size_t bestIndex = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const HostRect r = rectOf(all[i]);
        // Overlap in 64 bits, since an area can exceed 32. A window from x 1800 to 2200, 300 high,
        // over two 1920-wide screens scores 36000 and 84000, so the second wins. On a tie the
        // earlier screen is kept.
        const int64_t w = std::min(c.right, r.right) - std::max(c.left, r.left);
        const int64_t h = std::min(c.bottom, r.bottom) - std::max(c.top, r.top);
        if (w > 0 && h > 0 && w * h > best) { best = w * h; bestIndex = i; }
    }
    return bestIndex;
}
} // namespace

HostMonitor Host_MonitorFromWindow(HostWindow window)
{
    const std::vector<HostMonitor> all = Host_GetMonitors();
    return all[MostOfWindow<HostMonitor>(window, all, [](const HostMonitor& m) { return m.rect; })];
}

HostRect Host_MonitorRectFromWindow(HostWindow window)
{
    std::vector<HostRect> all = H().backend->MonitorRects();
    if (all.empty()) return Host_MonitorFromWindow(window).rect;   // the stand-in screen
    return all[MostOfWindow<HostRect>(window, all, [](const HostRect& r) { return r; })];
}

int Host_GetSystemMetrics(int index)
{
    switch (index) {
    // The first monitor in the list stands for the primary screen.
    case SM_CXSCREEN: return Width(Host_GetMonitors().front().rect);
    case SM_CYSCREEN: return Height(Host_GetMonitors().front().rect);
    case SM_CYCAPTION: return kHostCaptionHeight;
    case SM_CXFRAME: case SM_CYFRAME: return kHostFrameSize;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    default: return 0;
    }
}

// A fixed 96, the Win32 value for 100% scaling.
int Host_GetDpi() { return 96; }

// ---- Messages -------------------------------------------------------------------------------

bool Host_PeekMessage(HostMsg* msg, HostWindow filter, bool remove)
{
    HostState& s = H();
    Pump();
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        // With a filter, messages without a window, WM_QUIT among them, are passed over; a loop
        // that must see the quit has to pass null.
        if (filter != nullptr && it->window != filter) continue;
        if (msg != nullptr) *msg = *it;
        // Left in the queue when remove is false, so the next call with the same filter can return
        // the same message.
        if (remove) s.queue.erase(it);
        return true;
    }
    return false;
}

intptr_t Host_DispatchMessage(const HostMsg& msg)
{
    if (msg.message == WM_QUIT) return 0;
    return Send(msg.window, msg.message, msg.wParam, msg.lParam);
}

// Runs the procedure before returning, so it overtakes whatever is waiting in the queue.
intptr_t Host_SendMessage(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return Send(window, message, wParam, lParam);
}

bool Host_PostMessage(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    HostState& s = H();
    // Null is accepted and queues a message for no window; a handle that is not the current window
    // is refused.
    if (window != nullptr && !IsWindow(window)) return false;
    // Brings in the events that have already happened, so the posted message lands behind them.
    Pump();
    s.queue.push_back(HostMsg{window, message, wParam, lParam});
    return true;
}

void Host_PostQuitMessage(int exitCode)
{
    HostState& s = H();
    Pump();
    // An ordinary queue entry: messages already waiting are read first, and the exit code travels
    // in wParam.
    s.queue.push_back(HostMsg{nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0});
}

intptr_t Host_DefWindowProc(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!IsWindow(window)) return 0;
    switch (message) {
    case WM_CLOSE:
        // The record is deleted by this call, so the handle is dead when the default handling
        // returns.
        Host_DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 goes through the window's own procedure as WM_CLOSE, so the program can refuse to
        // close.
        if (wParam == static_cast<uintptr_t>(VK_F4) && (lParam & KEY_LPARAM_ALT)) Send(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSCHAR:
        // Alt+Enter is passed to the procedure as a menu command with 13 in lParam; if it comes
        // back here, the switch below ignores it.
        if (wParam == 13) Send(window, WM_SYSCOMMAND, SC_KEYMENU, 13);
        return 0;
    case WM_SYSCOMMAND:
        // Win32 keeps the low four bits of the command for its own use, so they are masked off
        // before comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: Send(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: Host_ShowWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: Host_ShowWindow(window, SW_MAXIMIZE); break;
        case SC_RESTORE: Host_ShowWindow(window, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

// Kept outside HostState, so the observer stays set across a shutdown and restart.
static void (*g_endFrameObserver)(int64_t) = nullptr;

void Host_SetEndFrameObserver(void (*observer)(int64_t frame)) { g_endFrameObserver = observer; }

int64_t Host_EndFrame()
{
    HostState& s = H();
    // Counted first: the first call passes 1 to the back-end and the observer, and returns 1.
    ++s.frame;
    s.backend->EndFrame(s.frame);
    if (g_endFrameObserver) g_endFrameObserver(s.frame);
    return s.frame;
}

int64_t Host_FrameNumber() { return H().frame; }

// ---- Keyboard and mouse state ---------------------------------------------------------------

int16_t Host_GetKeyState(int vk) { return H().translator.KeyState(vk); }

int16_t Host_GetAsyncKeyState(int vk)
{
    Pump();
    return H().translator.KeyState(vk);
}

void Host_SendKeyInput(int vk, bool up)
{
    if (vk <= 0 || vk > 255) return;
    HostEvent e;
    e.kind = up ? HostEventKind::KeyUp : HostEventKind::KeyDown;
    e.vk = vk;
    // Queued as an event rather than a message, so it passes through the translator at the next
    // pump and changes the key state as a real key does.
    H().injected.push_back(e);
}

bool Host_GetCursorPos(HostPoint* screen)
{
    if (screen == nullptr) return false;
    HostState& s = H();
    // The back-end's answer is already in screen coordinates; the fallback is the last translated
    // mouse position, relative to the client area, and is converted.
    if (s.backend->CursorPos(screen)) return true;
    Pump();
    *screen = s.translator.MousePosition();
    if (s.window != nullptr) Host_ClientToScreen(s.window, screen);
    return true;
}

bool Host_SetCursorPos(int32_t x, int32_t y)
{
    HostState& s = H();
    if (s.backend->SetCursorPos({x, y})) return true;
    // Headless: the pointer jumps there, and the window hears of it as a mouse move.
    if (s.window == nullptr) return true;
    HostPoint p{x, y};
    // Mouse events carry client coordinates, so the screen position is converted before it is
    // injected.
    Host_ScreenToClient(s.window, &p);
    HostEvent e;
    e.kind = HostEventKind::MouseMove;
    e.x = p.x;
    e.y = p.y;
    s.injected.push_back(e);
    return true;
}

HostCursor Host_LoadCursor(HostCursorShape shape)
{
    HostState& s = H();
    for (const auto& c : s.cursors)
        if (c->shape == shape) return c.get();
    // Held by pointer so that handles stay valid when the vector grows. Asking for a shape again
    // returns the same handle.
    s.cursors.push_back(std::make_unique<HostCursorRecord>(HostCursorRecord{shape}));
    return s.cursors.back().get();
}

HostCursor Host_SetCursor(HostCursor cursor)
{
    HostState& s = H();
    HostCursor previous = s.cursor;
    s.cursor = cursor;
    s.cursorSet = true;
    // A null cursor is passed on as false, with the arrow merely filling the shape argument.
    s.backend->SetCursor(cursor != nullptr ? cursor->shape : HostCursorShape::Arrow, cursor != nullptr);
    return previous;
}

HostCursor Host_GetCursor() { return H().cursor; }

// ---- Presenting -----------------------------------------------------------------------------

namespace {
// The kept frame is written once a frame and read only by whoever asks for it later: it is
// written around the caches, so the frame's own data (instances, textures, surfaces) stays there.
void CopyPastCache(uint8_t* dst, const uint8_t* src, size_t n)
{
#if defined(__SSE2__)
    // The streaming store needs a 16-byte aligned target, so single bytes go first. With 210 bytes
    // to an address ending in 8, this copies 8, the loop copies three blocks of 64 and memcpy the
    // last 10. The source may be unaligned.
    while (n > 0 && (reinterpret_cast<uintptr_t>(dst) & 15) != 0) {
        *dst++ = *src++;
        --n;
    }
    for (; n >= 64; n -= 64, dst += 64, src += 64)
        for (int k = 0; k < 4; ++k)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst) + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src) + k));
#endif
    std::memcpy(dst, src, n);
}
} // namespace

bool Host_GetNativeWindow(HostWindow window, void** x11Display, unsigned long* x11Window)
{
    if (!IsWindow(window) || H().kind == HostBackendKind::Headless) return false;
    return H().backend->NativeWindow(x11Display, x11Window);
}

bool Host_PresentPixels(HostWindow window, const uint8_t* rgba, int width, int height, int pitch, bool unchanged)
{
    // A pitch shorter than a row of four-byte pixels is refused, because reading a row would run
    // past it.
    if (!IsWindow(window) || rgba == nullptr || width <= 0 || height <= 0 || pitch < width * 4) return false;
    HostState& s = H();
    if (s.kind == HostBackendKind::Headless) {
        HostFrame& f = s.presented;
        f.width = width;
        f.height = height;
        f.frameNumber = s.frame;
        // Rows are stored without padding: at width 100 and pitch 512, source rows lie 512 bytes
        // apart and kept rows 400.
        f.rgba.resize(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            CopyPastCache(&f.rgba[static_cast<size_t>(y) * width * 4], rgba + static_cast<size_t>(y) * pitch,
                          static_cast<size_t>(width) * 4);
#if defined(__SSE2__)
        // Streaming stores are weakly ordered; the fence makes them visible before any later
        // store.
        _mm_sfence();
#endif
        return true;
    }
    return s.backend->Present(rgba, width, height, pitch, unchanged);
}

// Filled by headless presents alone. The reference is to the layer's own frame, so the next
// present overwrites what it shows.
const HostFrame& Host_GetPresentedFrame() { return H().presented; }

// ---- Dialogs --------------------------------------------------------------------------------

const HostButtonSet& Host_ButtonSet(uint32_t type)
{
    static const HostButtonSet kOk{1, {IDOK}, {"OK"}};
    // Indexed directly by the masked type value, so the order matters: the two extra kOk entries
    // keep the last two sets at 8 and 9. Larger values get the single OK button.
    static const HostButtonSet kSets[] = {
        kOk,                                                                        // MB_OK
        {2, {IDOK, IDCANCEL}, {"OK", "Cancel"}},                                    // MB_OKCANCEL
        {3, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}},            // MB_ABORTRETRYIGNORE
        {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}},                      // MB_YESNOCANCEL
        {2, {IDYES, IDNO}, {"Yes", "No"}},                                          // MB_YESNO
        {2, {IDRETRY, IDCANCEL}, {"Retry", "Cancel"}},                              // MB_RETRYCANCEL
        kOk, kOk,
        {4, {IDCOPY, IDCLEAR, IDABORT, IDIGNORE}, {"Copy", "Clear", "Abort", "Ignore"}},  // MB_COPYCLEARABORTIGNORE
        {3, {IDCOPY, IDCLEAR, IDABORT}, {"Copy", "Clear", "Abort"}},                // MB_COPYCLEARABORT
    };
    const uint32_t buttons = type & MB_TYPEMASK;
    return buttons < std::size(kSets) ? kSets[buttons] : kOk;
}

int Host_DefaultButton(uint32_t type)
{
    const HostButtonSet& set = Host_ButtonSet(type);
    const int def = static_cast<int>((type & MB_DEFMASK) >> 8);
    // A default beyond the last button is held to it: asking for the third button of a box with
    // just OK gives index 0, IDOK.
    return set.ids[std::min(def, set.count - 1)];
}

bool Host_ButtonFits(uint32_t type, int button)
{
    const HostButtonSet& set = Host_ButtonSet(type);
    // Searches the first `count` ids only, as the rest of the array is not part of the set.
    return std::find(set.ids, set.ids + set.count, button) != set.ids + set.count;
}

int Host_MessageBox(HostWindow, const char* text, const char* caption, uint32_t type)
{
    return H().backend->MessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "", type);
}

bool Host_InputBox(const char* caption, const char* prompt, const char* defaultText, bool password,
                   std::string* answer)
{
    std::string local;
    const bool ok = H().backend->InputBox(caption != nullptr ? caption : "", prompt != nullptr ? prompt : "",
                                         defaultText != nullptr ? defaultText : "", password, &local);
    // On cancel the answer is emptied, so the default text does not pass for something typed.
    if (answer != nullptr) *answer = ok ? local : std::string();
    return ok;
}

std::optional<std::string> Host_FileDialog(HostFileDialogKind kind, const char* filter, const char* fileName,
                                           const char* folder, const char* title)
{
    return H().backend->FileDialog(kind, filter != nullptr ? filter : "", fileName != nullptr ? fileName : "",
                                   folder != nullptr ? folder : "", title != nullptr ? title : "");
}

void Host_ShowModelessDialog(const HostDialogRequest& request, HostDialogDone done, int64_t tag)
{
    HostState& s = H();
    auto d = std::make_shared<ModelessDialog>();
    d->task = s.backend->ModelessDialog(request);
    d->done = done;
    d->tag = tag;
    // Listed before the thread starts, so the dialog counts as open at once. An unthreaded one
    // runs at the next pump.
    s.dialogs.push_back(d);
    if (!d->task.threaded) return;
    std::thread([d] {
        // Runs without the lock; holding it would block the pumping thread for as long as the
        // dialog is open.
        HostDialogAnswer a = d->task.run();
        std::lock_guard<std::mutex> hold(d->lock);
        d->answer = std::move(a);
        // Set under the same lock as the answer, so whoever sees the flag also sees the full
        // answer. `done` is not called here but from the pump.
        d->answered = true;
    }).detach();
}

// Does not pump, so an answered dialog still counts until the next pump hands its answer over.
int Host_ModelessDialogsOpen() { return int(H().dialogs.size()); }

HostDialogAnswer Host_AnswerDialog(const HostDialogRequest& r, const HostBoxFunction& box, const HostEntryFunction& entry)
{
    HostDialogAnswer a;
    switch (r.kind) {
    case HostDialogKind::Message: a.button = box(r.prompt.c_str(), r.caption.c_str(), MB_OK); break;
    case HostDialogKind::Question: a.button = box(r.prompt.c_str(), r.caption.c_str(), MB_YESNO | MB_ICONQUESTION); break;
    case HostDialogKind::Input:
        a.button = entry(r.caption.c_str(), r.prompt.c_str(), r.defaultText.c_str(), false, &a.text) ? IDOK : IDCANCEL;
        break;
    case HostDialogKind::Login:
        // The password is asked for only when the name was accepted.
        if (entry(r.caption.c_str(), "Username", r.defaultText.c_str(), false, &a.text) &&
            entry(r.caption.c_str(), "Password", r.defaultPassword.c_str(), true, &a.password))
            a.button = IDOK;
        break;
    }
    // Covers a login cancelled at the password: the name already typed is dropped too, so text
    // comes back only with IDOK.
    if (a.button != IDOK) {
        a.text.clear();
        a.password.clear();
    }
    return a;
}

void Host_DebugBreak()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "TracerPid:", 10) == 0) tracer = std::strtol(line + 10, nullptr, 10);
    std::fclose(f);
    // The kernel reports a nonzero TracerPid while a debugger is attached. Without one, SIGTRAP
    // would by default end the process, so nothing is raised.
    if (tracer != 0) std::raise(SIGTRAP);
}

// ---- Clipboard ------------------------------------------------------------------------------

bool Host_SetClipboardText(const char* utf8) { return H().backend->SetClipboard(utf8 != nullptr ? utf8 : ""); }
std::string Host_GetClipboardText() { return H().backend->Clipboard(); }
bool Host_HasClipboardText() { return H().backend->HasClipboard(); }

// ---- Clock ----------------------------------------------------------------------------------

int64_t Host_ClockMicroseconds() { return H().backend->Clock(); }

void Host_Sleep(int64_t microseconds)
{
    // Zero and negative times return at once, without reaching the back-end.
    if (microseconds > 0) H().backend->Sleep(microseconds);
}

void Host_SleepUntil(int64_t clockMicroseconds) { H().backend->SleepUntil(clockMicroseconds); }

void Host_TimerCaps(int* minimumPeriod, int* maximumPeriod)
{
    if (minimumPeriod != nullptr) *minimumPeriod = 1;
    if (maximumPeriod != nullptr) *maximumPeriod = 1000000;
}

bool Host_TimerBeginPeriod(int periodMilliseconds)
{
    if (periodMilliseconds < 1 || periodMilliseconds > 1000000) return false;
    // One period is remembered, not a nested count: after beginning 1 and then 5, ending 1 fails
    // and ending 5 succeeds.
    H().timerPeriod = periodMilliseconds;
    return true;
}

bool Host_TimerEndPeriod(int periodMilliseconds)
{
    HostState& s = H();
    // Zero is refused separately because it would match the idle value when no period is active.
    if (periodMilliseconds != s.timerPeriod || periodMilliseconds == 0) return false;
    s.timerPeriod = 0;
    return true;
}
