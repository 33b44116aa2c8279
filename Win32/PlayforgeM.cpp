// Main window and window procedure; the message pump and the quit request.
//
// Message flow: the main loop's drain and ProcessMessages take messages from the host queue and
// dispatch them to MainWindowProc on the main thread. WM_QUIT is never dispatched: taking it
// clears the running flag and sets the quit-seen flag. WM_CLOSE does not destroy the window; it
// posts WM_QUIT and the shutdown destroys the window later.
//
// Resizing: WM_SIZING starts a user drag, during which WM_SIZE is ignored; WM_EXITSIZEMOVE then
// asks for one display reset at the final size. Outside a drag a restore or maximise asks for it
// through WM_SIZE, except the first one after start-up (the size the window was created with).
#include "Win32/PlayforgeM.h"

#include "Files/Code/Code_Console.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/IO/IO_Main.h"
#include "Files/Function/Kuku_Functions.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Pause.h"
#include "Files/Run/Run_Scheduler.h"
#include "Win32/Win32_Host.h"
#include "Win32/Win32_StopSignals.h"
#include "Compat/FileSystem/FileSystem.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

bool g_QuitSeen = false;

namespace {

const std::thread::id g_mainThread = std::this_thread::get_id();   // static start-up runs on it
bool g_quitPosted = false;

constexpr uint32_t kFlagFullscreen = 0x1, kFlagKeepAspect = 0x10, kFlagShowCursor = 0x20,
                   kFlagSizeable = 0x40, kFlagBorderless = 0x4000;
constexpr uint32_t kStyleSizeable = 0xCF0000u, kStyleFixed = 0xCA0000u;
constexpr uintptr_t kImeOpenCandidate = 5;

// The system cursors of table slots 0-14 (slot 1 is "none").
constexpr struct { int slot; HostCursorShape shape; } kSystemCursors[] = {
    {0, HostCursorShape::Arrow},     {2, HostCursorShape::Cross},    {3, HostCursorShape::IBeam},
    {4, HostCursorShape::SizeNESW},  {5, HostCursorShape::SizeNS},   {6, HostCursorShape::SizeNWSE},
    {7, HostCursorShape::SizeWE},    {8, HostCursorShape::UpArrow},  {9, HostCursorShape::Wait},
    {10, HostCursorShape::Hand},     {11, HostCursorShape::No},      {12, HostCursorShape::AppStarting},
    {13, HostCursorShape::Help},     {14, HostCursorShape::SizeAll},
};

int Modifiers()
{
    return ((Host_GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0) | ((Host_GetKeyState(VK_MENU) & 0x8000) ? 2 : 0) |
           ((Host_GetKeyState(VK_CONTROL) & 0x8000) ? 4 : 0);
}

void RequestDisplayReset(int width, int height)
{
    DisplayReset.windowSizeChanged = true;
    DisplayReset.width = width;
    DisplayReset.height = height;
    DisplayReset.countdown = 10;
}

// Alt and Ctrl are recorded as the generic key and then their side; Shift only as the generic key.
void RecordKey(uintptr_t wParam, intptr_t lParam, bool down)
{
    const int key = static_cast<int>(wParam);
    const bool extended = (lParam & KEY_LPARAM_EXTENDED) != 0;
    const bool repeat = (lParam & KEY_LPARAM_PREVIOUS) != 0;
    int side = 0;
    if (key == VK_MENU) side = extended ? VK_RMENU : VK_LMENU;
    else if (key == VK_CONTROL) side = extended ? VK_RCONTROL : VK_LCONTROL;
    if (down) {
        Window_RecordKeyDown(key, repeat);
        if (side != 0) Window_RecordKeyDown(side, repeat);
    } else {
        Window_RecordKeyUp(key);
        if (side != 0) Window_RecordKeyUp(side);
    }
}

int ButtonOf(uint32_t message, uintptr_t wParam)
{
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_NCLBUTTONUP: return 1;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_NCRBUTTONUP: return 2;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_NCMBUTTONUP: return 3;
    default: return Host_HighWord(wParam) == XBUTTON2 ? 5 : 4;
    }
}

// A stop signal closes the window as its close button does; without a window the game ends.
void TakeStopSignal()
{
    if (!StopSignals_Take()) return;
    if (g_MainWindow.handle != nullptr) Host_PostMessage(g_MainWindow.handle, WM_CLOSE, 0, 0);
    else g_Running = false;
}

HostPoint PointerClientPoint(HostWindow window, intptr_t lParam)
{
    HostPoint p{Host_LowWordSigned(lParam), Host_HighWordSigned(lParam)};
    Host_ScreenToClient(window, &p);
    return p;
}

} // namespace

