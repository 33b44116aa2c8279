// Interaction built-ins over the frame input.
#include "Files/Function/Function_Interaction.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "Files/IO/IO_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Data/Data_File.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Data/Data_GameHeader.h"
#include "Win32/Startup_Builtins.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Gives each test a headless host, the registered built-ins and an input system that has already
// started its first frame. TearDown closes the input again, pairing with IO_Init.
struct Builtins : ::testing::Test {
    void SetUp() override
    {
        HostOptions o;
        o.kind = HostBackendKind::Headless;
        Host_Init(o);
        InitFunctions_Interaction();
        IO_Init();
        IO_StartFrame();
    }
    void TearDown() override { IO_End(); }
    // Calls a registered built-in by name with numeric arguments; returns the number it gave.
    static double Call(const char* name, std::initializer_list<double> numbers, RValue* out = nullptr)
    {
        int id = -1;
        EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
        // Room for four arguments, so a caller must not list more; draw_highscore uses all four.
        RValue args[4];
        int n = 0;
        for (double d : numbers) args[n++] = d;
        RValue result;
        BuiltinTable_CallByIndex(id, result, nullptr, nullptr, n, args);
        // -999 stands for a result that is not a number, so a comparison with a real expected
        // value fails visibly.
        const double v = RValue_GetKind(&result) == RVK_NUMBER ? result.real : -999;
        // Copied before the local result is freed, since a string or array result would otherwise
        // be released under the caller.
        if (out != nullptr) RValue_Copy(out, &result);
        RValue_Free(&result);
        return v;
    }
};

TEST_F(Builtins, GroupOrderAndCount)
{
    // The interaction group's own 46 records, then the 22 gesture settings.
    EXPECT_EQ(BuiltinTable_Count(), 46 + 22);
    EXPECT_STREQ(BuiltinTable_Record(0)->name, "show_message");
    EXPECT_STREQ(BuiltinTable_Record(45)->name, "browser_input_capture");
    EXPECT_STREQ(BuiltinTable_Record(46)->name, "gesture_drag_time");
    EXPECT_EQ(BuiltinTable_Record(11)->argCount, 4);      // draw_highscore
}

TEST_F(Builtins, KeyboardAndMouseRules)
{
    // The columns are the answers with no key down and with A held. Key 0 means no key and key 1
    // means any key, so they swap when A goes down; codes out of range, such as 300 and -5, read
    // as not pressed.
    const struct { int key; double none, held; } rows[] = {{0, 1, 0}, {1, 0, 1}, {'A', 0, 1}, {'B', 0, 0}, {300, 0, 0}, {-5, 0, 0}};
    for (const auto& r : rows) EXPECT_EQ(Call("keyboard_check", {double(r.key)}), r.none) << r.key;
    IO_RecordKeyDown('A', 0, false);
    // Recorded input is checked only after a frame has started, so each record here is followed by
    // IO_StartFrame.
    IO_StartFrame();
    for (const auto& r : rows) EXPECT_EQ(Call("keyboard_check", {double(r.key)}), r.held) << r.key;
    EXPECT_EQ(Call("keyboard_check_pressed", {'A'}), 1);
    // A is not released, yet the pressed state is gone: it lasts one frame, unlike the held state.
    IO_StartFrame();
    EXPECT_EQ(Call("keyboard_check_pressed", {'A'}), 0);

    // For the mouse, 0 asks whether no button is down and -1 whether any is, so the two answers
    // swap once button 3 is pressed.
    EXPECT_EQ(Call("mouse_check_button", {0}), 1);
    EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
    IO_RecordMouseDown(3, 0, 0);
    IO_StartFrame();
    EXPECT_EQ(Call("mouse_check_button", {-1}), 1);
    EXPECT_EQ(Call("mouse_check_button", {0}), 0);
    EXPECT_EQ(Call("mouse_check_button", {3}), 1);
    EXPECT_EQ(Call("mouse_check_button", {7}), 0);
    RValue r, a[2];
    a[0] = 12.0;
    a[1] = 0.0;
    F_DeviceMouseCheckButton(r, nullptr, nullptr, 2, a);
    EXPECT_EQ(r.real, 1);

    // An unknown button clears nothing, so button 3 is still down; -1 then clears them all.
    Call("mouse_clear", {7});
    EXPECT_EQ(Call("mouse_check_button", {3}), 1);
    Call("mouse_clear", {-1});
    EXPECT_EQ(Call("mouse_check_button", {-1}), 0);
}

