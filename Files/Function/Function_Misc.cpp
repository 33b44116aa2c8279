/*
 * Supplies routines that scripts call by name and enters them in the built-in table when
 * InitFunctions_Misc runs; some rows depend on settings read at that moment. Routines take their
 * arguments from an RValue array through the KKG readers and write an answer, where they have one,
 * into result. Event routines go through Perform to a hook that another module fills in. Debug
 * messages become text in ValueText, have placeholders filled, and end in Debug_PrintText, which
 * feeds both the debug event log and the console. Other routines change global state such as the
 * game clock, overlay flags and interpreter switches, so their effect outlasts the call.
 */
#include "Files/Function/Function_Misc.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Room_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Run/Run_Room.h"
#include "Files/Path/Path_Main.h"
#include "Files/Font/Font_Main.h"
#include "Files/Sequence/TimeSource.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Run/Run_MotionGrid.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/VM_Exec.h"

#include "Compat/System/System.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Extension/Support_DLLM.h"
#include "Files/Function/Function_Date.h"
#include "Files/Function/Function_MathNumeric.h"
#include "Files/Function/Function_OS.h"
#include "Files/Function/Function_Variable.h"
#include "Files/Graphics/Graphics_GIFWriter.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Run_Async.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Instance.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

void (*g_pMiscPerformEvent)(CInstance*, CInstance*, int, int, int) = nullptr;
bool (*g_pMiscCurrentEvent)(int*, int*, int*) = nullptr;
bool g_NoExternalCalls = false;
bool g_BreakOnError = false;

namespace {

// The event type under which event_user raises its events; the subtype then tells the user events
// apart.
constexpr int kEventOther = 7;

// The text form of a value: a string's own text (none prints as empty), else its text form.
std::string ValueText(const RValue* value)
{
    // The string is copied by its stored length, so no search for a terminator is needed. A string
    // value may carry a null str pointer, which is why it is tested before use.
    if (RValue_GetKind(value) == RVK_STRING) return value->str ? std::string(value->str->m_text, size_t(value->str->Length())) : "";
    TextCursor c;
    TextCursor_Init(&c, 256);
    RValue_AppendText(&c, value);
    // The text must be copied out before TextCursor_Free, because m_start points into the cursor's
    // own buffer.
    std::string out(c.m_start, size_t(TextCursor_Length(&c)));
    TextCursor_Free(&c);
    return out;
}

// ---- events --------------------------------------------------------------------------------------
void Perform(CInstance* self, CInstance* other, int objectIndex, int type, int subtype)
{
    // With no hook installed the request is dropped silently, so the event built-ins that come
    // through here need no check of their own.
    if (g_pMiscPerformEvent) g_pMiscPerformEvent(self, other, objectIndex, type, subtype);
}

// Finds the event that is running now and runs the same type and subtype again, on the same self
// and other, but for the parent of the object type that owns it. The parent is looked up from the
// running event's object type and not from self, so a chain of inherited calls climbs one level at
// a time.
void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    int object = -1, type = 0, subtype = 0;
    int parent = -1;
    // The order of the tests matters: the hook must exist before it is called, and object is
    // meaningful only after the hook has returned true. A missing hook, no running event and an
    // unknown object type all end in the same error.
    if (!g_pMiscCurrentEvent || !g_pMiscCurrentEvent(&object, &type, &subtype) || !Misc_ObjectParent(object, &parent)) {
        RaiseRuntimeError("Attempt to dispatch event on non-instance object");
        return;
    }
    // A parent of -1 means the object type has none, and the call then ends quietly. Passing -1 on
    // to Perform would instead ask for self's own event and could run the current one again.
    if (parent >= 0) Perform(self, other, parent, type, subtype);
}

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int, RValue* args) { Perform(self, other, -1, KKGI32(args, 0), KKGI32(args, 1)); }
// User events start at subtype 10 of their type, so event_user(3) performs type 7, subtype 13. The
// number is not range-checked here.
void F_EventUser(RValue&, CInstance* self, CInstance* other, int, RValue* args) { Perform(self, other, -1, kEventOther, 10 + KKGI32(args, 0)); }
void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    Perform(self, other, KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2));
}
// The arguments change places: the script gives the map first and the event second, while
// AsyncEvent_PostMap receives the second script argument first.
void F_EventPerformAsync(RValue&, CInstance*, CInstance*, int, RValue* args) { AsyncEvent_PostMap(KKGI32(args, 1), KKGI32(args, 0)); }