void Window_RecordKeyDown(int key, bool repeat) { IO_RecordKeyDown(key, Modifiers(), repeat); }
void Window_RecordKeyUp(int key) { IO_RecordKeyUp(key, Modifiers()); }

void Window_Create(int width, int height)
{
    MainWindowState& w = g_MainWindow;
    const uint32_t flags = GameHeaderInfo.windowFlags;
    DInput_CreatePadPool();
    // The game's own window size is the game data's (the requested size until wallpaper mode
    // takes the monitor's).
    w.gameWidth = GameHeaderInfo.windowWidth;
    w.gameHeight = GameHeaderInfo.windowHeight;

    // 2. Wallpaper mode covers the primary monitor; this platform has no desktop layer to parent
    // the window to, so the window is made without a parent.
    w.originX = w.originY = 0;
    if (g_Wallpaper) {
        const std::vector<HostMonitor> monitors = Host_GetMonitors();
        if (!monitors.empty()) {
            const HostRect& r = monitors.front().rect;
            w.originX = r.left;
            w.originY = r.top;
            width = r.right - r.left;
            height = r.bottom - r.top;
        }
        w.gameWidth = width;
        w.gameHeight = height;
        w.currentWidth = width;
        w.currentHeight = height;
    }

    // 3-4. Fit the screen, keeping the aspect ratio with flag 0x10.
    const int screenW = Host_GetSystemMetrics(SM_CXSCREEN), screenH = Host_GetSystemMetrics(SM_CYSCREEN);
    if (width > screenW) {
        if (flags & kFlagKeepAspect)
            height = static_cast<int>(static_cast<float>(screenW) / static_cast<float>(width) * static_cast<float>(height));
        width = screenW;
    }
    const bool borderless = (flags & kFlagBorderless) != 0;
    const int decoration = borderless ? 0 : Host_GetSystemMetrics(SM_CYCAPTION) + 2 * Host_GetSystemMetrics(SM_CYFRAME);
    if (height > screenH - decoration) {
        if (flags & kFlagKeepAspect)
            width = static_cast<int>(static_cast<float>(screenH - decoration) / static_cast<float>(height) * static_cast<float>(width));
        height = screenH - decoration;
    }

    // 5. Style.
    w.currentWidth = width;
    w.currentHeight = height;
    w.handle = nullptr;
    uint32_t style = (borderless || g_Wallpaper) ? WS_POPUP : ((flags & kFlagSizeable) ? kStyleSizeable : kStyleFixed);
    w.windowedStyle = style;
    if ((flags & kFlagFullscreen) || g_Wallpaper) {
        w.savedWindowedWidth = w.gameWidth;
        w.savedWindowedHeight = w.gameHeight;
        style = WS_POPUP;
    }
    w.initialWidth = w.gameWidth;
    w.initialHeight = w.gameHeight;

    // 6-7. Centred on the screen.
    HostRect rect;
    rect.left = (screenW - width) / 2;
    rect.top = (screenH - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    g_LoaderConsole->Output("AdjustWindowRectEx\n");
    Host_AdjustWindowRect(&rect, style);
    const int outerW = rect.right - rect.left, outerH = rect.bottom - rect.top;
    const int x = (screenW - outerW) / 2 + w.originX, y = (screenH - outerH) / 2 + w.originY;
    w.currentWidth = outerW;
    w.currentHeight = outerH;

    // 8-9. This platform registers no window class; the trace keeps the start-up steps readable.
    g_LoaderConsole->Output("RegisterClassEx\n");
    g_LoaderConsole->Output("CreateWindowEx\n");
    HostWindowDesc desc;
    desc.caption = "";
    desc.style = style;
    desc.x = x;
    desc.y = y;
    desc.width = outerW;
    desc.height = outerH;
    desc.proc = MainWindowProc;
    HostWindow handle = Host_CreateWindow(desc);
    if (handle == nullptr) {
        g_DebugConsole.Output("Failed to create mainwindow\n");
        return;
    }

    // 10. Caption.
    w.handle = handle;
    const char* name = GameHeaderInfo.displayName;
    Window_SetCaption(name != nullptr && name[0] != 0 ? name : "Made with Playforge");

    // 12. Cursors.
    for (HostCursor& c : w.cursors) c = nullptr;
    for (const auto& c : kSystemCursors) w.cursors[c.slot] = Host_LoadCursor(c.shape);
    if ((flags & kFlagShowCursor) && GameOptions.showCursor) {
        w.cursors[CURSOR_SLOT_CURRENT] = w.cursors[0];
        Window_SetCursor(0);
    } else {
        w.cursors[CURSOR_SLOT_CURRENT] = nullptr;
        Window_SetCursor(-1);
    }
    Host_SetCursor(w.cursors[CURSOR_SLOT_CURRENT]);

    // 13.
    DInput_Init();
}

void Window_Destroy()
{
    if (g_MainWindow.handle != nullptr) Host_DestroyWindow(g_MainWindow.handle);
    g_MainWindow = MainWindowState{};   // the next pass's window starts from nothing
    DisplayReset = DisplayResetRequest{};   // nor is a reset of this window's display still due
    Window_ResetOperations();
    g_quitPosted = false;   // a quit asked of this game does not end the next one
}

void Window_BringToFront()
{
    HostWindow h = g_MainWindow.handle;
    if (h == nullptr) return;
    Host_ShowWindow(h, SW_SHOWDEFAULT);
    Host_BringWindowToTop(h);
    Host_SetFocus(h);
    const uint32_t keep = SWP_NOMOVE | SWP_NOSIZE;
    Host_SetWindowPos(h, 0, 0, 0, 0, keep, 0);
    Host_SetWindowPos(h, 0, 0, 0, 0, keep, 1);
    Host_SetWindowPos(h, 0, 0, 0, 0, keep | SWP_SHOWWINDOW, 0);
}

intptr_t MainWindowProc(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    MainWindowState& w = g_MainWindow;
    switch (message) {
    case WM_DESTROY:
        Host_PostMessage(window, WM_QUIT, 0, 0);
        break;

    case WM_SIZE: {
        if (w.sizeDrag || Window_GetFullscreen()) break;
        if (wParam != SIZE_RESTORED && wParam != SIZE_MAXIMIZED) break;
        if (GR_D3D_IsSwapChainResizing()) break;
        if (w.skipNextSize) {
            w.skipNextSize = false;
            break;
        }
        if (DisplayReset.countdown > 0) break;
        const int cw = static_cast<int>(Host_LowWord(static_cast<uintptr_t>(lParam)));
        const int ch = static_cast<int>(Host_HighWord(static_cast<uintptr_t>(lParam)));
        if (cw == 0 || ch == 0) RequestDisplayReset(-1, -1);
        else RequestDisplayReset(cw, ch);
        break;
    }

    case WM_ACTIVATE:
        if (Host_LowWord(wParam) == WA_INACTIVE && lParam == 0) OS_RequestPause();
        if (Window_GetFullscreen()) Host_ShowWindow(window, Host_LowWord(wParam) == WA_INACTIVE ? SW_MINIMIZE : SW_RESTORE);
        break;

    case WM_SETFOCUS:
        g_WindowHasFocus = true;
        return 0;
    case WM_KILLFOCUS:
        g_WindowHasFocus = false;
        return 0;

    case WM_CLOSE:
        g_DebugConsole.Output("###game_end###254\n");
        Host_PostMessage(window, WM_QUIT, 0, 0);
        return 0;

    case WM_ERASEBKGND:
        return 1;

    case WM_ACTIVATEAPP:
        IO_ClearKeyboard();
        IO_ClearDevice(0);
        g_WindowHasFocus = wParam != 0;
        break;

    case WM_SETCURSOR:
        if (static_cast<int32_t>(Host_LowWord(static_cast<uintptr_t>(lParam))) == HTCLIENT) {
            Host_SetCursor(GameOptions.showCursor ? w.cursors[CURSOR_SLOT_CURRENT] : nullptr);
            return 1;
        }
        break;

    case WM_GETMINMAXINFO: {
        HostRect client, outer;
        auto* info = reinterpret_cast<WindowMinMaxInfo*>(lParam);
        if (info == nullptr || !Host_GetClientRect(window, &client) || client.right < 1 ||
            !Host_GetWindowRect(window, &outer))
            break;
        const int frameW = (outer.right - outer.left) - client.right;
        const int frameH = (outer.bottom - outer.top) - client.bottom;
        int minW, minH, maxW, maxH;
        Window_GetSizeLimits(&minW, &minH, &maxW, &maxH);
        if (minW > 0) info->minTrackSize.x = minW + frameW;
        if (minH > 0) info->minTrackSize.y = minH + frameH;
        if (maxH > 0) info->maxTrackSize.y = maxH + frameH;
        if (maxW > 0) info->maxTrackSize.x = maxW + frameW;
        break;
    }

    case WM_NCACTIVATE:
        if (!g_WindowHasFocus && wParam == 1) {
            g_WindowHasFocus = true;
            Host_SetFocus(window);
        }
        if (Window_GetFullscreen() && !GR_D3D_IsFullscreenActive()) {
            g_ErrorConsole.Output("Trying to reset display as we're not in fullscreen\n");
            DisplayReset.countdown = 10;
        }
        break;

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (message == WM_SYSKEYDOWN && wParam == static_cast<uintptr_t>(VK_F4)) break;   // Alt+F4 closes
        RecordKey(wParam, lParam, true);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        RecordKey(wParam, lParam, false);
        return 0;

    case WM_CHAR:
        IO_RecordChar(static_cast<uint32_t>(wParam));
        return 0;

    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 13) {
            if (GameOptions.allowFullscreenSwitch) Window_SetFullscreen(!Window_GetFullscreen());
            return 0;
        }
        break;

    case WM_MOUSEMOVE:
        IO_RecordMouseMove(Host_LowWordSigned(lParam), Host_HighWordSigned(lParam));
        break;

    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (++w.captureCount == 1) Host_SetCapture(window);
        IO_RecordMouseDown(ButtonOf(message, wParam), Host_LowWordSigned(lParam), Host_HighWordSigned(lParam));
        break;

    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONUP:
    case WM_NCXBUTTONUP:
        if (--w.captureCount <= 0) {
            w.captureCount = 0;
            Host_ReleaseCapture();
        }
        IO_RecordMouseUp(ButtonOf(message, wParam), Host_LowWordSigned(lParam), Host_HighWordSigned(lParam));
        break;

    case WM_MOUSEWHEEL: {
        const uintptr_t keys = Host_LowWord(wParam);
        const int mask = ((keys & MK_SHIFT) ? 1 : 0) | ((Host_GetKeyState(VK_MENU) & 0x8000) ? 2 : 0) |
                         ((keys & MK_CONTROL) ? 4 : 0) | ((keys & MK_LBUTTON) ? 8 : 0) |
                         ((keys & MK_RBUTTON) ? 16 : 0) | ((keys & MK_MBUTTON) ? 32 : 0);
        const int delta = Host_HighWordSigned(static_cast<intptr_t>(wParam));
        const int x = Host_LowWordSigned(lParam), y = Host_HighWordSigned(lParam);
        bool handled = false;
        if (delta > 0) handled = IO_RecordWheelUp(mask, x, y);
        else if (delta < 0) handled = IO_RecordWheelDown(mask, x, y);
        return handled ? 0 : 1;
    }

    case WM_SIZING:
        w.sizeDrag = true;
        return 0;

    case WM_DEVICECHANGE:
        Joystick_CheckConnected();
        XInput_Rescan();
        if (!g_NoDirectInput) DInput_Rescan();
        break;

    case WM_EXITSIZEMOVE:
        if (w.sizeDrag) {
            w.sizeDrag = false;
            HostRect client;
            if (!Host_GetClientRect(window, &client)) client = HostRect{};
            RequestDisplayReset(std::max(client.right, 1), std::max(client.bottom, 1));
        }
        return 0;

    case WM_POINTERUPDATE: {
        const HostPoint p = PointerClientPoint(window, lParam);
        IO_RecordPointerUpdate(Host_LowWord(wParam), p.x, p.y);
        break;
    }
    case WM_POINTERDOWN: {
        const HostPoint p = PointerClientPoint(window, lParam);
        IO_RecordPointerDown(Host_LowWord(wParam), p.x, p.y);
        break;
    }
    case WM_POINTERUP: {
        const HostPoint p = PointerClientPoint(window, lParam);
        IO_RecordPointerUp(Host_LowWord(wParam), p.x, p.y);
        break;
    }

    case WM_IME_NOTIFY:
        if (wParam == kImeOpenCandidate) Window_SetFullscreen(false);
        break;

    default:
        break;
    }
    return Host_DefWindowProc(window, message, wParam, lParam);
}

