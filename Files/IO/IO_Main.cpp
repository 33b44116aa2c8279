// Input state: the recorders, the per-frame step, the clears and the queries. See IO_Main.h for
// the double-buffering rules; IO_Record.cpp holds the recording file and the input replay. The
// on-screen keys and the gestures (Files/Run/Input_*) follow the frame through the listeners.
#include "Files/IO/IO_Main.h"

#include "Compat/Host/Host.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/IO/IO_Gesture.h"
#include "Files/IO/IO_Record.h"

#include <cstring>
#include <string>

// The recorders change this block as messages arrive; g_InputBlockFrame changes when
// IO_CopyInputBlock runs, so its readers see a steady picture in between.
InputBlock g_InputBlock;
InputBlock g_InputBlockFrame;
FrameInput g_FrameInput;
// Recorders collect here and IO_TakeFrameSnapshot moves the result into g_FrameInput. A setter
// that changes just the frame copy is therefore undone by the next snapshot wherever the snapshot
// copies that field.
PendingInput g_PendingInput;
// Index at which IO_RecordChar appends to the pending text, so code that replaces or clears the
// text must set it too.
int32_t g_KeyboardStringLength = 0;

namespace {

// False until the first snapshot of a game has seeded the pending copy; IO_End sets it back.
bool g_firstSnapshotDone = false;
std::string g_recordFileName;
std::string g_playbackFileName;
// Room for the worst case, four UTF-8 bytes for each stored character, plus the terminator.
char g_keyboardStringUtf8[IO_STRING_CAPACITY * 4 + 1];

bool KeyInRange(int k) { return k >= 0 && k < IO_KEY_COUNT; }
// Buttons count from 1, unlike keys and devices, which count from 0.
bool ButtonInRange(int b) { return b >= 1 && b <= IO_BUTTON_COUNT; }
bool DeviceInRange(int d) { return d >= 0 && d < IO_DEVICE_COUNT; }

// A recorded key after the key map; -1 when it is dropped.
int MapKey(int key)
{
    // The map is indexed only inside its range, and its result is checked again because
    // IO_SetKeyMap stores any value. Mapping key 65 to -1 thus drops that key.
    if (key < 0) return -1;
    const int k = key < IO_KEY_COUNT ? g_FrameInput.keyMap[key] : key;
    return KeyInRange(k) ? k : -1;
}

// The position is kept; buttons, edges and wheel go.
void ClearDeviceRecord(FrameDevice& d)
{
    d.button = 0;
    d.lastButton = 0;
    std::memset(d.down, 0, sizeof d.down);
    std::memset(d.pressed, 0, sizeof d.pressed);
    std::memset(d.released, 0, sizeof d.released);
    d.wheelUp = d.wheelDown = 0;
}

// The pending side of ClearDeviceRecord for device 0. Mouse position and touch contacts stay.
void ClearPendingMouse()
{
    PendingInput& p = g_PendingInput;
    p.button = p.lastButton = 0;
    std::memset(p.buttonDown, 0, sizeof p.buttonDown);
    std::memset(p.buttonPressed, 0, sizeof p.buttonPressed);
    std::memset(p.buttonReleased, 0, sizeof p.buttonReleased);
    p.wheelUp = p.wheelDown = 0;
}

// Both copies are cleared together, since a key left down in the pending copy would come back with
// the next snapshot.
void ClearKeys()
{
    FrameInput& f = g_FrameInput;
    PendingInput& p = g_PendingInput;
    f.key = f.lastKey = f.lastChar = 0;
    p.key = p.lastKey = p.previousKey = p.lastChar = 0;
    f.anyPressed = f.anyDown = f.anyReleased = 0;
    std::memset(f.down, 0, sizeof f.down);
    std::memset(f.pressed, 0, sizeof f.pressed);
    std::memset(f.released, 0, sizeof f.released);
    std::memset(p.down, 0, sizeof p.down);
    std::memset(p.pressed, 0, sizeof p.pressed);
    std::memset(p.released, 0, sizeof p.released);
}

void ClearText()
{
    std::memset(g_FrameInput.text, 0, sizeof g_FrameInput.text);
    std::memset(g_PendingInput.text, 0, sizeof g_PendingInput.text);
    g_KeyboardStringLength = 0;
}

// UTF-8 of one code point; returns the bytes written (at most 4).
int EncodeUtf8(uint32_t c, char* out)
{
    if (c < 0x80) { out[0] = static_cast<char>(c); return 1; }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;     // a lone surrogate has no UTF-8 form
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x10000) {
        // Six bits go into each trailing byte: U+20AC gives E2 82 AC.
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Decodes one code point at s (NUL-terminated); malformed input yields U+FFFD for one byte.
uint32_t DecodeUtf8(const unsigned char*& s)
{
    // The caller's pointer moves past the first byte at once and past the rest only on success, so
    // after a bad sequence decoding resumes at the very next byte.
    const unsigned char b = *s++;
    if (b < 0x80) return b;
    int extra = 0;
    uint32_t c = 0, min = 0;
    if ((b & 0xE0) == 0xC0) { extra = 1; c = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; c = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; c = b & 0x07; min = 0x10000; }
    else return 0xFFFD;
    const unsigned char* p = s;
    for (int i = 0; i < extra; ++i, ++p) {
        // The terminating NUL fails this test too, so a sequence cut short at the end of the
        // string is not read past it.
        if ((*p & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (*p & 0x3F);
    }
    // Rejects overlong forms, values above the Unicode range and surrogates. C0 80 decodes to 0,
    // below its minimum of 0x80, and yields U+FFFD.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    s = p;
    return c;
}

} // namespace

// ---- Pointer block ----------------------------------------------------------------------------

void IO_CopyInputBlock() { std::memcpy(&g_InputBlockFrame, &g_InputBlock, sizeof(InputBlock)); }

// ---- Recorders --------------------------------------------------------------------------------

void IO_RecordKeyDown(int key, int modifiers, bool repeat)
{
    (void)modifiers;
    const int k = MapKey(key);
    if (k < 0) return;
    PendingInput& p = g_PendingInput;
    // Remembers the key held before this one, so that IO_RecordKeyUp can fall back to it. An
    // auto-repeat makes both fields the same key.
    p.previousKey = p.key;
    p.key = k;
    p.lastKey = k;
    // The press edge needs a key that was up and a message that is not a repeat, so holding a key
    // gives one press.
    if (!p.down[k] && !repeat) p.pressed[k] = 1;
    p.down[k] = 1;
}

void IO_RecordKeyUp(int key, int modifiers)
{
    (void)modifiers;
    const int k = MapKey(key);
    if (k < 0) return;
    PendingInput& p = g_PendingInput;
    // Must run before down[k] is cleared. Hold 65, then press 66: releasing 66 makes 65 current
    // again if it is still down. If 66 had repeated, previousKey is 66 itself and the current key
    // becomes 0.
    if (k == p.key) {
        if (KeyInRange(p.previousKey) && p.down[p.previousKey])
            p.key = p.previousKey == k ? 0 : p.previousKey;
        else
            p.key = 0;
    }
    p.down[k] = 0;
    // The press edge is left alone, so a tap that starts and ends between two snapshots shows as
    // pressed and released in the same frame, with down at 0.
    p.released[k] = 1;
}

void IO_RecordChar(uint32_t c)
{
    PendingInput& p = g_PendingInput;
    p.lastChar = static_cast<int32_t>(c);
    int32_t& n = g_KeyboardStringLength;
    // The length is used as an index below, so a value out of range restarts the string.
    if (n < 0 || n > IO_STRING_CAPACITY) n = 0;
    // A full string starts over, carrying its last character into slot 0. This keeps the append
    // and the terminator inside the buffer.
    if (n >= IO_STRING_CAPACITY - 1) {
        p.text[0] = p.text[n - 1];
        n = 1;
    }
    // Backspace removes the last unit, if there is one. Other codes below 32 change lastChar but
    // not the text.
    if (c == 8) {
        if (n > 0) --n;
    } else if (c >= 32) {
        p.text[n++] = c;
    }
    p.text[n] = 0;
}

void IO_RecordMouseDown(int b, int x, int y)
{
    if (!ButtonInRange(b)) return;
    PendingInput& p = g_PendingInput;
    p.button = b;
    p.lastButton = b;
    // A second down message for a held button adds no new press edge.
    if (!p.buttonDown[b]) p.buttonPressed[b] = 1;
    p.buttonDown[b] = 1;
    // The left button also acts as a pointer with id 0 in record 0. While it is held that record
    // is in use, and a new touch takes a later one.
    if (b == 1) {
        PointerRecord& r = g_InputBlock.records[0];
        r.x = x;
        r.y = y;
        r.pointerId = 0;
        r.state = POINTER_STATE_BEGAN;
    }
}

void IO_RecordMouseUp(int b, int x, int y)
{
    if (!ButtonInRange(b)) return;
    PendingInput& p = g_PendingInput;
    // The current button becomes 0 whichever button was released; the down flags still tell which
    // others are held.
    p.button = 0;
    p.buttonDown[b] = 0;
    // Unlike a key, a button loses its unread press edge on release, so a click that falls between
    // two snapshots is seen as released only.
    p.buttonPressed[b] = 0;
    p.buttonReleased[b] = 1;
    if (b == 1) {
        PointerRecord& r = g_InputBlock.records[0];
        r.x = x;
        r.y = y;
        r.pointerId = 0;
        r.state = POINTER_STATE_FREE;
    }
}

void IO_RecordMouseMove(int x, int y)
{
    // Only the pending copy moves; the snapshot passes the position on to device 0 and pointer
    // record 0.
    g_PendingInput.mouseX = x;
    g_PendingInput.mouseY = y;
}

bool IO_RecordWheelUp(int modifiers, int x, int y)
{
    (void)modifiers, (void)x, (void)y;
    // A flag, not a count: several wheel steps within one frame read as one.
    g_PendingInput.wheelUp = 1;
    return true;
}

bool IO_RecordWheelDown(int modifiers, int x, int y)
{
    (void)modifiers, (void)x, (void)y;
    g_PendingInput.wheelDown = 1;
    return true;
}

namespace {

// The in-use record carrying a pointer id; -1 when none. Free records never match, so a stray id
// cannot claim a free slot.
int FindPointer(uint32_t id)
{
    for (int i = 0; i < IO_POINTER_RECORD_COUNT; ++i) {
        const PointerRecord& r = g_InputBlock.records[i];
        if (r.state < 0 && static_cast<uint32_t>(r.pointerId) == id) return i;
    }
    return -1;
}

// The position reaches the frame state at once, while the contact flag waits for the snapshot to
// turn it into button edges. Records past the last device have no device to update.
void TouchDevice(int i, int x, int y, bool down)
{
    if (i >= IO_DEVICE_COUNT) return;
    g_FrameInput.devices[i].x = x;
    g_FrameInput.devices[i].y = y;
    g_PendingInput.contact[i] = down ? 1 : 0;
}

} // namespace

int IO_RecordPointerDown(uint32_t id, int x, int y)
{
    // The first free record is claimed, and its index doubles as the device number for as long as
    // the contact lasts. With no record free the touch is ignored and -1 returned.
    for (int i = 0; i < IO_POINTER_RECORD_COUNT; ++i) {
        PointerRecord& r = g_InputBlock.records[i];
        if (r.state >= 0) {
            r.x = x;
            r.y = y;
            r.pointerId = static_cast<int32_t>(id);
            r.state = POINTER_STATE_BEGAN;
            TouchDevice(i, x, y, true);
            return i;
        }
    }
    return -1;
}

int IO_RecordPointerUpdate(uint32_t id, int x, int y)
{
    // An update for an id with no record in use is ignored; it does not start a contact.
    const int i = FindPointer(id);
    if (i < 0) return -1;
    PointerRecord& r = g_InputBlock.records[i];
    r.x = x;
    r.y = y;
    r.state = POINTER_STATE_MOVED;
    TouchDevice(i, x, y, true);
    return i;
}

int IO_RecordPointerUp(uint32_t id, int x, int y)
{
    const int i = FindPointer(id);
    if (i < 0) return -1;
    TouchDevice(i, x, y, false);
    PointerRecord& r = g_InputBlock.records[i];
    r.x = x;
    r.y = y;
    r.pointerId = 0;
    // Frees the slot, so the next IO_RecordPointerDown may hand the same device number to another
    // contact.
    r.state = POINTER_STATE_FREE;
    return i;
}

// ---- Life cycle -------------------------------------------------------------------------------

void IO_SetRecordingOptions(const char* recordFile, const char* playbackFile)
{
    // The names are copied here and read in IO_Init, so they must be set before it to affect that
    // game.
    g_recordFileName = recordFile != nullptr ? recordFile : "";
    g_playbackFileName = playbackFile != nullptr ? playbackFile : "";
}

namespace {
void NoListener() {}
// Empty functions stand in for absent listeners, so the callers need no null test; IO_SetListeners
// keeps this true for each member separately.
InputListeners g_listeners = {NoListener, NoListener, NoListener};
}  // namespace

void IO_SetListeners(const InputListeners& l)
{
    g_listeners.started = l.started ? l.started : NoListener;
    g_listeners.ended = l.ended ? l.ended : NoListener;
    g_listeners.polled = l.polled ? l.polled : NoListener;
}

void IO_ResetListeners() { IO_SetListeners(InputListeners{}); }

void IO_Init()
{
    std::memset(&g_InputBlockFrame, 0, sizeof g_InputBlockFrame);
    ClearText();
    ClearKeys();
    ClearDeviceRecord(g_FrameInput.devices[0]);
    ClearPendingMouse();
    IO_ResetKeyMap();
    // Uses the names from IO_SetRecordingOptions. The listeners are told last, once the state is
    // cleared and the files are set up.
    RecordFile_Open(g_recordFileName.c_str(), g_playbackFileName.c_str());
    g_listeners.started();
}

void IO_End()
{
    // Listeners hear of the end first, while the input state they may want to read is still there.
    // They stay registered afterwards.
    g_listeners.ended();
    GestureSettings_Reset();
    Gamepad_Shutdown();
    RecordFile_Close();
    InputReplay_Reset();
    // Contacts, keys and buttons still held when the game ended are not the next game's: the
    // recorders' copies, the frame's and the pointer blocks go back to their start.
    g_InputBlock = InputBlock{};
    g_InputBlockFrame = InputBlock{};
    // This replaces the key map as well; the next IO_Init makes it the identity again.
    g_FrameInput = FrameInput{};
    g_PendingInput = PendingInput{};
    g_KeyboardStringLength = 0;
    g_firstSnapshotDone = false;
}

void IO_StartFrame()
{
    // Edges last one frame. They are cleared here because the snapshot only ever sets them.
    FrameInput& f = g_FrameInput;
    std::memset(f.pressed, 0, sizeof f.pressed);
    std::memset(f.released, 0, sizeof f.released);
    for (FrameDevice& d : f.devices) {
        std::memset(d.pressed, 0, sizeof d.pressed);
        std::memset(d.released, 0, sizeof d.released);
        d.wheelUp = d.wheelDown = 0;
    }

    // During playback the file supplies the frame: the snapshot, gamepad poll, listeners and input
    // replay are all skipped.
    if (RecordFile_Playing()) {
        RecordFile_ReadFrame();
        return;
    }

    IO_TakeFrameSnapshot();
    Gamepad_Poll();
    g_listeners.polled();
    // Runs after the live input is complete, so a replayed frame is applied on top of it, and the
    // recording file below is written last, with the final state.
    if (InputReplay_Recording())
        InputReplay_RecordFrame();
    else if (InputReplay_Playing())
        InputReplay_PlayFrame();

    if (RecordFile_Recording()) RecordFile_WriteFrame();
}

void IO_TakeFrameSnapshot()
{
    FrameInput& f = g_FrameInput;
    PendingInput& p = g_PendingInput;

    // 1. The pending copy starts from the state IO_Init cleared.
    if (!g_firstSnapshotDone) {
        // Overwrites keys, buttons, wheel and text recorded before the first frame; the mouse
        // position and touch contacts are not part of this copy.
        g_firstSnapshotDone = true;
        p.lastChar = f.lastChar;
        std::memcpy(p.text, f.text, sizeof p.text);
        p.lastKey = f.lastKey;
        p.key = f.key;
        std::memcpy(p.down, f.down, sizeof p.down);
        std::memcpy(p.released, f.released, sizeof p.released);
        std::memcpy(p.pressed, f.pressed, sizeof p.pressed);
        const FrameDevice& d0 = f.devices[0];
        p.lastButton = d0.lastButton;
        p.button = d0.button;
        std::memcpy(p.buttonDown, d0.down, sizeof p.buttonDown);
        std::memcpy(p.buttonReleased, d0.released, sizeof p.buttonReleased);
        std::memcpy(p.buttonPressed, d0.pressed, sizeof p.buttonPressed);
        p.wheelUp = d0.wheelUp;
        p.wheelDown = d0.wheelDown;
    }

    // 2-3. Cursor and mouse position.
    HostPoint cursor;
    // If the call fails, the previous cursor position stays.
    if (Host_GetCursorPos(&cursor)) {
        f.cursorScreenX = cursor.x;
        f.cursorScreenY = cursor.y;
    }
    f.devices[0].x = p.mouseX;
    f.devices[0].y = p.mouseY;
    f.mouseX = p.mouseX;
    f.mouseY = p.mouseY;
    g_InputBlock.records[0].x = p.mouseX;
    g_InputBlock.records[0].y = p.mouseY;

    // 4. The messages do not tell left from right Shift; the system's key state does. A side is
    // down while the system holds it and the generic Shift is down; otherwise it is up, and counts
    // as released whenever the system's state differs from the side's previous frame.
    for (const int side : {VK_LSHIFT, VK_RSHIFT}) {
        // The high bit means the key is down. This step must come before step 5, because f.down
        // still holds the previous frame and is what the change is measured against.
        const bool s = (Host_GetKeyState(side) & 0x8000) != 0;
        const bool prev = f.down[side] != 0;
        if (s && p.down[VK_SHIFT]) {
            p.down[side] = 1;
            p.released[side] = 0;
            p.pressed[side] = s != prev;
        } else {
            p.down[side] = 0;
            p.pressed[side] = 0;
            p.released[side] = s != prev;
        }
    }

    // 5-6. Keyboard.
    f.lastChar = p.lastChar;
    std::memcpy(f.text, p.text, sizeof f.text);
    f.lastKey = p.lastKey;
    f.key = p.key;
    std::memcpy(f.down, p.down, sizeof f.down);
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        // Edges are added rather than copied, so a 0 here does not erase one already set this
        // frame.
        if (p.pressed[k]) f.pressed[k] = 1;
        if (p.released[k]) f.released[k] = 1;
    }

    // 7. The mouse.
    FrameDevice& d0 = f.devices[0];
    d0.lastButton = p.lastButton;
    d0.button = p.button;
    for (int b = 1; b <= IO_BUTTON_COUNT; ++b) {
        d0.down[b] = p.buttonDown[b];
        if (p.buttonPressed[b]) d0.pressed[b] = 1;
        if (p.buttonReleased[b]) d0.released[b] = 1;
    }
    d0.wheelUp = p.wheelUp;
    d0.wheelDown = p.wheelDown;

    // 8. Touch contacts of devices 1-9 drive their button 1.
    for (int d = 1; d < IO_DEVICE_COUNT; ++d) {
        FrameDevice& dev = f.devices[d];
        // Comparing with the last snapshot's flag yields the edges: 0 to 1 is a press, 1 to 0 a
        // release, and no change gives neither.
        const int32_t flag = p.contact[d];
        const bool changed = flag != p.contactLast[d];
        if (flag & 1) {
            dev.down[1] = 1;
            if (changed) dev.pressed[1] = 1;
        } else {
            dev.down[1] = 0;
            if (changed) dev.released[1] = 1;
        }
        p.contactLast[d] = flag;
    }

    // 9. Edges are consumed; down flags and the current key persist.
    std::memset(p.pressed, 0, sizeof p.pressed);
    std::memset(p.released, 0, sizeof p.released);
    std::memset(p.buttonPressed, 0, sizeof p.buttonPressed);
    std::memset(p.buttonReleased, 0, sizeof p.buttonReleased);
    p.wheelUp = p.wheelDown = 0;
}

// ---- Clears -----------------------------------------------------------------------------------

void IO_Clear()
{
    // Touch devices, positions and the key map are not touched.
    ClearText();
    ClearKeys();
    ClearDeviceRecord(g_FrameInput.devices[0]);
    ClearPendingMouse();
}

// The typed text is kept. A key still held reads as up until its next message, and a repeat
// message then sets it down without a press edge.
void IO_ClearKeyboard() { ClearKeys(); }

void IO_ClearKey(int k)
{
    if (!KeyInRange(k)) return;
    // The current and last key fields keep their values even if they name this key.
    g_FrameInput.down[k] = g_FrameInput.pressed[k] = g_FrameInput.released[k] = 0;
    g_PendingInput.down[k] = g_PendingInput.pressed[k] = g_PendingInput.released[k] = 0;
}

void IO_ClearDevice(int d)
{
    if (!DeviceInRange(d)) return;
    ClearDeviceRecord(g_FrameInput.devices[d]);
    // Only device 0 has pending buttons. For a touch device the contact flag remains, so a finger
    // still down sets button 1 again at the next snapshot, without a press edge.
    if (d == 0) ClearPendingMouse();
}

void IO_ClearMouseButton(int b, int d)
{
    if (!ButtonInRange(b) || !DeviceInRange(d)) return;
    FrameDevice& dev = g_FrameInput.devices[d];
    dev.down[b] = dev.pressed[b] = dev.released[b] = 0;
    if (d == 0)
        g_PendingInput.buttonDown[b] = g_PendingInput.buttonPressed[b] = g_PendingInput.buttonReleased[b] = 0;
}

// ---- Queries ----------------------------------------------------------------------------------

bool IO_KeyDown(int k) { return KeyInRange(k) && g_FrameInput.down[k]; }
// The range test comes first because it guards the index; a key out of range answers false.
bool IO_KeyPressed(int k) { return KeyInRange(k) && g_FrameInput.pressed[k]; }
bool IO_KeyReleased(int k) { return KeyInRange(k) && g_FrameInput.released[k]; }

bool IO_MouseButtonDown(int b, int d)
{
    return ButtonInRange(b) && DeviceInRange(d) && g_FrameInput.devices[d].down[b];
}
bool IO_MouseButtonPressed(int b, int d)
{
    return ButtonInRange(b) && DeviceInRange(d) && g_FrameInput.devices[d].pressed[b];
}
bool IO_MouseButtonReleased(int b, int d)
{
    return ButtonInRange(b) && DeviceInRange(d) && g_FrameInput.devices[d].released[b];
}
bool IO_MouseWheelUp(int d) { return DeviceInRange(d) && g_FrameInput.devices[d].wheelUp; }
bool IO_MouseWheelDown(int d) { return DeviceInRange(d) && g_FrameInput.devices[d].wheelDown; }
int IO_MouseButton(int d) { return DeviceInRange(d) ? g_FrameInput.devices[d].button : 0; }
int IO_MouseLastButton(int d) { return DeviceInRange(d) ? g_FrameInput.devices[d].lastButton : 0; }

void IO_SetMouseButton(int b, int d)
{
    // Changes the frame copy only. For device 0 the next snapshot puts the recorded button back.
    if (ButtonInRange(b) && DeviceInRange(d)) g_FrameInput.devices[d].button = b;
}
void IO_SetMouseLastButton(int b, int d)
{
    if (ButtonInRange(b) && DeviceInRange(d)) g_FrameInput.devices[d].lastButton = b;
}

int IO_DeviceX(int d) { return DeviceInRange(d) ? g_FrameInput.devices[d].x : 0; }
int IO_DeviceY(int d) { return DeviceInRange(d) ? g_FrameInput.devices[d].y : 0; }

int IO_KeyboardKey() { return g_FrameInput.key; }
void IO_SetKeyboardKey(int k)
{
    // Lasts until the next snapshot, which copies the pending key over it.
    if (KeyInRange(k)) g_FrameInput.key = k;
}

int IO_LastKey() { return g_FrameInput.lastKey; }
void IO_SetKeyboardLastKey(int k)
{
    // Written to both copies so that it survives the next snapshot. Clearing the pending key also
    // makes the current key 0 from then on, until another key goes down.
    g_FrameInput.lastKey = k;
    g_PendingInput.lastKey = k;
    g_PendingInput.key = 0;
}

int IO_LastChar() { return g_FrameInput.lastChar; }
void IO_SetLastChar(int8_t byte)
{
    // The signed byte is widened with its sign: 0xE9 is stored as -23.
    g_FrameInput.lastChar = byte;
    g_PendingInput.lastChar = byte;
}

// Returns a shared static buffer that the next call overwrites, so a caller that needs the text
// for longer must copy it.
const char* IO_GetKeyboardString()
{
    char* out = g_keyboardStringUtf8;
    const uint32_t* t = g_FrameInput.text;
    for (int i = 0; i < IO_STRING_CAPACITY && t[i] != 0; ++i) {
        uint32_t c = t[i];
        // Characters outside the basic plane arrive as two UTF-16 units: join them again.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < IO_STRING_CAPACITY && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its partner goes
            // to EncodeUtf8 alone and becomes U+FFFD.
            c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        }
        out += EncodeUtf8(c, out);
    }
    *out = 0;
    return g_keyboardStringUtf8;
}

void IO_SetKeyboardString(const char* utf8)
{
    // Null gives an empty string, and text beyond the capacity is cut. One slot holds a whole code
    // point here, not a UTF-16 unit.
    int n = 0;
    if (utf8 != nullptr) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
        while (*s != 0 && n < IO_STRING_CAPACITY) g_FrameInput.text[n++] = DecodeUtf8(s);
    }
    g_FrameInput.text[n] = 0;
    // Typing continues after the new text because the length and the pending copy follow it;
    // otherwise the next snapshot would bring the old text back.
    g_KeyboardStringLength = n;
    std::memcpy(g_PendingInput.text, g_FrameInput.text, sizeof g_PendingInput.text);
}

int IO_GetKeyMap(int k) { return KeyInRange(k) ? g_FrameInput.keyMap[k] : k; }
void IO_SetKeyMap(int k, int v)
{
    // The new value is not checked here; MapKey drops a key whose mapped value is out of range.
    if (KeyInRange(k)) g_FrameInput.keyMap[k] = v;
}
void IO_ResetKeyMap()
{
    for (int k = 0; k < IO_KEY_COUNT; ++k) g_FrameInput.keyMap[k] = k;
}

namespace {
// The key map is the identity before IO_Init runs, so recorders work from the first message.
struct KeyMapInit {
    // Relies on g_FrameInput being defined earlier in this same file, which fixes the order of
    // initialisation.
    KeyMapInit() { IO_ResetKeyMap(); }
} g_keyMapInit;
} // namespace