// ---- debug output --------------------------------------------------------------------------------
void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    // Placeholder formatting needs a string first argument and at least one more. Otherwise the
    // first argument alone is printed by Debug_PrintValue and any further ones are ignored, so a
    // lone string containing "{0}" is printed unchanged.
    if (argc > 1 && RValue_GetKind(&args[0]) == RVK_STRING) {
        std::vector<std::string> texts;
        for (int i = 1; i < argc; ++i) texts.push_back(ValueText(&args[i]));
        // The pointers are collected in a second pass, once texts has its final size. Growing the
        // vector can move its strings, and short ones may hold their characters inside the object,
        // so a pointer taken during the first loop could dangle.
        std::vector<const char*> pointers;
        for (const std::string& t : texts) pointers.push_back(t.c_str());
        const std::string text = String_FormatArgs(KKGS(args, 0), pointers.data(), int(pointers.size()));
        Debug_PrintText(text.data(), text.size());
        return;
    }
    Debug_PrintValue(&args[0]);
}

// The array form of show_debug_message: element i replaces "{i}". With the format "{1}-{0}" and
// the array ["a", "b"] it prints "b-a". An empty array supplies no texts, so the placeholders stay
// in the output.
void F_ShowDebugMessageExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue_GetKind(&args[0]) != RVK_STRING) {
        RaiseRuntimeError("string_build_ext :: argument 0 is not a string");
        return;
    }
    // The kind and the pointer are both tested because an array value may have no array behind it,
    // and the loop below dereferences it for its length.
    if (RValue_GetKind(&args[1]) != RVK_ARRAY || !args[1].arr) {
        RaiseRuntimeError("string_build_ext :: argument 1 is not an array");
        return;
    }
    std::vector<std::string> texts;
    for (int i = 0; i < args[1].arr->Length(); ++i) texts.push_back(ValueText(args[1].arr->ElementAt(i)));
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());
    const std::string text = String_FormatArgs(KKGS(args, 0), pointers.data(), int(pointers.size()));
    Debug_PrintText(text.data(), text.size());
}

void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // One bit is set or cleared, so other overlay flags in the same word keep their state.
    if (KKGB(args, 0)) DebugOverlay_Flags |= DEBUG_OVERLAY_TIMINGS;
    else DebugOverlay_Flags &= ~DEBUG_OVERLAY_TIMINGS;
}

// ---- debug commands ------------------------------------------------------------------------------
enum class DebugCommand { DumpMemory, CrashNow, Callback, VMTraceOn, VMTraceOff, BadRefsIgnore, BadRefsCrash,
                          GCThreadOn, GCThreadOff, OutputDebugOn, OutputDebugOff, BreakOnError, ResourceCounts, UsedMem, None };

// Keyword, the number of leading characters that must match, and the command; tried in order.
const struct { const char* keyword; size_t n; DebugCommand command; } kDebugCommands[] = {
    {"DumpMemory", 6, DebugCommand::DumpMemory},        {"CrashNow", 8, DebugCommand::CrashNow},
    {"gg_callback", 11, DebugCommand::Callback},        {"VMTraceOn", 9, DebugCommand::VMTraceOn},
    {"VMTraceOff", 10, DebugCommand::VMTraceOff},       {"VMBadRefsIgnore", 15, DebugCommand::BadRefsIgnore},
    {"VMBadRefsCrash", 14, DebugCommand::BadRefsCrash}, {"MultithreadGCOn", 15, DebugCommand::GCThreadOn},
    {"MultithreadGCOff", 15, DebugCommand::GCThreadOff}, {"OutputDebugOn", 13, DebugCommand::OutputDebugOn},
    {"OutputDebugOff", 14, DebugCommand::OutputDebugOff}, {"BreakOnError", 12, DebugCommand::BreakOnError},
    {"ResourceCounts", 14, DebugCommand::ResourceCounts}, {"GetUsedMem", 10, DebugCommand::UsedMem},
};

