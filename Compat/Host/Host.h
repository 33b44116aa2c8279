// Host layer: the window, message stream, dialogs, clipboard, cursor and clock that the
// runtime's host glue (program entry, main window, window operations, dialogs, input) calls.
//
// Two back-ends sit behind these functions, chosen once per process (Host_Init, or on first use
// from the environment):
//   - SDL2: a real window; key codes mapped to virtual keys; frames presented from RGBA8 pixels
//     through a texture scaled to the client area; SDL message boxes; file and text dialogs
//     through the desktop's "zenity" helper when it is installed, otherwise answered "cancelled".
//   - headless: no window on any screen, a fixed 1920 x 1080 screen, a virtual clock that moves
//     only when the runtime sleeps, window-level events read from an input script (see
//     Host_InputScript.h) and released frame by frame, dialogs that take the script's answers or
//     their default and log what they showed to the debug console.
//
// The calls are shaped after the platform calls the runtime's host code makes (the names say
// which), in the vocabulary of Host_Messages.h, so that code reads as it was designed. One main
// window exists at a time. Everything runs on the main thread.
//
// Frame numbering: the program entry calls Host_EndFrame once per turn of its main loop, after
// the frame and before draining the queue. Events an input script stamps with frame N are queued
// once N turns have ended, so the window procedure sees them before frame N (counted from 0)
// runs its input step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Compat/Host/Host_Messages.h"

