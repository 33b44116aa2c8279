// The bytecode interpreter: the one entry from native code into bytecode, and what the rest of
// the runtime asks of it (design essay in VM_Exec.cpp).
#pragma once

#include <cstdint>

class CCode;
class CInstance;
class KKObjectBase;
struct RValue;

extern CCode* g_pCurrentExec;     // the code entry the interpreter runs, or null

// Runs a code entry's bytecode with self and other. `args` holds `argc` values owned by the
// caller: they are moved into the callee's argument slots and, after a normal end, moved back (so
// the caller's array owns what the script left in them). The value the code returns goes to
// `result` (left untouched when the code returns nothing). False when the code could not run (no
// bytecode, or bytecode that the pre-decoder rejected: that is also raised as a runtime error).
// Script exceptions leave as KKPFLException.
bool VM_ExecCode(CInstance* self, CInstance* other, CCode* code, RValue* result, RValue* args, int argc, int mode);

// Releases a buffer's pre-decoded form (VMBuffer's destructor).
void VM_ReleaseDecoded(void** decoded, int32_t* offsetMap);

// An execution error from inside an instruction: printf-style, at most 1024 bytes. While errors
// are only recorded, the running code ends at once; otherwise it is raised as a runtime error.
[[noreturn]] void VM_RaiseError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Start-up: clears the breakpoint table and the debugger's instruction counter.
void VM_Init();
extern bool g_ScriptTrace;                  // -trace / options "Trace": "script = ..." and "script call = ..." lines

// ---- Introspection for the debugger link and the error reports -------------------------------------
int VM_ActiveDepth();                 // bytecode calls in progress, over every activation
int32_t VM_CurrentOffset();           // byte offset of the running instruction, -1 outside bytecode
CCode* VM_CurrentCode();
// The source line of the running instruction and its text, from the code entry's line table (the
// debug side file): 0 and "" when no bytecode runs or its entry has no table, -1 when the table
// has no line for the instruction.
int VM_CurrentLine();
// The message pump that b, bt and bf run once in 4096 branches (start-up installs the window's).
void VM_SetMessagePump(void (*pump)());
uint32_t VM_BranchCount();              // branches since VM_Init
const char* VM_CurrentSourceLine();

// One bytecode call in progress, as the debugger shows it.
struct VMCallView {
    CCode* code;
    int32_t nextOffset;          // byte offset of the call's next (for the innermost: running) instruction
    KKObjectBase* self;
    KKObjectBase* other;
    const RValue* args;          // nargs values, argument 0 first
    int32_t nargs;
    const RValue* locals;        // nlocals values; localIds[i] is the variable id of locals[i]
    const int32_t* localIds;
    int32_t nlocals;
};
// Fills `out` with at most `max` calls, innermost first; the number filled.
int VM_CallViews(VMCallView* out, int max);

// The string constants of the expression the debugger evaluates: while set, the decoder turns a
// push of type "ds" into a push of entry n (null: none; the texts must outlive the decoding).
void VM_SetDebugStrings(const char* const* strings, int count);

// ---- Breakpoints (the debugger link patches them into the code) ------------------------------------
constexpr int kVMBreakpointCount = 256;
void VM_AddBreakpoint(uint32_t* address, int32_t conditionLength, const uint8_t* condition);
void VM_RemoveBreakpoint(uint32_t* address);
void VM_ClearBreakpoints();
void VM_ArmBreakpoints();             // writes the break word at every used entry
void VM_DisarmBreakpoints();          // puts every saved word back
int VM_BreakpointCount();
extern bool g_VMSuspendBreakpoints;
