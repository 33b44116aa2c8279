// The gamepad group of built-ins: the pad table and the mapping database for scripts. A device
// number outside the table gives each built-in's default and changes nothing; logical codes
// (0x8001-0x8014) are translated for the slot's kind of pad, lower codes read raw inputs.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/IO/Gamepad_Mapping.h"

#include <string>

namespace {

// Reads argument 0 as the device number and looks it up in PadTable. With a count of 4, numbers 0
// to 3 reach the table, while -1 and 4 give null. The slot is written once the range test passes,
// so a caller that starts it at -1 keeps -1 for a rejected number. Callers test the returned
// pointer before using it or the slot.
CGamepad* Pad(RValue* args, int* slot = nullptr)
{
    const int32_t d = KKGI32(args, 0);
    if (d < 0 || d >= PadTable.Count()) return nullptr;
    if (slot) *slot = d;
    return PadTable.pads[size_t(d)];
}

void SetText(RValue& result, const std::string& text) { RValue_SetStringBytes(&result, text.data(), text.size()); }

// Answers for the XInput library as a whole, not for one pad: it can be 1 with no pad attached.
void F_GamepadIsSupported(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, XInput_IsLoaded() ? 1 : 0); }
void F_GamepadGetDeviceCount(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, PadTable.Count()); }

void F_GamepadIsConnected(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    // A number outside the table and a pad that is present but not connected both read as 0, so a
    // script cannot tell them apart here.
    Result_SetReal(result, pad && pad->connected ? 1 : 0);
}

void F_GamepadGetDescription(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    SetText(result, pad ? pad->description : "");
}

void F_GamepadGetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    Result_SetReal(result, pad ? pad->buttonThreshold : 0.0);
}

// A setting of the pad in 0..1; a value outside raises the error and leaves the setting.
void SetUnitSetting(RValue& result, RValue* args, float CGamepad::*field, const char* error)
{
    // The result is 0 on every path, set before anything can return or raise. The pad is looked up
    // before the value is read, so a device number outside the table ends quietly even when the
    // value is bad too.
    Result_SetReal(result, 0);
    CGamepad* pad = Pad(args);
    if (!pad) return;
    const float v = KKGF(args, 1);
    // Both ends are accepted: 0 and 1 are stored, 1.5 raises the caller's error text.
    if (v < 0.0f || v > 1.0f) {
        RaiseRuntimeErrorText(error);
        return;
    }
    // The member pointer picks the field, which lets the button threshold and the axis dead zone
    // share one range check.
    pad->*field = v;
}

void F_GamepadSetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetUnitSetting(result, args, &CGamepad::buttonThreshold, "Button threshold is outside the accepted range");
}

void F_GamepadGetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    Result_SetReal(result, pad ? pad->axisDeadZone : 0.0);
}

void F_GamepadSetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetUnitSetting(result, args, &CGamepad::axisDeadZone, "Axis dead zone is outside the accepted range");
}

void F_GamepadButtonCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    Result_SetReal(result, pad ? pad->ButtonCount() : 0);
}

// The button queries: warn first, then the translated code.
template <bool (CGamepad::*Check)(int32_t) const>
void F_ButtonQuery(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Comes before the pad lookup, so a query with a device number outside the table still reaches
    // the warning.
    Gamepad_WarnIfUnsupported();
    int slot = -1;
    CGamepad* pad = Pad(args, &slot);
    // The && matters: the code is read and translated only after the pad is known to exist, so the
    // starting slot of -1 never reaches Gamepad_TranslateButton. Check is fixed at compile time,
    // one instantiation for each of the held, pressed and released rows of the table.
    Result_SetReal(result, pad && (pad->*Check)(Gamepad_TranslateButton(slot, KKGI32(args, 1))) ? 1 : 0);
}

void F_GamepadButtonValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnIfUnsupported();
    int slot = -1;
    CGamepad* pad = Pad(args, &slot);
    Result_SetReal(result, pad ? pad->ButtonValue(Gamepad_TranslateButton(slot, KKGI32(args, 1))) : 0.0);
}

void F_GamepadAxisCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    Result_SetReal(result, pad ? pad->AxisCount() : 0);
}

void F_GamepadAxisValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnIfUnsupported();
    int slot = -1;
    CGamepad* pad = Pad(args, &slot);
    // Axis codes have their own translator. As in the button queries, it runs only for a pad that
    // was found, because it needs that pad's slot.
    Result_SetReal(result, pad ? pad->AxisValue(Gamepad_TranslateAxis(slot, KKGI32(args, 1))) : 0.0);
}

void F_GamepadHatValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnIfUnsupported();
    CGamepad* pad = Pad(args);
    // The hat index goes to the pad untranslated, which is why no slot is asked for.
    Result_SetReal(result, pad ? pad->HatValue(KKGI32(args, 1)) : 0);
}

void F_GamepadHatCount(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    Result_SetReal(result, pad ? pad->HatCount() : 0);
}

void F_GamepadRemoveMapping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CGamepad* pad = Pad(args)) pad->RemoveMapping();
}

void F_GamepadTestMapping(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The mapping text is read only when the pad exists. The result is left untouched either way.
    if (CGamepad* pad = Pad(args)) pad->SetMappingFromString(KKGS(args, 1));
}

