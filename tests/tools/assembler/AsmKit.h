// Assembled programs in a loaded data file: the tests write bytecode as source, the builder lays
// it out, the runtime's loader binds it, and the scripts run through the interpreter.
#pragma once

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "tools/assembler/Asm_Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Assembles the source into a file of its own (plus whatever `extend` adds), loads it and binds
// its scripts. Fails the test on any error.
template <class Extend>
inline bool Asm_Load(const std::string& source, Extend extend)
{
    datafile::BytecodeDesc b;
    std::string error;
    if (!kkasm::Assemble(source, "test.s", &b, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    datafile::DataDesc desc;
    extend(&desc);
    datafile::DataDesc_AddBytecode(&desc, b);
    // The internal built-ins (object literals, try blocks) ahead of the groups, as their group does.
    int unused;
    if (!BuiltinTable_Find("@@throw@@", &unused)) {
        InitFunctions_Internal();
        InitPFLFunctions();
    }
    static bool variablesReady = false;
    if (!variablesReady) Variable_BuiltIn_Init();
    variablesReady = true;
    static std::vector<uint8_t> bytes;   // the loader keeps its own copy; this one outlives the call
    bytes = datafile::DataFile_Build(desc);
    DataFile_Hold(bytes.data(), bytes.size());
    if (!PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) || !LoadGameData() || !Script_Prepare()) {
        ADD_FAILURE() << DataFile_Error();
        return false;
    }
    Variable_SetRegistryExists(true);   // runtime errors are thrown as script exceptions
    return true;
}
inline bool Asm_Load(const std::string& source) { return Asm_Load(source, [](datafile::DataDesc*) {}); }

// Runs script `name` with the arguments (taken over); the result, undefined when it returns nothing.
inline RValue Asm_Run(const char* name, std::vector<RValue> args = {}, KKObjectBase* self = nullptr)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    CScript* s = Script_GetByIndex(Script_FindIndex(name));
    EXPECT_NE(s, nullptr) << name;
    if (!s) return result;
    KKObjectBase* me = self ? self : g_pGlobal;
    struct Release {   // the arguments come back to us on every way out
        std::vector<RValue>& v;
        ~Release()
        {
            for (RValue& a : v) RValue_FreeIfRef(&a);
        }
    } release{args};
    VM_ExecCode(reinterpret_cast<CInstance*>(me), reinterpret_cast<CInstance*>(me), s->GetCode(), &result, args.data(),
                int(args.size()), 0);
    return result;
}

// The message of the runtime error the script raises ("" when it raises none).
inline std::string Asm_Error(const char* name, std::vector<RValue> args = {})
{
    try {
        RValue r = Asm_Run(name, std::move(args));
        RValue_FreeIfRef(&r);
    } catch (const KKPFLException& e) {
        if (Exception_IsExceptionStruct(&e.m_value)) {
            RValue* m = e.m_value.obj->FindVarSlotByName("message");
            return m && m->AsString() ? m->AsString() : "<no message>";
        }
        if (RValue_GetKind(&e.m_value) == RVK_OBJECT && e.m_value.obj) {
            RValue* m = e.m_value.obj->FindVarSlotByName("message");
            return m && m->AsString() ? std::string("exception: ") + m->AsString() : "<thrown object>";
        }
        return "<thrown value>";
    }
    return "";
}

// Arguments for Asm_Run holding one reference each to the values (a braced list of values would
// take a second one, which nothing releases).
inline std::vector<RValue> Take(std::initializer_list<const RValue*> values)
{
    std::vector<RValue> out(values.size());
    size_t i = 0;
    for (const RValue* v : values) RValue_Copy(&out[i++], v);
    return out;
}

// A new plain struct whose prototype is `prototype`, with the number members entered in order.
inline RValue Asm_Struct(KKObjectBase* prototype, std::vector<std::pair<const char*, double>> members)
{
    RValue s;
    RValue_NewStruct(&s);
    s.obj->m_prototype = prototype;
    for (auto& [name, value] : members) s.obj->AddReal(name, value, 7);
    return s;
}

inline RValue Str(const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    return v;
}
