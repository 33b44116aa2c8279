// SDL2 back-end: one real window.
//
// SDL reports the client area's position and size, so the window's client rectangle is what
// SDL is told and asked; the nominal frame of Host_Backend.h turns it into the outer rectangle.
// Frames are presented through a streaming RGBA texture stretched over the whole client area
// with nearest-pixel sampling, by SDL's software renderer (no GPU is assumed). Message boxes are
// SDL's. Text entry and file dialogs need a desktop helper: when "zenity" is on the PATH it is
// run (as a child process, arguments passed one by one, never through a shell); otherwise the
// dialog counts as cancelled and the error console says why, once.
#include <SDL.h>
#include <SDL_syswm.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Compat/Host/Host_Backend.h"
#include "Compat/Host/Host_KeyMap.h"
#include "Compat/Log/Log_Sink.h"

extern char** environ;

namespace {

// Runs a helper program, returns its exit status (-1 when it could not run) and its output.
int RunHelper(const std::vector<std::string>& args, std::string* output)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[1024];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    if (code == 127) return -1;     // the helper is not installed
    while (!output->empty() && (output->back() == '\n' || output->back() == '\r')) output->pop_back();
    return code;
}

std::vector<std::string> EntryArguments(const char* caption, const char* prompt, const char* defaultText, bool hidden)
{
    std::vector<std::string> args{"zenity", "--entry", std::string("--title=") + caption, std::string("--text=") + prompt,
                                  std::string("--entry-text=") + defaultText};
    if (hidden) args.push_back("--hide-text");
    return args;
}