// ---- Host start-up -----------------------------------------------------------------------------

void Host_InitPlatform()
{
    // The window procedure fills the live block from the first message on.
    std::memset(&g_InputBlock, 0, sizeof(g_InputBlock));
    MemoryManager::EnablePools();
    FS_InitProcess();   // a write past the file-size limit fails as a full disk does
}

// ---- Message pump and quit --------------------------------------------------------------------

void ProcessMessages()
{
    if (std::this_thread::get_id() != g_mainThread) return;
    // With or without a window: the queue also carries a quit posted before it existed, and the
    // pump answers the dialogs shown without waiting.
    TakeStopSignal();
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true)) {
        if (m.message == WM_QUIT) {
            g_Running = false;
            g_QuitSeen = true;
            return;
        }
        Host_DispatchMessage(m);
    }
}

void Window_PostQuit()
{
    g_quitPosted = true;
    if (g_MainWindow.handle != nullptr) Host_PostMessage(g_MainWindow.handle, WM_QUIT, 0, 0);
    else g_Running = false;
}

bool Window_QuitPosted() { return g_quitPosted; }

// ---- Program entry ---------------------------------------------------------------------------------
//
// The restart loop: each pass takes the default game file (data.win beside the program), parses
// the command line, installs the crash report when asked, runs the start-up, the main loop
// (skipped with -headless), the game end, the shutdown, and starts again when a return game was
// named with -exit. A main-loop turn copies the input block, runs one frame, ends the host frame
// and drains the message queue; a quit message or the end of the game ends the loop.

