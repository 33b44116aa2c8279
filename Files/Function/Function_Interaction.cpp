// Interaction built-ins. The registration table below is the group's order and argument counts;
// the keyboard and mouse queries read only the frame input (IO_Main), except the "direct" check
// and Num Lock, which ask the system.
#include "Files/Function/Function_Interaction.h"
#include "Files/Debug/Debug_Link.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_String.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/IO/IO_Gesture.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/LoadSave.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Score.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// Title given to the question, message and text input dialogs, and handed to other code by
// Interaction_DialogCaption. InitFunctions_Interaction replaces it, so this starting value counts
// only until the first call of that function.
std::string g_caption = "Made with Playforge";
// Written by device_mouse_dbclick_enable and read through Interaction_DoubleClickEnabled; no check
// in this group depends on it.
bool g_doubleClick = false;

// Scripts receive truth as the number 1 or 0, so every check in this group answers through here
// and gives the same kind of value.
void SetTruth(RValue& result, bool v) { result = v ? 1.0 : 0.0; }

// The rule shared by the three keyboard checks: 0 none down, 1 any down, 2-255 that key.
bool KeyRule(int k, const uint8_t* flags)
{
    // Codes 0 and 1 are questions about the whole array, not keys. With only flags[65] set, k = 1
    // gives true, k = 0 false, k = 65 true and k = 66 false. The scan stops at the first set flag.
    if (k == 0 || k == 1) {
        bool any = false;
        for (int i = 0; i < IO_KEY_COUNT && !any; ++i) any = flags[i] != 0;
        return k == 0 ? !any : any;
    }
    // The range test comes before the array access, so a negative code or one at or past
    // IO_KEY_COUNT answers false and never indexes outside the flags.
    return k >= 2 && k < IO_KEY_COUNT && flags[k] != 0;
}

// The rule shared by the button checks: 0 none, 1-5 that button, -1 any; a device outside 0-9
// has no flags.
bool ButtonRule(int d, int b, bool (*flag)(int, int))
{
    // Note the argument order: this function takes device then button, while flag takes button
    // then device. With only button 2 held on the device, b = -1 gives true, b = 0 false and b = 2
    // true. A device without flags therefore answers true to b = 0 and false to everything else.
    if (b == 0 || b == -1) {
        bool any = false;
        for (int i = 1; i <= IO_BUTTON_COUNT && !any; ++i) any = flag(i, d);
        return b == 0 ? !any : any;
    }
    return b >= 1 && b <= IO_BUTTON_COUNT && flag(b, d);
}

// ---- Dialogs ----------------------------------------------------------------------------------

void F_ShowMessage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KKGS(args, 0);
    {
        // The braces end the modal scope as soon as the box closes, before the input is cleared
        // and the script goes on.
        DebugModalScope modal(true);
        ShowMessageBox(text);
    }
    // Drops the input recorded so far, so that the key or click that dismissed the box is not also
    // seen by the game's own checks. The other blocking dialogs do the same.
    IO_Clear();
}

void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KKGS(args, 0);
    // Declared outside the block so that the answer outlives the modal scope.
    bool yes;
    {
        DebugModalScope modal(true);
        yes = InputQuery_ShowQuestion(g_caption.c_str(), text);
    }
    SetTruth(result, yes);
    IO_Clear();
}

void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Does not wait for an answer: the number the request returns goes to the script at once, so
    // no modal scope is needed around it.
    result = static_cast<double>(InputQuery_RequestMessage(g_caption.c_str(), KKGS(args, 0)));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = static_cast<double>(InputQuery_RequestQuestion(g_caption.c_str(), KKGS(args, 0)));
    IO_Clear();
}

void F_ShowError(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KKGS(args, 0);
    (void)KKGB(args, 1);                    // read; the outcome is the same either way
    RaiseRuntimeError("%s", text);          // the text is never a format
    // Reached only when the error did not leave the built-in (errors suppressed, or shown and
    // ignored): the debugger hears of it.
    if (Debug_EventsWanted()) Debug_AddEvent(1, "Show error");
}

