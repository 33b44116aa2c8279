/*
 * Keeps a current and a previous frame of values for each controller, so that presses and releases
 * come from comparing the two. Once a frame Gamepad_Poll pumps the device layer, lets the raw
 * back-end refresh its pads, then reads the standard pads and sends their motor levels. Queries
 * work on physical codes, which Gamepad_TranslateButton and Gamepad_TranslateAxis produce from the
 * logical ones. Gamepad_Init has to size PadTable before pads are stored in it, and slots 0-3
 * respond after XInput_Load has succeeded. Connection changes go through SetConnected, which posts
 * the event and clears a lost pad.
 */
#include "Files/IO/Gamepad_Class.h"

#include "Compat/Gamepad/PadDevices.h"
#include "Files/Code/Code_Console.h"
#include "Files/Data/Data_File.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/IO/Gamepad_Mapping.h"
#include "Files/IO/IO_Window.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>
#include <strings.h>

PadTableRecord PadTable;
bool g_NoDirectInput = false;

namespace {

// The flag bits lie above the index, so masking them off leaves the array position: 0x3001 is axis
// 1, negative half. Since 0x1000 means the opposite in a button code and an axis code, a code has
// to go to the query of its own kind.
constexpr int32_t kAxisAsButton = 0x1000;   // on a button code: the axis index follows
constexpr int32_t kNegativeHalf = 0x2000;
constexpr int32_t kCodeExtra = 0x4000;
constexpr int32_t kNegateAxis = 0x8000;     // on an axis code
constexpr int32_t kButtonAsAxis = 0x1000;   // on an axis code: the button index follows

bool g_xinputLoaded = false;
// Set by the first warning, so repeated calls print it once.
bool g_warned = false;

template <class T>
T* NewArray(int32_t n)
{
    // A count of zero or less gives null, so users of the arrays test the count before they touch
    // them.
    return n > 0 ? static_cast<T*>(MemoryManager::Alloc(uint64_t(n) * sizeof(T), __FILE__, __LINE__, true)) : nullptr;
}

template <class T>
void Resize(T*& a, int32_t n)
{
    // The old contents are dropped, not carried over: a pad whose layout changes loses its
    // history.
    MemoryManager::Free(a);
    a = NewArray<T>(n);
}

// The standard-pad path: the layer started, the game asked for gamepads (feature bit 2).
bool XInputActive() { return g_xinputLoaded && (g_GameHeader.featureMask & 4u) != 0; }

const char* DescriptionOf(uint8_t subtype)
{
    switch (subtype) {
    case 1: return "XInput STANDARD GAMEPAD";
    case 2: return "XInput WHEEL";
    case 3: return "XInput ARCADE STICK";
    case 4: return "XInput FLIGHT STICK";
    case 5: return "XInput DANCE PAD";
    case 6:
    case 7:
    case 11: return "XInput GUITAR";
    case 8: return "XInput DRUM KIT";
    case 19: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

void DetectStandardPads()
{
    if (!XInputActive()) return;
    // User index and table slot are the same number here. The count test covers a rescan while the
    // table is still empty.
    for (uint32_t i = 0; i < 4 && int32_t(i) < PadTable.Count(); ++i) {
        CGamepad* pad = PadTable.pads[i];
        if (!pad) continue;
        StdPadState state;
        if (StdPad_GetState(i, &state) != kPadSuccess) {
            if (pad->connected) pad->SetDescription("");
            pad->SetConnected(false);
        } else if (!pad->connected) {
            // Capabilities are asked for on the change to connected, not on every scan, so a pad
            // that stays attached keeps its text.
            pad->SetConnected(true);
            StdPadCaps caps;
            if (StdPad_GetCapabilities(i, 0, &caps) == kPadSuccess) pad->SetDescription(DescriptionOf(caps.subtype));
        }
    }
}

void PostConnection(int slot, bool discovered)
{
    const int map = DsMap_CreateWithPairs(2, "event_type", 0.0, discovered ? "gamepad discovered" : "gamepad lost",
                                          "pad_index", double(slot), nullptr);
    AsyncEvent_PostMap(map, 75);
}

} // namespace

// ---- CGamepad -----------------------------------------------------------------------------------

CGamepad::CGamepad(int32_t buttonCount_, int32_t axisCount_) : buttonCount(buttonCount_), axisCount(axisCount_)
{
    // Both frames have the same length because UpdateState copies one over the other with a single
    // count. Hats stay null until SetCountsWithHats asks for them.
    previousButtons = NewArray<float>(buttonCount);
    buttons = NewArray<float>(buttonCount);
    axes = NewArray<float>(axisCount);
    previousAxes = NewArray<float>(axisCount);
}

CGamepad::~CGamepad()
{
    MemoryManager::Free(previousButtons);
    MemoryManager::Free(buttons);
    MemoryManager::Free(axes);
    MemoryManager::Free(previousAxes);
    MemoryManager::Free(hats);
    MemoryManager::Free(previousHats);
    ReleaseMapping();
    for (GamepadOption& o : options) RValue_FreeIfRef(&o.value);
}

float CGamepad::AxisValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    // A button read as an axis returns its stored value directly; the dead zone does not apply to
    // it.
    if (code & kButtonAsAxis) {
        const int32_t b = code & ~kButtonAsAxis;
        return b < buttonCount ? buttons[b] : 0.0f;
    }
    const float sign = (code & kNegateAxis) ? -1.0f : 1.0f;
    const int32_t index = code & ~kNegateAxis;
    if (index >= axisCount) return 0.0f;
    const float v = axes[index];
    const float dz = axisDeadZone;
    float r = v;
    if (dz > 0.0f) {
        // Values inside the zone read as 0 and the rest is stretched to start at 0 and still reach
        // 1. With a zone of 0.2, a raw 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, or -0.5 with the negate
        // bit.
        if (std::fabs(v) < dz) return 0.0f;
        r = v >= 0.0f ? 1.0f : -1.0f;
        // A zone of 1 would divide by zero, so a value that reaches such a zone counts as full
        // deflection.
        if (dz < 1.0f) r *= (std::fabs(v) - dz) / (1.0f - dz);
    }
    return r * sign;
}

// The half value of an axis read as a button. The positive half's bound is minus the dead zone,
// as the negative half's.
float CGamepad::HalfValue(int32_t code, const float* axisValues) const
{
    const int32_t index = code & ~(kAxisAsButton | kNegativeHalf | kCodeExtra);
    if (index < 0 || index >= axisCount) return 0.0f;
    const float v = axisValues[index], dz = axisDeadZone;
    // The negative half comes back as a magnitude, so Held can compare it with the same positive
    // threshold: -0.7 reads as 0.7.
    if (code & kNegativeHalf) return v < -dz ? std::fabs(v) : 0.0f;
    return v > -dz ? v : 0.0f;
}

// One test serves both frames, and the press and release checks combine its two answers. With the
// threshold at 0.5, a previous 0.3 and a current 0.7 make a press. Negative codes and plain button
// indices past the count are never held.
bool CGamepad::Held(int32_t code, bool previous) const
{
    if (code < 0) return false;
    if (code & kAxisAsButton) return HalfValue(code, previous ? previousAxes : axes) >= buttonThreshold;
    return code < buttonCount && (previous ? previousButtons : buttons)[code] >= buttonThreshold;
}

bool CGamepad::ButtonCheck(int32_t code) const { return Held(code, false); }
bool CGamepad::ButtonCheckPressed(int32_t code) const { return Held(code, false) && !Held(code, true); }
bool CGamepad::ButtonCheckReleased(int32_t code) const { return !Held(code, false) && Held(code, true); }

float CGamepad::ButtonValue(int32_t code) const
{
    if (code < 0) return 0.0f;
    if (code & kAxisAsButton) return HalfValue(code, axes);
    return code < buttonCount ? buttons[code] : 0.0f;
}

int32_t CGamepad::HatValue(int32_t hat) const { return hat >= 0 && hat < hatCount ? hats[hat] : 0; }

void CGamepad::UpdateState(const float* newButtons, const float* newAxes)
{
    // The current frame is saved before the new one replaces it, so this belongs once in a poll: a
    // second call with the same values would make both frames equal and hide the press. A null
    // input leaves the current values alone, but the history still moves on.
    if (buttonCount > 0) std::memcpy(previousButtons, buttons, size_t(buttonCount) * sizeof(float));
    if (axisCount > 0) std::memcpy(previousAxes, axes, size_t(axisCount) * sizeof(float));
    if (newButtons && buttonCount > 0) std::memcpy(buttons, newButtons, size_t(buttonCount) * sizeof(float));
    if (newAxes && axisCount > 0) std::memcpy(axes, newAxes, size_t(axisCount) * sizeof(float));
}

// The arrays passed in must hold at least as many entries as the pad's counts, so
// SetCountsWithHats comes first.
void CGamepad::UpdateStateWithHats(const float* newButtons, const float* newAxes, const int32_t* newHats)
{
    UpdateState(newButtons, newAxes);
    if (hatCount > 0) std::memcpy(previousHats, hats, size_t(hatCount) * sizeof(int32_t));
    if (newHats && hatCount > 0) std::memcpy(hats, newHats, size_t(hatCount) * sizeof(int32_t));
}

void CGamepad::SetCounts(int32_t b, int32_t a)
{
    // Both frames are replaced together, and only when the count differs, so the poll can call
    // this every frame.
    if (b != buttonCount) {
        Resize(buttons, b);
        Resize(previousButtons, b);
        buttonCount = b;
    }
    if (a != axisCount) {
        Resize(axes, a);
        Resize(previousAxes, a);
        axisCount = a;
    }
}

void CGamepad::SetCountsWithHats(int32_t b, int32_t a, int32_t h)
{
    SetCounts(b, a);
    if (h != hatCount) {
        Resize(hats, h);
        Resize(previousHats, h);
        hatCount = h;
    }
}

void CGamepad::SetConnected(bool flag)
{
    // Compared before the flag is overwritten, so an event goes out on a change alone and the
    // back-ends may repeat the call each frame.
    const bool changed = flag != connected;
    connected = flag;
    if (changed) PostConnection(Gamepad_SlotOf(this), flag);
    // Both frames are cleared, so a lost pad reports neither a held button nor a release. The
    // arrays keep their size for a reconnect.
    if (!connected) {
        for (float* a : {buttons, previousButtons})
            if (a && buttonCount > 0) std::memset(a, 0, size_t(buttonCount) * sizeof(float));
        for (float* a : {axes, previousAxes})
            if (a && axisCount > 0) std::memset(a, 0, size_t(axisCount) * sizeof(float));
        for (int32_t* a : {hats, previousHats})
            if (a && hatCount > 0) std::memset(a, 0, size_t(hatCount) * sizeof(int32_t));
        for (GamepadOption& o : options) {
            RValue_FreeIfRef(&o.value);
            // Once the reference is dropped the value is marked undefined, so the next free, in
            // SetOption or the destructor, does not release it again.
            o.value.kind = RVK_UNDEFINED;
            o.set = false;
        }
    }
}

void CGamepad::SetDescription(const char* text)
{
    if (!text || !*text) {
        description[0] = 0;
        return;
    }
    if (std::strncmp(description, text, sizeof description) == 0) return;
    std::strncpy(description, text, sizeof description - 1);
    // strncpy writes no terminator when the text fills all 511 bytes; longer text is cut there.
    description[sizeof description - 1] = 0;
}

void CGamepad::ReleaseMapping()
{
    // Database records are shared between pads and outlive them, while one parsed for this pad is
    // owned by it. The flag is read from the record, which therefore has to exist as long as a pad
    // points at it.
    if (mapping && !mapping->inDatabase) delete mapping;
    mapping = nullptr;
}

void CGamepad::SetMappingFromGUID(const uint8_t guidBytes[16])
{
    ReleaseMapping();
    // The text is kept even when no record matches, so GetGUID still answers for an unmapped pad.
    guid = Gamepad_GuidText(guidBytes);
    mapping = GamepadDB_Find(guidBytes);
    if (!mapping) g_ErrorConsole.Output("No gamepad mapping found for GUID %s\n", guid.c_str());
}

void CGamepad::SetMappingFromString(const char* text)
{
    ReleaseMapping();
    // The record is not pushed to the database, so this pad owns it. Text that does not parse
    // leaves the pad without a mapping.
    mapping = GamepadMapping_Parse(text);
}

void CGamepad::RemoveMapping() { ReleaseMapping(); }

std::string CGamepad::GetMappingString() const { return mapping ? mapping->ToString() : std::string(); }

void CGamepad::SetVibration(float left, float right)
{
    // The clamp matters because Gamepad_Poll scales the level by 65535 and casts it to 16 bits. A
    // NaN becomes 0, since fmax returns the other operand. The motors of a standard pad follow at
    // the next poll.
    leftMotor = std::fmin(1.0f, std::fmax(0.0f, left));
    rightMotor = std::fmin(1.0f, std::fmax(0.0f, right));
}

// Names compare without regard to case. The result points into the options vector and is void once
// that vector grows.
GamepadOption* CGamepad::FindOption(const char* name)
{
    if (!name) return nullptr;
    for (GamepadOption& o : options)
        if (strcasecmp(o.name.c_str(), name) == 0) return &o;
    return nullptr;
}

bool CGamepad::SetOption(const char* name, const RValue& value)
{
    GamepadOption* o = FindOption(name);
    if (!o) return false;
    RValue_FreeIfRef(&o->value);
    RValue_Copy(&o->value, &value);
    o->set = true;
    return true;
}

// ---- The table and the standard pads ------------------------------------------------------------

void XInput_Load() { g_xinputLoaded = PadDevices_Start(); }
bool XInput_IsLoaded() { return g_xinputLoaded; }

void Gamepad_WarnIfUnsupported()
{
    if (g_xinputLoaded || g_warned) return;
    g_warned = true;
    g_ErrorConsole.Output("!!!!! %s not found. Gamepad support disabled", "SDL2 game controllers");
}

void Gamepad_SetCount(int n)
{
    g_DebugConsole.Output("Attempting to set gamepadcount to %d\n", n);
    // Shrinking drops pointers without deleting the pads, so their owners must have freed them or
    // still hold them. Added slots start as null, which is why walks over the table test the
    // pointer.
    PadTable.pads.resize(size_t(n < 0 ? 0 : n), nullptr);
}

int Gamepad_SlotOf(const CGamepad* pad)
{
    for (int i = 0; i < PadTable.Count(); ++i)
        if (PadTable.pads[size_t(i)] == pad) return i;
    return -1;
}

void Gamepad_Init(int n)
{
    // The four standard pads are ours (the rest belong to the device pool): a second start-up
    // replaces them, so the earlier ones go first.
    for (size_t i = 0; i < 4 && i < PadTable.pads.size(); ++i) {
        delete PadTable.pads[i];
        PadTable.pads[i] = nullptr;
    }
    // The table gets its final size before pads are stored, because the raw back-end receives a
    // pointer into the vector that a later resize could invalidate. With n = 8 there are 12 slots.
    Gamepad_SetCount(4 + n);
    for (int i = 0; i < 4; ++i) PadTable.pads[size_t(i)] = new CGamepad(16, 4);
    if (!g_NoDirectInput && n > 0) DInput_AttachDevices(PadTable.pads.data() + 4, n);
    // Comes last because it connects pads that are already plugged in, and the event needs their
    // slot in the table.
    DetectStandardPads();
}

void XInput_Rescan() { DetectStandardPads(); }

void Gamepad_Poll()
{
    PadDevices_Update();
    // A change in the attached devices reaches the window as a device-change message, whose
    // handling re-scans both back-ends.
    if (PadDevices_TakeDeviceChange() && Window_GetHandle()) Host_PostMessage(Window_GetHandle(), WM_DEVICECHANGE, 7, 0);
    if (!g_NoDirectInput) DInput_Poll();
    // Without focus the standard pads keep their last values, since UpdateState is not reached.
    // The raw back-end has already been polled above, whatever the focus.
    if (!XInputActive() || !g_WindowHasFocus) return;
    float b[16], a[4];
    for (uint32_t i = 0; i < 4 && int32_t(i) < PadTable.Count(); ++i) {
        CGamepad* pad = PadTable.pads[i];
        // Disconnected pads are not probed each frame; DetectStandardPads picks up new ones.
        if (!pad || !pad->connected) continue;
        StdPadState s;
        if (StdPad_GetState(i, &s) != kPadSuccess) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        // Elements 10 and 11 are then replaced by the analog triggers. With the default threshold
        // of 0.5 a trigger counts as pressed from 128, as 128 / 256 = 0.5.
        for (int j = 0; j < 16; ++j) b[j] = (s.buttons >> j) & 1 ? 1.0f : 0.0f;
        b[10] = float(s.leftTrigger) * 0.00390625f;     // /256: a full press reads 0.99609375
        b[11] = float(s.rightTrigger) * 0.00390625f;
        // The factor is 1 / 32768, so -32768 gives exactly -1 and 32767 stays just below 1.
        a[0] = float(s.thumbLX) * 3.0517578125e-05f;
        a[1] = float(s.thumbLY) * 3.0517578125e-05f;
        a[2] = float(s.thumbRX) * 3.0517578125e-05f;
        a[3] = float(s.thumbRY) * 3.0517578125e-05f;
        pad->UpdateState(b, a);
        StdPad_SetState(i, uint16_t(pad->leftMotor * 65535.0f), uint16_t(pad->rightMotor * 65535.0f));
    }
}

void Gamepad_PostDiscoveredAll()
{
    // Repeats the event for pads that are already connected and leaves their state untouched.
    for (int i = 0; i < PadTable.Count(); ++i)
        if (PadTable.pads[size_t(i)] && PadTable.pads[size_t(i)]->connected) PostConnection(i, true);
}

int32_t Gamepad_TranslateButton(int slot, int32_t code)
{
    // Plain indices and button codes carrying 0x1000 or 0x2000 lie below this bound and pass
    // unchanged, as do negative codes, which the queries answer with 0 or false.
    if (code < 0x8000) return code;
    if (slot >= 4) return DInput_TranslateButton(code);
    // Turns the logical order into positions in the array the poll fills: 0x8001 takes entry 0, so
    // 12, and 0x8007 takes entry 6, so 10, where the left trigger is stored.
    static constexpr int32_t kStandard[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (code >= 0x8001 && code <= 0x8010) return kStandard[code - 0x8001];
    return 0;
}

int32_t Gamepad_TranslateAxis(int slot, int32_t code)
{
    if (code < 0x8000) return code;
    if (slot >= 4) return DInput_TranslateAxis(code);
    // 0x8012 becomes 0x8001, axis 1 with the negate bit. That is a finished code: translating it a
    // second time would reach the default and give axis 0.
    switch (code) {
    case 0x8011: return 0;
    case 0x8012: return kNegateAxis | 1;   // the stick's up is positive: scripts read up as negative
    case 0x8013: return 2;
    case 0x8014: return kNegateAxis | 3;
    default: return 0;
    }
}

// The standard pads belong to the table, the pool pads to the raw back-end's pool, which goes
// with the table; the mappings the game added go once no pad holds one.
void Gamepad_Shutdown()
{
    // The slots are emptied before the pool is destroyed, so the table holds no pointer to a
    // deleted pool pad.
    for (size_t i = 0; i < PadTable.pads.size(); ++i) {
        if (i < 4) delete PadTable.pads[i];
        PadTable.pads[i] = nullptr;
    }
    Gamepad_SetCount(0);
    if (!g_NoDirectInput) DInput_Shutdown();
    DInput_DestroyPadPool();
    // Has to follow the deletion of the pads, whose destructors read the database flag of their
    // mapping.
    GamepadDB_DropGameRecords();
}