TEST_F(Builtins, KeyMapAndDirectCheck)
{
    HostWindowDesc d;
    // keyboard_key_press reaches the input system as a window message, so the test needs a window
    // whose procedure hands WM_KEYDOWN on. The previous-state bit marks a key that was already
    // down, which is passed as the last argument.
    d.proc = [](HostWindow, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        if (m == WM_KEYDOWN) IO_RecordKeyDown(static_cast<int>(wp), 0, (lp & KEY_LPARAM_PREVIOUS) != 0);
        return 0;
    };
    ASSERT_NE(Host_CreateWindow(d), nullptr);
    Call("keyboard_set_map", {'A', 'B'});
    EXPECT_EQ(Call("keyboard_get_map", {'A'}), 'B');
    // A code outside the map comes back unchanged.
    EXPECT_EQ(Call("keyboard_get_map", {-3}), -3);
    Call("keyboard_key_press", {'A'});
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true)) Host_DispatchMessage(m);
    // The frame starts after the message loop is empty, so the key press is already recorded when
    // the checks run.
    IO_StartFrame();
    // The map applies on the way in: pressing A counts as B, and A itself reads as up.
    EXPECT_EQ(Call("keyboard_check", {'B'}), 1);
    EXPECT_EQ(Call("keyboard_check", {'A'}), 0);
    EXPECT_EQ(Call("keyboard_check_direct", {'A'}), 1);  // the physical key, not the map
    EXPECT_EQ(Call("keyboard_check_direct", {1}), 1);
    Call("keyboard_unset_map", {});
    EXPECT_EQ(Call("keyboard_get_map", {'A'}), 'A');
}

TEST_F(Builtins, HighScoresAndDoubleClick)
{
    // The table drawn by the built-in equals its ten rows drawn one by one: names at x1, one row
    // per tenth of the height, and each value right-aligned at x2.
    using Screen = HeadlessScreen<240, 120>;
    Screen::Open();
    GR_Draw_SetColour(0xFFFFFF);                              // the draw colour starts black
    GR_Draw_SetAlpha(1.0f);
    Call("highscore_clear", {});
    // A height of 105 gives a row step of 10, not 10.5, as the tenth is cut to a whole number. The
    // rows drawn by hand below use that step.
    Call("draw_highscore", {0, 0, 200, 105});
    // Text is batched, so it has to be flushed before the pixels are read back.
    VertexBuilder_Flush();
    const std::vector<uint32_t> table = Screen::Read();
    // The second picture must start from the same black background, or leftovers of the first
    // would hide a missing row.
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    const int32_t valueWidth = GR_Text_StringWidth("0", -1);
    ASSERT_GT(valueWidth, 0);
    for (int i = 0; i < 10; ++i) {
        GR_Text_Draw(0, 10.0f * float(i), "<nobody>", -1, -1);
        GR_Text_Draw(float(200 - valueWidth), 10.0f * float(i), "0", -1, -1);
    }
    VertexBuilder_Flush();
    const std::vector<uint32_t> rows = Screen::Read();
    Screen::Close();
    EXPECT_EQ(table, rows);
    // Two blank pictures would also be equal, so at least one pixel must differ from the
    // background.
    int lit = 0;
    for (uint32_t p : table) lit += p != Screen::kBlack;
    EXPECT_GT(lit, 0);

    Call("device_mouse_dbclick_enable", {});                  // no argument: nothing read
    EXPECT_FALSE(Interaction_DoubleClickEnabled());
    Call("device_mouse_dbclick_enable", {1});
    EXPECT_TRUE(Interaction_DoubleClickEnabled());
}

