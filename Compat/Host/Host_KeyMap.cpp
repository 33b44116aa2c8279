// Key map table and look-ups; see Host_KeyMap.h.
#include "Compat/Host/Host_KeyMap.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "Compat/Host/Host_Messages.h"

namespace {

// sdl key, virtual key, extended, name
const HostKeyInfo kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK, false, "backspace"},
    {SDLK_TAB, VK_TAB, false, "tab"},
    {SDLK_RETURN, VK_RETURN, false, "enter"},
    {SDLK_KP_ENTER, VK_RETURN, true, "kpenter"},
    {SDLK_ESCAPE, VK_ESCAPE, false, "escape"},
    {SDLK_SPACE, VK_SPACE, false, "space"},
    {SDLK_PAUSE, VK_PAUSE, false, "pause"},
    {SDLK_CAPSLOCK, VK_CAPITAL, false, "capslock"},
    {SDLK_PAGEUP, VK_PRIOR, true, "pageup"},
    {SDLK_PAGEDOWN, VK_NEXT, true, "pagedown"},
    {SDLK_END, VK_END, true, "end"},
    {SDLK_HOME, VK_HOME, true, "home"},
    {SDLK_LEFT, VK_LEFT, true, "left"},
    {SDLK_UP, VK_UP, true, "up"},
    {SDLK_RIGHT, VK_RIGHT, true, "right"},
    {SDLK_DOWN, VK_DOWN, true, "down"},
    {SDLK_PRINTSCREEN, VK_SNAPSHOT, true, "printscreen"},
    {SDLK_INSERT, VK_INSERT, true, "insert"},
    {SDLK_DELETE, VK_DELETE, true, "delete"},
    {SDLK_0, '0', false, "0"}, {SDLK_1, '1', false, "1"}, {SDLK_2, '2', false, "2"},
    {SDLK_3, '3', false, "3"}, {SDLK_4, '4', false, "4"}, {SDLK_5, '5', false, "5"},
    {SDLK_6, '6', false, "6"}, {SDLK_7, '7', false, "7"}, {SDLK_8, '8', false, "8"},
    {SDLK_9, '9', false, "9"},
    {SDLK_a, 'A', false, "a"}, {SDLK_b, 'B', false, "b"}, {SDLK_c, 'C', false, "c"},
    {SDLK_d, 'D', false, "d"}, {SDLK_e, 'E', false, "e"}, {SDLK_f, 'F', false, "f"},
    {SDLK_g, 'G', false, "g"}, {SDLK_h, 'H', false, "h"}, {SDLK_i, 'I', false, "i"},
    {SDLK_j, 'J', false, "j"}, {SDLK_k, 'K', false, "k"}, {SDLK_l, 'L', false, "l"},
    {SDLK_m, 'M', false, "m"}, {SDLK_n, 'N', false, "n"}, {SDLK_o, 'O', false, "o"},
    {SDLK_p, 'P', false, "p"}, {SDLK_q, 'Q', false, "q"}, {SDLK_r, 'R', false, "r"},
    {SDLK_s, 'S', false, "s"}, {SDLK_t, 'T', false, "t"}, {SDLK_u, 'U', false, "u"},
    {SDLK_v, 'V', false, "v"}, {SDLK_w, 'W', false, "w"}, {SDLK_x, 'X', false, "x"},
    {SDLK_y, 'Y', false, "y"}, {SDLK_z, 'Z', false, "z"},
    {SDLK_LGUI, VK_LWIN, true, "lwin"},
    {SDLK_RGUI, VK_RWIN, true, "rwin"},
    {SDLK_APPLICATION, VK_APPS, true, "apps"},
    {SDLK_KP_0, VK_NUMPAD0 + 0, false, "kp0"}, {SDLK_KP_1, VK_NUMPAD0 + 1, false, "kp1"},
    {SDLK_KP_2, VK_NUMPAD0 + 2, false, "kp2"}, {SDLK_KP_3, VK_NUMPAD0 + 3, false, "kp3"},
    {SDLK_KP_4, VK_NUMPAD0 + 4, false, "kp4"}, {SDLK_KP_5, VK_NUMPAD0 + 5, false, "kp5"},
    {SDLK_KP_6, VK_NUMPAD0 + 6, false, "kp6"}, {SDLK_KP_7, VK_NUMPAD0 + 7, false, "kp7"},
    {SDLK_KP_8, VK_NUMPAD0 + 8, false, "kp8"}, {SDLK_KP_9, VK_NUMPAD0 + 9, false, "kp9"},
    {SDLK_KP_MULTIPLY, VK_MULTIPLY, false, "kpmultiply"},
    {SDLK_KP_PLUS, VK_ADD, false, "kpplus"},
    {SDLK_KP_MINUS, VK_SUBTRACT, false, "kpminus"},
    {SDLK_KP_PERIOD, VK_DECIMAL, false, "kpperiod"},
    {SDLK_KP_DIVIDE, VK_DIVIDE, true, "kpdivide"},
    {SDLK_F1, VK_F1 + 0, false, "f1"}, {SDLK_F2, VK_F1 + 1, false, "f2"},
    {SDLK_F3, VK_F1 + 2, false, "f3"}, {SDLK_F4, VK_F1 + 3, false, "f4"},
    {SDLK_F5, VK_F1 + 4, false, "f5"}, {SDLK_F6, VK_F1 + 5, false, "f6"},
    {SDLK_F7, VK_F1 + 6, false, "f7"}, {SDLK_F8, VK_F1 + 7, false, "f8"},
    {SDLK_F9, VK_F1 + 8, false, "f9"}, {SDLK_F10, VK_F1 + 9, false, "f10"},
    {SDLK_F11, VK_F1 + 10, false, "f11"}, {SDLK_F12, VK_F1 + 11, false, "f12"},
    {SDLK_F13, VK_F1 + 12, false, "f13"}, {SDLK_F14, VK_F1 + 13, false, "f14"},
    {SDLK_F15, VK_F1 + 14, false, "f15"}, {SDLK_F16, VK_F1 + 15, false, "f16"},
    {SDLK_F17, VK_F1 + 16, false, "f17"}, {SDLK_F18, VK_F1 + 17, false, "f18"},
    {SDLK_F19, VK_F1 + 18, false, "f19"}, {SDLK_F20, VK_F1 + 19, false, "f20"},
    {SDLK_F21, VK_F1 + 20, false, "f21"}, {SDLK_F22, VK_F1 + 21, false, "f22"},
    {SDLK_F23, VK_F1 + 22, false, "f23"}, {SDLK_F24, VK_F1 + 23, false, "f24"},
    {SDLK_NUMLOCKCLEAR, VK_NUMLOCK, true, "numlock"},
    {SDLK_SCROLLLOCK, VK_SCROLL, false, "scrolllock"},
    {SDLK_LSHIFT, VK_LSHIFT, false, "lshift"},
    {SDLK_RSHIFT, VK_RSHIFT, false, "rshift"},
    {SDLK_LCTRL, VK_LCONTROL, false, "lctrl"},
    {SDLK_RCTRL, VK_RCONTROL, true, "rctrl"},
    {SDLK_LALT, VK_LMENU, false, "lalt"},
    {SDLK_RALT, VK_RMENU, true, "ralt"},
    {SDLK_SEMICOLON, VK_OEM_1, false, "semicolon"},
    {SDLK_EQUALS, VK_OEM_PLUS, false, "equals"},
    {SDLK_COMMA, VK_OEM_COMMA, false, "comma"},
    {SDLK_MINUS, VK_OEM_MINUS, false, "minus"},
    {SDLK_PERIOD, VK_OEM_PERIOD, false, "period"},
    {SDLK_SLASH, VK_OEM_2, false, "slash"},
    {SDLK_BACKQUOTE, VK_OEM_3, false, "backquote"},
    {SDLK_LEFTBRACKET, VK_OEM_4, false, "leftbracket"},
    {SDLK_BACKSLASH, VK_OEM_5, false, "backslash"},
    {SDLK_RIGHTBRACKET, VK_OEM_6, false, "rightbracket"},
    {SDLK_QUOTE, VK_OEM_7, false, "quote"},
};

