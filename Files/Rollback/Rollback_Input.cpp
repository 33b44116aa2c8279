/*
 * Packs device states into one bit record per player and turns such records back into structs of
 * values and edges. RollbackInput_Define or RollbackInput_DefineDefaults settles the definitions
 * and inputSize, and RollbackInput_Allocate must follow because it sizes the buffers from them. In
 * a frame, RollbackInput_SampleLocal fills localInput, RollbackInput_CopySynchronized slices the
 * joined records by player, and RollbackInput_GetPlayerStruct decodes one slice. Packing and
 * decoding walk the same sorted list in g_RollbackInput and add up the same widths, so a change of
 * list, order or width between them shifts every later field.
 */
#include "Files/Rollback/Rollback_Input.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/IO/IO_Main.h"
#include "Files/Rollback/Rollback_Session.h"

#include <algorithm>
#include <cmath>
#include <set>

RollbackInputBuffers g_RollbackInput;

namespace {

constexpr uint32_t kAttr = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;

enum class Source { Mouse, PadButton, PadTrigger, PadAxis, RoomX, RoomY, WindowX, WindowY, WheelUp, WheelDown, Key };

Source SourceOf(int32_t code)
{
    if (code >= 1 && code <= 5) return Source::Mouse;
    // 32775 and 32776 lie inside the button range 32769..32784, so they are tested before it; the
    // other way round they would be one-bit buttons and lose their analogue value.
    if (code == 32775 || code == 32776) return Source::PadTrigger;
    if (code >= 32785 && code <= 32788) return Source::PadAxis;
    if (code >= 32769 && code <= 32784) return Source::PadButton;
    switch (code) {
    case 40960: return Source::RoomX;
    case 40961: return Source::RoomY;
    case 40962: return Source::WindowX;
    case 40963: return Source::WindowY;
    case 40964: return Source::WheelUp;
    case 40965: return Source::WheelDown;
    default: return Source::Key;
    }
}

CGamepad* Pad0() { return PadTable.Count() > 0 ? PadTable.pads[0] : nullptr; }

// Every member of a struct as {name, value}, in its map's slot order.
std::vector<std::pair<std::string, RValue*>> Members(KKObjectBase* s)
{
    // A null struct gives an empty list, which both definers report as an error. The pointers lead
    // into the struct's own cells, so they must be used before the struct changes.
    std::vector<std::pair<std::string, RValue*>> out;
    if (s)
        s->ForEachMember([&](int32_t id, RValue* v) {
            if (v && v->kind != RVK_UNSET) out.emplace_back(Variable_GetSlotName(0, id), v);
        });
    return out;
}

int RoomMouse(bool wantY)
{
    int rx = 0, ry = 0;
    Window_WindowToRoom(IO_DeviceX(0), IO_DeviceY(0), &rx, &ry);
    return wantY ? ry : rx;
}

// The raw value of one definition from the local devices.
uint32_t Sample(int32_t code)
{
    CGamepad* pad = Pad0();
    switch (SourceOf(code)) {
    case Source::Mouse: return IO_MouseButtonDown(code, 0);
    case Source::PadButton: return pad && pad->ButtonCheck(Gamepad_TranslateButton(0, code));
    // A trigger at 0.5 becomes 125, and RollbackInput_GetPlayerStruct divides by 250 to get 0.5
    // back. A value of 1.0 gives 250, which still fits the 8 bits of triggerBits.
    case Source::PadTrigger: return pad ? uint32_t(int32_t(pad->ButtonValue(Gamepad_TranslateButton(0, code)) * 250.0f)) : 0;
    case Source::PadAxis:
        // Shifts -1..1 to 0..500, which 9 bits (up to 511) can hold: a centred stick gives 250,
        // and 250 / 500 * 2 - 1 reads back as 0.
        return pad ? uint32_t(int32_t((pad->AxisValue(Gamepad_TranslateAxis(0, code)) + 1.0f) * 500.0f * 0.5f)) : 0;
    case Source::RoomX: {
        int rx = 0, ry = 0;
        Window_WindowToRoom(IO_DeviceX(0), 0, &rx, &ry);
        // A negative coordinate keeps its bit pattern here, and as the field is a full 32 bits
        // wide, the decoder's cast to int32_t brings the sign back.
        return uint32_t(rx);
    }
    case Source::RoomY: {
        int rx = 0, ry = 0;
        Window_WindowToRoom(0, IO_DeviceY(0), &rx, &ry);
        return uint32_t(ry);
    }
    case Source::WindowX: return uint32_t(IO_DeviceX(0));
    case Source::WindowY: return uint32_t(IO_DeviceY(0));
    case Source::WheelUp: return IO_MouseWheelUp(0);
    case Source::WheelDown: return IO_MouseWheelDown(0);
    case Source::Key: return IO_KeyDown(code);
    }
    return 0;
}

// Sets a member unless this call already gave it a non-zero value.
void SetField(KKObjectBase* s, std::set<std::string>& nonZero, const std::string& label, float value)
{
    // Several codes may share a label. The first non-zero value wins: with 37 up and 65 down under
    // one label, 37 writes 0, 65 replaces it with 1, and a later code can no longer change it.
    if (nonZero.count(label)) return;
    s->AddReal(label.c_str(), double(value), kAttr);
    if (value != 0.0f) nonZero.insert(label);
}

void SetEdges(KKObjectBase* s, const std::string& label, bool held, bool pressed, bool released)
{
    s->AddBool(label.c_str(), held, kAttr);
    s->AddBool((label + "_pressed").c_str(), pressed, kAttr);
    s->AddBool((label + "_released").c_str(), released, kAttr);
}

// Reads the local devices directly, so the values don't pass through the packed record and the
// edges need no previous one. Without a pad, the pad cases leave the struct as it is.
void ApplyMock(KKObjectBase* s, const InputDefinition& d)
{
    const int32_t code = d.keyCode;
    CGamepad* pad = Pad0();
    switch (SourceOf(code)) {
    case Source::Mouse:
        SetEdges(s, d.label, IO_MouseButtonDown(code, 0), IO_MouseButtonPressed(code, 0), IO_MouseButtonReleased(code, 0));
        return;
    case Source::PadButton:
        if (pad) {
            const int32_t c = Gamepad_TranslateButton(0, code);
            SetEdges(s, d.label, pad->ButtonCheck(c), pad->ButtonCheckPressed(c), pad->ButtonCheckReleased(c));
        }
        return;
    case Source::PadTrigger:
        if (pad) s->AddReal(d.label.c_str(), pad->ButtonValue(Gamepad_TranslateButton(0, code)), kAttr);
        return;
    case Source::PadAxis:
        if (pad) s->AddReal(d.label.c_str(), pad->AxisValue(Gamepad_TranslateAxis(0, code)), kAttr);
        return;
    case Source::RoomX: s->AddReal(d.label.c_str(), RoomMouse(false), kAttr); return;
    case Source::RoomY: s->AddReal(d.label.c_str(), RoomMouse(true), kAttr); return;
    case Source::WindowX: s->AddReal(d.label.c_str(), IO_DeviceX(0), kAttr); return;
    case Source::WindowY: s->AddReal(d.label.c_str(), IO_DeviceY(0), kAttr); return;
    default: SetEdges(s, d.label, IO_KeyDown(code), IO_KeyPressed(code), IO_KeyReleased(code)); return;
    }
}

void Resize(std::vector<uint8_t>& buffer, size_t size)
{
    if (buffer.size() != size) buffer.assign(size, 0);
}

} // namespace