namespace {
int64_t g_headlessLastFrame = -1;

// One part of an at-sign name: a folder or file name that stays inside the folder.
bool SafePart(const std::string& part) { return !part.empty() && part != "." && part != ".."; }

// File attributes as the at-sign walk reads them from a folder entry. Read-only is the owner's
// missing write permission, hidden a leading '.', and everything that is neither a regular file
// nor a directory (links, devices, pipes, sockets) counts as a system entry.
constexpr uint32_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrDirectory = 0x10;
constexpr uint32_t kUnflattenSkip = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory;   // 0x17

uint32_t EntryAttributes(const std::string& path, const std::string& name, FS_Kind kind)
{
    uint32_t a = kind == FS_Kind::Directory ? kAttrDirectory : kind == FS_Kind::Regular ? 0 : kAttrSystem;
    if (!name.empty() && name[0] == '.') a |= kAttrHidden;
    if (FS_IsReadOnly(path.c_str())) a |= kAttrReadOnly;
    return a;
}

// The main loop's drain: false once a quit message arrived.
bool DrainMessages()
{
    TakeStopSignal();
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true)) {
        if (m.message == WM_QUIT) {
            g_Running = false;
            g_QuitSeen = true;
            return false;
        }
        Host_DispatchMessage(m);
    }
    return true;
}