// Generic modifier names a script may use for the left-hand key.
struct Alias { const char* name; int vk; };
// The names must be lower case, because SameName folds only the script's side. "shift", "ctrl",
// "control" and "alt" give the generic codes, such as VK_SHIFT (0x10) rather than VK_LSHIFT
// (0xA0), and since no kKeys row holds those codes, Host_KeyInfo returns null for them. "return"
// and "esc" give the same codes as the rows "enter" and "escape".
const Alias kAliases[] = {
    {"shift", VK_SHIFT}, {"ctrl", VK_CONTROL}, {"control", VK_CONTROL}, {"alt", VK_MENU},
    {"return", VK_RETURN}, {"esc", VK_ESCAPE},
};

// Compares without regard to ASCII case by lowering a only, so b must already be lower case. a is
// bounded by its size and need not end in a zero byte; b must.
bool SameName(std::string_view a, const char* b)
{
    size_t i = 0;
    // Stops at the end of the shorter name, so neither is read past its end.
    for (; i < a.size() && b[i] != 0; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    // Both names must be used up, or a prefix would match: "f1" against "f12" stops at i = 2 with
    // '2' left in b, and is refused. An empty a matches no row for the same reason.
    return i == a.size() && b[i] == 0;
}

} // namespace

// The rows are static and stay owned by this table; count must not be null, as it is written
// unconditionally.
const HostKeyInfo* Host_KeyTable(size_t* count)
{
    *count = sizeof(kKeys) / sizeof(kKeys[0]);
    return kKeys;
}

