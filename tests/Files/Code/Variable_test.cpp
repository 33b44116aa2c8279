// Variable registries and access by id.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Platform/MemoryManager.h"
#include "Platform/MurmurHash3.h"
#include "tests/Files/Code/VariableTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace variable_kit;

TEST_F(VariableRegistry, BuiltinLookupComparesNamesNotJustHashes)
{
    // Two names whose 31-bit hashes are equal.
    ASSERT_EQ(String_Hash("v26295") & 0x7FFFFFFF, String_Hash("v101645") & 0x7FFFFFFF);
    Variable_BuiltIn_Reset();
    Variable_BuiltIn_Add("v26295", GetFixed, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Find("v26295"), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("v101645"), -1);
    // A named variable with the colliding name gets its own id, not the built-in's.
    Variable_InitTables(0, 0);
    EXPECT_EQ(Variable_FindOrAddSlot(nullptr, "v101645"), kVariableSlotBase);
}

// The loader resolves names that lie in a buffer of the caller's: the tables keep texts of their
// own, through growth of a small table, and a built-in name still resolves to the built-in.
TEST_F(VariableRegistry, ResolvedNamesKeepTheirOwnTextsAndIds)
{
    RegisterBuiltins();
    Variable_InitTables(0, 4);
    char buffer[32];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(buffer, sizeof buffer, "name_%d", i);
        ASSERT_EQ(Variable_ResolveName(buffer), kVariableSlotBase + i) << buffer;
    }
    std::memset(buffer, 'x', sizeof buffer - 1);
    for (int i = 0; i < 300; ++i) {
        const std::string name = "name_" + std::to_string(i);
        EXPECT_EQ(Variable_ResolveName(name.c_str()), kVariableSlotBase + i) << name;
        EXPECT_EQ(Variable_FindSlot(name.c_str()), kVariableSlotBase + i) << name;
        EXPECT_STREQ(Variable_GetSlotName(0, kVariableSlotBase + i), name.c_str());
    }
    EXPECT_EQ(Variable_ResolveName("fixed"), 1);
    EXPECT_EQ(Variable_SlotNameCount(), 300);
    Variable_ResetNames();
}

TEST_F(VariableRegistry, TableHoldsAtMost500)
{
    Variable_BuiltIn_Reset();
    for (int i = 0; i < 501; ++i) Variable_BuiltIn_Add(("b" + std::to_string(i)).c_str(), GetFixed, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Count(), 500);
    EXPECT_EQ(Variable_BuiltIn_Find("b500"), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(499), "b499");
    EXPECT_STREQ(Variable_BuiltIn_GetName(500), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_GetName(-1), "<unknown built-in variable>");
}

TEST_F(VariableRegistry, BuiltinGetAndSet)
{
    RegisterBuiltins();
    RValue v(5.0);
    EXPECT_TRUE(Variable_BuiltIn_Set(nullptr, 0, ARRAY_INDEX_NONE, &v));
    RValue r;
    EXPECT_TRUE(Variable_BuiltIn_Get(nullptr, 0, ARRAY_INDEX_NONE, &r));
    EXPECT_EQ(r.real, 5.0);
    EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, 99, ARRAY_INDEX_NONE, &r));
    EXPECT_EQ(RValue_GetKind(&r), RVK_UNSET);
    EXPECT_FALSE(Variable_BuiltIn_Set(nullptr, 1, ARRAY_INDEX_NONE, &v));
    EXPECT_STREQ(Error_LastMessage(), "unable to set built in variable fixed\n");
    EXPECT_EQ(g_BuiltinInstanceVariableCount, 2);
}

TEST_F(VariableRegistry, NamesAndIds)
{
    RegisterBuiltins();
    Variable_InitTables(4, 8);
    // Resolution: a new name becomes a slot id; a name in the global-name list gives its position.
    EXPECT_EQ(Variable_ResolveName("alpha"), kVariableSlotBase + 0);
    EXPECT_EQ(Variable_ResolveName("alpha"), kVariableSlotBase + 0);
    EXPECT_EQ(Variable_ResolveName("x"), 0);
    Variable_PutGlobalName(strdup_mm("g0"));
    Variable_PutGlobalName(strdup_mm("g1"));
    EXPECT_EQ(Variable_ResolveName("g1"), 1);
    // Run-time slots: built-in names give their index, new names the next slot.
    EXPECT_EQ(Variable_FindOrAddSlot(nullptr, "fixed"), 1);
    EXPECT_EQ(Variable_FindOrAddSlot(nullptr, "beta"), kVariableSlotBase + 1);
    EXPECT_EQ(Variable_FindSlot("beta"), kVariableSlotBase + 1);
    EXPECT_EQ(Variable_FindSlot("gamma"), -1);
    EXPECT_EQ(Variable_FindSlotByKind("x", 7), 0);
    EXPECT_EQ(Variable_FindSlotByKind("beta", 1), kVariableSlotBase + 1);
    EXPECT_EQ(Variable_FindSlotByKind("beta", 3), -1);
    // Names back from ids.
    EXPECT_STREQ(Variable_GetSlotName(0, kVariableSlotBase + 1), "beta");
    EXPECT_STREQ(Variable_GetSlotName(0, 0), "x");
    EXPECT_STREQ(Variable_GetSlotName(-5, kVariableSlotBase + Variable_SlotNameCount()), "<unknown variable>");
    // The legacy list hands out one id per name.
    Variable_InitLegacyNames(0);
    const int32_t legacy = Variable_FindOrAddLegacy("old");
    EXPECT_EQ(Variable_FindOrAddLegacy("old"), legacy);
    EXPECT_EQ(Variable_FindOrAddLegacy("x"), 0);
    g_VariableBytecodeVersion = 14;
    EXPECT_STREQ(Variable_GetSlotName(0, legacy), "old");
    g_VariableBytecodeVersion = 17;
}