TEST_F(Builtins, GetIntegerReadsTheLeadingNumber)
{
    // The headless dialog answers with its default text.
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find("get_integer", &id));
    // Text after the number is ignored and text without a number gives 0. Despite the built-in's
    // name the fraction is kept, so -3.5 stays -3.5.
    const struct { const char* typed; double value; } rows[] = {{"12abc", 12}, {"abc", 0}, {"-3.5", -3.5}};
    for (const auto& row : rows) {
        RValue args[2];
        RValue_InitString(&args[0], "Number?");
        RValue_InitString(&args[1], row.typed);
        RValue result;
        BuiltinTable_CallByIndex(id, result, nullptr, nullptr, 2, args);
        EXPECT_EQ(result.real, row.value) << row.typed;
        RValue_Free(&args[0]);
        RValue_Free(&args[1]);
    }
}

// Debugger events of the dialog wrappers: only the message and question boxes announce a modal
// dialog, and only to a connected debugger; show_error tells of an error only when it stayed inside
// the built-in.
TEST_F(Builtins, DialogWrappersRecordDebuggerEventsOnlyWhereTheyShould)
{
    // Turns each event into its kind and text, so comparing whole lists also catches extra events
    // and a wrong order.
    const auto events = [] {
        std::vector<std::string> texts;
        for (const DebugEventRecord& e : Debug_Events()) texts.push_back(std::to_string(e.kind) + " " + e.text);
        return texts;
    };
    const auto call = [](const char* name) {
        int id = -1;
        // A failed ASSERT leaves only this lambda, not the test, and works here because the lambda
        // returns nothing.
        ASSERT_TRUE(BuiltinTable_Find(name, &id)) << name;
        // The arguments and the result are released also when the built-in throws.
        struct Values {
            RValue args[2], result;
            ~Values()
            {
                RValue_Free(&result);
                RValue_Free(&args[0]);
                RValue_Free(&args[1]);
            }
        } v;
        RValue_InitString(&v.args[0], "Prompt");
        RValue_InitString(&v.args[1], "7");
        BuiltinTable_CallByIndex(id, v.result, nullptr, nullptr, 2, v.args);
    };
    const std::vector<std::string> modal = {"1 Show modal dialog"}, none;
    const struct {
        const char* name;
        bool linked, wanted;
        // A reference, so the modal and none lists must outlive the rows; both are declared just
        // before them.
        const std::vector<std::string>& recorded;
    } rows[] = {
        {"show_message", true, true, modal},  {"show_question", true, true, modal}, {"show_message", false, true, none},
        {"show_question", false, true, none}, {"show_message", true, false, none}, {"get_string", true, true, none},
        {"get_integer", true, true, none},    {"get_string", false, true, none},
    };
    for (const auto& row : rows) {
        // Each row needs an empty event list and no connection left from the row before: the
        // unlinked show_message follows a linked show_question and must record nothing.
        Debug_Reset();
        g_CurrentGeneration = row.wanted;
        g_GameHeader.debuggerDisabled = 0;
        if (row.linked) Debug_SetConnected(true);
        call(row.name);
        EXPECT_EQ(events(), row.recorded) << row.name << (row.linked ? " linked" : " alone") << (row.wanted ? "" : ", events off");
    }

    // show_error: an error thrown out of the built-in is not told; a suppressed one is.
    for (const bool linked : {false, true}) {
        Debug_Reset();
        g_CurrentGeneration = true;
        if (linked) Debug_SetConnected(true);
        // The flag is set only around the call that is meant to throw and cleared right after the
        // catch, so the second call runs without it.
        Variable_SetRegistryExists(true);
        bool thrown = false;
        try {
            call("show_error");
        } catch (const KKPFLException&) {
            thrown = true;
        }
        Variable_SetRegistryExists(false);
        EXPECT_TRUE(thrown);
        EXPECT_EQ(events(), none) << linked;
        // With recording on, the same error stays inside the built-in and is announced. Unlike the
        // modal dialogs, it is recorded with or without a connected debugger.
        Error_SetRecording(true);
        call("show_error");
        Error_SetRecording(false);
        EXPECT_EQ(events(), std::vector<std::string>{"1 Show error"}) << linked;
    }
    // Leaves no events or connection behind for tests that run later in the same process.
    Debug_Reset();
}

} // namespace