// Compares only the first n characters, case-sensitively, so text after the matched part is
// ignored: "DumpMemoryNow" still selects DumpMemory. A shorter text fails at its terminator. The
// first match wins, so a new keyword that begins with an existing entry's matched part must be
// placed before that entry. The two MultithreadGC keywords share n = 15 and still differ, at the
// fifteenth character: 'n' against 'f'.
DebugCommand MatchDebugCommand(const char* text)
{
    for (const auto& c : kDebugCommands)
        if (std::strncmp(text, c.keyword, c.n) == 0) return c.command;
    return DebugCommand::None;
}

// Every table of resources the game can make at run time: its count, highest index and allocated
// size where it has them, then the count alone of the others.
void ResourceCounts(KKObjectBase* out, bool quiet)
{
    // One row of the report. The line member is used as a format string with count as its single
    // argument, so it must contain exactly one %d. The maxIndex and size members are read only
    // when full is set; count-only rows put 0 there as filler.
    struct Table {
        const char* prefix;
        const char* line;
        int count, maxIndex, size;
        bool full;   // with maximum index and allocated size
    };
    std::vector<Table> tables;
    // Takes a plain function pointer, so the lambdas passed to it must capture nothing. Some of
    // them go through int32_t locals because the module they call takes int32_t pointers, while
    // this signature uses int.
    auto full = [&](const char* prefix, const char* line, int (*stats)(int*, int*)) {
        int maxIndex = -1, size = 0;
        const int count = stats(&maxIndex, &size);
        tables.push_back({prefix, line, count, maxIndex, size, true});
    };
    const struct { const char* prefix; const char* line; int kind; } ds[] = {
        {"list", "DS Lists: %d\n", DS_KIND_LIST},   {"map", "DS Maps: %d\n", DS_KIND_MAP},
        {"queue", "DS Queues: %d\n", DS_KIND_QUEUE}, {"grid", "DS Grids: %d\n", DS_KIND_GRID},
        {"priority", "DS Priority: %d\n", DS_KIND_PRIORITY}, {"stack", "DS Stacks: %d\n", DS_KIND_STACK},
    };
    // The six data structure kinds share one statistics call that needs the kind. That would have
    // to be captured, which the full helper does not accept, so they are gathered in a loop of
    // their own.
    for (const auto& t : ds) {
        int maxIndex = -1, size = 0;
        const int count = DS_GetTableStats(t.kind, &maxIndex, &size);
        tables.push_back({t.prefix, t.line, count, maxIndex, size, true});
    }
    full("mpGrid", "MP Grids: %d\n", [](int* m, int* s) { int32_t a, b; const int n = MotionGrid_Stats(&a, &b); *m = a; *s = b; return n; });
    full("buffer", "Buffers: %d\n", [](int* m, int* s) { return Buffer_GetStats(m, s); });
    tables.push_back({"surface", "Surfaces: %d\n", Surface_Count(), 0, 0, false});
    full("audioEmitter", "Audio Emitters: %d\n", [](int* m, int* s) { return Audio_EmitterStats(m, s); });
    full("partSystem", "Particle Systems: %d\n", [](int* m, int* s) { int32_t a, b; const int n = Particle_CountSystems(&a, &b); *m = a; *s = b; return n; });
    tables.push_back({"partEmitter", "Particle Emitters: %d\n", Particle_CountEmitters(), 0, 0, false});
    full("partType", "Particle Types: %d\n", [](int* m, int* s) { int32_t a, b; const int n = Particle_CountTypes(&a, &b); *m = a; *s = b; return n; });
    tables.push_back({"timeSource", "Time Sources: %d\n", TimeSource_CountAll(), 0, 0, false});
    tables.push_back({"sprite", "Sprites: %d\n", Sprite_Count(), 0, 0, false});
    tables.push_back({"path", "Paths: %d\n", Path_Count(), 0, 0, false});
    tables.push_back({"font", "Fonts: %d\n", Font_Count(), 0, 0, false});
    tables.push_back({"room", "Rooms: %d\n", Room_CountPresent(), 0, 0, false});
    tables.push_back({"timeline", "Timelines: %d\n", TimeLine_Count(), 0, 0, false});
    // Instances are counted through the current room, so without a room the row is left out and
    // the struct has no "instanceCount" member. Scripts reading it have to allow for that.
    if (Run_CurrentRoom) tables.push_back({"instance", "Instances: %d\n", Run_CurrentRoom->activeCount, 0, 0, false});
    if (!quiet) g_ErrorConsole.Output("Resource Counts\n");
    for (const Table& t : tables) {
        const std::string p = t.prefix;
        // Member names are the prefix plus a fixed ending: "list" gives "listCount",
        // "listMaxIndex" and "listArrayAllocatedSize". Changing a prefix therefore changes what
        // scripts see, while changing the line text affects only the console.
        out->AddReal((p + "Count").c_str(), t.count, 0);
        if (t.full) {
            out->AddReal((p + "MaxIndex").c_str(), t.maxIndex, 0);
            out->AddReal((p + "ArrayAllocatedSize").c_str(), t.size, 0);
        }
        if (!quiet) g_ErrorConsole.Output(t.line, t.count);
    }
}

