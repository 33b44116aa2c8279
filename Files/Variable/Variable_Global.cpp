// Built-in global variables: the running script's arguments, constants, the current room and the
// game's status values (first table), then, after the room background and view variables, the
// input state, status display, clocks, the dispatched event, the error state and engine handles
// (second table), and last the host platform's and rollback layer's variables.
//
// The argument storage belongs to the interpreter and holds exactly the passed arguments: every
// read and write of `argument` and `argumentN` is bounded by the current argument count, so a
// script that names an argument it was not given gets "illegal access of argument, argument is not
// provided to script" instead of touching memory past the arguments (argumentN reads give
// undefined, as the variables of a script called with fewer arguments always did).
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/IO/Support_FileM.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Context.h"
#include "Files/Function/Function_Date.h"
#include "Files/Run/Run_FrameTiming.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Room.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Code/Code_UTF8.h"
#include "Files/Variable/Variable_Global.h"
#include "Files/Variable/Variable_Platform.h"
#include "Files/Variable/Variable_Shape.h"
#include "Files/Variable/Variable_Tables.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace VarShape;

namespace {

std::string g_workingDirectory;
// Kept apart from the string because an empty directory is a valid result: a game path with no
// slash leaves g_workingDirectory empty, and a second Variable_BuiltIn_InitWorkingDirectory call
// must still be ignored.
bool g_workingDirectorySet = false;

bool ZeroGetter(CInstance*, int, RValue* result) { return SetNumber(result, 0); }
// Returning true tells the caller the write went through, so a script that assigns
// transition_steps carries on and the next read still gives 0.
bool IgnoreSetter(CInstance*, int, RValue*) { return true; }

// The global's address is the template argument, so one template yields a separate plain function
// per variable with the signature the table needs. auto* lets it serve integer, byte and floating
// point globals alike; the value is widened to double.
template <auto* Global>
bool GetGlobal(CInstance*, int, RValue* result) { return SetNumber(result, double(*Global)); }

template <int32_t* Global>
bool SetGlobalInt(CInstance*, int, RValue* value)
{
    *Global = ToInt(value);
    return true;
}

// Stores exactly 0 or 1, whatever number the script wrote, so the matching GetGlobal row reads
// back 0 or 1.
template <uint8_t* Global>
bool SetGlobalFlagHalf(CInstance*, int, RValue* value)
{
    *Global = ToFlagHalf(value) ? 1 : 0;
    return true;
}

// ---- Arguments ----------------------------------------------------------------------------------

bool ArgumentMissing()
{
    // Returns false after raising, so a caller can report and fail in a single return statement.
    RaiseRuntimeError("illegal access of argument, argument is not provided to script");
    return false;
}

bool GetArgument(CInstance*, int index, RValue* result)
{
    // The raw index is tested at both ends before the storage is touched. With 3 arguments, 0 to 2
    // are read, while -1 and 3 raise the error.
    if (index < 0 || index >= g_ScriptArgumentCount || !g_ScriptArguments) return ArgumentMissing();
    RValue_Copy(result, &g_ScriptArguments[index]);
    return true;
}

bool SetArgument(CInstance*, int index, RValue* value)
{
    // Element maps the script's index onto the 16 argument slots first. The test that follows has
    // no lower bound, so it depends on Element giving a number that is not negative. Slot 5 of a
    // script called with 3 arguments still raises.
    const int n = Element(index, 16);
    if (n >= g_ScriptArgumentCount || !g_ScriptArguments) return ArgumentMissing();
    RValue_Assign(&g_ScriptArguments[n], value);
    return true;
}

template <int N>
bool GetArgumentN(CInstance*, int index, RValue* result)
{
    // Has to come before the bounds test: the early return reports success, and without this line
    // the result would keep whatever it held before.
    SetUndefined(result);
    if (N >= g_ScriptArgumentCount || !g_ScriptArguments) return true;
    // The script's index is passed on with the argument itself, so the indexed read, not this
    // getter, settles what an access such as argument0[2] yields.
    return RValue_GetIndexed(result, &g_ScriptArguments[N], nullptr, index, false, false);
}

template <int N>
bool SetArgumentN(CInstance*, int index, RValue* value)
{
    // Unlike the getter, a write to an argument that was not passed fails, since there is no slot
    // to store into.
    if (N >= g_ScriptArgumentCount || !g_ScriptArguments) return ArgumentMissing();
    RValue_SetIndexed(&g_ScriptArguments[N], value, nullptr, index);
    return true;
}

bool GetArgumentCount(CInstance*, int, RValue* result)
{
    // Drops a reference the result may still hold; overwriting it with a number would lose track
    // of that reference.
    RValue_FreeIfRef(result);
    return SetNumber(result, g_ScriptArgumentCount);
}

// ---- Constants ----------------------------------------------------------------------------------

bool GetDebugMode(CInstance*, int, RValue* result) { return SetNumber(result, (GameHeaderInfo.firstFlagByte & 1) ? 0 : 1); }

// Payload and kind must be set together, because readers pick the member to look at from the kind.
bool GetPointer(RValue* result, void* p)
{
    result->ptr = p;
    result->kind = RVK_PTR;
    return true;
}
// Going through intptr_t sign-extends -1 to the full pointer width, so all bits of the pointer are
// set on 32-bit and 64-bit targets alike.
bool GetPointerInvalid(CInstance*, int, RValue* result) { return GetPointer(result, reinterpret_cast<void*>(intptr_t(-1))); }
bool GetPointerNull(CInstance*, int, RValue* result) { return GetPointer(result, nullptr); }
bool GetUndefined(CInstance*, int, RValue* result) { return SetUndefined(result); }

// Writes the bits through i64 and labels them as a number, which relies on i64 sharing its storage
// with the double. This gives an exact bit pattern with no arithmetic involved.
bool GetBits(RValue* result, int64_t bits)
{
    result->i64 = bits;
    result->kind = RVK_NUMBER;
    return true;
}
// In an IEEE double, all exponent bits set plus the top fraction bit is a quiet NaN. With the same
// exponent and a zero fraction, as in GetInfinity below, it is positive infinity.
bool GetNaN(CInstance*, int, RValue* result) { return GetBits(result, int64_t(0x7FF8000000000000)); }
bool GetInfinity(CInstance*, int, RValue* result) { return GetBits(result, int64_t(0x7FF0000000000000)); }

// ---- Room and game ------------------------------------------------------------------------------

bool SetRoom(CInstance*, int, RValue* value)
{
    // Room_CurrentIndex, which the getter of "room" reads, is not written here. The change of room
    // is left wholly to the command.
    Command_GotoRoom(ToInt(value));
    return true;
}

bool GetRoomFirst(CInstance*, int, RValue* result) { return SetNumber(result, Room_First()); }
bool GetRoomLast(CInstance*, int, RValue* result) { return SetNumber(result, Room_Last()); }

bool SetTransitionKind(CInstance*, int, RValue*)
{
    // The written value is never looked at: whatever the script assigns, the message is printed
    // and 0 is stored, and the assignment still counts as successful.
    g_ErrorConsole.Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    Game_TransitionKind = 0;
    return true;
}

// Lives and health raise their Other events when they run out.
bool SetLives(CInstance*, int, RValue* value)
{
    // The old value is needed to catch the step from positive to below 1. Going from 3 to 0 raises
    // the event, while going from 0 to -1 does not, so it fires once per run-out. The new value is
    // stored first, so event code that reads lives sees it.
    const int32_t old = Game_Lives;
    Game_Lives = ToInt(value);
    if (old > 0 && Game_Lives < 1) PerformEventAll(kEventType_Other, 6);
    return true;
}

bool SetHealth(CInstance*, int, RValue* value)
{
    // Same crossing test as SetLives, but on a double: from 10 to 0.5 nothing is raised, from 0.5
    // to 0 or to -5 the event is. Raising health above 0 again arms it for the next time.
    const double old = Game_Health;
    Game_Health = Num(value);
    if (old > 0 && Game_Health <= 0) PerformEventAll(kEventType_Other, 9);
    return true;
}

bool GetDisplayName(CInstance*, int, RValue* result)
{
    // The fallback applies to a null name; an empty display name is returned as it is.
    return SetText(result, GameHeaderInfo.displayName ? GameHeaderInfo.displayName : "Made with Playforge");
}
// Needs no null test of its own, because SetText turns a null pointer into an empty string.
bool GetProjectName(CInstance*, int, RValue* result) { return SetText(result, GameHeaderInfo.projectName); }

bool GetDirectory(RValue* result, const char* text)
{
    // The local string is destroyed on return, so SetText must not hold on to the pointer it is
    // given.
    const std::string d = Variable_DirectoryString(text);
    return SetText(result, d.c_str());
}
bool GetSaveId(CInstance*, int, RValue* result) { return GetDirectory(result, GetSavePrePend()); }
bool GetWorkingDirectory(CInstance*, int, RValue* result) { return GetDirectory(result, g_workingDirectory.c_str()); }
bool GetTempDirectory(CInstance*, int, RValue* result)
{
    char* temp = File_GetTempDirectory();
    GetDirectory(result, temp);
    // The temporary directory text belongs to this getter and is released with the engine's
    // allocator. That has to wait until GetDirectory has built the result from it.
    MemoryManager::Free(temp);
    return true;
}
bool GetProgramDirectory(CInstance*, int, RValue* result)
{
    const std::string path = GetExecutablePath();
    // Looks for the last separator of either kind. For C:\Games\run.exe it is at position 8, and
    // the first 9 characters, C:\Games\, are kept.
    const size_t slash = path.find_last_of("/\\");
    // The temporary made by substr lives until the end of the full expression, so its c_str()
    // stays valid throughout the GetDirectory call. With no separator the empty text goes in and
    // comes out as a single '\'.
    return GetDirectory(result, slash == std::string::npos ? "" : path.substr(0, slash + 1).c_str());
}

bool GetInstanceCount(CInstance*, int, RValue* result)
{
    // -1 tells "no current room" apart from a room with no active instances, which gives 0.
    if (!Run_CurrentRoom) return SetNumber(result, -1);
    int n = 0;
    // The count is taken by walking the active list on every read, so its cost grows with the
    // number of instances.
    for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next) ++n;
    return SetNumber(result, n);
}

