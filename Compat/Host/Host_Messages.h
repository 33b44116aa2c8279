// The host layer's message vocabulary: window message numbers, virtual-key codes and the flag
// words that travel with them.
//
// The runtime's window procedure and input recorders are written against the numbers the
// desktop platform uses for these things (key codes are observable by scripts, message numbers
// and parameter layouts are what the window procedure decodes), so the host layer speaks the
// same numbers and packs wParam and lParam the same way. Nothing here depends on SDL.
#pragma once

#include <cstdint>

// ---- Window messages ----------------------------------------------------------------------
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_DESTROY = 0x0002;          // sent by Host_DestroyWindow
inline constexpr uint32_t WM_MOVE = 0x0003;             // lParam: client origin on the screen
inline constexpr uint32_t WM_SIZE = 0x0005;             // wParam SIZE_*, lParam: client w | h << 16
inline constexpr uint32_t WM_ACTIVATE = 0x0006;         // wParam WA_*, lParam 0 (other program)
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_CLOSE = 0x0010;            // the user asked to close the window
inline constexpr uint32_t WM_QUIT = 0x0012;             // never dispatched; ends the main loop
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;      // wParam 1 gained, 0 lost
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr uint32_t WM_SETICON = 0x0080;
inline constexpr uint32_t WM_NCACTIVATE = 0x0086;
inline constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
inline constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
inline constexpr uint32_t WM_NCMBUTTONUP = 0x00A8;
inline constexpr uint32_t WM_NCXBUTTONUP = 0x00AC;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;          // wParam VK_*, lParam: see KeyLParam
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;             // wParam: one UTF-16 code unit
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;       // key down while Alt is held (or Alt, F10)
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;          // character typed while Alt is held
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;       // wParam SC_*, lParam: key for SC_KEYMENU
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;        // wParam MK_*, lParam: client x | y << 16
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;       // wParam MK_* | delta << 16, lParam: screen point
inline constexpr uint32_t WM_XBUTTONDOWN = 0x020B;      // high word of wParam: XBUTTON1 or XBUTTON2
inline constexpr uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr uint32_t WM_SIZING = 0x0214;
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
inline constexpr uint32_t WM_POINTERUPDATE = 0x0245;
inline constexpr uint32_t WM_POINTERDOWN = 0x0246;
inline constexpr uint32_t WM_POINTERUP = 0x0247;
inline constexpr uint32_t WM_IME_NOTIFY = 0x0282;

// WM_SIZE kinds, WM_ACTIVATE states, WM_SYSCOMMAND commands.
inline constexpr uintptr_t SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
inline constexpr uintptr_t WA_INACTIVE = 0, WA_ACTIVE = 1;
inline constexpr uintptr_t SC_SIZE = 0xF000, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                           SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120;
inline constexpr uint32_t WHEEL_DELTA = 120;            // one notch of the wheel
inline constexpr uint32_t XBUTTON1 = 1, XBUTTON2 = 2;
inline constexpr int32_t HTCLIENT = 1;

// Key and button flags of the mouse messages (low word of wParam).
inline constexpr uintptr_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                           MK_MBUTTON = 0x10, MK_XBUTTON1 = 0x20, MK_XBUTTON2 = 0x40;

// ---- Virtual-key codes --------------------------------------------------------------------
// Letters are their upper-case ASCII codes ('A' = 0x41), digits their ASCII codes ('0' = 0x30).
inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                     VK_XBUTTON1 = 0x05, VK_XBUTTON2 = 0x06;
inline constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
                     VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E;
inline constexpr int VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60;                 // .. VK_NUMPAD9 = 0x69
inline constexpr int VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
                     VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;                      // .. VK_F24 = 0x87
inline constexpr int VK_F4 = 0x73, VK_F10 = 0x79;
inline constexpr int VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
inline constexpr int VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
                     VK_LMENU = 0xA4, VK_RMENU = 0xA5;
inline constexpr int VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
                     VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
                     VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

// ---- Window styles, show commands, placement flags ----------------------------------------
inline constexpr uint32_t WS_POPUP = 0x80000000u, WS_VISIBLE = 0x10000000u, WS_CAPTION = 0x00C00000u,
                          WS_SYSMENU = 0x00080000u, WS_THICKFRAME = 0x00040000u,
                          WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000u;

inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3,
                     SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9, SW_SHOWDEFAULT = 10;

inline constexpr uint32_t SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
                          SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040;

// Metrics for Host_GetSystemMetrics.
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CYCAPTION = 4, SM_CXICON = 11,
                     SM_CYICON = 12, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXSMICON = 49,
                     SM_CYSMICON = 50;

// ---- Message boxes ------------------------------------------------------------------------
inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2,
                          MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
                          MB_TYPEMASK = 0xF;
// The error form's button sets, this layer's own beside the standard ones: Copy, Clear, Abort
// and Ignore, or the same without Ignore.
inline constexpr uint32_t MB_COPYCLEARABORTIGNORE = 0x8, MB_COPYCLEARABORT = 0x9;
inline constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFBUTTON4 = 0x300, MB_DEFMASK = 0xF00;
inline constexpr uint32_t MB_TOPMOST = 0x40000;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
                     IDNO = 7;
inline constexpr int IDCOPY = 1063, IDCLEAR = 1064;   // the error form's own buttons

// ---- Parameter packing --------------------------------------------------------------------
// Two signed 16-bit coordinates in one lParam, as the mouse, size and move messages carry them.
constexpr intptr_t Host_MakeLParam(int32_t low, int32_t high)
{
    return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                                       ((static_cast<uint32_t>(high) & 0xFFFFu) << 16)));
}
constexpr int32_t Host_LowWordSigned(intptr_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
constexpr int32_t Host_HighWordSigned(intptr_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v >> 16)); }
constexpr uint32_t Host_LowWord(uintptr_t v) { return static_cast<uint16_t>(v); }
constexpr uint32_t Host_HighWord(uintptr_t v) { return static_cast<uint16_t>(v >> 16); }

// lParam bits of the key messages.
inline constexpr intptr_t KEY_LPARAM_EXTENDED = 1 << 24;   // right Ctrl/Alt, arrows, navigation block
inline constexpr intptr_t KEY_LPARAM_ALT = 1 << 29;        // Alt was held
inline constexpr intptr_t KEY_LPARAM_PREVIOUS = 1 << 30;   // key was already down (repeat, or any up)
inline constexpr intptr_t KEY_LPARAM_UP = static_cast<intptr_t>(0x80000000u); // key is being released