// Answers with a new struct whatever the command is. Commands that report figures add members to
// it; for switches and unknown commands it stays empty. The optional second argument silences
// console output for the reporting commands but does not change the members.
void F_DebugEvent(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Releases whatever result held before it is overwritten with the new struct; otherwise that
    // reference would be lost.
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    Struct_InitPlainObject(&result);
    // Borrowed from result, which owns the struct, so it must not be used after result is freed or
    // replaced.
    KKObjectBase* out = result.obj;
    const char* command = KKGS(args, 0);
    const bool quiet = argc == 2 && KKGB(args, 1);
    // The command is script text, so it is passed as an argument to "%s"; used as the format
    // itself, a percent sign in it would be interpreted.
    MemCapture_LogEvent("%s", command);
    switch (MatchDebugCommand(command)) {
    case DebugCommand::DumpMemory: {
        uint64_t used = 0, free = 0, peak = 0;
        MemoryManager::GetStats(used, free, peak);
        // A figure of zero adds no member, so a script should test that the member exists before
        // reading it.
        if (used) out->AddInt64("totalUsed", int64_t(used), 0);
        if (free) out->AddInt64("free", int64_t(free), 0);
        if (peak) out->AddInt64("peakUsage", int64_t(peak), 0);
        if (!quiet)
            g_DebugConsole.Output("Total memory used = %lld (0x%08llx) bytes %.2fMB\n", (long long)used, (unsigned long long)used,
                                  double(used) / (1024.0 * 1024.0));
        break;
    }
    case DebugCommand::VMTraceOn: g_VMTrace = true; break;
    case DebugCommand::VMTraceOff: g_VMTrace = false; break;
    case DebugCommand::BadRefsIgnore: g_VMBadRefsIgnore = true; break;
    case DebugCommand::BadRefsCrash: g_VMBadRefsIgnore = false; break;
    case DebugCommand::GCThreadOn: GC_SetUseThreadRequested(true); break;
    case DebugCommand::GCThreadOff: GC_SetUseThreadRequested(false); break;
    case DebugCommand::OutputDebugOn: Console_SetOutputDebugString(true); break;
    case DebugCommand::OutputDebugOff: Console_SetOutputDebugString(false); break;
    case DebugCommand::BreakOnError: g_BreakOnError = true; break;
    case DebugCommand::UsedMem: {
        // The whole process's private memory, not only what the runtime's allocator holds.
        const long long bytes = System_PrivateBytes();
        // A negative byte count is reported to the script as -1, so usedMem is present in either
        // case. A real count is added as a 64-bit value because it can exceed the int range.
        if (bytes >= 0) out->AddInt64("usedMem", int64_t(bytes), 0);
        else out->AddInt("usedMem", -1, 0);
        break;
    }
    case DebugCommand::ResourceCounts: ResourceCounts(out, quiet); break;
    default: break;
    }
    // The event is logged after the command has run, so entries that the command itself produces
    // come before it.
    if (Debug_EventsWanted()) Debug_AddEvent(1, "%s", command);
}

// ---- alarms --------------------------------------------------------------------------------------
void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Without an instance the answer is -1.
    Result_SetReal(result, self ? self->GetAlarm(KKGI32(args, 0)) : -1);
}
void F_AlarmSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    if (self) self->SetAlarm(KKGI32(args, 0), KKGI32(args, 1));
}

