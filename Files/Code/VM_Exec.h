// Minimal stand-in for the bytecode interpreter's entry, to be replaced by the interpreter.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
struct RValue;

extern CCode* g_pCurrentExec;     // the code entry the interpreter runs, or null

// Runs a bytecode entry; the stand-in runs nothing and reports success.
bool VM_ExecCode(CInstance* self, CInstance* other, CCode* code, RValue* result, RValue* args, int argc, int mode);
// Releases the pre-decoded form of a buffer's bytecode.
void VM_ReleaseDecoded(void** decoded, int32_t* offsetMap);
// Count of VM_ExecCode calls (lets the run paths be tested until the interpreter exists).
extern int g_VMExecCalls;
