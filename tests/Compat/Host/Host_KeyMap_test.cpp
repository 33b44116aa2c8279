// Key map: every key the editor and the input layer rely on reaches its virtual-key code, and
// arrives at the window procedure in the platform's form.
#include "Compat/Host/Host_KeyMap.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>

#include "Compat/Host/Host_Events.h"

namespace {

// Checks the way of a key from SDL to the window procedure in two stages. Host_VirtualKeyFromSdl
// turns an SDL key symbol and scan code into a virtual-key code, backed by a table that also
// serves lookup by name. HostTranslator then turns key events into messages and keeps the held and
// toggled state of the keys. That state lives in the translator object, so the order of presses
// and releases sent to one translator matters.
TEST(KeyMap, EditorKeysMapToTheirVirtualKeys)
{
    struct Case { SDL_Keycode sym; SDL_Scancode sc; int vk; };
    std::vector<Case> cases = {
        {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT}, {SDLK_UP, SDL_SCANCODE_UP, VK_UP},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, VK_RIGHT}, {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, VK_RETURN}, {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VK_ESCAPE}, {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK},
        {SDLK_TAB, SDL_SCANCODE_TAB, VK_TAB}, {SDLK_SPACE, SDL_SCANCODE_SPACE, VK_SPACE},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_LSHIFT}, {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VK_RSHIFT},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VK_LCONTROL}, {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_RCONTROL},
        {SDLK_LALT, SDL_SCANCODE_LALT, VK_LMENU}, {SDLK_RALT, SDL_SCANCODE_RALT, VK_RMENU},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE}, {SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME},
        {SDLK_KP_7, SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7}, {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    };
    // SDL's letter symbols are lower-case ASCII and virtual-key codes are upper-case ASCII, both
    // consecutive: i = 2 pairs SDLK_c with 'C'.
    for (int i = 0; i < 26; ++i)
        cases.push_back({SDLK_a + i, static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), 'A' + i});
    // SDL's scan codes run from 1 to 9 with 0 after them, so zero needs its own case; i = 3 gives
    // SDL_SCANCODE_1 + 2, the 3 key.
    for (int i = 0; i < 10; ++i)
        cases.push_back({SDLK_0 + i, i == 0 ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i - 1), '0' + i});
    for (int i = 0; i < 12; ++i)
        cases.push_back({SDLK_F1 + i, static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i), VK_F1 + i});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        EXPECT_EQ(Host_VirtualKeyFromSdl(c.sym, c.sc), c.vk);
    }
}

TEST(KeyMap, LettersAndDigitsOfOtherScriptsFallBackToThePhysicalKey)
{
    // A Cyrillic layout: the key at the Latin A position types U+0444.
    EXPECT_EQ(Host_VirtualKeyFromSdl(0x0444, SDL_SCANCODE_A), 'A');
    // Same symbol, other scan code, other result: the answer comes from the position of the key.
    EXPECT_EQ(Host_VirtualKeyFromSdl(0x0444, SDL_SCANCODE_Z), 'Z');
    EXPECT_EQ(Host_VirtualKeyFromSdl(0x00E9, SDL_SCANCODE_2), '2');
    EXPECT_EQ(Host_VirtualKeyFromSdl(0x00E0, SDL_SCANCODE_0), '0');
    // With neither a known symbol nor a known position the result is 0, which means no key.
    EXPECT_EQ(Host_VirtualKeyFromSdl(0x12345, SDL_SCANCODE_UNKNOWN), 0);
}

TEST(KeyMap, TableIsConsistent)
{
    size_t n = 0;
    const HostKeyInfo* table = Host_KeyTable(&n);
    // insert().second is false when the value is already in the set, which is how duplicates show
    // up.
    std::set<int32_t> sdlKeys;
    std::set<std::string> names;
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_TRUE(sdlKeys.insert(table[i].sdlKey).second) << "an SDL key appears twice";
        EXPECT_TRUE(names.insert(table[i].name).second) << "a name appears twice";
        EXPECT_NE(table[i].vk, 0);
        EXPECT_EQ(Host_VirtualKeyFromName(table[i].name), table[i].vk);
        // The unknown scan code rules out the fallback to the physical key, so the symbol alone
        // must find the entry.
        EXPECT_EQ(Host_VirtualKeyFromSdl(table[i].sdlKey, SDL_SCANCODE_UNKNOWN), table[i].vk);
    }
    // Names are matched without regard to case, and plain "Shift" gives the code that names no
    // side.
    EXPECT_EQ(Host_VirtualKeyFromName("LEFT"), VK_LEFT);
    EXPECT_EQ(Host_VirtualKeyFromName("Shift"), VK_SHIFT);
    EXPECT_EQ(Host_VirtualKeyFromName("nokey"), 0);
}

