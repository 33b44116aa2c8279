// Keyboard, mouse and pointer input as scripts and the event steps see it.
//
// Input is double-buffered. The window procedure calls the recorders between frames; they write
// only the pending copy (g_PendingInput). Once per frame IO_StartFrame clears last frame's edge
// flags and moves the pending copy into the frame copy (g_FrameInput), which stays fixed for the
// rest of the frame. Touch and pen contacts go into the live InputBlock (g_InputBlock), which the
// main loop copies into the module (IO_CopyInputBlock) before each frame; only the virtual keys
// read that copy.
//
// Invariants:
//   1. Recorders never write g_FrameInput's keys, buttons or edge flags (device positions of the
//      pointer messages are the one exception, as they have no pending copy).
//   2. Pressed and released flags of the frame copy last exactly one frame.
//   3. Key codes pass through the key map; a mapped code above 255 is dropped.
//
// Frame step, in order: clear edges -> (-playback: read one file record, nothing else) or
// (snapshot -> gamepads -> virtual keys -> input replay) -> (-record: write one file record).
#pragma once

#include <cstdint>

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_DEVICE_COUNT = 10;             // device 0 is the mouse
constexpr int IO_BUTTON_COUNT = 5;              // 1 left, 2 right, 3 middle, 4 and 5 extra
constexpr int IO_STRING_CAPACITY = 1024;        // characters of keyboard_string
constexpr int IO_POINTER_RECORD_COUNT = 128;

// ---- Touch and pen contacts -------------------------------------------------------------------
constexpr int32_t POINTER_STATE_FREE = 0;
constexpr int32_t POINTER_STATE_BEGAN = static_cast<int32_t>(0x80000003u);
constexpr int32_t POINTER_STATE_MOVED = static_cast<int32_t>(0x80000002u);

struct PointerRecord {
    int32_t state;          // 0 free; top bit set = in use (POINTER_STATE_BEGAN / _MOVED)
    int32_t x, y;           // client position of the contact
    int32_t reserved;       // not written
    int32_t pointerId;      // the system's pointer id; 0 for the mouse
};
static_assert(sizeof(PointerRecord) == 20, "PointerRecord is a 20-byte record");

struct InputBlock {
    PointerRecord records[IO_POINTER_RECORD_COUNT];     // record 0 doubles as the left button
};
static_assert(sizeof(InputBlock) == 2560, "InputBlock is 2560 bytes");

extern InputBlock g_InputBlock;         // live block, written by the window procedure
extern InputBlock g_InputBlockFrame;    // the module's frame copy (read by the virtual keys)
void IO_CopyInputBlock();               // main loop, before each frame: live block -> frame copy

// ---- The two copies of the state --------------------------------------------------------------
struct FrameDevice {
    int32_t button;                     // mouse_button (0 = none)
    int32_t lastButton;                 // mouse_lastbutton
    uint8_t down[IO_BUTTON_COUNT + 1];  // indexed by button 1..5; [0] unused
    uint8_t pressed[IO_BUTTON_COUNT + 1];
    uint8_t released[IO_BUTTON_COUNT + 1];
    uint8_t wheelUp, wheelDown;
    int32_t x, y;                       // window client coordinates
};

struct FrameInput {
    int32_t key;                        // keyboard_key
    int32_t lastKey;                    // keyboard_lastkey
    int32_t lastChar;                   // keyboard_lastchar
    uint32_t text[IO_STRING_CAPACITY + 1];   // keyboard_string, ends at the first 0
    uint8_t down[IO_KEY_COUNT], pressed[IO_KEY_COUNT], released[IO_KEY_COUNT];
    uint8_t anyPressed, anyDown, anyReleased;  // written only by the input replay and the clears
    FrameDevice devices[IO_DEVICE_COUNT];
    int32_t mouseX, mouseY;             // device 0's position again
    int32_t cursorScreenX, cursorScreenY;      // for the recording file only
    int32_t keyMap[IO_KEY_COUNT];       // identity at start
};