struct HostWindowRecord;
using HostWindow = HostWindowRecord*;       // the main window; null = none
using HostWndProc = intptr_t (*)(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct HostRect { int32_t left = 0, top = 0, right = 0, bottom = 0; };
struct HostPoint { int32_t x = 0, y = 0; };

struct HostMsg {
    HostWindow window = nullptr;            // null for WM_QUIT
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// ---- Start-up ---------------------------------------------------------------------------------
enum class HostBackendKind { Sdl, Headless };

struct HostOptions {
    HostBackendKind kind = HostBackendKind::Sdl;
    std::string inputScript;                // headless: path of the input script ("" = none)
    bool headlessWithoutDisplay = true;     // Sdl: run headless when no display opens
};

// Options from the environment and the command line. Environment: KK_HOST=headless selects the
// headless back-end, KK_HOST_SCRIPT=<file> names its input script. Command line (UTF-8, the
// runtime's launch line): "-hostheadless" and "-hostscript <file>" do the same and win.
HostOptions Host_OptionsFromCommandLine(const char* commandLine);

// Starts the chosen back-end; a second call while running does nothing and returns false. When
// SDL cannot open a display the layer logs why and runs headless, or, without
// headlessWithoutDisplay, starts nothing, puts SDL's reason in *displayError and returns false.
// Every other function starts the layer from the environment when it was not started yet.
bool Host_Init(const HostOptions& options, std::string* displayError = nullptr);
void Host_Shutdown();                       // destroys the window, ends the back-end
HostBackendKind Host_Kind();

// ---- Main window ------------------------------------------------------------------------------
struct HostWindowDesc {
    const char* caption = "";               // UTF-8
    uint32_t style = WS_OVERLAPPEDWINDOW;   // WS_POPUP: borderless; WS_THICKFRAME: user-sizeable
    int32_t x = 0, y = 0;                   // outer rectangle on the screen (Host_AdjustWindowRect)
    int32_t width = 800, height = 600;
    HostWndProc proc = nullptr;
};

// Creates the window hidden and sends it WM_SIZE (SIZE_RESTORED) and WM_MOVE before returning.
// Null on failure (a window already exists, no procedure, or the platform refused).
HostWindow Host_CreateWindow(const HostWindowDesc& desc);
bool Host_DestroyWindow(HostWindow window);  // sends WM_DESTROY first
HostWindow Host_MainWindow();

bool Host_SetWindowText(HostWindow window, const char* utf8);      // null = empty caption
std::string Host_GetWindowText(HostWindow window);
bool Host_SetWindowIcon(HostWindow window, const uint8_t* rgba, int width, int height);

bool Host_GetClientRect(HostWindow window, HostRect* rect);        // (0, 0, width, height)
bool Host_GetWindowRect(HostWindow window, HostRect* rect);        // outer rectangle, screen
bool Host_ClientToScreen(HostWindow window, HostPoint* point);
bool Host_ScreenToClient(HostWindow window, HostPoint* point);
// Moves and sizes the outer rectangle (SWP_* flags; topmost: -1 leave, 0 not topmost, 1 topmost).
// A change of client size sends WM_SIZE, a move WM_MOVE, before returning.
bool Host_SetWindowPos(HostWindow window, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t flags, int topmost = -1);
bool Host_AdjustWindowRect(HostRect* rect, uint32_t style);        // client rect -> outer rect
uint32_t Host_GetWindowStyle(HostWindow window);
bool Host_SetWindowStyle(HostWindow window, uint32_t style);       // border and sizeable frame
bool Host_ShowWindow(HostWindow window, int command);              // SW_*
bool Host_IsWindowVisible(HostWindow window);
bool Host_IsIconic(HostWindow window);                             // minimised
bool Host_BringWindowToTop(HostWindow window);                     // raise and activate
// Fullscreen on the window's screen (the client covers it) and back to the windowed rectangle.
bool Host_SetFullscreen(HostWindow window, bool on);
bool Host_IsFullscreen(HostWindow window);
bool Host_SetFocus(HostWindow window);
HostWindow Host_GetFocus();                 // the window while it has the keyboard focus
void Host_SetCapture(HostWindow window);    // keep mouse messages while a button is held
void Host_ReleaseCapture();

// ---- Screen -----------------------------------------------------------------------------------
int Host_GetSystemMetrics(int index);                              // SM_*; 0 for unknown
// Screens, primary first: full rectangle and work area (without panels and task bars).
struct HostMonitor { HostRect rect, work; };
std::vector<HostMonitor> Host_GetMonitors();
HostMonitor Host_MonitorFromWindow(HostWindow window);             // the one showing most of it
HostRect Host_MonitorRectFromWindow(HostWindow window);            // its full rectangle, read cheaply
int Host_GetDpi();                                                 // always 96 (scale 1)

// ---- Messages ---------------------------------------------------------------------------------
// Takes the oldest message (of the window, or of any window when null), first moving the
// platform's pending events into the queue. Returns false when there is none.
bool Host_PeekMessage(HostMsg* msg, HostWindow filter, bool remove);
intptr_t Host_DispatchMessage(const HostMsg& msg);   // calls the procedure; WM_QUIT: returns 0
intptr_t Host_SendMessage(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool Host_PostMessage(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void Host_PostQuitMessage(int exitCode);
// The default handling: WM_CLOSE destroys the window; WM_SYSKEYDOWN of F4 sends WM_CLOSE;
// WM_SYSCHAR of Enter sends WM_SYSCOMMAND (SC_KEYMENU, 13); SC_CLOSE sends WM_CLOSE,
// SC_MINIMIZE / SC_MAXIMIZE / SC_RESTORE show the window so. Everything else returns 0.
intptr_t Host_DefWindowProc(HostWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Characters arrive as WM_CHAR (one per UTF-16 unit) straight after the key that typed them, so
// there is no translation step.

int64_t Host_EndFrame();                    // one main-loop turn ended; returns the new frame number
int64_t Host_FrameNumber();                 // turns ended so far

// ---- Keyboard and mouse state -----------------------------------------------------------------
// As of the events moved into the queue so far: bit 0x8000 down, bit 0x0001 toggled (Caps, Num
// and Scroll Lock). Left and right modifiers have their own codes, the generic code is their union.
int16_t Host_GetKeyState(int vk);
int16_t Host_GetAsyncKeyState(int vk);      // the keyboard now (headless: same as above)
// Synthesised key press or release: queued as if the user had typed it.
void Host_SendKeyInput(int vk, bool up);
bool Host_GetCursorPos(HostPoint* screen);
bool Host_SetCursorPos(int32_t x, int32_t y);                      // screen coordinates

// Cursor shapes (the numbers of the platform's stock cursors).
enum class HostCursorShape : int32_t {
    Arrow = 32512, IBeam = 32513, Wait = 32514, Cross = 32515, UpArrow = 32516,
    SizeNWSE = 32642, SizeNESW = 32643, SizeWE = 32644, SizeNS = 32645, SizeAll = 32646,
    No = 32648, Hand = 32649, AppStarting = 32650, Help = 32651,
};
struct HostCursorRecord;
using HostCursor = HostCursorRecord*;
HostCursor Host_LoadCursor(HostCursorShape shape);   // kept for the life of the layer
HostCursor Host_SetCursor(HostCursor cursor);        // null hides the cursor; returns the previous
HostCursor Host_GetCursor();

// ---- Presenting -------------------------------------------------------------------------------
// Shows one frame of RGBA8 pixels (bytes R, G, B, A; pitch in bytes) scaled to the whole client
// area with nearest-pixel sampling. Headless keeps a copy (Host_GetPresentedFrame). `unchanged`:
// the pixels are those of the window's last frame, which a window that keeps it shows again
// without reading them.
bool Host_PresentPixels(HostWindow window, const uint8_t* rgba, int width, int height, int pitch,
                        bool unchanged = false);
// The window's X11 display connection (a `Display*`) and window id, for a graphics driver that
// presents into the window itself; false headless and for windows that are not X11 ones.
bool Host_GetNativeWindow(HostWindow window, void** x11Display, unsigned long* x11Window);
struct HostFrame { int width = 0, height = 0; std::vector<uint8_t> rgba; int64_t frameNumber = -1; };
const HostFrame& Host_GetPresentedFrame();  // the last frame given to Host_PresentPixels
// Called at the end of every main-loop turn (Host_EndFrame) with the turns ended so far; test
// harnesses read the presented frame there. Null removes it.
void Host_SetEndFrameObserver(void (*observer)(int64_t frame));

// ---- Dialogs ----------------------------------------------------------------------------------
// Modal message box (MB_* type: buttons, icon, default button); returns the ID* of the answer.
int Host_MessageBox(HostWindow owner, const char* text, const char* caption, uint32_t type);
// Modal text entry: true and the text after OK, false after Cancel.
bool Host_InputBox(const char* caption, const char* prompt, const char* defaultText, bool password,
                   std::string* answer);
// File dialogs. filter: display names and patterns separated by '|' ("Images|*.png;*.bmp|All|*.*").
// The chosen path, or nothing when cancelled.
enum class HostFileDialogKind { Open, Save };
std::optional<std::string> Host_FileDialog(HostFileDialogKind kind, const char* filter,
                                           const char* fileName, const char* folder, const char* title);

// Dialogs shown without waiting (the runtime's asynchronous dialogs). The call returns at once;
// once the user has answered, `done` is called on the main thread from a later message pump
// (Host_PeekMessage) with the tag it was given. Headless, the dialog takes its answer from the
// input script (or its default) at the next pump; with SDL it runs beside the game and is
// answered at the first pump after the user closed it. Kinds: a message (OK), a question (Yes
// is IDYES, No IDNO), a text entry (OK with the text, or IDCANCEL) and a login (user name and
// password entered in turn; both or IDCANCEL).
enum class HostDialogKind { Message, Question, Input, Login };
struct HostDialogRequest {
    HostDialogKind kind = HostDialogKind::Message;
    std::string caption, prompt, defaultText, defaultPassword;
};
struct HostDialogAnswer {
    int button = IDCANCEL;
    std::string text, password;
};
using HostDialogDone = void (*)(int64_t tag, const HostDialogAnswer& answer);
void Host_ShowModelessDialog(const HostDialogRequest& request, HostDialogDone done, int64_t tag);
int Host_ModelessDialogsOpen();             // shown and not yet handed to their `done`

// Stops in an attached debugger; nothing at all without one.
void Host_DebugBreak();

// ---- Clipboard --------------------------------------------------------------------------------
bool Host_SetClipboardText(const char* utf8);   // "" empties the clipboard
std::string Host_GetClipboardText();            // "" when there is no text
bool Host_HasClipboardText();

// ---- Clock ------------------------------------------------------------------------------------
// Microseconds since the layer started; never decreases. Headless: the virtual clock, which
// only Host_Sleep and Host_SleepUntil move, so a busy wait must wait with Host_SleepUntil.
int64_t Host_ClockMicroseconds();
void Host_Sleep(int64_t microseconds);          // nothing for 0 or less
void Host_SleepUntil(int64_t clockMicroseconds);// precise: returns at or after that reading
// System timer resolution: the supported range of periods and the period in force.
void Host_TimerCaps(int* minimumPeriod, int* maximumPeriod);
bool Host_TimerBeginPeriod(int periodMilliseconds);
bool Host_TimerEndPeriod(int periodMilliseconds);
