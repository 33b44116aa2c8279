// The bytecode interpreter: the one entry from native code into bytecode, and what the rest of
// the runtime asks of it (design essay in VM_Exec.cpp).
#pragma once

#include <cstdint>
#include <string>

class CCode;
class CInstance;
class KKObjectBase;
class VMBuffer;
struct RValue;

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

// ---- Source positions (the debug side file's line information) -------------------------------------
// The {code offset, source position} entry that covers `offset` in a code entry's debug
// information, or null (no table, or the first entry is already beyond).
const int32_t* DebugInfo_FindEntry(const VMBuffer* table, int32_t offset);
// The source line of an entry in `text` (1 first), -1 without an entry; a line marker's file name
// goes to `fileName` when asked.
int32_t DebugInfo_GetLine(const int32_t* entry, const char* text, std::string* fileName);
// The text of the entry's line (at most 255 bytes, in a buffer the next call overwrites), or
// "<unknown source line>" without an entry.
const char* DebugInfo_GetSourceLine(const int32_t* entry, const char* text);
// Forgets the line tables (their texts go with the debug side file).
void DebugInfo_ResetLineTables();
// The source line of an instruction of a code entry, -1 without debug information.
int32_t VM_LineOf(const CCode* code, int32_t offset);

// ---- Introspection for the debugger link and the error reports -------------------------------------
int VM_ActiveDepth();                 // bytecode calls in progress, over every activation
int32_t VM_CurrentOffset();           // byte offset of the running instruction, -1 outside bytecode
CCode* VM_CurrentCode();
// The source line of the running instruction and its text, from the code entry's line table (the
// debug side file): -1 when no bytecode runs or there is no line for the instruction (no table,
// no entry, no source text); the text is "" outside bytecode.
int VM_CurrentLine();
const char* VM_CurrentSourceLine();
// The message pump that b, bt and bf run once in 4096 branches (start-up installs the window's).
void VM_SetMessagePump(void (*pump)());
uint32_t VM_BranchCount();              // branches since VM_Init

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
// The game restarted: breakpoints the debugger link held back for the restart are armed again.
void VM_RearmBreakpointsAfterRestart();
void VM_DisarmBreakpoints();          // puts every saved word back
int VM_BreakpointCount();
// The condition a breakpoint at `address` carries (null data: none); false without a breakpoint.
bool VM_BreakpointCondition(const uint32_t* address, int32_t* length, const uint8_t** condition);
extern bool g_VMSuspendBreakpoints;
// The next code the interpreter enters shares the locals of the innermost running call: the
// debugger's expressions see and change the held script's locals.
void VM_ShareLocalsWithHeldCall();
// True when an instruction of the buffer's code starts at `offset` (not inside an operand).
bool VM_IsInstructionStart(VMBuffer* buffer, int32_t offset);
