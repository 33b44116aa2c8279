// Shared set-up of the built-in variable tests: the full registration, and reads and writes by name.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_GameState.h"

#include <gtest/gtest.h>

#include <string>

struct BuiltinVariables : ::testing::Test {
    void SetUp() override
    {
        Headless = true;
        Variable_BuiltIn_Init();
        Game_InitState();
    }

    static int32_t Id(const char* name)
    {
        const int32_t id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // The value read; the getter's result in *ok when given.
    static RValue Get(CInstance* self, const char* name, int index = ARRAY_INDEX_NONE, bool* ok = nullptr)
    {
        RValue r;
        const bool done = Variable_BuiltIn_Get(self, Id(name), index, &r);
        if (ok) *ok = done;
        return r;
    }
    static double Num(CInstance* self, const char* name, int index = ARRAY_INDEX_NONE)
    {
        RValue r = Get(self, name, index);
        EXPECT_EQ(RValue_GetKind(&r), RVK_NUMBER) << name;
        return r.real;
    }
    static std::string Text(CInstance* self, const char* name)
    {
        RValue r = Get(self, name);
        EXPECT_EQ(RValue_GetKind(&r), RVK_STRING) << name;
        std::string s = r.AsString() ? r.AsString() : "";
        RValue_FreeIfRef(&r);
        return s;
    }
    static bool Set(CInstance* self, const char* name, RValue value, int index = ARRAY_INDEX_NONE)
    {
        const bool done = Variable_BuiltIn_Set(self, Id(name), index, &value);
        RValue_FreeIfRef(&value);   // the copy holds its own reference
        return done;
    }
    // The error path aborts the game on its first report when no registry exists; clear that
    // so a test can go on changing rooms after an expected error.
    static void ClearAbort() { NewRoom = kNewRoom_None; }
};
