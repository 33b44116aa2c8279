/*
 * Keeps the table of scripts and runs them by index, id or name. Script_Load fills the table and a
 * parallel array of name copies from the game data, Script_Prepare binds each script to its code
 * and runs the global initialisation codes, and Script_Run then executes a script as bytecode or
 * as a compiled function. Lookups by function or code index depend on Script_Prepare, because the
 * bindings they compare are made there. Script_Free releases the table and the initialisation
 * codes.
 */
#include "Files/Code/Script_Main.h"

#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Code_RunState.h"
#include "Files/Code/Script_Class.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>
#include <vector>


CScript** g_ScriptTable = nullptr;
int32_t g_ScriptCount = 0;

namespace {

char** g_names = nullptr;

CCode** g_globalInit = nullptr;
int32_t g_globalInitCount = 0;

constexpr char kScriptPrefix[] = "pfl_Script_";
constexpr size_t kScriptPrefixLength = sizeof(kScriptPrefix) - 1;

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Method_ForgetScripts and JS_ForgetConstructors are called while the scripts still exist. The
// count drives the loop, so it is cleared last, together with the pointers.
void FreeTable()
{
    Method_ForgetScripts();
    JS_ForgetConstructors();
    for (int32_t i = 0; i < g_ScriptCount; ++i) {
        delete g_ScriptTable[i];
        MemoryManager::Free(g_names[i]);
    }
    MemoryManager::Free(g_ScriptTable);
    MemoryManager::Free(g_names);
    g_ScriptTable = nullptr;
    g_names = nullptr;
    g_ScriptCount = 0;
}

// Lets callers pass a table index or a function id: 4 and kScriptFunctionBase + 4 both give 4.
int Unbias(int index) { return index >= kScriptFunctionBase ? index - kScriptFunctionBase : index; }

} // namespace

bool Script_Load(const uint8_t* chunk)
{
    // A missing chunk counts as success and leaves the present table as it is.
    if (!chunk || !IsPointerInWad(chunk + 4)) return true;
    const uint8_t* end = g_pWADBaseAddress + g_WADSize;
    int64_t n = ReadU32(chunk);
    // The count comes from the data, so it is cut to what can follow it: with 42 bytes left after
    // the count word, at most 10 offsets are read.
    if (n > (end - (chunk + 4)) / 4) n = (end - (chunk + 4)) / 4;   // the list must fit in the data
    FreeTable();
    g_ScriptCount = int32_t(n);
    if (n == 0) return true;
    g_ScriptTable = static_cast<CScript**>(MemoryManager::Alloc(uint64_t(n) * sizeof(CScript*), "Files\\Script\\Script_Main", 89, true));
    g_names = static_cast<char**>(MemoryManager::Alloc(uint64_t(n) * sizeof(char*), "Files\\Script\\Script_Main", 91, true));
    for (int32_t i = 0; i < g_ScriptCount; ++i) {
        const uint32_t offset = ReadU32(chunk + 4 + 4 * int64_t(i));
        // An entry is two 4-byte words, hence the 8. A skipped slot stays null and keeps its
        // place, so the indexes of the scripts after it do not shift.
        if (offset == 0 || int64_t(offset) + 8 > g_WADSize) continue;   // empty slot, or one outside the data
        auto* s = new CScript();
        if (!s->LoadFromChunk(g_pWADBaseAddress + offset)) {
            delete s;
            continue;
        }
        g_ScriptTable[i] = s;
        const size_t len = std::strlen(s->m_pName) + 1;
        MemoryManager::Free(g_names[i]);
        g_names[i] = static_cast<char*>(MemoryManager::Alloc(len, "Files\\Script\\Script_Main", 103, false));
        std::memcpy(g_names[i], s->m_pName, len);
    }
    return true;
}

// Drops only the script table; the global initialisation codes stay until Script_Free.
void Script_Init()
{
    if (!g_ScriptTable && !g_names) return;
    g_DebugConsole.Output("Script_Init called with Script_Main_number %d\n", g_ScriptCount);
    FreeTable();
}