void F_GamepadGetMapping(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    if (!pad) return SetText(result, "device index out of range");
    // Fetched before pad->mapping is tested, so the test sees the state this call leaves behind.
    // Without a mapping the fetched text is dropped for "no mapping".
    const std::string text = pad->GetMappingString();
    SetText(result, pad->mapping ? text : "no mapping");
}

void F_GamepadGetGuid(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CGamepad* pad = Pad(args);
    if (!pad) return SetText(result, "device index out of range");
    SetText(result, pad->GetGUID() ? pad->GetGUID() : "none");
}

void F_GamepadSetVibration(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnIfUnsupported();
    Result_SetReal(result, 0);
    // Arguments 1 and 2 are passed on as floats with no range check at this level. The result
    // stays 0 whether or not a pad was found.
    if (CGamepad* pad = Pad(args)) pad->SetVibration(KKGF(args, 1), KKGF(args, 2));
}

void F_GamepadAddHardwareMappingFromString(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KKGS(args, 0);
    GamepadMapping* m = GamepadMapping_Parse(text);
    // A null from the parser means the text was not usable: it is logged and the database stays as
    // it was. The fallback to "" keeps a null pointer away from the %s.
    if (!m) {
        g_DebugConsole.Output("Unable to parse mapping string - %s\n", text ? text : "");
        return;
    }
    // The parsed mapping is handed to the database list; nothing here keeps or frees it
    // afterwards.
    GamepadDB_Push(m);
}

void F_GamepadAddHardwareMappingFromFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KKGS(args, 0);
    Result_SetReal(result, name ? GamepadDB_LoadFile(name) : 0);
}

void F_GamepadGetHardwareMappings(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    std::string all;
    // Walks the linked list from its head, ending every entry with a newline, the last one
    // included. An empty database gives an empty string.
    for (const GamepadMapping* m = GamepadDB_Head(); m; m = m->next) all += m->ToString() + "\n";
    SetText(result, all);
}

// The colour argument is never read: after the support warning the answer is 0 for any device.
void F_GamepadSetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Gamepad_WarnIfUnsupported();
    Result_SetReal(result, 0);
}

// The option name: argument 1 when it is a string.
const char* OptionName(RValue* args) { return RValue_GetKind(&args[1]) == RVK_STRING ? KKGS(args, 1) : nullptr; }

void F_GamepadSetOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnIfUnsupported();
    // Set first so that the early return for a missing pad reports false, and does so without a
    // log line.
    Result_SetBool(result, false);
    int slot = -1;
    CGamepad* pad = Pad(args, &slot);
    if (!pad) return;
    const char* name = OptionName(args);
    // The value is passed as a whole RValue, not converted to a number or string here. A name that
    // is not a string gives null and skips SetOption, ending in the failure message with an empty
    // name.
    if (name && pad->SetOption(name, args[2])) {
        Result_SetBool(result, true);
        return;
    }
    g_DebugConsole.Output("Failed to set option '%s' for gamepad %d.\n", name ? name : "", slot);
}

void F_GamepadGetOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Gamepad_WarnIfUnsupported();
    // Whatever the result still refers to is released before its kind is overwritten; changing the
    // kind first would lose track of that reference. Undefined then remains the answer for a
    // missing pad or an unknown option.
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    int slot = -1;
    CGamepad* pad = Pad(args, &slot);
    if (!pad) return;
    const char* name = OptionName(args);
    if (GamepadOption* o = name ? pad->FindOption(name) : nullptr) {
        RValue_Copy(&result, &o->value);
        return;
    }
    g_DebugConsole.Output("Could not get option '%s' for gamepad %d.\n", name ? name : "", slot);
}

// Each row gives the script name, the body and the argument count. The bodies ignore argc and
// index args directly, so a count must cover the highest index read: gamepad_set_vibration reads
// arguments 0 to 2 and is listed with 3. Both spellings of colour share one body.
constexpr BuiltinRow kGamepadRows[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_ButtonQuery<&CGamepad::ButtonCheck>, 2},
    {"gamepad_button_check_pressed", F_ButtonQuery<&CGamepad::ButtonCheckPressed>, 2},
    {"gamepad_button_check_released", F_ButtonQuery<&CGamepad::ButtonCheckReleased>, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_hat_value", F_GamepadHatValue, 2},
    {"gamepad_hat_count", F_GamepadHatCount, 1},
    {"gamepad_remove_mapping", F_GamepadRemoveMapping, 1},
    {"gamepad_test_mapping", F_GamepadTestMapping, 2},
    {"gamepad_get_mapping", F_GamepadGetMapping, 1},
    {"gamepad_get_guid", F_GamepadGetGuid, 1},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0},
    {"gamepad_set_color", F_GamepadSetColour, 2},
    {"gamepad_set_colour", F_GamepadSetColour, 2},
    {"gamepad_set_option", F_GamepadSetOption, 3},
    {"gamepad_get_option", F_GamepadGetOption, 2},
};

} // namespace

// The group's names, then the mapping database, then the standard-pad layer (before the window
// creation starts the pad table, so that it finds the pads already attached).
void InitFunctions_Gamepad()
{
    BuiltinRows_Add(kGamepadRows);
    GamepadDB_LoadStartup();
    XInput_Load();
}