struct PendingInput {
    int32_t key, lastKey, previousKey, lastChar;
    uint32_t text[IO_STRING_CAPACITY + 1];
    uint8_t down[IO_KEY_COUNT], pressed[IO_KEY_COUNT], released[IO_KEY_COUNT];
    // device 0 only
    int32_t button, lastButton;
    uint8_t buttonDown[IO_BUTTON_COUNT + 1], buttonPressed[IO_BUTTON_COUNT + 1],
        buttonReleased[IO_BUTTON_COUNT + 1];
    uint8_t wheelUp, wheelDown;
    int32_t mouseX, mouseY;
    // per device: bit 0 = a touch or pen contact is down; and its value at the last snapshot
    int32_t contact[IO_DEVICE_COUNT], contactLast[IO_DEVICE_COUNT];
};

extern FrameInput g_FrameInput;
extern PendingInput g_PendingInput;
extern int32_t g_KeyboardStringLength;  // shared by both copies

// ---- Recorders (window procedure, between frames) ---------------------------------------------
void IO_RecordKeyDown(int key, int modifiers, bool repeat);     // modifiers: 1 Shift, 2 Alt, 4 Ctrl
void IO_RecordKeyUp(int key, int modifiers);
void IO_RecordChar(uint32_t codeUnit);                          // one UTF-16 unit of WM_CHAR
void IO_RecordMouseDown(int button, int x, int y);              // client coordinates
void IO_RecordMouseUp(int button, int x, int y);
void IO_RecordMouseMove(int x, int y);                          // pending mouse position
bool IO_RecordWheelUp(int modifiers, int x, int y);             // true: handled
bool IO_RecordWheelDown(int modifiers, int x, int y);
// Pointer contacts (touch, pen): client point, system pointer id. Each returns the record index
// written, or -1 when nothing was recorded.
int IO_RecordPointerDown(uint32_t pointerId, int x, int y);
int IO_RecordPointerUpdate(uint32_t pointerId, int x, int y);
int IO_RecordPointerUp(uint32_t pointerId, int x, int y);

// ---- Life cycle and the frame step ------------------------------------------------------------
// The -record and -playback files named on the command line (null or "" = none); read by IO_Init.
void IO_SetRecordingOptions(const char* recordFile, const char* playbackFile);
void IO_Init();
void IO_End();                  // the input as at start: no contact, key or button held, no replay,
                                // the gesture settings of a start
void IO_StartFrame();
// What the input frame tells the input handling above it (the on-screen keys and the gestures,
// which the world installs at start-up). Every member is a no-op until then; null stays one.
struct InputListeners {
    void (*started)() = nullptr;        // end of IO_Init
    void (*ended)() = nullptr;          // start of IO_End
    void (*polled)() = nullptr;         // IO_StartFrame: the devices were read (not while playing back)
};
void IO_SetListeners(const InputListeners& listeners);
void IO_ResetListeners();               // back to the no-ops
void IO_TakeFrameSnapshot();

// ---- Clears -----------------------------------------------------------------------------------
void IO_Clear();                        // io_clear: text, keys, device 0 in both copies
void IO_ClearKeyboard();                // the keys (not the text)
void IO_ClearKey(int key);
void IO_ClearDevice(int device);
void IO_ClearMouseButton(int button, int device);

// ---- Queries of the frame copy ----------------------------------------------------------------
bool IO_KeyDown(int key);               // false outside 0..255
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
bool IO_MouseButtonDown(int button, int device);     // false outside 1..5 / 0..9
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
bool IO_MouseWheelUp(int device);
bool IO_MouseWheelDown(int device);
int  IO_MouseButton(int device);        // 0 outside 0..9
int  IO_MouseLastButton(int device);
void IO_SetMouseButton(int button, int device);      // frame copy only; 1..5 and 0..9
void IO_SetMouseLastButton(int button, int device);
int  IO_DeviceX(int device);            // window position of a device's pointer; 0 outside 0..9
int  IO_DeviceY(int device);

int  IO_KeyboardKey();
void IO_SetKeyboardKey(int key);        // outside 0..255 keeps the old key
int  IO_LastKey();
void IO_SetKeyboardLastKey(int key);
int  IO_LastChar();
void IO_SetLastChar(int8_t byte);       // sign-extended into both copies
const char* IO_GetKeyboardString();     // UTF-8, valid until the next call
void IO_SetKeyboardString(const char* utf8);
int  IO_GetKeyMap(int key);             // the key itself outside 0..255
void IO_SetKeyMap(int key, int value);  // ignored outside 0..255
void IO_ResetKeyMap();