void F_ShowInfo(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Only logs a fixed line; the result is left alone, but input is cleared as it is after a real
    // dialog.
    g_DebugConsole.Output("show_info(str) not supported\n");
    IO_Clear();
}

// Registered with one argument that is never read. Unlike show_info it sets a result, the number
// 0, and leaves the input alone.
void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole.Output("load_info(str) not supported\n");
    result = 0.0;
}

void F_GetInteger(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Both strings are copied before the dialog opens, so nothing depends on how long the pointers
    // from KKGS stay valid while the second argument is read or the dialog runs.
    const std::string prompt = KKGS(args, 0);
    const std::string def = KKGS(args, 1);
    std::string answer;
    bool ok;
    {
        DebugModalScope modal(false);
        ok = InputQuery_GetString(g_caption.c_str(), prompt.c_str(), def.c_str(), &answer);
    }
    // The text is parsed as a real number and not rounded: "3.7" gives 3.7, "12px" gives 12 and
    // "abc" gives 0. When the dialog reports no answer, the result is not assigned at all.
    if (ok) result = std::atof(answer.c_str());
    IO_Clear();
}

void F_GetString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string prompt = KKGS(args, 0);
    const std::string def = KKGS(args, 1);
    std::string answer;
    bool ok;
    {
        DebugModalScope modal(false);
        ok = InputQuery_GetString(g_caption.c_str(), prompt.c_str(), def.c_str(), &answer);
    }
    IO_Clear();
    // A dialog without an answer yields an empty string, so the script cannot tell it from an
    // empty text that was confirmed. This differs from get_integer, which leaves the result
    // unassigned.
    RValue_SetString(&result, ok ? answer.c_str() : "");
}

// Serves both get_integer_async and get_string_async: the request is the same, and nothing here
// turns the answer into a number. The input is not cleared, unlike in the two async message
// built-ins above.
void F_GetInputAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string prompt = KKGS(args, 0);
    const std::string def = KKGS(args, 1);
    result = static_cast<double>(InputQuery_RequestInput(g_caption.c_str(), prompt.c_str(), def.c_str()));
}

void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string user = KKGS(args, 0);
    const std::string password = KKGS(args, 1);
    // The only request here that passes no caption; the two arguments go through as the user and
    // password texts.
    result = static_cast<double>(InputQuery_RequestLogin(user.c_str(), password.c_str()));
}

// Common body of the four file dialogs. ext says whether arguments 2 and 3 exist, and they must
// not be read without it, because the plain names are registered with two arguments. save picks
// the dialog and the list that the chosen path joins.
void FileDialog(RValue& result, RValue* args, bool ext, bool save)
{
    const std::string filter = KKGS(args, 0);
    const std::string name = KKGS(args, 1);
    std::string folder, title;
    if (ext) {
        folder = KKGS(args, 2);
        title = KKGS(args, 3);
    }
    // Null tells the dialog that no folder or title was given, which an empty string from the
    // script would not. The pointers lead into the local strings above, so those must live until
    // the dialog returns.
    const char* f = ext ? folder.c_str() : nullptr;
    const char* t = ext ? title.c_str() : nullptr;
    const std::string chosen = save ? Dialog_GetSaveFilename(filter.c_str(), name.c_str(), f, t)
                                    : Dialog_GetOpenFilename(filter.c_str(), name.c_str(), f, t);
    // A chosen path goes on the list that matches the dialog: write for save, read for open.
    // Choosing a file to open thus adds nothing to the write list. An empty choice is not added
    // and reaches the script as an empty string.
    if (!chosen.empty()) FileAllowList_Add(save ? &g_FileWriteAllowList : &g_FileReadAllowList, chosen.c_str(), false);
    RValue_SetString(&result, chosen.c_str());
    IO_Clear();
}

void F_GetOpenFilename(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, false, false); }
void F_GetSaveFilename(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, false, true); }
void F_GetOpenFilenameExt(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, true, false); }
void F_GetSaveFilenameExt(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, true, true); }