// Halves until 1 is left: 250 passes 125, 62, 31, 15, 7, 3 and 1, seven halvings and so 8 bits;
// 500 needs 9. For 1, 0 and negative values the loop doesn't run and the answer is 1.
int32_t RollbackInput_BitsOf(int32_t n)
{
    int32_t bits = 1;
    while (n > 1) {
        n /= 2;
        ++bits;
    }
    return bits;
}

// Sizing, packing and decoding all take their widths from here. A change to a width field after
// RollbackInput_Define would leave inputSize out of step.
int32_t RollbackInput_Width(int32_t code)
{
    switch (SourceOf(code)) {
    case Source::PadTrigger: return g_RollbackInput.triggerBits;
    case Source::PadAxis: return g_RollbackInput.axisBits;
    case Source::RoomX:
    case Source::RoomY: return 32;
    case Source::WindowX:
    case Source::WindowY: return g_RollbackInput.windowBits;
    default: return 1;
    }
}

// Writes zeros as well as ones, so a field can go over old bytes, and bits outside it stay
// untouched. Value 10 (1010) with width 4 at position 6 sets bit 6 of byte 0, clears bit 7, sets
// bit 0 of byte 1 and clears bit 1. The caller checks that the bytes exist.
void RollbackInput_Pack(uint8_t* bytes, int32_t position, int32_t width, uint32_t value)
{
    for (int32_t b = 0; b < width; ++b) {
        const int32_t p = position + b;
        const uint8_t mask = uint8_t(1u << (p % 8));
        if ((value >> (width - 1 - b)) & 1u) bytes[p / 8] |= mask;
        else bytes[p / 8] &= uint8_t(~mask);
    }
}