bool GetInstanceId(CInstance*, int index, RValue* result)
{
    // Walks the active list to the position asked for. With 3 instances, index 2 gives the last
    // one's id and index 3 runs off the end. A script looping over all indices walks the list anew
    // each time, and positions shift when the list changes.
    if (Run_CurrentRoom && index >= 0) {
        int n = 0;
        for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next, ++n)
            if (n == index) return SetNumber(result, i->id);
    }
    // Shared answer for a negative index, an index past the end of the list and a missing room.
    return SetNumber(result, -4);
}

// The field is a template argument, so width and height share this code. Reads give -1 without a
// current room, and the matching setter then drops the write and reports success.
template <int32_t CRoom::*F>
bool GetRoomInt(CInstance*, int, RValue* result) { return SetNumber(result, Run_CurrentRoom ? Run_CurrentRoom->*F : -1); }

template <int32_t CRoom::*F>
bool SetRoomInt(CInstance*, int, RValue* value)
{
    if (Run_CurrentRoom) Run_CurrentRoom->*F = ToInt(value);
    return true;
}

// Without a room the null pointer reaches SetText and the script reads an empty string.
bool GetRoomCaption(CInstance*, int, RValue* result) { return SetText(result, Run_CurrentRoom ? Run_CurrentRoom->caption.c_str() : nullptr); }