// ---- High scores ------------------------------------------------------------------------------

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int, RValue*) { HighScore_Clear(); }

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The name is copied before the second argument is read, so the pointer from KKGS does not
    // have to survive that read.
    const std::string name = KKGS(args, 0);
    HighScore_Add(name.c_str(), KKGI32(args, 1));
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = static_cast<double>(HighScore_GetValue(KKGI32(args, 0)));
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(&result, HighScore_GetName(KKGI32(args, 0)));
}

void F_DrawHighscore(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int x1 = KKGI32(args, 0), y1 = KKGI32(args, 1), x2 = KKGI32(args, 2), y2 = KKGI32(args, 3);
    // Whole-number division, so a remainder stays unused at the bottom. With y1 = 100 and y2 = 305
    // the step is 20 and the ten rows start at 100, 120 and so on to 280. If y2 is above y1, the
    // step is negative and the list runs upwards.
    const int step = (y2 - y1) / 10;
    int y = y1;
    for (int place = 1; place <= 10; ++place) {
        GR_Text_Draw(static_cast<float>(x1), static_cast<float>(y), HighScore_GetName(place), -1, -1);
        // Room for any 32-bit int: at most 11 characters with the sign, plus the terminator.
        char value[16];
        std::snprintf(value, sizeof value, "%d", HighScore_GetValue(place));
        // Right-aligns the score at x2 by its measured width: for x2 = 300 and a text 30 wide,
        // drawing starts at 270. The name above starts at x1, and the two are not kept from
        // overlapping.
        GR_Text_Draw(static_cast<float>(x2 - GR_Text_StringWidth(value, -1)), static_cast<float>(y), value, -1, -1);
        y += step;
    }
}

// ---- Keyboard ---------------------------------------------------------------------------------

void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Only a positive state counts as on; zero and negative count as off. F_KeyboardSetNumlock
    // splits the values the same way, and the two must agree.
    SetTruth(result, Host_GetKeyState(VK_NUMLOCK) > 0);
}

void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool on = KKGB(args, 0);
    const int16_t state = Host_GetKeyState(VK_NUMLOCK);
    // Num Lock can only be toggled, not set, so nothing is sent when it already stands as asked.
    // With state 1 and on = true this returns; with state 1 and on = false it goes on to one key
    // stroke.
    if ((state >= 1 && on) || (state <= 0 && !on)) return;
    // The flag is false for press and true for release. Both are sent, since a press alone would
    // leave the system with the key held.
    Host_SendKeyInput(VK_NUMLOCK, false);
    Host_SendKeyInput(VK_NUMLOCK, true);
}

// The event goes to the system and g_FrameInput is not written here, so keyboard_check does not
// change through this call itself.
void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int, RValue* args) { Host_SendKeyInput(KKGI32(args, 0), false); }
void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int, RValue* args) { Host_SendKeyInput(KKGI32(args, 0), true); }

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int, RValue* args) { IO_SetKeyMap(KKGI32(args, 0), KKGI32(args, 1)); }
void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = static_cast<double>(IO_GetKeyMap(KKGI32(args, 0)));
}
void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, RValue*) { IO_ResetKeyMap(); }

void F_KeyboardCheck(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, KeyRule(KKGI32(a, 0), g_FrameInput.down)); }
// The three checks differ only in the flag array they pass, so codes 0 and 1 here ask whether no
// key or any key was recorded as pressed.
void F_KeyboardCheckPressed(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, KeyRule(KKGI32(a, 0), g_FrameInput.pressed)); }
void F_KeyboardCheckReleased(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, KeyRule(KKGI32(a, 0), g_FrameInput.released)); }

// Asks the system about the present moment and skips g_FrameInput, so its answer can differ from
// keyboard_check. KeyRule is not used: code 0 has no "no key" meaning here and is queried like any
// other code.
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int k = KKGI32(args, 0);
    bool down = false;
    if (k == 1) {
        // Starts at 8 because the lower virtual-key codes include the mouse buttons, which would
        // otherwise count as a key. The mask 0x8000 keeps the bit for "down now" and ignores the
        // low bit of the state.
        for (int i = 8; i <= 254 && !down; ++i) down = (Host_GetAsyncKeyState(i) & 0x8000) != 0;
    } else if (k >= 0 && k < IO_KEY_COUNT) {
        // Codes outside the range are never sent to the system and answer false.
        down = (Host_GetAsyncKeyState(k) & 0x8000) != 0;
    }
    SetTruth(result, down);
}