// ---- collector -----------------------------------------------------------------------------------
void F_GcCollect(RValue&, CInstance*, CInstance*, int, RValue*) { GC_RequestCollect(); }
void F_GcEnable(RValue&, CInstance*, CInstance*, int, RValue* args) { GC_Enable(KKGB(args, 0)); }
void F_GcIsEnabled(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GC_IsEnabled() ? 1 : 0); }
void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t t = KKGI64(args, 0);
    // Negative times are raised to 0 before they reach the collector.
    GC_SetTargetFrameTime(t < 0 ? 0 : t);
}
void F_GcGetTargetFrameTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The fields are written directly to return a 64-bit integer, which Result_SetReal would turn
    // into a real. A direct write does not release the old value, so that has to happen first.
    RValue_FreeIfRef(&result);
    result.i64 = GC_GetTargetFrameTime();
    result.flags = 0;
    result.kind = RVK_INT64;
}

// Builds a struct describing the latest collection. The two object counts and traversal_time are
// real figures only if the step completed a collection and a generation is known; otherwise they
// are 0. The remaining members are filled in regardless, so generation_collected can be negative
// while the others are still present.
void F_GcGetStats(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    Struct_InitPlainObject(&result);
    KKObjectBase* out = result.obj;
    const int last = GC_LastCollectedGeneration();
    // The test of last also protects GC_GetGenerationStats, which is then never asked for a
    // negative generation.
    const bool completed = GC_StepCompletedCollection() && last >= 0;
    const GCGenerationStats s = completed ? GC_GetGenerationStats(last) : GCGenerationStats{};
    out->AddReal("objects_touched", completed ? s.objectsTouched : 0, 0);
    out->AddReal("objects_collected", completed ? s.objectsCollected : 0, 0);
    out->AddReal("traversal_time", completed ? double(s.traversalTime) : 0, 0);
    out->AddReal("collection_time", double(GC_CollectionTime()), 0);
    out->AddReal("gc_frame", GC_CollectionCounter(), 0);
    out->AddReal("generation_collected", last, 0);
    // This 5 must agree with the length of the array built below and with the generation indexes 0
    // to 4 passed to it.
    out->AddReal("num_generations", 5, 0);
    RValue counts;
    RValue_CreateArrayOfReals(&counts, 5, double(GC_GenerationObjectCount(0)), double(GC_GenerationObjectCount(1)),
                              double(GC_GenerationObjectCount(2)), double(GC_GenerationObjectCount(3)),
                              double(GC_GenerationObjectCount(4)));
    out->AddValue("num_objects_in_generation", &counts, 0);
    // The array value is a local of this function, so its reference has to be released here.
    RValue_Free(&counts);
}

// ---- game speed ----------------------------------------------------------------------------------
void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const double value = KKGR(args, 0);
    const int type = KKGI32(args, 1);
    if (value < 0) {
        RaiseRuntimeError("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is handled before the type is looked at, since the microsecond branch would divide by
    // it. It stores a frame rate of 0 for either unit.
    if (value == 0) g_GameClock.SetFPS(0);
    else if (type == 0) g_GameClock.SetFPS(value);
    else if (type == 1) g_GameClock.SetFPS(1000000.0 / value);
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The inverse of game_set_speed. A rate of 50 gives 50 for type 0 and 1000000 / 50 = 20000 for
    // other types. A rate of zero or below is answered with 0 first, which keeps the division away
    // from zero.
    const double fps = g_GameClock.fixedFps;
    if (fps <= 0) {
        Result_SetReal(result, 0);
        return;
    }
    Result_SetReal(result, KKGI32(args, 0) == 0 ? fps : 1000000.0 / fps);
}

// ---- extension options ---------------------------------------------------------------------------
bool OneArgument(int argc, const char* message)
{
    if (argc == 1) return true;
    RaiseRuntimeError("%s", message);
    return false;
}

void F_ExtensionExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!OneArgument(argc, "extension_exists() - requires one argument to be passed in")) return;
    Result_SetReal(result, Extension_FindByName(KKGS(args, 0)) >= 0 ? 1 : 0);
}

void F_ExtensionGetOptions(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!OneArgument(argc, "extension_get_options() - requires one argument to be passed in")) return;
    Extension_GetOptions(Extension_FindByName(KKGS(args, 0)), &result);
}

