/*
 * Offers the devices SDL finds in three ways: game controllers in four numbered user slots, the
 * other joysticks as raw pads that the caller opens and releases, and two legacy joysticks chosen
 * by device index. PadDevices_Start has to come first; PadDevices_Update then refreshes SDL's
 * input, notes device changes and hands out the slots. The state queries read what SDL last
 * gathered and do not refresh it themselves. Slots, legacy handles and the change flag live in one
 * shared object without a lock, so calls are meant for one thread at a time.
 */
#include "Compat/Gamepad/PadDevices.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

// RawPad_Create fills the ranges, which have no default here. lo < hi holds for each axis, as
// RawPad_SetAxisRange refuses anything else, and RawPad_GetState scales by that span.
struct RawPad {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
    int32_t lo[8], hi[8];               // each axis's range; the default is 0..65535
};

namespace {

// A slot is free when `controller` is null; `id` counts only beside an open controller. The motor
// values are the last ones requested and go back to 0 when the slot closes.
struct StdSlot {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    uint16_t leftMotor = 0, rightMotor = 0;
};

// `changed` stays set until PadDevices_TakeDeviceChange collects it. The legacy handles are opened
// on first use by LegacyJoy_GetPos.
struct Devices {
    bool started = false;
    bool changed = false;
    std::vector<SDL_JoystickID> seen;   // instance ids at the last update, in device order
    StdSlot slots[4];
    SDL_Joystick* legacy[2] = {nullptr, nullptr};
};

Devices& D()
{
    // Built on first call, so it does not depend on the order in which other files' globals are
    // set up.
    static Devices d;
    return d;
}

constexpr uint8_t kInstanceMarker[12] = {'R', 'A', 'W', 'P', 'A', 'D', 'I', 'N', 'S', 'T', 'N', 'C'};

// Packs the id low byte first, followed by the marker: id 258 starts with the bytes 2, 1, 0, 0.
// InstanceId undoes this and uses the marker to refuse GUIDs that were not made here.
PadGuid InstanceGuid(SDL_JoystickID id)
{
    PadGuid g;
    const uint32_t v = uint32_t(id);
    for (int i = 0; i < 4; ++i) g.bytes[i] = uint8_t(v >> (8 * i));
    std::memcpy(g.bytes + 4, kInstanceMarker, sizeof kInstanceMarker);
    return g;
}

bool InstanceId(const PadGuid& g, SDL_JoystickID* id)
{
    if (std::memcmp(g.bytes + 4, kInstanceMarker, sizeof kInstanceMarker) != 0) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(g.bytes[i]) << (8 * i);
    *id = SDL_JoystickID(v);
    return true;
}

// Device indices shift when devices come and go while instance ids stay, so the index is looked up
// just before it is used. Gives -1 once the device is gone.
int DeviceIndexOf(SDL_JoystickID id)
{
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

void CloseStandardSlot(StdSlot& s)
{
    if (s.controller) SDL_GameControllerClose(s.controller);
    s = StdSlot{};
}

// Standard pads keep their user while attached; a new controller takes the lowest free user.
void AssignStandardSlots()
{
    Devices& d = D();
    // Unplugged controllers are closed first, so their slots are free for new ones in the same
    // pass.
    for (StdSlot& s : d.slots)
        if (s.controller && !SDL_GameControllerGetAttached(s.controller)) CloseStandardSlot(s);
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool held = false;
        // Without this check a controller that already has a user would take a second slot on the
        // next update.
        for (const StdSlot& s : d.slots) held |= s.controller && s.id == id;
        if (held) continue;
        // With users 0 and 2 taken, a new controller becomes user 1. The search ends at the first
        // free slot even if the open fails, and the next update tries again. With four slots taken
        // the device gets none.
        for (StdSlot& s : d.slots) {
            if (s.controller) continue;
            if ((s.controller = SDL_GameControllerOpen(i)) != nullptr) s.id = id;
            break;
        }
    }
}

// -32768 has no positive counterpart in 16 bits, so it becomes 32767.
int16_t Negate(int16_t v) { return v == INT16_MIN ? INT16_MAX : int16_t(-v); }

// Scales 0..32767 to 0..255 with rounding: 16384 gives (16384 * 255 + 16383) / 32767 = 128 and
// 32767 gives 255. Negative values count as released.
uint8_t TriggerByte(int16_t v) { return v <= 0 ? 0 : uint8_t((int32_t(v) * 255 + 16383) / 32767); }

// Angles are in hundredths of a degree, clockwise from up. A centred hat, or a combination not
// listed, gives the all-ones value.
uint32_t PovOf(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

} // namespace

bool PadGuid::operator==(const PadGuid& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }

bool PadDevices_Start()
{
    Devices& d = D();
    // A repeated start takes no second SDL reference, so a single PadDevices_Stop is enough.
    if (d.started) return true;
    // Lets input arrive while the program's window does not have the focus, which SDL otherwise
    // holds back.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    d.started = true;
    d.seen.clear();
    d.changed = false;
    // Fills `seen` and the slots at once, so connected pads can be read before the first regular
    // update.
    PadDevices_Update();
    d.changed = false;                  // the devices present at start are no change
    return true;
}

bool PadDevices_Started() { return D().started; }

void PadDevices_Stop()
{
    Devices& d = D();
    if (!d.started) return;
    // The handles are closed while the subsystem is still up, because quitting it ends SDL's hold
    // on the devices.
    for (StdSlot& s : d.slots) CloseStandardSlot(s);
    for (SDL_Joystick*& j : d.legacy) {
        if (j) SDL_JoystickClose(j);
        j = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    d.started = false;
    d.seen.clear();
}

void PadDevices_Update()
{
    Devices& d = D();
    if (!d.started) return;
    SDL_GameControllerUpdate();
    std::vector<SDL_JoystickID> now;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) now.push_back(SDL_JoystickGetDeviceInstanceID(i));
    // Comparing ids and not just the count also catches one device being swapped for another
    // between two updates.
    if (now != d.seen) {
        d.seen = std::move(now);
        d.changed = true;
    }
    // Runs on each update, not just after a change, so a controller that failed to open gets
    // another try.
    AssignStandardSlots();
}

bool PadDevices_TakeDeviceChange()
{
    // Reading clears the flag, so several changes between two calls are reported as one, and a
    // second caller would miss it.
    Devices& d = D();
    const bool changed = d.changed;
    d.changed = false;
    return changed;
}

// ---- Standard pads -----------------------------------------------------------------------------

uint32_t StdPad_GetState(uint32_t user, StdPadState* state)
{
    // The range check comes first because `user` indexes the four slots.
    if (user >= 4 || !D().started) return kPadNotConnected;
    SDL_GameController* c = D().slots[user].controller;
    // The controller may have been unplugged since the last update, in which case its slot is
    // still filled.
    if (!c || !SDL_GameControllerGetAttached(c)) return kPadNotConnected;
    static constexpr struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
        {SDL_CONTROLLER_BUTTON_START, kPadStart}, {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kPadA}, {SDL_CONTROLLER_BUTTON_B, kPadB},
        {SDL_CONTROLLER_BUTTON_X, kPadX}, {SDL_CONTROLLER_BUTTON_Y, kPadY},
    };
    // Built locally and copied out at the end, so `state` is left alone when the pad is not
    // connected.
    StdPadState s;
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button)) s.buttons |= b.bit;
    s.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.thumbLY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));   // SDL's y grows downwards
    s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.thumbRY = Negate(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    *state = s;
    return kPadSuccess;
}