// What the window procedure receives for one key press and release.
TEST(KeyMap, KeysArriveInThePlatformsMessageForm)
{
    struct Case {
        int vk;                     // as the back-end reports it
        uint32_t downMessage;
        uintptr_t wParam;           // what the window procedure sees
        bool extended;
        int scanCode;
        int sidedDown;              // key whose state reads down while held
    };
    // The two Shift keys differ by scan code, 0x2A against 0x36, and neither is extended. Right
    // Ctrl and right Alt differ from the left ones by the extended bit. A Ctrl reported without a
    // side counts as the left one. Alt and F10 arrive as system-key messages.
    const Case cases[] = {
        {VK_LEFT, WM_KEYDOWN, VK_LEFT, true, 0, VK_LEFT},
        {'A', WM_KEYDOWN, 'A', false, 0, 'A'},
        {VK_LSHIFT, WM_KEYDOWN, VK_SHIFT, false, 0x2A, VK_LSHIFT},
        {VK_RSHIFT, WM_KEYDOWN, VK_SHIFT, false, 0x36, VK_RSHIFT},
        {VK_LCONTROL, WM_KEYDOWN, VK_CONTROL, false, 0, VK_LCONTROL},
        {VK_RCONTROL, WM_KEYDOWN, VK_CONTROL, true, 0, VK_RCONTROL},
        {VK_CONTROL, WM_KEYDOWN, VK_CONTROL, false, 0, VK_LCONTROL},
        {VK_LMENU, WM_SYSKEYDOWN, VK_MENU, false, 0, VK_LMENU},
        {VK_RMENU, WM_SYSKEYDOWN, VK_MENU, true, 0, VK_RMENU},
        {VK_F10, WM_SYSKEYDOWN, VK_F10, false, 0, VK_F10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        // A new translator for each case, so that no key held by an earlier one changes the
        // result.
        HostTranslator t;
        std::vector<HostMsg> out;
        HostEvent e;
        e.kind = HostEventKind::KeyDown;
        e.vk = c.vk;
        t.Translate(e, nullptr, {}, &out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].message, c.downMessage);
        EXPECT_EQ(out[0].wParam, c.wParam);
        EXPECT_EQ((out[0].lParam & KEY_LPARAM_EXTENDED) != 0, c.extended);
        // Bits 16 to 23 of lParam hold the scan code; the low 16 bits, checked below, hold the
        // repeat count.
        EXPECT_EQ((out[0].lParam >> 16) & 0xFF, c.scanCode);
        EXPECT_EQ(out[0].lParam & (KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP), 0);
        EXPECT_EQ(out[0].lParam & 0xFFFF, 1);
        // A negative state means the key is down, as with the platform's GetKeyState. The sided
        // key and the code sent in wParam must both read down.
        EXPECT_LT(t.KeyState(c.sidedDown), 0);
        EXPECT_LT(t.KeyState(static_cast<int>(c.wParam)), 0);

        e.repeat = true;
        out.clear();
        t.Translate(e, nullptr, {}, &out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NE(out[0].lParam & KEY_LPARAM_PREVIOUS, 0) << "auto-repeat carries the previous-state bit";

        e.kind = HostEventKind::KeyUp;
        out.clear();
        t.Translate(e, nullptr, {}, &out);
        ASSERT_EQ(out.size(), 1u);
        // A key that went down as a system key must also come up as one.
        EXPECT_EQ(out[0].message, c.downMessage == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP);
        EXPECT_EQ(out[0].wParam, c.wParam);
        // A release has both bits set: the key was down before, and it is now going up.
        EXPECT_EQ(out[0].lParam & (KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP), KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP);
        EXPECT_EQ(t.KeyState(c.sidedDown), 0);
        EXPECT_EQ(t.KeyState(static_cast<int>(c.wParam)), 0);
    }
}

TEST(KeyMap, GenericModifierStaysDownWhileEitherSideIsHeld)
{
    HostTranslator t;
    std::vector<HostMsg> out;
    // Messages pile up in out from call to call; the checks on key state do not look at them.
    auto key = [&](int vk, bool down) {
        HostEvent e;
        e.kind = down ? HostEventKind::KeyDown : HostEventKind::KeyUp;
        e.vk = vk;
        t.Translate(e, nullptr, {}, &out);
    };
    // Both Shift keys go down and the left one is let go. The generic code must stay down until
    // the right one is released as well.
    key(VK_LSHIFT, true);
    key(VK_RSHIFT, true);
    key(VK_LSHIFT, false);
    EXPECT_LT(t.KeyState(VK_SHIFT), 0);
    EXPECT_EQ(t.KeyState(VK_LSHIFT), 0);
    key(VK_RSHIFT, false);
    EXPECT_EQ(t.KeyState(VK_SHIFT), 0);

    out.clear();
    // Each press of Num Lock flips the low bit of its state and the release leaves that bit alone,
    // so two full presses go from 0 to 1 and back to 0.
    key(VK_NUMLOCK, true);
    key(VK_NUMLOCK, false);
    EXPECT_EQ(t.KeyState(VK_NUMLOCK), 1) << "toggled on, not held";
    key(VK_NUMLOCK, true);
    key(VK_NUMLOCK, false);
    EXPECT_EQ(t.KeyState(VK_NUMLOCK), 0);

    // Emptied first, so that a message found below could only come from the stray release.
    out.clear();
    key('Q', false);
    EXPECT_TRUE(out.empty()) << "a release of a key never pressed is dropped";
}

} // namespace