TEST_F(VariableAccess, InstancesAndStructs)
{
    RegisterBuiltins();
    Variable_InitTables(0, 0);
    KKObjectBase* inst = NewInstance();
    KKObjectBase* s = NewStruct();
    RValue r;
    // An instance answers built-in ids through the getter; a struct looks for a named member.
    g_x = 3;
    EXPECT_TRUE(Variable_GetBySlot(inst, 0, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(r.real, 3.0);
    EXPECT_FALSE(Variable_GetBySlot(s, 0, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(RValue_GetKind(&r), RVK_UNSET);
    RValue nine(9.0);
    EXPECT_TRUE(Variable_SetBySlot(s, 0, ARRAY_INDEX_NONE, &nine));
    EXPECT_TRUE(Variable_GetBySlot(s, 0, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(r.real, 9.0);
    EXPECT_EQ(g_x, 3.0);
    // Writing a read-only built-in of an instance is refused.
    EXPECT_FALSE(Variable_SetBySlot(inst, 1, ARRAY_INDEX_NONE, &nine));
    EXPECT_STREQ(Error_LastMessage(), "unable to set built in variable fixed\n");

    // Named members: the prototype supplies what the object lacks; writes stay in the object.
    const int32_t depth = Variable_FindOrAddSlot(nullptr, "depth");
    KKObjectBase* proto = NewStruct();
    s->m_prototype = proto;
    RValue two(2.0);
    Variable_SetBySlot(proto, depth, ARRAY_INDEX_NONE, &two);
    EXPECT_TRUE(Variable_GetBySlot(s, depth, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(r.real, 2.0);
    Variable_SetBySlot(s, depth, ARRAY_INDEX_NONE, &nine);
    EXPECT_EQ(s->FindVar(depth)->real, 9.0);
    EXPECT_EQ(proto->FindVar(depth)->real, 2.0);

    // Reading a missing variable for writing leaves an empty array owned by the object.
    ArrayOwnerScope running(s);
    const int32_t list = Variable_FindOrAddSlot(nullptr, "list");
    EXPECT_FALSE(Variable_GetBySlot(s, list, ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(s->FindVar(list), nullptr);
    EXPECT_TRUE(Variable_GetBySlot(s, list, 0, &r, true, true));
    RValue* made = s->FindVar(list);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(RValue_GetKind(made), RVK_ARRAY);
    EXPECT_EQ(made->arr->m_owner, s);

    // Element writes and reads by index, and through a struct target value.
    RValue five(5.0);
    Variable_SetBySlot(s, list, 3, &five);
    RValue target;
    target.kind = RVK_OBJECT;
    target.flags = 0;
    target.obj = s;
    Variable_GetBySlotOfTarget(&target, list, 3, &r);
    EXPECT_EQ(r.real, 5.0);
    RValue_FreeIfRef(&r);
}


TEST_F(Globals, ReadWriteAndFlags)
{
    RValue one(1.0), two(2.0);
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &one);
    RValue* slot = g_pGlobal->FindVar(ids[0]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->flags, 7u);   // a new global: enumerable, configurable, writable
    slot->flags = 1;
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &two);
    EXPECT_EQ(slot->flags, 1u);   // an overwrite keeps the flags
    EXPECT_EQ(Read(ids[0]).real, 2.0);

    // With for-write a global becomes an array first.
    RValue r;
    EXPECT_TRUE(Variable_Global_Get(ids[2], 1, &r, true, true));
    EXPECT_EQ(RValue_GetKind(g_pGlobal->FindVar(ids[2])), RVK_ARRAY);

    // Nothing is read or written while the global object has no slots.
    g_pGlobal->m_slotCount = 0;
    Variable_Global_Set(ids[1], ARRAY_INDEX_NONE, &one);
    EXPECT_FALSE(Variable_Global_Get(ids[0], ARRAY_INDEX_NONE, &r, false, false));
    EXPECT_EQ(g_pGlobal->FindVar(ids[1]), nullptr);
}

TEST_F(Globals, UnsetGlobalNamedLikeABuiltinFunctionReadsAsIt)
{
    BuiltinTable_Add("dummy_fn", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    const int32_t id = Variable_FindOrAddSlot(nullptr, "dummy_fn");
    RValue r = Read(id);
    ASSERT_EQ(RValue_GetKind(&r), RVK_OBJECT);
    EXPECT_TRUE(r.obj->IsMethod());
    RValue plain = Read(Variable_FindOrAddSlot(nullptr, "not_a_function"));
    EXPECT_EQ(RValue_GetKind(&plain), RVK_UNSET);
}
