// Minimal stand-in for the bytecode interpreter's entry, to be replaced by the interpreter.
#include "Files/Code/VM_Exec.h"

CCode* g_pCurrentExec = nullptr;
int g_VMExecCalls = 0;

bool VM_ExecCode(CInstance*, CInstance*, CCode*, RValue*, RValue*, int, int)
{
    ++g_VMExecCalls;
    return true;
}

void VM_ReleaseDecoded(void**, int32_t*) {}
