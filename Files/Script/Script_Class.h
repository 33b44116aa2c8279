// Minimal stand-in for the script records (CScript) and their lookups, to be replaced by the script module.
#pragma once

#include "Files/Code/Code_Function.h"

#include <cstdint>

class KKObjectBase;

// One compiled function of the script link.
struct CompiledScriptEntry {
    const char* name;
    PFUNC_SCRIPT function;
    void* nameRecord;
};

class CScript {
public:
    virtual ~CScript() = default;
    void* m_code = nullptr;                              // bytecode code entry (none in compiled builds)
    const CompiledScriptEntry* m_compiled = nullptr;     // the compiled function
    KKObjectBase* m_staticStruct = nullptr;              // cached static struct
    int32_t m_codeIndex = 0;                             // top bit: a constructor
    const char* m_name = nullptr;
    int32_t m_reserved = 0;
};

CScript* Script_GetByIndex(int index);               // null outside the table or for an empty slot
const char* Script_GetName(int indexOrId);           // without "pfl_Script_"; "<undefined>" when none
CScript* Script_FindByFunction(PFUNC_SCRIPT function);
int Script_Count();

// Test support of the stand-in: appends a script with a compiled function; returns its index.
int Script_StandInAddCompiled(const char* name, PFUNC_SCRIPT function, bool constructor);