// ---- Mouse ------------------------------------------------------------------------------------

void F_MouseCheckButton(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, ButtonRule(0, KKGI32(a, 0), IO_MouseButtonDown)); }
// Device 0 is fixed for the plain mouse names; the F_DeviceMouseCheckButton family further down
// takes the device from the script and applies the same ButtonRule.
void F_MouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, ButtonRule(0, KKGI32(a, 0), IO_MouseButtonPressed)); }
void F_MouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int, RValue* a) { SetTruth(r, ButtonRule(0, KKGI32(a, 0), IO_MouseButtonReleased)); }
void F_MouseWheelUp(RValue& r, CInstance*, CInstance*, int, RValue*) { SetTruth(r, IO_MouseWheelUp(0)); }
void F_MouseWheelDown(RValue& r, CInstance*, CInstance*, int, RValue*) { SetTruth(r, IO_MouseWheelDown(0)); }

// ---- Clears and the rest ----------------------------------------------------------------------

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int k = KKGI32(args, 0);
    g_HostServices.processMessages();      // input already queued is recorded, then cleared
    // The code is passed on as it is: the special meaning that KeyRule gives to 0 and 1 is not
    // applied here.
    IO_ClearKey(k);
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int b = KKGI32(args, 0);
    // Has to come before the clear: a click still waiting in the queue would otherwise be recorded
    // afterwards and show up as fresh input.
    g_HostServices.processMessages();
    // As in ButtonRule, -1 stands for all buttons, here expanded to 1 up to IO_BUTTON_COUNT on
    // device 0. Other values, 0 among them, are passed on unchanged.
    if (b == -1)
        for (int i = 1; i <= IO_BUTTON_COUNT; ++i) IO_ClearMouseButton(i, 0);
    else
        IO_ClearMouseButton(b, 0);
}

void F_IoClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The dialogs above call IO_Clear alone; the script's own io_clear first takes in what is
    // queued, so that it is cleared too.
    g_HostServices.processMessages();
    IO_Clear();
}

// Keeps five names callable, the four keyboard_virtual ones and browser_input_capture, without any
// effect; the result is not assigned.
void F_DoNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_DeviceMouseDbclickEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) g_doubleClick = KKGB(args, 0);   // registered without arguments: read only what came
}