int ShowSdlMessageBox(SDL_Window* parent, const char* text, const char* caption, uint32_t type)
{
    const HostButtonSet& set = Host_ButtonSet(type);
    const int def = Host_DefaultButton(type);
    SDL_MessageBoxButtonData buttons[4];
    for (int i = 0; i < set.count; ++i) {
        buttons[i].buttonid = set.ids[i];
        buttons[i].text = set.names[i];
        buttons[i].flags = 0;
        if (set.ids[i] == def) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (set.ids[i] == IDCANCEL || (set.count == 1) || (set.ids[i] == IDNO && set.count == 2))
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & MB_ICONMASK) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    else if ((type & MB_ICONMASK) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;   // in the set's order on every platform
    const SDL_MessageBoxData data{flags, parent, caption, text, set.count, buttons, nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        LogSink_Printf(LogChannel::Error, "Message box \"%s\" could not be shown (%s): %s\n", caption, SDL_GetError(), text);
        return def;
    }
    // Closing the box without a button counts as its escape answer.
    if (pressed < 0) return Host_ButtonFits(type, IDCANCEL) ? IDCANCEL : def;
    return pressed;
}

SDL_SystemCursor SystemCursorOf(HostCursorShape shape)
{
    switch (shape) {
    case HostCursorShape::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case HostCursorShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case HostCursorShape::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case HostCursorShape::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case HostCursorShape::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case HostCursorShape::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case HostCursorShape::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case HostCursorShape::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case HostCursorShape::No: return SDL_SYSTEM_CURSOR_NO;
    case HostCursorShape::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case HostCursorShape::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    default: return SDL_SYSTEM_CURSOR_ARROW;     // arrow, up arrow, help
    }
}

class SdlBackend final : public HostBackend {
public:
    SdlBackend() : start_(SDL_GetPerformanceCounter()), frequency_(SDL_GetPerformanceFrequency()) {}

    ~SdlBackend() override
    {
        DestroyWindow();
        for (SDL_Cursor*& c : cursors_)
            if (c != nullptr) SDL_FreeCursor(c);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool CreateWindow(const char* caption, HostRect client, uint32_t style) override
    {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
        if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
        window_ = SDL_CreateWindow(caption, client.left, client.top, client.right - client.left,
                                   client.bottom - client.top, flags);
        if (window_ == nullptr) {
            LogSink_Printf(LogChannel::Error, "SDL_CreateWindow failed: %s\n", SDL_GetError());
            return false;
        }
        id_ = SDL_GetWindowID(window_);
        SDL_StartTextInput();
        return true;
    }

    void DestroyWindow() override
    {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr) {
            SDL_StopTextInput();
            SDL_DestroyWindow(window_);
        }
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        shown_ = false;
        id_ = 0;
    }

    void SetCaption(const char* utf8) override { if (window_) SDL_SetWindowTitle(window_, utf8); }

    void SetIcon(const uint8_t* rgba, int width, int height) override
    {
        if (window_ == nullptr) return;
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_RGBA32);
        if (s == nullptr) return;
        SDL_SetWindowIcon(window_, s);
        SDL_FreeSurface(s);
    }

    void SetClientRect(HostRect c) override
    {
        if (window_ == nullptr) return;
        SDL_SetWindowSize(window_, c.right - c.left, c.bottom - c.top);
        SDL_SetWindowPosition(window_, c.left, c.top);
    }

    void SetStyle(uint32_t style) override
    {
        if (window_ == nullptr) return;
        SDL_SetWindowBordered(window_, (style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(window_, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    }

    std::optional<HostRect> Show(int command, const HostMonitor&) override
    {
        if (window_ == nullptr) return std::nullopt;
        switch (command) {
        case SW_HIDE: SDL_HideWindow(window_); break;
        case SW_MINIMIZE: case SW_SHOWMINIMIZED: SDL_ShowWindow(window_); SDL_MinimizeWindow(window_); break;
        case SW_MAXIMIZE: SDL_ShowWindow(window_); SDL_MaximizeWindow(window_); break;
        case SW_RESTORE: SDL_ShowWindow(window_); SDL_RestoreWindow(window_); break;
        default: SDL_ShowWindow(window_); SDL_RaiseWindow(window_); break;
        }
        return std::nullopt;
    }

    void Raise() override { if (window_) SDL_RaiseWindow(window_); }
    void SetTopmost(bool on) override { if (window_) SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE); }

    void SetFullscreen(bool on, HostRect windowed) override
    {
        if (window_ == nullptr) return;
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        if (!on) SetClientRect(windowed);
    }

    void SetFocus() override
    {
        if (window_ == nullptr) return;
        SDL_RaiseWindow(window_);
        SDL_SetWindowInputFocus(window_);
    }

    void Capture(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

    bool Present(const uint8_t* rgba, int width, int height, int pitch, bool known) override
    {
        if (window_ == nullptr) return false;
        if (renderer_ == nullptr) {
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
            // The window's surface without an OpenGL texture behind it: the graphics device may hold
            // an OpenGL ES context on this thread, and a thread has one current context.
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            if (renderer_ == nullptr) {
                LogSink_Printf(LogChannel::Error, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
                return false;
            }
        }
        if (texture_ == nullptr || textureWidth_ != width || textureHeight_ != height) {
            if (texture_ != nullptr) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
            if (texture_ == nullptr) {
                LogSink_Printf(LogChannel::Error, "SDL_CreateTexture failed: %s\n", SDL_GetError());
                return false;
            }
            textureWidth_ = width;
            textureHeight_ = height;
            shown_ = false;
        }
        // The texture of the software renderer keeps the last frame: only the rows from the first
        // that differs are copied, and a frame equal to the one on screen is not drawn again (an
        // idle program presents the same frame over and over): the window's surface, which holds
        // it, is shown again for one pixel, so the frame still reaches the server as one. Exposing
        // or resizing the window draws the next frame whatever it holds. A frame the caller knows
        // to be unchanged is not compared at all.
        const SDL_Rect pixel{0, 0, 1, 1};
        if (known && shown_ && !stale_ && SDL_UpdateWindowSurfaceRects(window_, &pixel, 1) == 0) return true;
        void* texels = nullptr;
        int texPitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &texels, &texPitch) != 0) return false;
        const size_t rowBytes = size_t(width) * 4;
        int y = 0;
        if (shown_)
            while (y < height && std::memcmp(static_cast<uint8_t*>(texels) + size_t(y) * size_t(texPitch),
                                             rgba + size_t(y) * size_t(pitch), rowBytes) == 0)
                ++y;
        const bool unchanged = shown_ && y == height && !stale_;
        if (!shown_) y = 0;
        for (; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(texels) + size_t(y) * size_t(texPitch), rgba + size_t(y) * size_t(pitch), rowBytes);
        SDL_UnlockTexture(texture_);
        shown_ = true;
        // (A surface the window dropped since, when it was resized, takes the whole frame.)
        if (unchanged && SDL_UpdateWindowSurfaceRects(window_, &pixel, 1) == 0) return true;
        stale_ = false;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        return true;
    }

    bool NativeWindow(void** display, unsigned long* window) override
    {
        if (window_ == nullptr) return false;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        *display = info.info.x11.display;
        *window = static_cast<unsigned long>(info.info.x11.window);
        return true;
    }

    void PollEvents(std::vector<HostEvent>* out) override
    {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            HostEvent e;
            switch (ev.type) {
            case SDL_MOUSEMOTION:
                if (ev.motion.windowID != id_) break;
                e.kind = HostEventKind::MouseMove;
                e.x = ev.motion.x;
                e.y = ev.motion.y;
                out->push_back(e);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (ev.button.windowID != id_) break;
                static const int kButtons[6] = {0, 1, 3, 2, 4, 5};     // SDL's left, middle, right, x1, x2
                if (ev.button.button < 1 || ev.button.button > 5) break;
                e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? HostEventKind::ButtonDown : HostEventKind::ButtonUp;
                e.button = kButtons[ev.button.button];
                e.x = ev.button.x;
                e.y = ev.button.y;
                out->push_back(e);
                break;
            }
            case SDL_MOUSEWHEEL: {
                if (ev.wheel.windowID != id_) break;
                int notches = ev.wheel.y;
                if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
                if (notches == 0) break;
                e.kind = HostEventKind::Wheel;
                e.delta = notches;
                SDL_GetMouseState(&e.x, &e.y);
                out->push_back(e);
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (ev.key.windowID != id_) break;
                e.kind = ev.type == SDL_KEYDOWN ? HostEventKind::KeyDown : HostEventKind::KeyUp;
                e.vk = Host_VirtualKeyFromSdl(ev.key.keysym.sym, ev.key.keysym.scancode);
                e.repeat = ev.key.repeat != 0;
                if (e.vk != 0) out->push_back(e);
                break;
            case SDL_TEXTINPUT:
                if (ev.text.windowID != id_) break;
                e.kind = HostEventKind::Text;
                e.text = ev.text.text;
                out->push_back(e);
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.windowID != id_) break;
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SHOWN ||
                    ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_RESTORED)
                    stale_ = true;
                switch (ev.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: e.kind = HostEventKind::Size; e.x = ev.window.data1; e.y = ev.window.data2; break;
                case SDL_WINDOWEVENT_MOVED: e.kind = HostEventKind::Move; e.x = ev.window.data1; e.y = ev.window.data2; break;
                case SDL_WINDOWEVENT_MINIMIZED: e.kind = HostEventKind::Minimize; break;
                case SDL_WINDOWEVENT_MAXIMIZED: e.kind = HostEventKind::Maximize; break;
                case SDL_WINDOWEVENT_RESTORED: e.kind = HostEventKind::Restore; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: e.kind = HostEventKind::FocusGained; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: e.kind = HostEventKind::FocusLost; break;
                case SDL_WINDOWEVENT_CLOSE: e.kind = HostEventKind::Close; break;
                default: continue;
                }
                out->push_back(e);
                break;
            default:
                break;      // SDL_QUIT follows the window's close event; the close is what counts
            }
        }
    }

    std::vector<HostMonitor> Monitors() override
    {
        std::vector<HostMonitor> out;
        const int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            SDL_Rect r, u;
            if (SDL_GetDisplayBounds(i, &r) != 0) continue;
            if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = r;
            out.push_back({{r.x, r.y, r.x + r.w, r.y + r.h}, {u.x, u.y, u.x + u.w, u.y + u.h}});
        }
        return out;
    }

    // The displays' bounds are SDL's own record; only their work areas ask the server.
    std::vector<HostRect> MonitorRects() override
    {
        std::vector<HostRect> out;
        const int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            SDL_Rect r;
            if (SDL_GetDisplayBounds(i, &r) == 0) out.push_back({r.x, r.y, r.x + r.w, r.y + r.h});
        }
        return out;
    }

    bool CursorPos(HostPoint* screen) override
    {
        SDL_GetGlobalMouseState(&screen->x, &screen->y);
        return true;
    }

    bool SetCursorPos(HostPoint screen) override
    {
        SDL_WarpMouseGlobal(screen.x, screen.y);
        return true;
    }

    void SetCursor(HostCursorShape shape, bool visible) override
    {
        if (!visible) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        const SDL_SystemCursor id = SystemCursorOf(shape);
        if (cursors_[id] == nullptr) cursors_[id] = SDL_CreateSystemCursor(id);
        if (cursors_[id] != nullptr) SDL_SetCursor(cursors_[id]);
        SDL_ShowCursor(SDL_ENABLE);
    }

    int MessageBox(const char* text, const char* caption, uint32_t type) override
    {
        return ShowSdlMessageBox(window_, text, caption, type);
    }

    bool InputBox(const char* caption, const char* prompt, const char* defaultText, bool password,
                  std::string* answer) override
    {
        return Helper(EntryArguments(caption, prompt, defaultText, password), answer);
    }

    // Beside the game on a thread of its own: the box has no owner window, and a missing helper
    // counts as cancelled.
    ModelessTask ModelessDialog(const HostDialogRequest& request) override
    {
        return {[request] {
                    return Host_AnswerDialog(
                        request,
                        [](const char* text, const char* caption, uint32_t type) { return ShowSdlMessageBox(nullptr, text, caption, type); },
                        [](const char* caption, const char* prompt, const char* text, bool hidden, std::string* out) {
                            const bool ok = RunHelper(EntryArguments(caption, prompt, text, hidden), out) == 0;
                            if (!ok) out->clear();
                            return ok;
                        });
                },
                true};
    }

    std::optional<std::string> FileDialog(HostFileDialogKind kind, const char* filter, const char* fileName,
                                          const char* folder, const char* title) override
    {
        std::vector<std::string> args{"zenity", "--file-selection"};
        if (kind == HostFileDialogKind::Save) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
        }
        if (*title) args.push_back(std::string("--title=") + title);
        std::string start = folder;
        if (!start.empty() && start.back() != '/') start.push_back('/');
        start += fileName;
        if (!start.empty()) args.push_back("--filename=" + start);
        // "Name|*.a;*.b|Name2|*.c" -> one --file-filter per pair: "Name | *.a *.b".
        std::vector<std::string> parts;
        std::string cur;
        for (const char* p = filter; *p; ++p) {
            if (*p == '|') { parts.push_back(cur); cur.clear(); }
            else cur.push_back(*p == ';' ? ' ' : *p);
        }
        parts.push_back(cur);
        for (size_t i = 0; i + 1 < parts.size(); i += 2) args.push_back("--file-filter=" + parts[i] + " | " + parts[i + 1]);
        std::string path;
        if (!Helper(args, &path) || path.empty()) return std::nullopt;
        return path;
    }

    bool SetClipboard(const char* utf8) override { return SDL_SetClipboardText(utf8) == 0; }
    std::string Clipboard() override
    {
        char* t = SDL_GetClipboardText();
        std::string s = t != nullptr ? t : "";
        SDL_free(t);
        return s;
    }
    bool HasClipboard() override { return SDL_HasClipboardText() == SDL_TRUE; }

    int64_t Clock() override
    {
        const Uint64 ticks = SDL_GetPerformanceCounter() - start_;
        return static_cast<int64_t>(ticks / frequency_ * 1000000 + ticks % frequency_ * 1000000 / frequency_);
    }
    void Sleep(int64_t microseconds) override { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }
    void SleepUntil(int64_t clock) override
    {
        // Sleep through most of the wait, then spin the last stretch, which the scheduler cannot
        // time exactly. Every frame's wait ends here, so the spin is CPU time spent at each frame:
        // the thread's timer slack is made as small as the kernel allows (the default 50 us would
        // end each sleep that much later), which lets the spin cover only the last 0.12 ms.
        thread_local const bool tightSlack = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
        const int64_t spin = tightSlack ? 120 : 300;
        for (int64_t left = clock - Clock(); left > 0; left = clock - Clock()) {
            if (left > spin + 100) std::this_thread::sleep_for(std::chrono::microseconds(left - spin));
            else std::this_thread::yield();
        }
    }

