// Game controllers, in the three shapes the runtime's gamepad and joystick code was designed
// against, over SDL2's joystick and game-controller interfaces:
//   - standard pads (users 0-3): controllers whose layout is known (SDL game controllers), read as
//     a button word, two trigger bytes and four signed stick values, with two motor speeds;
//   - raw devices: every other joystick, enumerated with an instance and a product identity, its
//     objects (axes by kind, buttons, point-of-view hats) and a fixed 272-byte state;
//   - legacy joysticks 1 and 2: positions 0..65535 and a button mask.
// Device arrival and removal are noticed by PadDevices_Update, which the frame's gamepad poll
// calls; the caller learns of a change once through PadDevices_TakeDeviceChange and rescans.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool PadDevices_Start();                // the SDL controller subsystem; false when unavailable
bool PadDevices_Started();
void PadDevices_Stop();
void PadDevices_Update();               // reads every open device; notices arrivals and removals
bool PadDevices_TakeDeviceChange();     // true once after the set of devices changed

// ---- Standard pads -----------------------------------------------------------------------------
constexpr uint32_t kPadSuccess = 0;
constexpr uint32_t kPadNotConnected = 1167;

// Button word bits.
enum : uint16_t {
    kPadDpadUp = 0x0001, kPadDpadDown = 0x0002, kPadDpadLeft = 0x0004, kPadDpadRight = 0x0008,
    kPadStart = 0x0010, kPadBack = 0x0020, kPadLeftThumb = 0x0040, kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200, kPadA = 0x1000, kPadB = 0x2000,
    kPadX = 0x4000, kPadY = 0x8000,
};

struct StdPadState {
    uint32_t packet = 0;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;   // up is positive
};
struct StdPadCaps {
    uint8_t type = 1;                   // 1 gamepad
    uint8_t subtype = 1;                // 1 standard gamepad, 2 wheel, 3 arcade stick, 4 flight stick, ...
    uint16_t flags = 0;
};

uint32_t StdPad_GetState(uint32_t user, StdPadState* state);
uint32_t StdPad_GetCapabilities(uint32_t user, uint32_t flags, StdPadCaps* caps);
uint32_t StdPad_SetState(uint32_t user, uint16_t leftMotor, uint16_t rightMotor);
// Last motor speeds sent to a user (tests and diagnostics).
void StdPad_LastMotors(uint32_t user, uint16_t* left, uint16_t* right);

// ---- Raw devices -------------------------------------------------------------------------------
struct PadGuid {
    uint8_t bytes[16] = {};
    bool operator==(const PadGuid& o) const;
};

struct RawPadInfo {
    PadGuid instance;                   // unique while attached
    PadGuid product;                    // vendor/product form (..."PIDVID") when both are known
    std::string instanceName, productName;
};

constexpr int32_t kRawOk = 0;
constexpr int32_t kRawInputLost = int32_t(0x8007001E);
constexpr int32_t kRawOtherAppHasPriority = int32_t(0x80070005);
constexpr int32_t kRawNotFound = int32_t(0x80040154);
constexpr int32_t kRawUnplugged = int32_t(0x80040209);

enum RawObjectType { kRawButton = 0, kRawAxis = 1, kRawPov = 2 };
enum RawAxisKind { kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz, kAxisSlider, kAxisOther };
struct RawPadObject {
    RawObjectType type;
    RawAxisKind axisKind;               // axes only
    uint32_t id;                        // addresses the object in RawPad_SetAxisRange / SetDeadZone
};

// The fixed state: six axes, two sliders, four point-of-view hats (hundredths of a degree
// clockwise from up, 0xFFFFFFFF centred), 128 button bytes (0x80 pressed), then room to 272 bytes.
struct RawPadState {
    int32_t lX, lY, lZ, lRx, lRy, lRz;
    int32_t slider[2];
    uint32_t pov[4];
    uint8_t buttons[128];
    uint8_t rest[272 - 176];
};
static_assert(sizeof(RawPadState) == 272, "the raw state is 272 bytes");

struct RawPad;
int32_t RawPad_Enumerate(std::vector<RawPadInfo>* out);   // attached raw devices, in device order
RawPad* RawPad_Create(const PadGuid& instance);           // null when the device is gone
void RawPad_Release(RawPad* pad);
void RawPad_EnumObjects(RawPad* pad, std::vector<RawPadObject>* out);
bool RawPad_SetAxisRange(RawPad* pad, uint32_t id, int32_t lo, int32_t hi);
bool RawPad_SetDeadZone(RawPad* pad, uint32_t id, int32_t deadZone);
int32_t RawPad_Poll(RawPad* pad);
int32_t RawPad_Acquire(RawPad* pad);
int32_t RawPad_GetState(RawPad* pad, RawPadState* state);

// ---- Legacy joysticks --------------------------------------------------------------------------
constexpr uint32_t kJoyNoError = 0;
constexpr uint32_t kJoyUnplugged = 167;
struct LegacyJoyInfo {
    uint32_t x = 0, y = 0, z = 0;       // 0..65535, centre 32767
    uint32_t buttons = 0;               // bit k: button k + 1
};
uint32_t LegacyJoy_GetPos(uint32_t id, LegacyJoyInfo* info);   // joysticks 0 and 1
