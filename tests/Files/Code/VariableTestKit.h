// The variable tests' fake built-ins and the global-variable fixture, shared by the core's tests
// and those of the globals' streams into buffers (tests/Files/Buffer).
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace variable_kit {
inline double g_x = 0;
inline bool GetX(CInstance*, int, RValue* r)
{
    r->kind = RVK_NUMBER;
    r->real = g_x;
    return true;
}
inline bool SetX(CInstance*, int, RValue* v)
{
    g_x = v->real;
    return true;
}
inline bool GetFixed(CInstance*, int, RValue* r)
{
    r->kind = RVK_NUMBER;
    r->real = 7;
    return true;
}

inline char* strdup_mm(const char* n)
{
    const size_t len = std::strlen(n) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(len, __FILE__, __LINE__, false));
    std::memcpy(copy, n, len);
    return copy;
}

inline KKObjectBase* NewStruct() { return KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false); }
inline KKObjectBase* NewInstance() { return KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_INSTANCE, false); }

// Two built-in instance variables ("x" writable, "fixed" read-only), then one global built-in.
inline void RegisterBuiltins()
{
    Variable_BuiltIn_Reset();
    Variable_BuiltIn_Add("x", GetX, SetX, true);
    Variable_BuiltIn_Add("fixed", GetFixed, nullptr, false);
    Variable_BuiltIn_MarkInstanceEnd();
    Variable_BuiltIn_Add("room_speed", GetFixed, nullptr, false);
}

// The fake built-ins are this file's: every test leaves the built-in table empty again, as the
// program's other tests find it.
struct VariableRegistry : ::testing::Test {
    void TearDown() override { Variable_BuiltIn_Reset(); }
};
using VariableAccess = VariableRegistry;

struct Globals : ::testing::Test {
    void TearDown() override { Variable_BuiltIn_Reset(); }
    void SetUp() override
    {
        RegisterBuiltins();
        g_GlobalVariableCount = 3;
        Variable_InitTables(3, 8);
        for (const char* n : {"score", "name", "grid"}) {
            char* copy = strdup_mm(n);
            ids.push_back(Variable_ResolveName(copy));
            Variable_PutGlobalName(copy);
        }
        Variable_Global_CreateObject();
        Variable_Global_Init();
    }
    RValue Read(int32_t id)
    {
        RValue r;
        Variable_Global_Get(id, ARRAY_INDEX_NONE, &r, false, false);
        return r;
    }
    std::vector<int32_t> ids;
};
} // namespace variable_kit
