// Code entries and the code table.
//
// A CCode is one runnable piece of game logic: an event handler, a script, room or instance
// creation code, a global initialisation block. In the compiled build (this system) an entry's
// native function comes from the script link's compiled-script table at its code index; the
// bytecode path reads the entry from the data file's code chunk and hands it to the interpreter.
// Entries with a non-negative index form one global chain (newest first); the code table holds
// the entries made by Code_Add and only empties when the game ends (Code_FreeTable).
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"

#include <cstdint>

class CInstance;
class KKObjectBase;
class VMBuffer;
struct CompiledScriptEntry;

extern bool g_CompiledBuild;          // the compiled-build switch: on in this system
extern bool g_CodeExecutionOn;        // off with -oldexec: no code runs
extern bool g_CodeErrorFlag;          // cleared by every Code_Run
extern RValue* g_ScriptArguments;     // the running bytecode script's arguments (Script_Run)
extern int g_ScriptArgumentCount;

class CCode {
public:
    CCode(int32_t index, uint8_t kind);
    virtual ~CCode();                 // leaves the chain unless unlinked, frees the bytecode
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    KKObjectBase* GetStaticStruct();  // made on the first request

    CCode* m_pNext = nullptr;
    int32_t m_kind = 0;               // constructor kind + 1; 3: a constant (m_value)
    const char* m_pText = nullptr;
    RValue m_value;
    VMBuffer* m_pVM = nullptr;
    VMBuffer* m_pVMDebugInfo = nullptr;
    const char* m_pText2 = nullptr;
    const char* m_pName = nullptr;
    int32_t m_index = 0;
    CompiledScriptEntry* m_pCompiled = nullptr;
    uint8_t m_unlinked = 0;
    int32_t m_scriptOrOffset = 0;     // compiled: 1 for "pfl_Script..."/"pfl_GlobalScript..." names
    int32_t m_numLocals = 0;
    int32_t m_argCount = 0;
    int32_t m_flags = 0;
    KKObjectBase* m_pStaticStruct = nullptr;
};

// The global chain of entries with a non-negative index.
CCode* Code_ChainHead();
int Code_ChainCount();

// The code table.
int Code_Add(int32_t index, uint8_t kind);   // position, or 0 when the table could not grow
CCode* Code_Get(int position);
int Code_Count();
int Code_CompiledCount();                    // link's compiled-script count, else the code chunk's
void Code_FreeTable();                       // deletes every entry and the table

bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int mode);
inline bool Code_RunOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, int mode);
// The common case of Code_Run, in line for the event passes: compiled event code is called at
// once. False when the code is of any other kind and nothing ran.
inline bool Code_RunCompiledEvent(CInstance* self, CInstance* other, const CCode* code);
// The compiled event function Code_RunCompiledEvent would call, or null.
inline PFUNC_EVENT Code_CompiledEventFunction(const CCode* code);
bool Code_RunOrErrorString(CInstance* self, CInstance* other, CCode* code, RValue* result, int mode);

// A new empty struct, class "[[Method]]", an own "toString", kept in the root set.
KKObjectBase* StaticStruct_Create();

// ---- inline definitions ----
#include "Files/Code/Code_Link.h"

inline PFUNC_EVENT Code_CompiledEventFunction(const CCode* code)
{
    if (!g_CodeExecutionOn || !code || (code->m_kind != 1 && code->m_kind != 2) || !code->m_pCompiled ||
        code->m_scriptOrOffset == 1)
        return nullptr;
    return reinterpret_cast<PFUNC_EVENT>(code->m_pCompiled->function);
}

inline bool Code_RunCompiledEvent(CInstance* self, CInstance* other, const CCode* code)
{
    const PFUNC_EVENT function = Code_CompiledEventFunction(code);
    if (!function) return false;
    g_CodeErrorFlag = false;
    function(self, other);
    return true;
}

inline bool Code_RunOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, int mode)
{
    return Code_RunCompiledEvent(self, other, code) || Code_Run(self, other, code, result, mode);
}