// Shifts each bit in from the right, so the first one read ends up highest, the mirror of
// RollbackInput_Pack.
uint32_t RollbackInput_Unpack(const uint8_t* bytes, int32_t position, int32_t width)
{
    uint32_t value = 0;
    for (int32_t b = 0; b < width; ++b) {
        const int32_t p = position + b;
        value = (value << 1) | ((bytes[p / 8] >> (p % 8)) & 1u);
    }
    return value;
}

void RollbackInput_Define(KKObjectBase* definition)
{
    const auto members = Members(definition);
    if (members.empty()) {
        RaiseRuntimeError("Empty input definition.");
        return;
    }
    RollbackInputBuffers& in = g_RollbackInput;
    in.definitions.clear();
    int32_t total = 0;
    std::set<int32_t> used;
    auto push = [&](const std::string& label, int32_t code) {
        if (!used.insert(code).second) {
            RaiseRuntimeError("Input definition contains constant %d twice which is not allowed.", int(code));
            return false;
        }
        total += RollbackInput_Width(code);
        g_DebugConsole.Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label.c_str(), int(code),
                              int(total));
        in.definitions.push_back({label, code});
        return true;
    };
    for (const auto& [label, value] : members) {
        const uint32_t kind = RValue_GetKind(value);
        if (kind == RVK_NUMBER) {
            if (!push(label, Real_TruncToInt32(value->real))) return;
            continue;
        }
        // All elements are checked before the first is pushed, so an array with one wrong element
        // adds none of its codes.
        bool ok = kind == RVK_ARRAY && value->arr;
        for (int e = 0; ok && e < value->arr->Length(); ++e)
            ok = RValue_GetKind(value->arr->ElementAt(e)) == RVK_NUMBER;
        if (!ok) {
            RaiseRuntimeError("Input definition with label %s is not a real value or array of reals.", label.c_str());
            return;
        }
        for (int e = 0; e < value->arr->Length(); ++e)
            if (!push(label, Real_TruncToInt32(value->arr->ElementAt(e)->real))) return;
    }
    // A record larger than the back-ends' input record could not travel whole: refused, and the
    // default set takes its place at game creation.
    if ((total + 7) / 8 > kRollbackMaxInputBytes) {
        in.definitions.clear();
        in.inputSize = 0;
        RaiseRuntimeError("Input definition needs %d bytes, but the input of one player holds at most %d.", int((total + 7) / 8),
                          int(kRollbackMaxInputBytes));
        return;
    }
    // Field positions follow from this order, which makes them independent of the order in which
    // the struct lists its members.
    std::stable_sort(in.definitions.begin(), in.definitions.end(),
                     [](const InputDefinition& a, const InputDefinition& b) { return a.keyCode < b.keyCode; });
    // Rounds up to whole bytes: two room coordinates and three keys take 67 bits, and 74 / 8 gives
    // 9 bytes.
    in.inputSize = (total + 7) / 8;
}