bool SetRoomCaption(CInstance*, int, RValue* value)
{
    if (!Run_CurrentRoom) return true;
    const char* text = TextOf(value);
    // TextOf gives null for a value that is not a string, and a std::string must not be assigned
    // from a null pointer. Writing a number therefore clears the caption.
    Run_CurrentRoom->caption = text ? text : "";
    return true;
}

bool GetRoomSpeed(CInstance*, int, RValue* result)
{
    // With delta time in use the clock holds the rate and the room's own speed is not consulted.
    // SetRoomSpeed branches on the same flag, so that reads and writes reach the same place.
    if (Game_UseDeltaTime) return SetNumber(result, g_GameClock.GetFPS());
    return SetNumber(result, Run_CurrentRoom ? Run_CurrentRoom->speed : -1);
}

// The check rounds, the store truncates: 0.4 is refused, 1.9 stores 1.
bool SetRoomSpeed(CInstance*, int, RValue* value)
{
    const double v = Num(value);
    // Tested ahead of both branches, so a refused value reaches neither the clock nor the room.
    if (RoundEven(v) < 1) {
        RaiseRuntimeError("Trying to set the room speed to a value <= 0.");
        return false;
    }
    // The clock is handed the value with its fraction, such as 59.94, where the room's field would
    // store 59.
    if (Game_UseDeltaTime) g_GameClock.SetFPS(v);
    else if (Run_CurrentRoom) Run_CurrentRoom->speed = Real_TruncToInt32(v);
    return true;
}