private:
    bool Helper(const std::vector<std::string>& args, std::string* out)
    {
        const int code = RunHelper(args, out);
        if (code < 0) {
            if (!helperMissingTold_)
                LogSink_Printf(LogChannel::Error, "No dialog helper (zenity) is installed: text and file dialogs count as cancelled\n");
            helperMissingTold_ = true;
            out->clear();
            return false;
        }
        if (code != 0) out->clear();
        return code == 0;
    }

    SDL_Window* window_ = nullptr;
    Uint32 id_ = 0;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    bool shown_ = false;   // the texture holds the frame last drawn into the window
    bool stale_ = false;   // the window must be drawn again (exposed, resized, restored)
    SDL_Cursor* cursors_[SDL_NUM_SYSTEM_CURSORS] = {};
    Uint64 start_, frequency_;
    bool helperMissingTold_ = false;
};

} // namespace

namespace {
std::string NoDisplay()
{
    return "no X11 or Wayland display could be opened, DISPLAY is " +
           std::string(SDL_getenv("DISPLAY") ? "\"" + std::string(SDL_getenv("DISPLAY")) + "\"" : "not set");
}

// A Wayland display's socket lies in XDG_RUNTIME_DIR unless WAYLAND_DISPLAY names it by a full
// path; without either no Wayland display can be reached, and the Wayland library, asked anyway,
// prints a line of its own about the missing folder.
bool WaylandReachable()
{
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    return (runtime && runtime[0] == '/') || (display && display[0] == '/');
}
} // namespace

std::unique_ptr<HostBackend> Host_MakeSdlBackend(std::string* error)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // Then X11 and SDL's fallbacks are tried, as without Wayland; a driver the user asks for wins.
    const bool skipWayland = !asked && !WaylandReachable();
    if (skipWayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen,dummy");
    const int initialised = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (skipWayland) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (initialised != 0) {
        *error = skipWayland ? NoDisplay() : SDL_GetError();
        return nullptr;
    }
    // Without a display SDL falls back to a driver whose windows nobody sees; that is a window
    // only when SDL_VIDEODRIVER asks for it (tests do).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *error = NoDisplay();
        return nullptr;
    }
    return std::make_unique<SdlBackend>();
}
