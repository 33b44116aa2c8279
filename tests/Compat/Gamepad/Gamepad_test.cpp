// Gamepads end to end on SDL's virtual devices: the standard pads in slots 0-3, raw controllers in
// slots 4-11 with and without a mapping record, device changes, the built-ins through the table,
// and the mapping database's parsing and evaluation.
#include "Compat/Gamepad/PadDevices.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/IO/Gamepad_Mapping.h"
#include "Files/Support/Support_Data_Structures.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// ---- the mapping database -----------------------------------------------------------------------

struct Raw {
    // Axes run from -1 to 1, buttons from 0 to 1, and each hat is a bit mask: 1 up, 2 right, 4
    // down, 8 left.
    std::vector<float> axes, buttons;
    std::vector<int32_t> hats;
};

// Evaluates one logical input of a mapping against a raw state. The mapping text gets a dummy GUID
// and name in front to make a full record, and the input's name is turned into its index through
// the name table.
float Read(const char* mapping, const char* input, const Raw& raw)
{
    GamepadMapping* m = GamepadMapping_Parse((std::string("GUID,Name,") + mapping).c_str());
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_NE(m, nullptr);
    int index = -1;
    for (int i = 0; i < kGamepadMappingInputs; ++i)
        if (std::string(GamepadMapping_InputNames[i]) == input) index = i;
    const float v = getMappedPadValueForMappingInput(m, index, raw.axes.data(), int(raw.axes.size()), raw.buttons.data(),
                                                     int(raw.buttons.size()), raw.hats.data(), int(raw.hats.size()));
    delete m;
    return v;
}

TEST(GamepadMappingText, ParsesWhatTheFormatAllowsAndWritesItBack)
{
    // Entries are indexed by logical input, not by their order in the text: a is 0 and leftx is
    // 16.
    GamepadMapping* m = GamepadMapping_Parse("GUID,Name,a:b1,leftx:a0,platform:Windows");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->platform, 0);
    EXPECT_EQ(m->entries[0].kind, kMapButton);
    EXPECT_EQ(m->entries[0].index, 1);
    EXPECT_EQ(m->entries[16].kind, kMapAxis);
    delete m;

    m = GamepadMapping_Parse("GUID,Name,a:b1,garbage,b:b2");   // a field without a colon ends it
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->entries[1].kind, kMapUnset);
    delete m;
    // A record needs a GUID and a name, each ended by a comma; without the second comma there is
    // no record.
    EXPECT_EQ(GamepadMapping_Parse("GUID only,no second comma"), nullptr);

    // In h0.1 the first number is the hat and the second the mask bit. Written back, the platform
    // comes first in its standard spelling and the inputs follow in index order, a (0),
    // lefttrigger (6), dpup (12), whatever their order in the source text.
    m = GamepadMapping_Parse("GUID,Name,dpup:h0.1,lefttrigger:+a2,a:-a1,platform:mac os x");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->entries[12].kind, kMapHat);
    EXPECT_EQ(m->entries[12].hatMask, 1);
    EXPECT_EQ(m->entries[6].flags, kMapPositiveHalf);
    // The half marks are not written back.
    EXPECT_EQ(m->ToString(), "GUID,Name,platform:Mac OS X,a:a1,lefttrigger:a2,dpup:h0.1,");
    delete m;
}

TEST(GamepadMappingText, LogicalInputsFromRawState)
{
    // A button that drives a full axis gives its two ends, -1 when up and 1 when down. For
    // "-leftx:a0" the whole source range is squeezed into the negative half: -0.5 becomes (-0.5 -
    // 1) / 2 = -0.75. With the source marked as a half too, "-leftx:-a0", -0.5 stays as it is.
    const struct {
        const char* mapping;
        const char* input;
        Raw raw;
        float expected;
    } rows[] = {
        {"dpup:h0.1", "dpup", {{}, {}, {9}}, 1.0f},                       // up + left holds up
        {"dpup:h0.1", "dpup", {{}, {}, {4}}, 0.0f},
        {"lefttrigger:+a2", "lefttrigger", {{0, 0, 0.4f}, {}, {}}, 0.4f},
        {"lefttrigger:+a2", "lefttrigger", {{0, 0, -0.4f}, {}, {}}, 0.0f},   // the half yields nothing
        {"leftx:a0", "leftx", {{-0.5f}, {}, {}}, -0.5f},
        {"-leftx:-a0", "leftx", {{-0.5f}, {}, {}}, -0.5f},
        {"-leftx:a0", "leftx", {{-0.5f}, {}, {}}, -0.75f},                // an unsigned source always yields
        {"leftx:b3", "leftx", {{}, {0, 0, 0, 0}, {}}, -1.0f},
        {"leftx:b3", "leftx", {{}, {0, 0, 0, 1}, {}}, 1.0f},
        {"a:b9", "a", {{}, {1}, {}}, 0.0f},                               // beyond the raw buttons
    };
    for (const auto& r : rows) EXPECT_FLOAT_EQ(Read(r.mapping, r.input, r.raw), r.expected) << r.mapping << " " << r.input;
}