bool GetRoomPersistent(CInstance*, int, RValue* result)
{
    // Three results are possible: 1 or 0 for the room's flag, and -1 when there is no room.
    return SetNumber(result, Run_CurrentRoom ? (Run_CurrentRoom->persistent ? 1 : 0) : -1);
}

bool SetRoomPersistent(CInstance*, int, RValue* value)
{
    if (Run_CurrentRoom) Run_CurrentRoom->persistent = ToFlagHalf(value);
    return true;
}

// ---- Input --------------------------------------------------------------------------------------

// Input state of device 0 and the keyboard, through the input module's accessors.
template <int (*Read)(int)>
bool GetDevice0(CInstance*, int, RValue* result) { return SetNumber(result, Read(0)); }

template <void (*Write)(int, int)>
bool SetDevice0(CInstance*, int, RValue* value)
{
    // The value comes first and the device number second; swapping them would still compile.
    Write(ToInt(value), 0);
    return true;
}

template <int (*Read)()>
bool GetKey(CInstance*, int, RValue* result) { return SetNumber(result, Read()); }

template <void (*Write)(int)>
bool SetKey(CInstance*, int, RValue* value)
{
    Write(ToInt(value));
    return true;
}

bool GetKeyboardLastChar(CInstance*, int, RValue* result)
{
    // A UTF-8 encoded character takes at most 4 bytes, so 8 leaves room for the terminator written
    // at the cursor after UTF8_PutChar has moved it on.
    char text[8] = {};
    char* cursor = text;
    UTF8_PutChar(&cursor, uint32_t(IO_LastChar()));
    *cursor = 0;
    return SetText(result, text);
}

bool SetKeyboardLastChar(CInstance*, int, RValue* value)
{
    // A value of another kind is ignored, with success reported and the last character left as it
    // was.
    if (RValue_GetKind(value) != RVK_STRING) return true;
    const char* text = TextOf(value);
    // An empty string stores 0, as its first byte is the terminator; a null text is given the same
    // value.
    IO_SetLastChar(int8_t(text ? text[0] : 0));
    return true;
}

// Text-valued state read and written through its module's accessors; a value that is not a string
// writes no text.
template <const char* (*Read)()>
bool GetTextOf(CInstance*, int, RValue* result) { return SetText(result, Read()); }

template <void (*Write)(const char*)>
bool SetTextOf(CInstance*, int, RValue* value)
{
    // TextOf can return null here, so a function used as Write must accept a null pointer.
    Write(TextOf(value));
    return true;
}

// ---- Status display -----------------------------------------------------------------------------

