// Translation of window-level events into window messages; see Host_Events.h.
#include "Compat/Host/Host_Events.h"

#include "Compat/Host/Host_KeyMap.h"

namespace {

// The left-hand code a generic modifier stands for, and the generic code of a sided one.
int Sided(int vk)
{
    // A sided or ordinary code passes through unchanged, so Translate can apply this to every key
    // event without knowing which form the back-end sent.
    switch (vk) {
    case VK_SHIFT: return VK_LSHIFT;
    case VK_CONTROL: return VK_LCONTROL;
    case VK_MENU: return VK_LMENU;
    default: return vk;
    }
}

// The inverse of Sided, except that both sides fold into one code: VK_RSHIFT gives VK_SHIFT, which
// Sided would turn back into VK_LSHIFT.
int Generic(int vk)
{
    switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
    }
}

// Hardware scan codes only matter for Shift, which the platform tells apart by them alone.
intptr_t ScanCodeBits(int vk)
{
    // The scan code occupies bits 16 to 23 of lParam, so left Shift contributes 0x2A0000 and right
    // Shift 0x360000. Both arrive as VK_SHIFT in wParam, and neither side could be told from the
    // other without these bits.
    if (vk == VK_LSHIFT) return intptr_t{0x2A} << 16;
    if (vk == VK_RSHIFT) return intptr_t{0x36} << 16;
    return 0;
}

// The down and up messages of one button, plus the X button number that goes in the high word of
// wParam. A zero down message marks a button number without a translation.
struct ButtonMessages { uint32_t down, up; uintptr_t xbutton; };
ButtonMessages ButtonMessagesOf(int button)
{
    switch (button) {
    case 1: return {WM_LBUTTONDOWN, WM_LBUTTONUP, 0};
    case 2: return {WM_RBUTTONDOWN, WM_RBUTTONUP, 0};
    case 3: return {WM_MBUTTONDOWN, WM_MBUTTONUP, 0};
    case 4: return {WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1};
    case 5: return {WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2};
    default: return {0, 0, 0};
    }
}

// Indexed by HostEvent::button; entry 0 is a filler because buttons count from 1. Translate must
// reject other numbers before indexing.
const int kButtonKeys[6] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};

} // namespace

// Decodes one sequence per pass: the lead byte sets the length and the smallest value that length
// may encode, then each continuation byte adds six bits. E2 82 AC starts as 2, becomes 0x82, then
// 0x20AC.
void Host_Utf8ToUtf16(const std::string& utf8, std::vector<uint16_t>* out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        uint32_t c = s[i];
        int extra = 0;
        uint32_t minimum = 0;
        if (c < 0x80) { extra = 0; }
        else if ((c & 0xE0) == 0xC0) { extra = 1; c &= 0x1F; minimum = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; c &= 0x0F; minimum = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; c &= 0x07; minimum = 0x10000; }
        else { out->push_back(0xFFFD); ++i; continue; }
        size_t j = 1;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) break;
            c = (c << 6) | (s[i + j] & 0x3F);
        }
        // Skips only the bytes that did belong to the broken sequence. The byte that ended it is
        // read again as a lead, so E2 82 41 gives U+FFFD followed by 'A'.
        if (j <= static_cast<size_t>(extra)) { out->push_back(0xFFFD); i += j; continue; }
        i += j;
        // Well-formed bytes can still carry a forbidden value: an overlong form (C0 80 decodes to
        // 0, below 0x80), a lone surrogate, or a value past the Unicode range.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { out->push_back(0xFFFD); continue; }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the top ten bits are 0x3D and the low ten 0x200, giving
            // D83D DE00.
            c -= 0x10000;
            out->push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<uint16_t>(c));
        }
    }
}

int16_t HostTranslator::KeyState(int vk) const
{
    if (vk < 0 || vk > 255) return 0;
    int16_t v = 0;
    if (down_[vk]) v = static_cast<int16_t>(0x8000);
    if (toggled_[vk]) v = static_cast<int16_t>(v | 1);
    return v;
}

void HostTranslator::ReleaseAll()
{
    for (uint8_t& d : down_) d = 0;
}

// Precondition: vk lies in 0 to 255. The generic modifier entries are derived here from the sided
// ones, which is why Translate runs key codes through Sided first.
void HostTranslator::SetDown(int vk, bool down)
{
    down_[vk] = down ? 1 : 0;
    const int g = Generic(vk);
    if (g != vk) {
        const int left = g == VK_SHIFT ? VK_LSHIFT : g == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        // Each right-hand code is the left-hand one plus 1. Releasing left Shift while right Shift
        // is held therefore keeps VK_SHIFT down.
        down_[g] = (down_[left] || down_[left + 1]) ? 1 : 0;
    }
}

uintptr_t HostTranslator::MouseFlags() const
{
    uintptr_t f = 0;
    if (down_[VK_LBUTTON]) f |= MK_LBUTTON;
    if (down_[VK_RBUTTON]) f |= MK_RBUTTON;
    if (down_[VK_SHIFT]) f |= MK_SHIFT;
    if (down_[VK_CONTROL]) f |= MK_CONTROL;
    if (down_[VK_MBUTTON]) f |= MK_MBUTTON;
    if (down_[VK_XBUTTON1]) f |= MK_XBUTTON1;
    if (down_[VK_XBUTTON2]) f |= MK_XBUTTON2;
    return f;
}