void Script_Free()
{
    g_DebugConsole.Output("Script_Free called with %d and global %d\n", g_ScriptCount, g_globalInitCount);
    FreeTable();
    for (int32_t i = 0; i < g_globalInitCount; ++i) delete g_globalInit[i];
    MemoryManager::Free(g_globalInit);
    g_globalInit = nullptr;
    g_globalInitCount = 0;
}


bool Script_IsValid(int index) { return Script_GetByIndex(Unbias(index)) != nullptr; }

// Compares the full stored name, prefix included, and searches from the end, so the last of
// several equal names wins.
int Script_FindIndex(const char* name)
{
    if (!name) return -1;
    for (int i = g_ScriptCount - 1; i >= 0; --i)
        if (g_ScriptTable[i] && g_names[i] && std::strcmp(g_names[i], name) == 0) return i;
    return -1;
}

// Accepts a name with or without the prefix: "foo" matches an entry stored as "pfl_Script_foo" or
// as "foo". The answer is a function id, so a match at index 4 returns kScriptFunctionBase + 4.
int Script_FindId(const char* name)
{
    if (!name) return -1;
    const std::string prefixed = std::string(kScriptPrefix) + name;
    for (int i = g_ScriptCount - 1; i >= 0; --i) {
        if (!g_ScriptTable[i] || !g_names[i]) continue;
        if (prefixed == g_names[i] || std::strcmp(g_names[i], name) == 0) return kScriptFunctionBase + i;
    }
    return -1;
}

// The returned text lies inside the name table, with the prefix stepped over, and is valid only
// until the table is freed.
const char* Script_GetName(int index)
{
    index = Unbias(index);
    if (!Script_GetByIndex(index) || !g_names[index]) return "<undefined>";
    const char* n = g_names[index];
    return std::strncmp(n, kScriptPrefix, kScriptPrefixLength) == 0 ? n + kScriptPrefixLength : n;
}

CScript* Script_FindByFunction(void* function)
{
    for (int i = 0; i < g_ScriptCount; ++i)
        if (g_ScriptTable[i] && g_ScriptTable[i]->m_pCompiled && g_ScriptTable[i]->m_pCompiled->function == function) return g_ScriptTable[i];
    return nullptr;
}

CScript* Script_FindByCodeIndex(int codeIndex)
{
    for (int i = 0; i < g_ScriptCount; ++i)
        if (g_ScriptTable[i] && g_ScriptTable[i]->m_pCode && g_ScriptTable[i]->m_pCode->m_index == codeIndex) return g_ScriptTable[i];
    return nullptr;
}

int Script_Count() { return g_ScriptCount; }
int Script_GlobalInitCount() { return g_globalInitCount; }

// Produces "function foo" for a method whose script is named foo or pfl_Script_foo, and plain
// "function" when no script name can be found.
void Method_ToString(RValue& result, KKObjectBase* self, KKObjectBase*, int, RValue*)
{
    std::string text = "function";
    auto* m = (self && self->IsMethod()) ? static_cast<CScriptRef*>(self) : nullptr;
    if (m) {
        CScript* script = m->m_script;
        // A method may carry only a compiled function's address; the script, and with it the name,
        // is then found by comparing addresses.
        if (!script && m->m_compiledFunction) script = Script_FindByFunction(reinterpret_cast<void*>(m->m_compiledFunction));
        if (script && script->m_pName) {
            const char* name = script->m_pName;
            if (std::strncmp(name, "pfl_Script_", 11) == 0) name += 11;
            text += std::string(" ") + name;
        }
    }
    RValue_FreeIfRef(&result);
    RValue_InitString(&result, text.c_str());
}