bool SetShowScore(CInstance*, int, RValue* value)
{
    Game_ShowScore = ToFlagHalf(value) ? 1 : 0;
    // Notes that the script has written show_score, whichever value it wrote. The lives and health
    // flags have no such mark, which is why they use the shared template and this one does not.
    Game_ShowScoreWritten = 1;
    return true;
}

// Captions share the text of the string value written (a reference taken); other values clear them.
template <CountedString** Caption>
bool GetCaption(CInstance*, int, RValue* result) { return SetText(result, *Caption ? (*Caption)->m_text : nullptr); }

template <CountedString** Caption>
bool SetCaption(CInstance*, int, RValue* value)
{
    CountedString* next = RValue_GetKind(value) == RVK_STRING ? value->str : nullptr;   // shared, not copied
    // The new reference is taken before the old one is released. If a script assigns the same
    // string twice, next and *Caption are the same record, and releasing first could free it while
    // it is still needed.
    if (next) CountedString_AddRef(next);
    if (*Caption) CountedString_ReleaseRecord(*Caption);
    *Caption = next;
    return true;
}

// ---- Clocks, events, errors, engine handles -----------------------------------------------------

bool GetCurrentTime(CInstance*, int, RValue* result) { return SetNumber(result, double(Timing_Time() / 1000)); }

// The date is asked for on every read, so two variables need not describe the same moment. Around
// 10:59:59 a script can read current_hour as 10 and then current_minute as 0.
template <int (*Field)(const struct tm&)>
bool GetDateField(CInstance*, int, RValue* result) { return SetNumber(result, Field(Date_CurrentTm())); }
// tm_year counts from 1900, so 124 becomes 2024.
int Year(const struct tm& t) { return t.tm_year + 1900; }
// tm_mon runs from 0 to 11, so January's 0 becomes 1.
int Month(const struct tm& t) { return t.tm_mon + 1; }
int Day(const struct tm& t) { return t.tm_mday; }
// Passed on as the C library counts it: 0 is Sunday and 6 is Saturday.
int Weekday(const struct tm& t) { return t.tm_wday; }
int Hour(const struct tm& t) { return t.tm_hour; }
int Minute(const struct tm& t) { return t.tm_min; }
int Second(const struct tm& t) { return t.tm_sec; }

template <int EventContextState::*F>
bool GetEvent(CInstance*, int, RValue* result) { return SetNumber(result, EventContext.*F); }

bool GetErrorOccurred(CInstance*, int, RValue* result) { return SetNumber(result, Error_Occurred() ? 1 : 0); }
bool SetErrorOccurred(CInstance*, int, RValue* value)
{
    // 0.5 and above sets the flag and anything lower clears it, so 0.4 counts as false.
    Error_SetOccurred(Num(value) >= 0.5);
    return true;
}

bool GetFontPageSize(CInstance*, int, RValue* result)
{
    // Returned as a 64-bit integer, so scripts see a different kind here than from the getters
    // built on SetNumber.
    result->i64 = Font_TexturePageSize;
    result->kind = RVK_INT64;
    return true;
}
bool SetFontPageSize(CInstance*, int, RValue* value)
{
    Font_TexturePageSize = KKGI32(value, 0);
    return true;
}

bool GetAudioBusMain(CInstance*, int, RValue* result)
{
    Mutex& lock = AudioBus_Lock();
    // The lock covers both the test of the manager pointer and the lookup. No return sits between
    // Lock and Unlock; keep it that way, as nothing releases the lock automatically.
    lock.Lock();
    AudioBus* bus = g_pAudioBusManager ? g_pAudioBusManager->GetMainBus() : nullptr;
    lock.Unlock();
    // Covers both a missing manager and a manager that has no main bus.
    if (!bus) return SetUndefined(result);
    result->obj = bus;
    result->kind = RVK_OBJECT;
    return true;
}

// Builds the name and both template arguments from the same n, so a row such as "argument3" cannot
// be tied to another slot. The 16 rows made with it match the limit of 16 in SetArgument.
#define ARG(n) {"argument" #n, GetArgumentN<n>, SetArgumentN<n>}