void F_ExtensionGetOptionCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!OneArgument(argc, "extension_get_option_count() - requires one argument to be passed in")) return;
    const int index = Extension_FindByName(KKGS(args, 0));
    // An unknown extension leaves result as the caller passed it, and no error is raised.
    if (index < 0) return;
    RValue_FreeIfRef(&result);
    result.i64 = Extension_GetOptionCount(index);
    result.flags = 0;
    result.kind = RVK_INT64;
}

void F_ExtensionGetOptionNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!OneArgument(argc, "extension_get_option_names() - requires one argument to be passed in")) return;
    Extension_GetOptionNames(Extension_FindByName(KKGS(args, 0)), &result);
}

void F_ExtensionGetOptionValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        RaiseRuntimeError("extension_get_option_value() - requires two arguments to be passed in");
        return;
    }
    Extension_GetOptionValue(&result, KKGS(args, 0), KKGS(args, 1));
}

// Pairs a table row with the condition for registering it: Always has none, External rows drop out
// when native calls are disabled, and Version2 rows need a game header of that version.
struct MiscRow {
    BuiltinRow row;
    enum { Always, External, Version2 } when;
};

// Names and routines need not be one to one: most variable_instance_ names share their routine
// with a variable_struct_ name, so changing such a routine affects both. An argument count of -1
// goes with routines such as show_debug_message that examine argc themselves.
const MiscRow kMiscRows[] = {
    {{"event_inherited", F_EventInherited, 0}, MiscRow::Always},
    {{"event_perform", F_EventPerform, 2}, MiscRow::Always},
    {{"event_perform_async", F_EventPerformAsync, 2}, MiscRow::Always},
    {{"event_user", F_EventUser, 1}, MiscRow::Always},
    {{"event_perform_object", F_EventPerformObject, 3}, MiscRow::Always},
    {{"external_define", F_ExternalDefine, -1}, MiscRow::External},
    {{"external_call", F_ExternalCall, -1}, MiscRow::External},
    {{"external_free", F_ExternalFree, 1}, MiscRow::External},
    {{"window_handle", F_WindowHandle, 0}, MiscRow::Always},
    {{"window_device", F_WindowDevice, 0}, MiscRow::Always},
    {{"show_debug_message", F_ShowDebugMessage, -1}, MiscRow::Always},
    {{"show_debug_message_ext", F_ShowDebugMessageExt, 2}, MiscRow::Always},
    {{"show_debug_overlay", F_ShowDebugOverlay, 1}, MiscRow::Always},
    {{"debug_event", F_DebugEvent, -1}, MiscRow::Always},
    {{"debug_get_callstack", F_DebugGetCallstack, 0}, MiscRow::Always},
    {{"gif_add_surface", F_GifAddSurface, 3}, MiscRow::Version2},
    {{"gif_save", F_GifSave, 2}, MiscRow::Version2},
    {{"gif_save_buffer", F_GifSaveBuffer, 1}, MiscRow::Version2},
    {{"gif_open", F_GifOpen, -1}, MiscRow::Version2},
    {{"alarm_set", F_AlarmSet, 2}, MiscRow::Always},
    {{"alarm_get", F_AlarmGet, 1}, MiscRow::Always},
    {{"variable_global_exists", F_VariableGlobalExists, 1}, MiscRow::Always},
    {{"variable_global_get", F_VariableGlobalGet, 1}, MiscRow::Always},
    {{"variable_global_set", F_VariableGlobalSet, 2}, MiscRow::Always},
    {{"variable_instance_exists", F_VariableStructExists, 2}, MiscRow::Always},
    {{"variable_instance_get", F_VariableStructGet, 2}, MiscRow::Always},
    {{"variable_instance_set", F_VariableStructSet, 3}, MiscRow::Always},
    {{"variable_instance_get_names", F_VariableStructGetNames, 1}, MiscRow::Always},
    {{"variable_instance_names_count", F_VariableStructNamesCount, 1}, MiscRow::Always},
    {{"variable_struct_exists", F_VariableStructExists, 2}, MiscRow::Always},
    {{"variable_struct_get", F_VariableStructGet, 2}, MiscRow::Always},
    {{"variable_struct_set", F_VariableStructSet, 3}, MiscRow::Always},
    {{"variable_struct_set_pre", F_VariableStructSetPre, 3}, MiscRow::Always},
    {{"variable_struct_set_post", F_VariableStructSetPost, 3}, MiscRow::Always},
    {{"variable_struct_get_names", F_VariableStructGetNames, 1}, MiscRow::Always},
    {{"variable_struct_names_count", F_VariableStructNamesCount, 1}, MiscRow::Always},
    {{"variable_struct_remove", F_VariableStructRemove, 2}, MiscRow::Always},
    {{"static_get", F_StaticGet, 1}, MiscRow::Always},
    {{"static_set", F_StaticSet, 2}, MiscRow::Always},
    {{"gc_collect", F_GcCollect, 0}, MiscRow::Version2},
    {{"gc_enable", F_GcEnable, 1}, MiscRow::Version2},
    {{"gc_is_enabled", F_GcIsEnabled, 0}, MiscRow::Version2},
    {{"gc_get_stats", F_GcGetStats, 0}, MiscRow::Version2},
    {{"gc_target_frame_time", F_GcTargetFrameTime, 1}, MiscRow::Version2},
    {{"gc_get_target_frame_time", F_GcGetTargetFrameTime, 1}, MiscRow::Version2},
    {{"clipboard_has_text", F_ClipboardHasText, 0}, MiscRow::Always},
    {{"clipboard_set_text", F_ClipboardSetText, 1}, MiscRow::Always},
    {{"clipboard_get_text", F_ClipboardGetText, 0}, MiscRow::Always},
};