// The group, in registration order. v2: registered only for header versions 2 and above.
struct Entry {
    const char* name;
    TRoutine routine;
    // The count given at registration. Most routines read args without looking at argc, so it must
    // cover the highest index they use: get_open_filename_ext reads args[3] and is listed with 4.
    int argc;
    bool v2;
};
// The position in this array is the order of registration, so moving a line changes that order. A
// routine may stand under several names, as F_GetInputAsync does.
constexpr Entry kInteraction[] = {
    {"show_message", F_ShowMessage, 1, false},
    {"show_question", F_ShowQuestion, 1, false},
    {"show_message_async", F_ShowMessageAsync, 1, false},
    {"show_question_async", F_ShowQuestionAsync, 1, false},
    {"show_error", F_ShowError, 2, false},
    {"show_info", F_ShowInfo, 0, false},
    {"load_info", F_LoadInfo, 1, false},
    {"highscore_clear", F_HighscoreClear, 0, false},
    {"highscore_add", F_HighscoreAdd, 2, false},
    {"highscore_value", F_HighscoreValue, 1, false},
    {"highscore_name", F_HighscoreName, 1, false},
    {"draw_highscore", F_DrawHighscore, 4, false},
    {"get_integer", F_GetInteger, 2, false},
    {"get_integer_async", F_GetInputAsync, 2, false},
    {"get_string", F_GetString, 2, false},
    {"get_string_async", F_GetInputAsync, 2, false},
    {"get_login_async", F_GetLoginAsync, 2, false},
    {"get_open_filename", F_GetOpenFilename, 2, false},
    {"get_save_filename", F_GetSaveFilename, 2, false},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4, false},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4, false},
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0, false},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1, false},
    {"keyboard_key_press", F_KeyboardKeyPress, 1, false},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1, false},
    {"keyboard_set_map", F_KeyboardSetMap, 2, false},
    {"keyboard_get_map", F_KeyboardGetMap, 1, false},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0, false},
    {"keyboard_check", F_KeyboardCheck, 1, false},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1, false},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1, false},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1, false},
    {"mouse_check_button", F_MouseCheckButton, 1, false},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1, false},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1, false},
    {"mouse_wheel_up", F_MouseWheelUp, 0, false},
    {"mouse_wheel_down", F_MouseWheelDown, 0, false},
    {"keyboard_virtual_show", F_DoNothing, 4, true},
    {"keyboard_virtual_hide", F_DoNothing, 0, true},
    {"keyboard_virtual_status", F_DoNothing, 0, true},
    {"keyboard_virtual_height", F_DoNothing, 0, true},
    {"keyboard_clear", F_KeyboardClear, 1, false},
    {"mouse_clear", F_MouseClear, 1, false},
    {"io_clear", F_IoClear, 0, false},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0, false},
    {"browser_input_capture", F_DoNothing, 1, false},
};
// Fails the build when an entry is added or dropped without updating the number. It counts the
// whole table; with the four v2 entries filtered out, 42 are registered.
static_assert(std::size(kInteraction) == 46, "the interaction group has 46 entries");

} // namespace

// Gives C++ callers exactly what keyboard_check gives scripts, including 0 for no key and 1 for
// any key.
bool Interaction_KeyboardCheck(int key) { return KeyRule(key, g_FrameInput.down); }
bool Interaction_DoubleClickEnabled() { return g_doubleClick; }
// The pointer leads into g_caption and can become invalid when InitFunctions_Interaction assigns a
// new caption, so it should not be kept across a game start.
const char* Interaction_DialogCaption() { return g_caption.c_str(); }

// This and the four routines below have external linkage and no entry in kInteraction, so
// registering them is not done by this group's table. The script passes the device first, then the
// button.
void F_DeviceMouseCheckButton(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    SetTruth(r, ButtonRule(KKGI32(a, 0), KKGI32(a, 1), IO_MouseButtonDown));
}
void F_DeviceMouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    SetTruth(r, ButtonRule(KKGI32(a, 0), KKGI32(a, 1), IO_MouseButtonPressed));
}
void F_DeviceMouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    SetTruth(r, ButtonRule(KKGI32(a, 0), KKGI32(a, 1), IO_MouseButtonReleased));
}
void F_DeviceMouseX(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    // The room coordinate is widened to double because the script's numbers are stored that way.
    r = static_cast<double>(Window_DeviceMouseRoomX(KKGI32(a, 0)));
}
void F_DeviceMouseY(RValue& r, CInstance*, CInstance*, int, RValue* a)
{
    r = static_cast<double>(Window_DeviceMouseRoomY(KKGI32(a, 0)));
}

// Must run after GameHeaderInfo is filled, since both the caption and the choice of entries come
// from it.
void InitFunctions_Interaction()
{
    // Each game's start sets the group's state: its dialogs' caption, double clicks off.
    const char* name = GameHeaderInfo.displayName;
    // A null or empty display name falls back to the default caption. The text is copied into the
    // string, so a later change to the header does not reach the dialogs.
    g_caption = name != nullptr && name[0] != 0 ? name : "Made with Playforge";
    g_doubleClick = false;
    const bool v2 = GameHeaderInfo.headerVersion2;
    // Walks the table from the top and skips only the v2 entries when the header is older, so the
    // relative order of the others is the same in both cases.
    for (const Entry& e : kInteraction)
        if (!e.v2 || v2) BuiltinTable_Add(e.name, e.routine, e.argc, false);
    // Comes after the loop, so the gesture built-ins follow this group's entries in the
    // registration order.
    if (v2) InitFunctions_Gestures();
}