// Takes single numbers only, no arrays. The list stays unsorted because mock values are never
// packed, and it is stored only after every member has passed, so a failed check leaves the
// player's earlier mock list in place.
void RollbackInput_DefineMock(int32_t playerId, KKObjectBase* definition)
{
    const auto members = Members(definition);
    if (members.empty()) {
        RaiseRuntimeError("Empty mock input definition for player_id %d.", int(playerId));
        return;
    }
    std::vector<InputDefinition> list;
    for (const auto& [label, value] : members) {
        if (RValue_GetKind(value) != RVK_NUMBER) {
            RaiseRuntimeError("Mock definition contains non-real value.");
            return;
        }
        const int32_t code = Real_TruncToInt32(RValue_ToReal(value));
        g_DebugConsole.Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n", label.c_str(),
                              int(code), int(playerId));
        list.push_back({label, code});
    }
    g_RollbackInput.mockDefinitions[playerId] = std::move(list);
}

void RollbackInput_DefineDefaults()
{
    RollbackInputBuffers& in = g_RollbackInput;
    if (!in.definitions.empty()) return;
    in.definitions = {{"w", 87}, {"a", 65}, {"s", 83}, {"d", 68}, {"z", 90},    {"x", 88},
                      {"c", 67}, {"space", 32}, {"up", 38}, {"left", 37}, {"down", 40}, {"right", 39}};
    std::stable_sort(in.definitions.begin(), in.definitions.end(),
                     [](const InputDefinition& a, const InputDefinition& b) { return a.keyCode < b.keyCode; });
    // Twelve keys at one bit each: 19 / 8 gives 2 bytes. The 12 is written by hand, so it must
    // follow the list above.
    in.inputSize = (12 + 7) / 8;
}

// Expects inputSize to be settled. The two joined buffers hold n records back to back: with 2-byte
// records and 3 players they take 6 bytes, and player 2 starts at byte 4. Buffers that already
// have the right size keep their bytes.
void RollbackInput_Allocate(int32_t n)
{
    RollbackInputBuffers& in = g_RollbackInput;
    in.playerCount = n;
    const size_t size = size_t(std::max(in.inputSize, 0));
    Resize(in.localInput, size);
    in.playerCurrent.resize(size_t(n));
    in.playerPrevious.resize(size_t(n));
    for (auto& b : in.playerCurrent) Resize(b, size);
    for (auto& b : in.playerPrevious) Resize(b, size);
    Resize(in.previousInputs, size * size_t(n));
    Resize(in.currentInputs, size * size_t(n));
}

void RollbackInput_SampleLocal()
{
    RollbackInputBuffers& in = g_RollbackInput;
    // Fields skipped below must read as zero, not as the bits of the last sample.
    std::fill(in.localInput.begin(), in.localInput.end(), 0);
    int32_t position = 0;
    const bool padPresent = Pad0() != nullptr;
    for (const InputDefinition& d : in.definitions) {
        const int32_t width = RollbackInput_Width(d.keyCode);
        const Source s = SourceOf(d.keyCode);
        const bool pad = s == Source::PadButton || s == Source::PadTrigger || s == Source::PadAxis;
        // Pad fields are left out while no pad is present, and so is a field that would end past
        // the record. The position still moves on, or every later field would land in the wrong
        // place.
        if ((!pad || padPresent) && size_t((position + width + 7) / 8) <= in.localInput.size())
            RollbackInput_Pack(in.localInput.data(), position, width, Sample(d.keyCode));
        position += width;
    }
}