// These rows have no condition and are added after the date built-ins.
const BuiltinRow kMiscTailRows[] = {
    {"game_set_speed", F_GameSetSpeed, 2},
    {"game_get_speed", F_GameGetSpeed, 2},
    {"extension_exists", F_ExtensionExists, 1},
    {"extension_get_options", F_ExtensionGetOptions, 1},
    {"extension_get_option_count", F_ExtensionGetOptionCount, 1},
    {"extension_get_option_names", F_ExtensionGetOptionNames, 1},
    {"extension_get_option_value", F_ExtensionGetOptionValue, 2},
};

} // namespace

void Debug_PrintText(const char* text, size_t length)
{
    // The event log receives the text whole; splitting applies to the console alone.
    if (Debug_EventsWanted()) Debug_AddEvent(1, "%s", std::string(text, length).c_str());
    if (length <= 1024) {
        g_DebugConsole.Output("%s\n", std::string(text, length).c_str());
        return;
    }
    // Subtracting 1 first leaves between 1 and 1023 bytes for the last piece, so the line end
    // never follows an empty one. For 2046 bytes, 2045 / 1023 = 1 full piece and 1023 bytes
    // remain; for 2047 bytes there are 2 full pieces and 1 byte remains.
    const size_t pieces = (length - 1) / 1023;
    // Full pieces carry no line end, so the console shows them joined as one line.
    for (size_t i = 0; i < pieces; ++i) g_DebugConsole.Output("%s", std::string(text + i * 1023, 1023).c_str());
    g_DebugConsole.Output("%s\n", std::string(text + pieces * 1023, length - pieces * 1023).c_str());
}

void Debug_PrintValue(const RValue* value)
{
    const std::string text = ValueText(value);
    Debug_PrintText(text.data(), text.size());
}

bool Misc_ObjectParent(int objectIndex, int* parent)
{
    CObject* object = Object_Find(objectIndex);
    // On failure *parent is left untouched, so callers should test the return value before using
    // it.
    if (object == nullptr) return false;
    *parent = object->parentIndex;
    return true;
}

void InitFunctions_Misc()
{
    // Evaluated once for the whole group, so both the switch and the game header must be in place
    // before this call. Setting g_NoExternalCalls later neither removes nor adds the external
    // built-ins.
    const bool noExternalCalls = g_NoExternalCalls || (g_GameHeader.infoFlags & 0x1000u) != 0;
    for (const MiscRow& r : kMiscRows) {
        // A skipped row is not entered in the table at all, so its routine needs no check of the
        // condition when it runs.
        if (r.when == MiscRow::External && noExternalCalls) continue;
        if (r.when == MiscRow::Version2 && !GameHeaderInfo.headerVersion2) continue;
        BuiltinTable_Add(r.row.name, r.row.routine, r.row.argCount, false);
    }
    Date_RegisterBuiltins();
    BuiltinRows_Add(kMiscTailRows);
}