TEST(GamepadMappingText, TheNewestRecordOfAGuidIsFound)
{
    const char text[] = "# comment\r\n\r\n00112233445566778899aabbccddeeff,First,a:b0,\n"
                        "00112233445566778899AABBCCDDEEFF,Second,a:b1,\nnot a mapping\n";
    // Two lines count as records; the comment, the blank line and the line without commas are
    // passed over. The length leaves out the terminating zero.
    EXPECT_EQ(GamepadDB_Parse(text, sizeof text - 1), 2);
    // The same GUID is written in lower and in upper case above, and both spellings stand for
    // these 16 bytes.
    const uint8_t guid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const GamepadMapping* found = GamepadDB_Find(guid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Second");
    GamepadDB_Push(GamepadMapping_Parse("00112233445566778899aabbccddeeff,Linux one,a:b2,platform:Linux"));
    EXPECT_EQ(GamepadDB_Find(guid)->name, "Second");   // other platforms never match
}

TEST(GamepadQueries, DeadZoneThresholdAndHalves)
{
    CGamepad pad(4, 2);
    pad.connected = true;
    const float buttons[4] = {0, 1, 0.4f, 0};
    const float axes[2] = {0.5f, -0.7f};
    pad.UpdateState(buttons, axes);
    pad.axisDeadZone = 0.25f;
    // Past the dead zone the rest of the range is stretched to start at 0 and still end at 1: (0.5
    // - 0.25) / (1 - 0.25) is one third. The 0x8000 bit on an axis index turns the sign round.
    EXPECT_NEAR(pad.AxisValue(0), 0.25f / 0.75f, 1e-6);
    EXPECT_NEAR(pad.AxisValue(0x8000 | 0), -0.25f / 0.75f, 1e-6);
    // With no dead zone the axis values below come through unscaled.
    pad.axisDeadZone = 0;
    // In a button query, 0x1000 asks for the positive half of an axis and 0x3000 for the negative
    // half, with the axis index in the low bits. Axis 1 is at -0.7, so its positive half does not
    // hold.
    EXPECT_TRUE(pad.ButtonCheck(0x1000 | 0));            // 0.5 on the positive half holds
    EXPECT_TRUE(pad.ButtonCheck(0x3000 | 1));            // -0.7 on the negative half: 0.7
    EXPECT_FLOAT_EQ(pad.ButtonValue(0x3000 | 1), 0.7f);
    EXPECT_FALSE(pad.ButtonCheck(0x1000 | 1));
    EXPECT_FALSE(pad.ButtonCheck(2));                    // 0.4 below the threshold
    EXPECT_FLOAT_EQ(pad.AxisValue(0x1000 | 1), 1.0f);    // a button read as an axis
    // Pressed and released compare the last two updates. Button 1 went down in the first update,
    // so it counts as pressed until the next one.
    EXPECT_TRUE(pad.ButtonCheckPressed(1));
    pad.UpdateState(nullptr, nullptr);                   // the same state again: held, not pressed
    EXPECT_TRUE(pad.ButtonCheck(1));
    EXPECT_FALSE(pad.ButtonCheckPressed(1));
    const float released[4] = {0, 0, 0, 0};
    pad.UpdateState(released, axes);
    EXPECT_TRUE(pad.ButtonCheckReleased(1));
    // An index out of range is not an error: an axis reads 0 and a button reads as up.
    EXPECT_EQ(pad.AxisValue(-1), 0.0f);
    EXPECT_FALSE(pad.ButtonCheck(9));
}

// ---- the pad table on virtual devices -------------------------------------------------------------

struct Posted {
    std::string type;
    // Stays -1 when the event's map has no pad_index.
    double pad;
};
std::vector<Posted> g_posted;
// Copies the two fields the tests look at out of the event's map while the callback runs. Events
// of other subtypes are ignored.
void RecordAsync(int subtype)
{
    if (subtype != 75) return;
    Posted p{"", -1};
    if (CDS_Map* map = DsMap_Get(g_AsyncLoadIndex))
        map->ForEach([&](CDS_MapEntry* e) {
            // AsString can give null for a value that is not a string, and a std::string must not
            // be built from null.
            const std::string key = e->m_Key.AsString() ? e->m_Key.AsString() : "";
            if (key == "event_type" && e->m_Value.AsString()) p.type = e->m_Value.AsString();
            if (key == "pad_index") p.pad = e->m_Value.real;
        });
    g_posted.push_back(p);
}
// Delivers the waiting events and hands over what was recorded. The swap leaves the list empty, so
// each call returns just the events since the one before.
std::vector<Posted> TakePosted()
{
    AsyncRequests_Pump(RecordAsync);
    std::vector<Posted> out;
    out.swap(g_posted);
    return out;
}

struct Result {
    RValue v;
    // The result holds a reference to its text, so the text lives as long as this object.
    ~Result() { RValue_FreeIfRef(&v); }
    std::string Text() const { return v.AsString() ? v.AsString() : ""; }
};

// Calls a built-in by name through the table, the way a script's call would reach it, with no
// instances. A number comes back as the return value; any other kind gives 0, and its text can be
// read through out.
double Call(const char* name, std::initializer_list<RValue> list, Result* out = nullptr)
{
    // The arguments take over the braced temporaries' references (a copy would add one more).
    std::vector<RValue> args(list.size());
    if (list.size()) std::memcpy(static_cast<void*>(args.data()), list.begin(), list.size() * sizeof(RValue));
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
    Result local;
    Result& r = out ? *out : local;
    RValue_FreeIfRef(&r.v);   // a reused result lets go of its earlier text
    r.v = RValue();
    BuiltinTable_CallByIndex(id, r.v, nullptr, nullptr, int(args.size()), args.data());
    // The arguments' references were taken over above and are released once here, after the call
    // is done with them.
    for (RValue& a : args) RValue_FreeIfRef(&a);
    return RValue_GetKind(&r.v) == RVK_NUMBER ? r.v.real : 0.0;
}
// Makes a string argument. Its reference passes to Call, which releases it.
RValue Text(const char* s)
{
    RValue v;
    RValue_SetString(&v, s);
    return v;
}

class PadTableOnVirtualDevices : public testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");   // only the virtual devices of the test
        // The built-in table outlives a test, so it is filled by the first one in the process.
        // Later tests just load XInput again after the previous shutdown.
        if (BuiltinTable_Count() == 0) InitFunctions_Gamepad();
        else XInput_Load();
        ASSERT_TRUE(XInput_IsLoaded());
        DInput_CreatePadPool();
        // Throws away events left from before, so a test counts its own.
        TakePosted();
    }
    void TearDown() override
    {
        Gamepad_Shutdown();
        // Goes from the last index down, because detaching a device moves the later ones up and an
        // upward loop would skip some.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        PadDevices_Stop();
        TakePosted();
    }
    // The test needs a handle of its own, since SDL sets a virtual device's axes, buttons and hats
    // through an open joystick.
    static SDL_Joystick* Open(int deviceIndex) { return SDL_JoystickOpen(deviceIndex); }
    // Makes a device of unknown type, unlike the game controller type of the standard pad's test.
    // SDL refuses a description without the right version. Returns the device index, negative on
    // failure.
    static int AttachRaw(uint16_t vendor, uint16_t product, int axes, int buttons, int hats)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = uint16_t(axes);
        desc.nbuttons = uint16_t(buttons);
        desc.nhats = uint16_t(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = "Test Stick";
        return SDL_JoystickAttachVirtualEx(&desc);
    }
    // One game frame as far as pads go: state set on a virtual device reaches the built-ins after
    // this poll.
    static void Frame()
    {
        Gamepad_Poll();
        if (PadDevices_TakeDeviceChange()) {}   // no window in these tests: rescans are explicit
    }
};

