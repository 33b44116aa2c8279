#include "Scripts/Scripts_App.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"

AppCall g_AppLastCall;

namespace {

void Record(const char* name, CInstance* self, CInstance* other, int argc, RValue** args)
{
    g_AppLastCall.name = name;
    g_AppLastCall.self = self;
    g_AppLastCall.other = other;
    g_AppLastCall.argc = argc;
    g_AppLastCall.args = args;
    g_AppLastCall.innermostFrame = StackTrace_Top() ? StackTrace_Top()->name : nullptr;
    ++g_AppLastCall.calls;
    g_DebugConsole.Output("%s\n", name);
}

KKObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KKObjectBase*>(i); }   // CInstance derives from KKObjectBase

// The entry shapes: event handlers take (self, other); scripts, global initialisation and
// declared methods take the script shape.
#define KK_APP_SHAPE_event(symbol)                                              \
    void symbol(CInstance* self, CInstance* other)                              \
    {                                                                           \
        ArrayOwnerScope owner(AsObject(self));                                  \
        StackTraceScope frame(#symbol);                                         \
        Record(#symbol, self, other, -1, nullptr);                              \
    }
#define KK_APP_SHAPE_script(symbol)                                             \
    RValue& symbol(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) \
    {                                                                           \
        ArrayOwnerScope owner(AsObject(self));                                  \
        StackTraceScope frame(#symbol);                                         \
        Record(#symbol, self, other, argc, args);                               \
        return result;                                                          \
    }
#define KK_APP_SHAPE_global_init(symbol) KK_APP_SHAPE_script(symbol)
#define KK_APP_SHAPE_method(symbol) KK_APP_SHAPE_script(symbol)

#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) KK_APP_SHAPE_##kind(symbol)
#include "Scripts/Scripts_App.def"

#define KK_STR_none nullptr
#define KK_TEXT(x) #x
#define KK_KIND_event AppEntryKind::Event
#define KK_KIND_script AppEntryKind::Script
#define KK_KIND_global_init AppEntryKind::GlobalInit
#define KK_KIND_method AppEntryKind::Method

// "none" fields become null, every other field its text.
constexpr const char* Field(const char* text)
{
    return (text[0] == 'n' && text[1] == 'o' && text[2] == 'n' && text[3] == 'e' && text[4] == 0) ? nullptr : text;
}

const AppEntryInfo kEntries[] = {
#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) \
    {#symbol, KK_KIND_##kind, Field(#object), Field(#event), type, subtype, Field(#script), Field(#declared)},
#include "Scripts/Scripts_App.def"
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == kAppEntryCount, "the compiled application has 67 entries");

const char* const kVariableNames[] = {
#define KK_APP_VARIABLE(name) name,
#include "Scripts/Scripts_App.def"
#define KK_APP_BUILTIN(name) name,
#include "Scripts/Scripts_App.def"
};
static_assert(sizeof(kVariableNames) / sizeof(kVariableNames[0]) == kAppVariableNameCount, "96 variable names");

constexpr int CountOwn()
{
    int n = 0;
#define KK_APP_VARIABLE(name) ++n;
#include "Scripts/Scripts_App.def"
    return n;
}
static_assert(CountOwn() == kAppOwnVariableCount, "72 own variable names");

const char* const kFunctionNames[] = {
#define KK_APP_FUNCTION(name) name,
#include "Scripts/Scripts_App.def"
};
static_assert(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]) == kAppFunctionNameCount, "43 function names");

// The link's tables. ScriptLink_Init resets every id, so each load binds from scratch.
ScriptLinkName g_variableRecords[kAppVariableNameCount];
ScriptLinkName* g_variableTable[kAppVariableNameCount + 1];
ScriptLinkName g_functionRecords[kAppFunctionNameCount];
ScriptLinkName* g_functionTable[kAppFunctionNameCount + 1];
ScriptLinkName g_entryRecords[kAppEntryCount];
CompiledScriptEntry g_compiled[kAppEntryCount] = {
#define KK_APP_ENTRY(symbol, kind, object, event, type, subtype, script, declared) \
    {#symbol, reinterpret_cast<void*>(&symbol), nullptr},
#include "Scripts/Scripts_App.def"
};

} // namespace

const AppEntryInfo* App_Entries() { return kEntries; }
const char* const* App_VariableNames() { return kVariableNames; }
const char* const* App_FunctionNames() { return kFunctionNames; }

bool ScriptLink_Init(ScriptLink* link)
{
    for (int i = 0; i < kAppVariableNameCount; ++i) {
        g_variableRecords[i] = ScriptLinkName{kVariableNames[i], -1};
        g_variableTable[i] = &g_variableRecords[i];
    }
    g_variableTable[kAppVariableNameCount] = nullptr;
    for (int i = 0; i < kAppFunctionNameCount; ++i) {
        g_functionRecords[i] = ScriptLinkName{kFunctionNames[i], 0};
        g_functionTable[i] = &g_functionRecords[i];
    }
    g_functionTable[kAppFunctionNameCount] = nullptr;
    for (int i = 0; i < kAppEntryCount; ++i) {
        g_entryRecords[i] = ScriptLinkName{g_compiled[i].name, kScriptFunctionBase + i};
        g_compiled[i].nameRecord = &g_entryRecords[i];
    }
    link->embeddedData = nullptr;
    link->embeddedDataSize = 90524;
    link->globalVariableCount = kAppOwnVariableCount;
    link->instanceVariableCount = kAppOwnVariableCount;
    link->compiledScriptCount = kAppEntryCount;
    link->variableNames = g_variableTable;
    link->functionNames = g_functionTable;
    link->compiledScripts = g_compiled;
    link->stackTraceHead = &g_StackTraceHead;
    return false;
}
