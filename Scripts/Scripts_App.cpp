/*
 * Expands the lists of Scripts_App.def and Scripts_Logging.def into the tables and placeholder
 * bodies through which the runtime reaches the compiled code. Each list is expanded several times
 * with different macros, so a position means the same entry or name in the tables built from it,
 * and static asserts stop the build when a count drifts. ScriptLink_Init refills the link's
 * records and hands them over; the ids later bound into them are what Scripts_Code.cpp reads.
 */
#include "Scripts/Scripts_App.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Scripts/Scripts_Code.h"

namespace {

// The logging body of an entry not written yet: the compiled-code prologue, then its name on the
// debug console.
[[maybe_unused]] void Log(const char* name) { g_DebugConsole.Output("%s\n", name); }

constexpr AppEntryKind kEntryKinds[] = {
#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) KK_KIND_##kind,
#define KK_KIND_event AppEntryKind::Event
#define KK_KIND_script AppEntryKind::Script
#define KK_KIND_global_init AppEntryKind::GlobalInit
#define KK_KIND_method AppEntryKind::Method
#include "Scripts/Scripts_App.def"
};

} // namespace

#define KK_APP_LOGGING_event(symbol)                                            \
    void symbol(CInstance* self, CInstance* other)                              \
    {                                                                           \
        EntryScope scope(#symbol, self, other);                                 \
        Log(#symbol);                                                           \
    }
// Returns result exactly as the caller passed it in, so a script not written yet yields whatever
// value was already there.
#define KK_APP_LOGGING_script(symbol)                                           \
    RValue& symbol(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) \
    {                                                                           \
        EntryScope scope(#symbol, self, other, argc, args);                     \
        Log(#symbol);                                                           \
        return result;                                                          \
    }
#define KK_APP_LOGGING_global_init(symbol) KK_APP_LOGGING_script(symbol)
#define KK_APP_LOGGING_method(symbol) KK_APP_LOGGING_script(symbol)
// The assert is needed because script, global_init and method share one signature: a method listed
// as a script would otherwise compile unnoticed.
#define KK_APP_LOGGING(kind, symbol)                                            \
    static_assert(kEntryKinds[entry_##symbol] == KK_KIND_##kind, #symbol " is listed with its kind"); \
    KK_APP_LOGGING_##kind(symbol)
#include "Scripts/Scripts_Logging.def"

// The link's name records: compiled code reads its ids from them (Scripts_Code).
ScriptLinkName g_AppVariableRecords[kAppVariableNameCount];
ScriptLinkName g_AppFunctionRecords[kAppFunctionNameCount];

namespace {

#define KK_STR_none nullptr
#define KK_TEXT(x) #x

// "none" fields become null, every other field its text.
constexpr const char* Field(const char* text)
{
    // The chain stops at the first mismatch, so a shorter text is not read past its terminator.
    // The test for the closing zero keeps longer words: "none" gives null, "nonevent" stays text.
    return (text[0] == 'n' && text[1] == 'o' && text[2] == 'n' && text[3] == 'e' && text[4] == 0) ? nullptr : text;
}

const AppEntryInfo kEntries[] = {
#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) \
    {#symbol, KK_KIND_##kind, Field(#object), Field(#event), type, subtype, Field(#script), Field(#declared)},
#include "Scripts/Scripts_App.def"
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == kAppEntryCount, "one record per entry");

// Two passes over the list put the 72 own names at positions 0 to 71 and the 25 built-ins at 72 to
// 96, the order AppVar counts on.
const char* const kVariableNames[] = {
#define KK_APP_VARIABLE(name) name,
#include "Scripts/Scripts_App.def"
#define KK_APP_BUILTIN(name) name,
#include "Scripts/Scripts_App.def"
};
static_assert(sizeof(kVariableNames) / sizeof(kVariableNames[0]) == kAppVariableNameCount, "the variable-name count");

constexpr int CountOwn()
{
    int n = 0;
#define KK_APP_VARIABLE(name) ++n;
#include "Scripts/Scripts_App.def"
    return n;
}
static_assert(CountOwn() == kAppOwnVariableCount, "the own variable-name count");

const char* const kFunctionNames[] = {
#define KK_APP_FUNCTION(name) name,
#include "Scripts/Scripts_App.def"
};
static_assert(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]) == kAppFunctionNameCount, "the function-name count");

// The link's tables. ScriptLink_Init resets every id, so each load binds from scratch.
ScriptLinkName* g_variableTable[kAppVariableNameCount + 1];
ScriptLinkName* g_functionTable[kAppFunctionNameCount + 1];
ScriptLinkName g_entryRecords[kAppEntryCount];
// The function addresses lose their type here: events take two parameters and the other kinds
// five, so a caller must know the kind before casting back. The name records stay null until
// ScriptLink_Init sets them.
CompiledScriptEntry g_compiled[kAppEntryCount] = {
#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) \
    {#symbol, reinterpret_cast<void*>(&symbol), nullptr},
#include "Scripts/Scripts_App.def"
};

} // namespace

const AppEntryInfo* App_Entries() { return kEntries; }
const char* const* App_VariableNames() { return kVariableNames; }
const char* const* App_FunctionNames() { return kFunctionNames; }

// Must run before names are bound, since it overwrites the ids of an earlier load: variables go
// back to -1 and functions to 0.
bool ScriptLink_Init(ScriptLink* link)
{
    for (int i = 0; i < kAppVariableNameCount; ++i) {
        g_AppVariableRecords[i] = ScriptLinkName{kVariableNames[i], -1};
        g_variableTable[i] = &g_AppVariableRecords[i];
    }
    g_variableTable[kAppVariableNameCount] = nullptr;
    for (int i = 0; i < kAppFunctionNameCount; ++i) {
        g_AppFunctionRecords[i] = ScriptLinkName{kFunctionNames[i], 0};
        g_functionTable[i] = &g_AppFunctionRecords[i];
    }
    g_functionTable[kAppFunctionNameCount] = nullptr;
    for (int i = 0; i < kAppEntryCount; ++i) {
        // An entry's id follows from its position: with the base at 100000, the entry at position
        // 3 gets 100003. CallId recognises scripts by this range.
        g_entryRecords[i] = ScriptLinkName{g_compiled[i].name, kScriptFunctionBase + i};
        g_compiled[i].nameRecord = &g_entryRecords[i];
    }
    link->embeddedData = nullptr;
    link->embeddedDataSize = 90524;
    // Both counts cover the own names alone; the built-ins behind them in variableNames are left
    // out.
    link->globalVariableCount = kAppOwnVariableCount;
    link->instanceVariableCount = kAppOwnVariableCount;
    link->compiledScriptCount = kAppEntryCount;
    link->variableNames = g_variableTable;
    link->functionNames = g_functionTable;
    link->compiledScripts = g_compiled;
    link->stackTraceHead = &g_StackTraceHead;
    return false;
}