// Call it once for each new set of currentInputs: a second call with the same bytes makes both
// records equal, and the pressed and released edges vanish.
void RollbackInput_CopySynchronized()
{
    RollbackInputBuffers& in = g_RollbackInput;
    const size_t size = size_t(in.inputSize);
    for (int32_t p = 0; p < in.playerCount; ++p) {
        const size_t at = size_t(p) * size;
        if (at + size > in.currentInputs.size() || at + size > in.previousInputs.size()) break;
        in.playerPrevious[size_t(p)].assign(in.previousInputs.begin() + long(at), in.previousInputs.begin() + long(at + size));
        in.playerCurrent[size_t(p)].assign(in.currentInputs.begin() + long(at), in.currentInputs.begin() + long(at + size));
    }
    // This has to come after the slicing, which still needs the older bytes; the current records
    // become the previous ones for the next call.
    in.previousInputs = in.currentInputs;
}

void RollbackInput_GetPlayerStruct(int32_t playerId, bool mockRule, RValue* result)
{
    // The struct is made before the range check, so the caller gets an empty struct even for a bad
    // id.
    Rollback_NewStruct(result);
    KKObjectBase* s = result->obj;
    RollbackInputBuffers& in = g_RollbackInput;
    if (playerId < 0 || playerId >= in.playerCount) {
        RaiseRuntimeError("Input player_id %d is out of range.", int(playerId));
        return;
    }
    const std::vector<uint8_t>& now = in.playerCurrent[size_t(playerId)];
    const std::vector<uint8_t>& before = in.playerPrevious[size_t(playerId)];
    std::set<std::string> nonZero;
    int32_t position = 0;
    for (const InputDefinition& d : in.definitions) {
        const int32_t width = RollbackInput_Width(d.keyCode);
        if (size_t((position + width + 7) / 8) > now.size()) break;
        const uint32_t bits = RollbackInput_Unpack(now.data(), position, width);
        switch (SourceOf(d.keyCode)) {
        case Source::RoomX:
        case Source::RoomY:
        case Source::WindowX:
        case Source::WindowY: SetField(s, nonZero, d.label, float(int32_t(bits))); break;
        case Source::PadTrigger: SetField(s, nonZero, d.label, float(bits) / 250.0f); break;
        case Source::PadAxis: SetField(s, nonZero, d.label, float(bits) / 500.0f * 2.0f - 1.0f); break;
        default: {
            const bool held = bits != 0;
            // Edges compare one bit of the two records: 0 then 1 gives pressed, 1 then 0 gives
            // released, and equal bits give neither.
            const bool was = RollbackInput_Unpack(before.data(), position, 1) != 0;
            SetField(s, nonZero, d.label, held ? 1.0f : 0.0f);
            SetField(s, nonZero, d.label + "_pressed", held && !was ? 1.0f : 0.0f);
            SetField(s, nonZero, d.label + "_released", was && !held ? 1.0f : 0.0f);
            break;
        }
        }
        position += width;
    }
    if (!mockRule) return;
    auto mock = in.mockDefinitions.find(playerId);
    if (mock == in.mockDefinitions.end()) return;
    for (const InputDefinition& d : mock->second) ApplyMock(s, d);
}

// Keeps definitions and inputSize, so a following game can be allocated from them. With
// playerCount at 0, RollbackInput_GetPlayerStruct refuses every id until RollbackInput_Allocate
// runs again.
void RollbackInput_Free()
{
    RollbackInputBuffers& in = g_RollbackInput;
    in.mockDefinitions.clear();
    in.playerCurrent.clear();
    in.playerPrevious.clear();
    in.playerCount = 0;
}

void RollbackInput_Reset() { g_RollbackInput = RollbackInputBuffers{}; }