// A null setter makes a variable read-only. Ids follow the order of registration, so a row
// inserted here moves the ids of all the rows after it, including those of the room, second and
// platform groups.
const BuiltinVariableRow kGlobalRows[] = {
    {"argument_relative", GetGlobal<&Game_ArgumentRelative>, nullptr},
    {"argument", GetArgument, SetArgument},
    ARG(0), ARG(1), ARG(2), ARG(3), ARG(4), ARG(5), ARG(6), ARG(7),
    ARG(8), ARG(9), ARG(10), ARG(11), ARG(12), ARG(13), ARG(14), ARG(15),
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetDebugMode, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"NaN", GetNaN, nullptr},
    {"infinity", GetInfinity, nullptr},
    {"room", GetGlobal<&Room_CurrentIndex>, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetGlobal<&Game_TransitionKind>, SetTransitionKind},
    {"transition_steps", ZeroGetter, IgnoreSetter},
    {"score", GetGlobal<&Game_Score>, SetGlobalInt<&Game_Score>},
    {"lives", GetGlobal<&Game_Lives>, SetLives},
    {"health", GetGlobal<&Game_Health>, SetHealth},
    {"game_id", GetGlobal<&Game_Id>, nullptr},
    {"game_display_name", GetDisplayName, nullptr},
    {"game_project_name", GetProjectName, nullptr},
    {"game_save_id", GetSaveId, nullptr},
    {"working_directory", GetWorkingDirectory, nullptr},
    {"temp_directory", GetTempDirectory, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
    {"room_width", GetRoomInt<&CRoom::width>, SetRoomInt<&CRoom::width>},
    {"room_height", GetRoomInt<&CRoom::height>, SetRoomInt<&CRoom::height>},
    {"room_caption", GetRoomCaption, SetRoomCaption},
    {"room_speed", GetRoomSpeed, SetRoomSpeed},
    {"room_persistent", GetRoomPersistent, SetRoomPersistent},
};

// Where a row names a global or a field twice, getter and setter must name the same one; the
// compiler does not notice a mismatch between two globals of equal type.
const BuiltinVariableRow kGlobalRowsAfterRoom[] = {
    {"mouse_x", GetDevice0<Window_DeviceMouseRoomX>, nullptr},
    {"mouse_y", GetDevice0<Window_DeviceMouseRoomY>, nullptr},
    {"mouse_button", GetDevice0<IO_MouseButton>, SetDevice0<IO_SetMouseButton>},
    {"mouse_lastbutton", GetDevice0<IO_MouseLastButton>, SetDevice0<IO_SetMouseLastButton>},
    {"keyboard_key", GetKey<IO_KeyboardKey>, SetKey<IO_SetKeyboardKey>},
    {"keyboard_lastkey", GetKey<IO_LastKey>, SetKey<IO_SetKeyboardLastKey>},
    {"keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar},
    {"keyboard_string", GetTextOf<IO_GetKeyboardString>, SetTextOf<IO_SetKeyboardString>},
    {"cursor_sprite", GetGlobal<&Game_CursorSprite>, SetGlobalInt<&Game_CursorSprite>},
    {"show_score", GetGlobal<&Game_ShowScore>, SetShowScore},
    {"show_lives", GetGlobal<&Game_ShowLives>, SetGlobalFlagHalf<&Game_ShowLives>},
    {"show_health", GetGlobal<&Game_ShowHealth>, SetGlobalFlagHalf<&Game_ShowHealth>},
    {"caption_score", GetCaption<&Game_CaptionScore>, SetCaption<&Game_CaptionScore>},
    {"caption_lives", GetCaption<&Game_CaptionLives>, SetCaption<&Game_CaptionLives>},
    {"caption_health", GetCaption<&Game_CaptionHealth>, SetCaption<&Game_CaptionHealth>},
    {"fps", GetGlobal<&Run_Fps>, nullptr},
    {"fps_real", GetGlobal<&Run_FpsReal>, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetDateField<Year>, nullptr},
    {"current_month", GetDateField<Month>, nullptr},
    {"current_day", GetDateField<Day>, nullptr},
    {"current_weekday", GetDateField<Weekday>, nullptr},
    {"current_hour", GetDateField<Hour>, nullptr},
    {"current_minute", GetDateField<Minute>, nullptr},
    {"current_second", GetDateField<Second>, nullptr},
    {"event_type", GetEvent<&EventContextState::eventType>, nullptr},
    {"event_number", GetEvent<&EventContextState::eventNumber>, nullptr},
    {"event_object", GetEvent<&EventContextState::objectIndex>, nullptr},
    {"event_action", GetEvent<&EventContextState::actionIndex>, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetTextOf<Error_LastText>, SetTextOf<Error_SetLastText>},
    {"application_surface", GetGlobal<&ApplicationSurface_Id>, nullptr},
    {"font_texture_page_size", GetFontPageSize, SetFontPageSize},
    {"audio_bus_main", GetAudioBusMain, nullptr},
};

} // namespace