void MainLoop()
{
    while (g_Running) {
        IO_CopyInputBlock();
        Run_Frame();
        Host_EndFrame();
        if (!DrainMessages()) break;
        if (Host_Kind() == HostBackendKind::Headless && Host_FrameNumber() > g_headlessLastFrame) {
            g_Running = false;
            break;
        }
        if (g_RunOptions.headless) break;
    }
}
} // namespace

void Program_SetHeadlessLastFrame(int64_t frame) { g_headlessLastFrame = frame; }

int Program_UnflattenAtSignFiles(const std::string& folder)
{
    FS_DirIterator it;
    if (!FS_OpenDirectory(it, folder.c_str())) return 0;
    std::vector<std::string> names;
    std::string name;
    FS_Kind kind;
    while (FS_NextEntry(it, name, kind)) {
        if (name.empty() || name.find('@') == std::string::npos) continue;
        if (EntryAttributes(folder + "/" + name, name, kind) & kUnflattenSkip) continue;
        names.push_back(name);
    }
    FS_CloseDirectory(it);
    int moved = 0;
    for (const std::string& flat : names) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t at; (at = flat.find('@', start)) != std::string::npos; start = at + 1) parts.push_back(flat.substr(start, at - start));
        parts.push_back(flat.substr(start));
        bool safe = true;
        for (const std::string& p : parts) safe = safe && SafePart(p) && p.find('/') == std::string::npos && p.find('\\') == std::string::npos;
        if (!safe) continue;
        std::string path = folder;
        for (size_t k = 0; k + 1 < parts.size(); ++k) {
            path += "/" + parts[k];
            FS_MakeDirectory(path.c_str());
        }
        path += "/" + parts.back();
        if (FS_Rename((folder + "/" + flat).c_str(), path.c_str())) ++moved;
    }
    return moved;
}

