// Window-level events and their translation into window messages.
//
// Both back-ends describe what happened to the window in one small vocabulary (HostEvent): the
// SDL back-end from SDL's events, the headless back-end from its input script. HostTranslator
// turns each event into the messages the window procedure expects, in the order the desktop
// platform delivers them, and keeps the keyboard and mouse state those messages imply:
//   - keys: WM_KEYDOWN / WM_KEYUP, or the WM_SYS forms while Alt is held without Ctrl; the left
//     and right modifiers become VK_SHIFT, VK_CONTROL, VK_MENU (right Ctrl and Alt with the
//     extended bit); lParam carries repeat count 1, the extended, Alt, previous-state and
//     transition bits. Backspace, Tab, Enter and Escape, and Ctrl with a letter, also type their
//     control character (WM_CHAR, or WM_SYSCHAR with Alt) after the key-down.
//   - text: one WM_CHAR per UTF-16 code unit (a character beyond U+FFFF as two surrogates);
//     malformed UTF-8 gives U+FFFD per bad sequence.
//   - mouse: WM_MOUSEMOVE, the button messages (X buttons with XBUTTON1/2 in the high word),
//     WM_MOUSEWHEEL with the delta in notches × 120 and the point in screen coordinates; wParam
//     carries the MK_* flags of the buttons and modifiers held.
//   - focus: gained is WM_ACTIVATEAPP (1), WM_NCACTIVATE (1), WM_ACTIVATE (WA_ACTIVE),
//     WM_SETFOCUS; lost is WM_NCACTIVATE (0), WM_ACTIVATE (WA_INACTIVE), WM_ACTIVATEAPP (0),
//     WM_KILLFOCUS, and every key and button reads up afterwards.
//   - size, minimise, maximise, restore: WM_SIZE; move: WM_MOVE; close: WM_CLOSE.
// Invariant: the key state table answers as of the last translated event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Compat/Host/Host.h"

enum class HostEventKind {
    MouseMove,      // x, y: client position
    ButtonDown,     // button 1 left, 2 right, 3 middle, 4 and 5 the extra buttons; x, y
    ButtonUp,
    Wheel,          // delta in notches (positive: away from the user); x, y client position
    KeyDown,        // vk (left/right codes for modifiers; generic codes mean the left key), repeat
    KeyUp,
    Text,           // text: UTF-8
    Size,           // x, y: new client width and height
    Move,           // x, y: new client origin on the screen
    Minimize, Maximize, Restore,
    FocusGained, FocusLost,
    Close,
};

struct HostEvent {
    HostEventKind kind = HostEventKind::MouseMove;
    int32_t x = 0, y = 0;
    int32_t button = 0;
    int32_t delta = 0;
    int32_t vk = 0;
    bool repeat = false;    // key-down from auto-repeat (the key is also already down)
    std::string text;
};

// Appends the UTF-16 code units of UTF-8 text.
void Host_Utf8ToUtf16(const std::string& utf8, std::vector<uint16_t>* out);

class HostTranslator {
public:
    // Appends the messages of one event for the window. clientOrigin is the client area's
    // top-left on the screen (for the wheel's point).
    void Translate(const HostEvent& e, HostWindow window, HostPoint clientOrigin,
                   std::vector<HostMsg>* out);

    int16_t KeyState(int vk) const;         // bit 0x8000 down, bit 1 toggled
    void ReleaseAll();                      // every key and button up (focus lost)
    HostPoint MousePosition() const { return mouse_; }

private:
    uintptr_t MouseFlags() const;
    void SetDown(int vk, bool down);

    uint8_t down_[256] = {};
    uint8_t toggled_[256] = {};
    HostPoint mouse_;
};
