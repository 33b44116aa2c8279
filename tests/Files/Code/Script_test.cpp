// The script table, the code table and the bytecode run paths.
#include "Files/Code/Code_Main.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"
#include "tests/Files/Code/GameDataKit.h"

#include <gtest/gtest.h>

TEST(ScriptTable, LookupsByIndexIdAndName)
{
    ScriptTable_Install({"pfl_Script_Save_Map", "", "Load_Map", "Load_Map"});
    EXPECT_EQ(Script_Count(), 4);
    EXPECT_FALSE(Script_IsValid(1));                       // offset 0: an empty slot
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(9), "<undefined>");
    for (int i : {0, 2, 3}) EXPECT_EQ(Script_IsValid(i), Script_IsValid(100000 + i));
    EXPECT_FALSE(Script_IsValid(100004));
    EXPECT_STREQ(Script_GetName(0), "Save_Map");          // the prefix is dropped
    EXPECT_STREQ(Script_GetName(100002), "Load_Map");
    EXPECT_EQ(Script_FindId("Save_Map"), 100000);
    EXPECT_EQ(Script_FindIndex("Load_Map"), 3);           // the higher index wins
    EXPECT_EQ(Script_FindIndex("Save_Map"), -1);           // exact names only
    EXPECT_EQ(Script_FindIndex(""), -1);
    EXPECT_EQ(Script_GetByIndex(-1), nullptr);
}

TEST(ScriptTable, EntriesOutsideTheDataAreEmptySlots)
{
    GameDataKit kit;
    const uint32_t chunk = kit.Scripts({{"a", 0}, {"b", 1}});
    kit.PatchU32(chunk + 8, 0x7FFFFFF0);   // second entry's offset points past the data
    uint8_t* base = kit.Install();
    ASSERT_TRUE(Script_Load(base + chunk));
    EXPECT_TRUE(Script_IsValid(0));
    EXPECT_FALSE(Script_IsValid(1));
}

TEST(CodeTable, GetAddAndConstants)
{
    EXPECT_EQ(Code_Get(Code_Count()), nullptr);
    // No code chunk and no link: the compiled build still makes entries; index -1 leaves null.
    const int a = Code_Add(-1, 0);
    EXPECT_EQ(Code_Get(a), nullptr);
    const int b = Code_Add(5, 0);
    ASSERT_NE(Code_Get(b), nullptr);
    EXPECT_EQ(Code_Get(b)->m_kind, 1);
    EXPECT_EQ(Code_Get(b)->m_pCompiled, nullptr);   // beyond the (absent) compiled-script table
    for (int i = 0; i < 20; ++i) Code_Add(-1, 0);    // growth from an empty compiled-code count
    EXPECT_EQ(Code_Count(), 22);
    EXPECT_EQ(Code_ChainHead(), Code_Get(b));

    CCode constant(-1, 2);   // kind 3: its value is the result
    constant.m_value = RValue(42.0);
    RValue result;
    EXPECT_TRUE(Code_Run(nullptr, nullptr, &constant, &result, 0));
    EXPECT_EQ(result.real, 42.0);
    EXPECT_EQ(Code_ChainCount(), 1);   // a negative index stays off the chain
}

// A bytecode build: one code entry of 8 bytes (bytecode version 17 layout) and a script bound to it.
TEST(BytecodeScripts, RunThroughTheInterpreterAndClearArguments)
{
    g_CompiledBuild = false;
    GameDataKit kit;
    const uint32_t name = kit.Text("pfl_Script_scr");
    const uint32_t entry = kit.U32(name);
    kit.U32(8);                       // size
    kit.U32(2 | (3u << 16));          // locals 2, argument word 3
    kit.U32(8);                       // displacement from this word to the bytecode
    kit.U32(0);                       // offset
    kit.U32(0x84020007);              // push.i 7
    kit.U32(0x9C020000);              // ret.i
    const uint32_t code = kit.U32(1);
    kit.U32(entry);
    const uint32_t scripts = kit.Scripts({{"scr", 0}});
    uint8_t* base = kit.Install();
    g_pCodeChunk = base + code;
    ASSERT_TRUE(Script_Load(base + scripts));
    ASSERT_TRUE(Script_Prepare());
    CCode* c = Script_GetByIndex(0)->GetCode();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->m_pName, "pfl_Script_scr");
    ASSERT_NE(c->m_pVM, nullptr);
    EXPECT_EQ(c->m_pVM->m_size, 8);
    EXPECT_EQ(c->m_pVM->m_pBuffer, base + entry + 20);
    EXPECT_EQ(c->m_argCount, 3);
    EXPECT_EQ(c->m_numLocals, 2);

    RValue args[2];
    RValue_InitString(&args[0], "text");
    args[1] = RValue(1.0);
    RValue result;
    EXPECT_TRUE(Script_Run(100000, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(RValue_GetKind(&result), RVK_INT32);   // the code's return value
    EXPECT_EQ(result.i32, 7);
    EXPECT_EQ(RValue_GetKind(&args[0]), RVK_UNDEFINED);
    EXPECT_EQ(RValue_GetKind(&args[1]), RVK_UNDEFINED);
    EXPECT_EQ(g_ScriptArguments, nullptr);   // the caller's current arguments are back
    EXPECT_EQ(Script_FindByCodeIndex(0), Script_GetByIndex(0));
    g_CompiledBuild = true;
}

TEST(BytecodeScripts, ScriptWithoutCodeChunkFailsPreparation)
{
    g_CompiledBuild = false;
    g_pCodeChunk = nullptr;
    ScriptTable_Install({"scr"});
    EXPECT_FALSE(Script_Prepare());
    EXPECT_STREQ(Error_LastMessage(), "COMPILATION ERROR in Script: scr\n");
    g_CompiledBuild = true;
}