// The layout's key code is tried before the physical position, so on a French keyboard the key
// labelled A gives 'A' although it sits where a US keyboard has Q. The scancode counts only when
// no row has the key code.
int Host_VirtualKeyFromSdl(int32_t sdlKey, int32_t sdlScancode)
{
    for (const HostKeyInfo& k : kKeys)
        if (k.sdlKey == sdlKey) return k.vk;
    // Layouts without Latin letters: the physical key decides.
    if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z)
        return 'A' + (sdlScancode - SDL_SCANCODE_A);
    // SDL numbers the digit row 1 to 9 and then 0, so 0 needs its own test below. The third key
    // gives '1' + 2 = '3'.
    if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_9)
        return '1' + (sdlScancode - SDL_SCANCODE_1);
    if (sdlScancode == SDL_SCANCODE_0) return '0';
    // The table has no row for VK_OEM_102, so this is its only source here, and Host_KeyInfo
    // returns null for it.
    if (sdlScancode == SDL_SCANCODE_NONUSBACKSLASH) return VK_OEM_102;
    return 0;
}

const HostKeyInfo* Host_KeyInfo(int vk)
{
    // The first match wins, so row order matters: VK_RETURN is in both the "enter" and "kpenter"
    // rows and yields "enter", with extended false.
    for (const HostKeyInfo& k : kKeys)
        if (k.vk == vk) return &k;
    return nullptr;
}

// ParseEvent sends a lone digit here, so "7" gives 0x37, but it reads longer words that start with
// a digit as numbers. A new key name of several characters must therefore not start with a digit.
int Host_VirtualKeyFromName(std::string_view name)
{
    for (const HostKeyInfo& k : kKeys)
        if (SameName(name, k.name)) return k.vk;
    // Aliases come second, so one that repeats a row's name would never be reached.
    for (const Alias& a : kAliases)
        if (SameName(name, a.name)) return a.vk;
    // No row or alias uses code 0, so ParseEvent can take it as a missing or unknown name.
    return 0;
}