uint32_t StdPad_GetCapabilities(uint32_t user, uint32_t, StdPadCaps* caps)
{
    if (user >= 4 || !D().started) return kPadNotConnected;
    SDL_GameController* c = D().slots[user].controller;
    if (!c || !SDL_GameControllerGetAttached(c)) return kPadNotConnected;
    StdPadCaps k;
    // Just the subtype is derived from the device; types not listed give 0.
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(c))) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: k.subtype = 1; break;
    case SDL_JOYSTICK_TYPE_WHEEL: k.subtype = 2; break;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: k.subtype = 3; break;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: k.subtype = 4; break;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: k.subtype = 5; break;
    case SDL_JOYSTICK_TYPE_GUITAR: k.subtype = 6; break;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: k.subtype = 8; break;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: k.subtype = 19; break;
    default: k.subtype = 0; break;
    }
    *caps = k;
    return kPadSuccess;
}

uint32_t StdPad_SetState(uint32_t user, uint16_t leftMotor, uint16_t rightMotor)
{
    if (user >= 4 || !D().started) return kPadNotConnected;
    StdSlot& s = D().slots[user];
    if (!s.controller || !SDL_GameControllerGetAttached(s.controller)) return kPadNotConnected;
    // Kept for StdPad_LastMotors, whether or not the device can rumble.
    s.leftMotor = leftMotor;
    s.rightMotor = rightMotor;
    // Sent every frame: a rumble that outlasts a few frames keeps running until the next one.
    SDL_GameControllerRumble(s.controller, leftMotor, rightMotor, 250);
    return kPadSuccess;
}

