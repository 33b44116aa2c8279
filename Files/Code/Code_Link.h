// The script link: the one record through which the compiled application meets the runtime.
//
// The application hands over its variable-name and function-name tables (ids filled in here at
// load), its compiled-script table (the native entry of every code entry, in code-index order)
// and the address of the stack-trace head that each compiled function pushes itself onto.
// Binding runs in two steps around the data file's chunks:
//   ScriptLink_BindVariables  before the chunks: counts, fresh name tables, global names -> ids
//   ScriptLink_BindLate       after the chunks: every other name, function names, entry ids
// After binding nothing searches by name while code runs.
#pragma once

#include "Files/Code/Code_Function.h"

#include <cstdint>

struct ScriptLinkName {
    const char* name;
    int32_t id;                 // -1 (variables) or 0 (functions) until bound
};

struct CompiledScriptEntry {
    const char* name;           // "pfl_Object_<object>_<event>_<subtype>", "pfl_Script_...", "pfl_GlobalScript_..."
    void* function;             // PFUNC_EVENT or PFUNC_SCRIPT, by the name's form
    ScriptLinkName* nameRecord; // may be null; preset to 100000 + position
};

struct StackTraceFrame {
    StackTraceFrame* previous;  // next outer frame
    const char* name;
    int line;                   // negative: printed as the name alone
};

struct ScriptLink {
    const void* embeddedData;           // game data carried by the application (null: read the file)
    int32_t embeddedDataSize;
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t compiledScriptCount;
    ScriptLinkName** variableNames;     // null-terminated
    ScriptLinkName** functionNames;     // null-terminated
    CompiledScriptEntry* compiledScripts;
    StackTraceFrame** stackTraceHead;
};

// Filled by the compiled application; returns false (not used).
bool ScriptLink_Init(ScriptLink* link);

extern ScriptLink* g_pScriptLink;       // the bound link (null before loading)

// Binding steps of the data-file loader (see the module comment). A null link does nothing.
void ScriptLink_BindVariables(ScriptLink* link);
void ScriptLink_BindLate(ScriptLink* link);

// ---- Stack-trace chain ----------------------------------------------------------------------------
extern StackTraceFrame* g_StackTraceHead;   // innermost frame, null when none

inline StackTraceFrame* StackTrace_Top() { return g_StackTraceHead; }
inline void StackTrace_Push(StackTraceFrame* frame)
{
    frame->previous = g_StackTraceHead;
    g_StackTraceHead = frame;
}
inline void StackTrace_Pop(StackTraceFrame* frame) { g_StackTraceHead = frame->previous; }
int StackTrace_Count();                     // frames on the chain

// A frame pushed for the life of a compiled function, popped on exit and while an exception
// unwinds it, so a native catch finds the chain as it was at its own level.
struct StackTraceScope {
    explicit StackTraceScope(const char* name, int line = 0) : frame{nullptr, name, line} { StackTrace_Push(&frame); }
    ~StackTraceScope() { StackTrace_Pop(&frame); }
    StackTraceScope(const StackTraceScope&) = delete;
    StackTraceScope& operator=(const StackTraceScope&) = delete;
    StackTraceFrame frame;      // the function updates frame.line as it runs
};