void HostTranslator::Translate(const HostEvent& e, HostWindow window, HostPoint clientOrigin,
                               std::vector<HostMsg>* out)
{
    auto emit = [&](uint32_t m, uintptr_t w, intptr_t l) { out->push_back(HostMsg{window, m, w, l}); };

    switch (e.kind) {
    case HostEventKind::MouseMove:
        mouse_ = {e.x, e.y};
        emit(WM_MOUSEMOVE, MouseFlags(), Host_MakeLParam(e.x, e.y));
        break;

    case HostEventKind::ButtonDown:
    case HostEventKind::ButtonUp: {
        const ButtonMessages bm = ButtonMessagesOf(e.button);
        // Also guards the kButtonKeys lookup below against an out-of-range button.
        if (bm.down == 0) break;
        const bool isDown = e.kind == HostEventKind::ButtonDown;
        mouse_ = {e.x, e.y};
        // Must precede MouseFlags: a button's down message then includes its own MK flag, and its
        // up message does not.
        SetDown(kButtonKeys[e.button], isDown);
        emit(isDown ? bm.down : bm.up, MouseFlags() | (bm.xbutton << 16), Host_MakeLParam(e.x, e.y));
        break;
    }

    case HostEventKind::Wheel: {
        if (e.delta == 0) break;
        mouse_ = {e.x, e.y};
        const int32_t delta = e.delta * static_cast<int32_t>(WHEEL_DELTA);
        // Going through uint16_t keeps a negative delta inside its word: one notch back is -120,
        // stored as 0xFF88, with no sign bits spilling above it.
        const uintptr_t w = MouseFlags() | (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16);
        emit(WM_MOUSEWHEEL, w, Host_MakeLParam(e.x + clientOrigin.x, e.y + clientOrigin.y));
        break;
    }

    case HostEventKind::KeyDown:
    case HostEventKind::KeyUp: {
        const int vk = Sided(e.vk);
        if (vk <= 0 || vk > 255) break;
        const bool isDown = e.kind == HostEventKind::KeyDown;
        // Read before SetDown overwrites the entry; the toggle, the previous-state bit and the
        // stray-release check all need the old state.
        const bool wasDown = down_[vk] != 0;
        if (!isDown && !wasDown) break;             // a release of a key we never saw pressed
        const HostKeyInfo* info = Host_KeyInfo(vk);
        const bool extended = info != nullptr && info->extended;

        // Only the first press flips a lock; auto-repeat finds the key already down and leaves it
        // alone.
        if (isDown && !wasDown && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL))
            toggled_[vk] ^= 1;
        SetDown(vk, isDown);

        // Both are read after SetDown, so an Alt release normally sees alt as false. The
        // Generic(vk) == VK_MENU tests below keep that release a system key with its Alt bit set.
        const bool alt = down_[VK_MENU] != 0;
        const bool ctrl = down_[VK_CONTROL] != 0;
        // Alt itself (on its way down or up) and keys pressed with Alt but without Ctrl (Ctrl+Alt
        // is the AltGr shift of many layouts) are system keys; so is F10.
        const bool sys = (Generic(vk) == VK_MENU && !ctrl) || (alt && !ctrl) || vk == VK_F10;

        intptr_t l = 1 | ScanCodeBits(vk);
        if (extended) l |= KEY_LPARAM_EXTENDED;
        if (alt || (Generic(vk) == VK_MENU && !isDown && !ctrl)) l |= KEY_LPARAM_ALT;
        if (!isDown) l |= KEY_LPARAM_PREVIOUS | KEY_LPARAM_UP;
        else if (wasDown || e.repeat) l |= KEY_LPARAM_PREVIOUS;

        const uint32_t m = isDown ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        emit(m, static_cast<uintptr_t>(Generic(vk)), l);

        if (isDown) {
            int c = 0;
            switch (vk) {
            case VK_BACK: c = 8; break;
            case VK_TAB: c = 9; break;
            case VK_RETURN: c = 13; break;
            case VK_ESCAPE: c = 27; break;
            default:
                // Ctrl+C gives 3. Alt is excluded so that AltGr combinations type no control
                // character.
                if (ctrl && !alt && vk >= 'A' && vk <= 'Z') c = vk - 'A' + 1;
                break;
            }
            if (c != 0) emit(sys ? WM_SYSCHAR : WM_CHAR, static_cast<uintptr_t>(c), l & ~KEY_LPARAM_PREVIOUS);
        }
        break;
    }

    case HostEventKind::Text: {
        std::vector<uint16_t> units;
        Host_Utf8ToUtf16(e.text, &units);
        for (uint16_t u : units) emit(WM_CHAR, u, 1);
        break;
    }

    case HostEventKind::Size:
        emit(WM_SIZE, SIZE_RESTORED, Host_MakeLParam(e.x, e.y));
        break;
    case HostEventKind::Minimize:
        emit(WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case HostEventKind::Maximize:
        emit(WM_SIZE, SIZE_MAXIMIZED, Host_MakeLParam(e.x, e.y));
        break;
    case HostEventKind::Restore:
        emit(WM_SIZE, SIZE_RESTORED, Host_MakeLParam(e.x, e.y));
        break;
    case HostEventKind::Move:
        emit(WM_MOVE, 0, Host_MakeLParam(e.x, e.y));
        break;

    case HostEventKind::FocusGained:
        emit(WM_ACTIVATEAPP, 1, 0);
        emit(WM_NCACTIVATE, 1, 0);
        emit(WM_ACTIVATE, WA_ACTIVE, 0);
        emit(WM_SETFOCUS, 0, 0);
        break;
    case HostEventKind::FocusLost:
        // Clears the table without emitting key-up messages. A key released later is then dropped
        // by the wasDown check, while lock toggles and the mouse position survive.
        ReleaseAll();
        emit(WM_NCACTIVATE, 0, 0);
        emit(WM_ACTIVATE, WA_INACTIVE, 0);
        emit(WM_ACTIVATEAPP, 0, 0);
        emit(WM_KILLFOCUS, 0, 0);
        break;

    case HostEventKind::Close:
        emit(WM_CLOSE, 0, 0);
        break;
    }
}