TEST_F(PadTableOnVirtualDevices, AStandardPadReadsThroughTheLogicalCodes)
{
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(device, 0);
    SDL_Joystick* j = Open(device);
    PadDevices_Update();
    Gamepad_Init(8);
    // Four standard slots and eight raw ones are reported whether or not anything is plugged in.
    EXPECT_EQ(Call("gamepad_get_device_count", {}), 12);
    EXPECT_EQ(Call("gamepad_is_connected", {RValue(0.0)}), 1);
    Result text;
    Call("gamepad_get_description", {RValue(0.0)}, &text);
    EXPECT_EQ(text.Text(), "XInput STANDARD GAMEPAD");
    Call("gamepad_get_guid", {RValue(0.0)}, &text);
    // A standard pad has no GUID to show, and a bad index answers with a text instead of an error.
    EXPECT_EQ(text.Text(), "none");
    Call("gamepad_get_guid", {RValue(-1.0)}, &text);
    EXPECT_EQ(text.Text(), "device index out of range");
    const std::vector<Posted> posted = TakePosted();
    // One pad was attached before the start, so exactly one discovery is expected, for slot 0.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].type, "gamepad discovered");
    EXPECT_EQ(posted[0].pad, 0);

    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);        // stick pushed up
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    Frame();
    EXPECT_EQ(Call("gamepad_button_check", {RValue(0.0), RValue(double(0x8001))}), 1);
    EXPECT_EQ(Call("gamepad_button_check_pressed", {RValue(0.0), RValue(double(0x8001))}), 1);
    EXPECT_LT(Call("gamepad_axis_value", {RValue(0.0), RValue(double(0x8012))}), -0.99);   // up reads negative
    // A fully pulled trigger is the byte 255, and 255 / 256 = 0.99609375, so the value never quite
    // reaches 1.
    EXPECT_DOUBLE_EQ(Call("gamepad_button_value", {RValue(0.0), RValue(double(0x8007))}), 0.99609375);
    EXPECT_EQ(Call("gamepad_button_check", {RValue(0.0), RValue(double(0x8011))}), 0);        // button 0: d-pad up
    // Nothing changes between the two polls, so the button is still down but no longer newly
    // pressed.
    Frame();
    EXPECT_EQ(Call("gamepad_button_check_pressed", {RValue(0.0), RValue(double(0x8001))}), 0);

    Call("gamepad_set_vibration", {RValue(0.0), RValue(0.5), RValue(1.0)});
    Frame();
    uint16_t left = 0, right = 0;
    StdPad_LastMotors(0, &left, &right);
    // Motor speeds are 16-bit: 0.5 * 65535 = 32767.5 is cut to 32767, and 1.0 gives the full
    // 65535.
    EXPECT_EQ(left, 32767);
    EXPECT_EQ(right, 65535);

    // The bad dead zone below raises an error, which must not wait on a dialog; its text is read
    // back instead. The refused value leaves the dead zone at 0.
    Error_SetShowDialogs(false);
    Call("gamepad_set_axis_deadzone", {RValue(0.0), RValue(1.5)});
    EXPECT_NE(std::string(Error_LastMessage()).find("Axis dead zone is outside the accepted range"), std::string::npos);
    EXPECT_EQ(Call("gamepad_get_axis_deadzone", {RValue(0.0)}), 0);
    EXPECT_EQ(Call("gamepad_set_option", {RValue(0.0), Text("anything"), RValue(1.0)}), 0);

    // Unplugged: lost at the next re-scan, found again after it comes back.
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(device);
    Frame();
    XInput_Rescan();
    EXPECT_EQ(Call("gamepad_is_connected", {RValue(0.0)}), 0);
    const std::vector<Posted> lost = TakePosted();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].type, "gamepad lost");
}