// The new string's reference goes to the result. What the result held before is overwritten
// without being released, so pass one that holds no reference.
bool VarShape::SetText(RValue* result, const char* text)
{
    result->str = CountedString_Create(text ? text : "");
    result->kind = RVK_STRING;
    return true;
}

std::string Variable_DirectoryString(const char* text)
{
    std::string d = text ? text : "";
    // The empty test must come first, because back() on an empty string is undefined. "C:\Games"
    // becomes "C:\Games\", "saves/" stays as it is, and null or empty text becomes "\".
    if (d.empty() || (d.back() != '/' && d.back() != '\\')) d += '\\';
    return d;
}

void Variable_BuiltIn_InitWorkingDirectory(const char* gameFilePath)
{
    if (g_workingDirectorySet) return;
    // Set before the path is examined, so even a null path uses up the one chance until
    // Variable_ResetWorkingDirectory is called.
    g_workingDirectorySet = true;
    const std::string path = gameFilePath ? gameFilePath : "";
    // A backslash is searched for just when the path has no '/' at all. "data/sub\game.bin" is
    // therefore cut at position 4 and gives "data/".
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    g_workingDirectory = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string rule(73, '#');
    g_LoaderConsole->Output("%s\n", rule.c_str());
    // The directory is passed as an argument and not as the format, so a '%' in a folder name is
    // printed as it stands.
    g_LoaderConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory.c_str());
    g_LoaderConsole->Output("%s\n", rule.c_str());
}

// The pointer refers to the module's own string and goes stale when the directory is set or reset;
// copy the text if it must last longer.
const char* Variable_WorkingDirectory() { return g_workingDirectory.c_str(); }

void Variable_ResetWorkingDirectory()
{
    // Clears both parts of the state together: the flag lets the next initialisation through, and
    // the string keeps the old path from being read until then.
    g_workingDirectory.clear();
    g_workingDirectorySet = false;
}

void Variable_RegisterRows(const BuiltinVariableRow* rows, size_t count)
{
    // Whether a variable can be written is derived from its setter, so a table cannot declare one
    // without the other.
    for (size_t i = 0; i < count; ++i) Variable_BuiltIn_Add(rows[i].name, rows[i].getter, rows[i].setter, rows[i].setter != nullptr);
}

void Variable_BuiltIn_RegisterGlobal()
{
    // Closes the range of instance variable ids, so Variable_BuiltIn_RegisterInstance must have
    // run before this and no global may be added earlier. The calls below then fix the order of
    // the global ids.
    Variable_BuiltIn_MarkInstanceEnd();
    Variable_RegisterRows(kGlobalRows, std::size(kGlobalRows));
    Variable_BuiltIn_RegisterRoom();
    Variable_RegisterRows(kGlobalRowsAfterRoom, std::size(kGlobalRowsAfterRoom));
    Variable_BuiltIn_RegisterPlatform();
}