// Both values are 0 for a user out of range and for an empty slot, since closing a slot resets its
// motors.
void StdPad_LastMotors(uint32_t user, uint16_t* left, uint16_t* right)
{
    *left = *right = 0;
    if (user >= 4) return;
    *left = D().slots[user].leftMotor;
    *right = D().slots[user].rightMotor;
}

// ---- Raw devices -------------------------------------------------------------------------------

int32_t RawPad_Enumerate(std::vector<RawPadInfo>* out)
{
    out->clear();
    // The list was emptied first, so a caller that ignores this result does not see old entries.
    if (!D().started) return kRawNotFound;
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (SDL_IsGameController(i)) continue;   // served as a standard pad
        RawPadInfo info;
        info.instance = InstanceGuid(SDL_JoystickGetDeviceInstanceID(i));
        const uint16_t vendor = SDL_JoystickGetDeviceVendor(i), product = SDL_JoystickGetDeviceProduct(i);
        // With both ids known, the product GUID is built from them, low byte first: vendor 0x1234
        // and product 0x5678 begin with 34 12 78 56. The six letters fill bytes 10 to 15 without a
        // terminating zero. If either id is 0, SDL's own GUID is used.
        if (vendor && product) {
            info.product.bytes[0] = uint8_t(vendor);
            info.product.bytes[1] = uint8_t(vendor >> 8);
            info.product.bytes[2] = uint8_t(product);
            info.product.bytes[3] = uint8_t(product >> 8);
            std::memcpy(info.product.bytes + 10, "PIDVID", 6);
        } else {
            const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
            std::memcpy(info.product.bytes, g.data, 16);
        }
        const char* name = SDL_JoystickNameForIndex(i);
        info.productName = info.instanceName = name ? name : "";
        out->push_back(std::move(info));
    }
    return kRawOk;
}

RawPad* RawPad_Create(const PadGuid& instance)
{
    SDL_JoystickID id = -1;
    // Null covers a GUID not made by InstanceGuid as well as a device unplugged since it was
    // listed.
    if (!D().started || !InstanceId(instance, &id)) return nullptr;
    const int index = DeviceIndexOf(id);
    if (index < 0) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return nullptr;
    auto* pad = new RawPad();
    pad->joystick = j;
    pad->id = id;
    // Matches the 0..65535 that RawPad_GetState shifts SDL's values to, so axes pass through
    // unscaled until a range is set.
    for (int a = 0; a < 8; ++a) {
        pad->lo[a] = 0;
        pad->hi[a] = 65535;
    }
    return pad;
}

// The caller owns the pad and must drop its pointer afterwards; PadDevices_Stop does not release
// raw pads.
void RawPad_Release(RawPad* pad)
{
    if (!pad) return;
    if (pad->joystick) SDL_JoystickClose(pad->joystick);
    delete pad;
}

void RawPad_EnumObjects(RawPad* pad, std::vector<RawPadObject>* out)
{
    out->clear();
    if (!pad) return;
    static constexpr RawAxisKind kKinds[8] = {kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz, kAxisSlider, kAxisSlider};
    const int axes = SDL_JoystickNumAxes(pad->joystick);
    // Axis and hat ids carry the kind in the upper 16 bits and the index in the lower 16. Axes
    // past the eighth are listed as kAxisOther, but RawPad_SetAxisRange refuses them and
    // RawPad_GetState does not report them.
    for (int a = 0; a < axes; ++a) out->push_back({kRawAxis, a < 8 ? kKinds[a] : kAxisOther, uint32_t(kRawAxis) << 16 | uint32_t(a)});
    // The limits of 128 buttons and 4 hats are the same as in RawPad_GetState, so each one listed
    // here also has a place in the state.
    const int buttons = std::min(SDL_JoystickNumButtons(pad->joystick), 128);
    for (int b = 0; b < buttons; ++b) out->push_back({kRawButton, kAxisOther, uint32_t(b)});
    const int hats = std::min(SDL_JoystickNumHats(pad->joystick), 4);
    for (int h = 0; h < hats; ++h) out->push_back({kRawPov, kAxisOther, uint32_t(kRawPov) << 16 | uint32_t(h)});
}

bool RawPad_SetAxisRange(RawPad* pad, uint32_t id, int32_t lo, int32_t hi)
{
    const uint32_t axis = id & 0xFFFF;
    // Needs an axis id as RawPad_EnumObjects builds it. An empty or reversed range is refused,
    // which keeps the scaling span positive.
    if (!pad || (id >> 16) != kRawAxis || axis >= 8 || lo >= hi) return false;
    pad->lo[axis] = lo;
    pad->hi[axis] = hi;
    return true;
}