int Program_Main(const char* commandLine, const char* executablePath)
{
    Run_ExitCode = 0;
    std::string folder = FS_GetCurrentDirectory();
    if (!folder.empty()) Program_UnflattenAtSignFiles(folder);
    std::string line = commandLine ? commandLine : "";
    std::string exe = executablePath ? executablePath : "";
    bool restart;
    do {
        restart = false;
        const size_t sep = exe.rfind('/');
        const std::string beside = (sep == std::string::npos ? std::string(".") : exe.substr(0, sep)) + "/data.win";
        if (FS_GetKind(beside.c_str()) == FS_Kind::Regular) g_RunOptions.gameFile = beside;
        CommandLine_Parse(line.c_str());
        Runner_ApplyOptions();
        if (g_RunOptions.crashReports) CrashReport_Install();
        std::string& game = g_RunOptions.gameFile;
        if (!game.empty() && game[0] != '/' && !folder.empty()) game = folder + "/" + game;
        if (!Runner_EarlyInit()) return 0;
        int minimum = 1, maximum = 1;
        Host_TimerCaps(&minimum, &maximum);
        Scheduler_SetResolution(minimum);
        Runner_Init();
        if (Window_GetHandle()) Host_SetFocus(Window_GetHandle());
        MainLoopRunning = true;
        if (!g_RunOptions.headless) MainLoop();
        MainLoopRunning = false;
        if (!g_Running) EndGame();
        Runner_EndIO();
        if (Window_GetHandle()) Host_PostMessage(Window_GetHandle(), WM_QUIT, 0, 0);
        Runner_Shutdown();
        restart = Runner_CheckRestart(&line);
        Run_ResetGlobals();
        g_RunOptions.gameFile.clear();
        HostPaths_Reset();
    } while (restart);
    if (Scheduler_GetResolution() > 0) Scheduler_SetResolution(0);
    return Run_ExitCode;
}