TEST_F(PadTableOnVirtualDevices, ARawControllerShowsRawInputsThenItsMapping)
{
    const int device = AttachRaw(0x1234, 0xABCD, 3, 12, 1);
    ASSERT_GE(device, 0);
    SDL_Joystick* j = Open(device);
    PadDevices_Update();
    EXPECT_GE(DInput_Init(), 1);
    Frame();
    Result text;
    Call("gamepad_get_guid", {RValue(4.0)}, &text);
    // The GUID is built from the bus number 3 (USB), the vendor and the product, low byte first:
    // 0x1234 becomes 3412 and 0xABCD becomes cdab.
    EXPECT_EQ(text.Text(), "0300000034120000cdab000000000000");
    Call("gamepad_get_mapping", {RValue(4.0)}, &text);
    EXPECT_EQ(text.Text(), "no mapping");
    EXPECT_EQ(Call("gamepad_button_count", {RValue(4.0)}), 12);
    EXPECT_EQ(Call("gamepad_hat_count", {RValue(4.0)}), 1);

    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    SDL_JoystickSetVirtualButton(j, 2, 1);
    Frame();
    // Right (2) and up (1) together make 3.
    EXPECT_EQ(Call("gamepad_hat_value", {RValue(4.0), RValue(0.0)}), 3);
    EXPECT_DOUBLE_EQ(Call("gamepad_axis_value", {RValue(4.0), RValue(0.0)}), 1.0);
    EXPECT_EQ(Call("gamepad_button_check", {RValue(4.0), RValue(2.0)}), 1);
    // With no mapping a logical code finds nothing, although raw button 2 reads as down.
    EXPECT_EQ(Call("gamepad_button_check", {RValue(4.0), RValue(double(0x8011))}), 0);

    // A mapping for its GUID applies when the device is bound again: after a re-plug.
    Call("gamepad_add_hardware_mapping_from_string",
         {Text("0300000034120000cdab000000000000,Mapped Stick,a:b2,b:b3,x:b0,y:b1,leftshoulder:b4,rightshoulder:b5,"
               "lefttrigger:b6,righttrigger:b7,start:b9,back:b8,leftx:a0,lefty:a1,platform:Windows,")});
    Call("gamepad_get_hardware_mappings", {}, &text);
    // rfind at position 0 tests the start of the text: the record just added is listed first.
    EXPECT_EQ(text.Text().rfind("0300000034120000cdab000000000000,Mapped Stick,", 0), 0u);
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(device);
    Frame();
    DInput_Rescan();
    EXPECT_EQ(Call("gamepad_is_connected", {RValue(4.0)}), 0);
    const int again = AttachRaw(0x1234, 0xABCD, 3, 12, 1);
    // The old handle was closed before the unplug, so the new device needs one of its own.
    j = Open(again);
    Frame();
    DInput_Rescan();
    SDL_JoystickSetVirtualButton(j, 2, 1);
    Frame();
    EXPECT_EQ(Call("gamepad_is_connected", {RValue(4.0)}), 1);   // the vanished one's slot
    Call("gamepad_get_description", {RValue(4.0)}, &text);
    EXPECT_EQ(text.Text(), "Mapped Stick");
    // 17 logical buttons and the two raw ones the mapping leaves (10, 11); 4 axes and raw axis 2.
    EXPECT_EQ(Call("gamepad_button_count", {RValue(4.0)}), 19);
    // The record uses raw buttons 0 to 9 and axes 0 and 1, which leaves 12 - 10 = 2 buttons and 3
    // - 2 = 1 axis to follow the logical ones.
    EXPECT_EQ(Call("gamepad_axis_count", {RValue(4.0)}), 5);
    EXPECT_EQ(Call("gamepad_button_check", {RValue(4.0), RValue(double(0x8001))}), 1);   // a <- raw button 2
    SDL_JoystickClose(j);
    // The mapping was the game's: its end takes it away, the start-up's records stay.
    Gamepad_Shutdown();
    // The list is asked for after the shutdown, so it shows what the next game would start with.
    Call("gamepad_get_hardware_mappings", {}, &text);
    EXPECT_EQ(text.Text().find("Mapped Stick"), std::string::npos);
    EXPECT_NE(text.Text().find("Kuku Twin Stick Pad"), std::string::npos);
}

} // namespace