bool Script_Prepare()
{
    // Built only while no prototype is cached, so repeated calls share one object.
    if (!g_pFunctionPrototype) {
        KKObjectBase* p = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
        p->m_className = "[[Method]]";
        p->m_prototype = nullptr;
        p->SetDefaultHooks();
        RValue fn;
        fn.kind = RVK_OBJECT;
        fn.flags = 0;
        fn.obj = new CScriptRef(&Method_ToString);
        p->AddValue("toString", &fn, KKMF_CONFIGURABLE | KKMF_WRITABLE);
        ObjectContainer_AddCached(&g_pFunctionPrototype, p);
    }
    for (int i = 0; i < g_ScriptCount; ++i) {
        if (g_ScriptTable[i] && !g_ScriptTable[i]->Prepare()) {
            RaiseRuntimeError("COMPILATION ERROR in Script: %s\n%s", g_names[i], Error_LastText());
            return false;
        }
    }
    const int32_t n = g_GlobalInitCodes ? g_GlobalInitCount : 0;
    if (n > 0) {
        // Grows the array by n, keeping the codes of earlier calls in front.
        g_globalInit = static_cast<CCode**>(MemoryManager::Realloc(g_globalInit, uint64_t(g_globalInitCount + n) * sizeof(CCode*),
                                                                   __FILE__, __LINE__));
        auto* global = reinterpret_cast<CInstance*>(g_pGlobal);   // CInstance derives from KKObjectBase
        // The loop can stop early through NewRoom. g_globalInitCount rises only for codes really
        // created, so unused room at the end is never deleted as a code.
        for (int32_t i = 0; i < n && NewRoom != -100; ++i) {
            const int32_t codeIndex = g_GlobalInitCodes[i];
            CCode* code = new CCode(codeIndex, 0);
            // Recorded before it runs, so Script_Free can still delete it if the run does not
            // return normally.
            g_globalInit[g_globalInitCount++] = code;
            RValue result;
            result.kind = RVK_UNDEFINED;
            const int savedCount = g_ScriptArgumentCount;
            // Initialisation code runs with no arguments; the count of whatever was running before
            // is put back afterwards.
            g_ScriptArgumentCount = 0;
            Code_RunOrError(global, global, code, &result, 0);
            g_ScriptArgumentCount = savedCount;
            RValue_FreeIfRef(&result);
        }
    }
    return true;
}

bool Script_Run(int index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args)
{
    index = Unbias(index);
    CScript* s = Script_GetByIndex(index);
    if (!s) return false;
    if (CCode* code = s->GetCode()) {
        // A script without bytecode counts as run: the answer is true and result is left alone.
        if (!code->m_pVM || code->m_pVM->m_size == 0) return true;
        RValue* savedArgs = g_ScriptArguments;
        const int savedCount = g_ScriptArgumentCount;
        g_ScriptArguments = args;
        g_ScriptArgumentCount = argc;
        // Restores the caller's argument list even when the script ends in an exception, so nested
        // script calls see their own arguments again.
        struct Restore {
            RValue* a;
            int n;
            ~Restore()
            {
                g_ScriptArguments = a;
                g_ScriptArgumentCount = n;
            }
        } restore{savedArgs, savedCount};
        Code_RunOrErrorString(self, other, code, result, self ? 1 : 0);
        // Bytecode scripts consume their arguments: each is released and marked undefined, so a
        // later release by the caller finds no reference left.
        for (int i = 0; i < argc; ++i) {
            RValue_FreeIfRef(&args[i]);
            args[i].kind = RVK_UNDEFINED;
        }
        return true;
    }
    if (!s->m_pCompiled || !s->m_pCompiled->function) return false;
    // Compiled functions take an array of pointers to the values, so they work on the caller's own
    // args. A negative argc is sized as 0, and an empty list is passed as null.
    std::vector<RValue*> pointers(size_t(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) pointers[size_t(i)] = &args[i];
    auto fn = reinterpret_cast<PFUNC_SCRIPT>(s->m_pCompiled->function);
    fn(self, other, *result, argc, pointers.empty() ? nullptr : pointers.data());
    return true;
}