bool RawPad_SetDeadZone(RawPad* pad, uint32_t id, int32_t deadZone)
{
    return pad && (id >> 16) == kRawAxis && (id & 0xFFFF) < 8 && deadZone == 0;   // only none is offered
}

// Fetches no input; PadDevices_Update does that for the open devices. This just tells whether the
// pad is still attached.
int32_t RawPad_Poll(RawPad* pad)
{
    if (!pad || !SDL_JoystickGetAttached(pad->joystick)) return kRawInputLost;
    return kRawOk;
}

// A device that is gone cannot be acquired again: unplugged, not "input lost".
int32_t RawPad_Acquire(RawPad* pad)
{
    if (!pad || !SDL_JoystickGetAttached(pad->joystick)) return kRawUnplugged;
    return kRawOk;
}

int32_t RawPad_GetState(RawPad* pad, RawPadState* state)
{
    // Cleared before the attachment check, so a lost device reads as released buttons and centred
    // hats, not as stale input.
    std::memset(state, 0, sizeof *state);
    for (uint32_t& p : state->pov) p = 0xFFFFFFFFu;
    if (!pad || !SDL_JoystickGetAttached(pad->joystick)) return kRawInputLost;
    int32_t* axes[8] = {&state->lX, &state->lY, &state->lZ, &state->lRx, &state->lRy, &state->lRz, &state->slider[0], &state->slider[1]};
    const int naxes = std::min(SDL_JoystickNumAxes(pad->joystick), 8);
    for (int a = 0; a < naxes; ++a) {
        // SDL's -32768..32767 moves to 0..65535 and is then scaled to lo..hi with rounding. For
        // the range -1000..1000 a centred stick has v = 32768, and -1000 + (32768 * 2000 + 32767)
        // / 65535 gives 0. The 64-bit type is needed because the product of value and span can
        // exceed 32 bits.
        const int64_t v = int64_t(SDL_JoystickGetAxis(pad->joystick, a)) + 32768;   // 0..65535
        *axes[a] = int32_t(pad->lo[a] + (v * (int64_t(pad->hi[a]) - pad->lo[a]) + 32767) / 65535);
    }
    const int buttons = std::min(SDL_JoystickNumButtons(pad->joystick), 128);
    // A pressed button is marked by the high bit of its byte, not by 1.
    for (int b = 0; b < buttons; ++b) state->buttons[b] = SDL_JoystickGetButton(pad->joystick, b) ? 0x80 : 0;
    const int hats = std::min(SDL_JoystickNumHats(pad->joystick), 4);
    for (int h = 0; h < hats; ++h) state->pov[h] = PovOf(SDL_JoystickGetHat(pad->joystick, h));
    return kRawOk;
}

// ---- Legacy joysticks --------------------------------------------------------------------------

uint32_t LegacyJoy_GetPos(uint32_t id, LegacyJoyInfo* info)
{
    Devices& d = D();
    *info = LegacyJoyInfo{};
    if (id >= 2 || !d.started) return kJoyUnplugged;
    // A reference, so opening and closing below updates the shared handle.
    SDL_Joystick*& j = d.legacy[id];
    // Once the unplugged device is closed, the same call can open whatever now sits at that index.
    if (j && !SDL_JoystickGetAttached(j)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (!j) {
        // The id is SDL's device index at the moment of opening and covers game controllers too,
        // unlike RawPad_Enumerate. The handle then stays with that device until it is unplugged,
        // even if the indices shift.
        if (int(id) >= SDL_NumJoysticks()) return kJoyUnplugged;
        j = SDL_JoystickOpen(int(id));
        if (!j) return kJoyUnplugged;
    }
    const auto position = [&](int axis) -> uint32_t {
        // Moves SDL's range to 0..65535, so a centred axis gives 32768. An axis the device lacks
        // reads 32767, practically the middle, and not 0, which would mean fully to one side.
        return axis < SDL_JoystickNumAxes(j) ? uint32_t(int32_t(SDL_JoystickGetAxis(j, axis)) + 32768) : 32767u;
    };
    info->x = position(0);
    info->y = position(1);
    info->z = position(2);
    // The mask has 32 bits, and shifting by 32 or more would be undefined, so further buttons are
    // left out.
    for (int b = 0, n = std::min(SDL_JoystickNumButtons(j), 32); b < n; ++b)
        if (SDL_JoystickGetButton(j, b)) info->buttons |= 1u << b;
    return kJoyNoError;
}
