// Variable registries and access by id.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Buffer/IBuffer.h"
#include "Platform/MemoryManager.h"
#include "Platform/MurmurHash3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double g_x = 0;
bool GetX(CInstance*, int, RValue* r)
{
    r->kind = RVK_NUMBER;
    r->real = g_x;
    return true;
}
bool SetX(CInstance*, int, RValue* v)
{
    g_x = v->real;
    return true;
}
bool GetFixed(CInstance*, int, RValue* r)
{
    r->kind = RVK_NUMBER;
    r->real = 7;
    return true;
}

char* strdup_mm(const char* n)
{
    const size_t len = std::strlen(n) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(len, __FILE__, __LINE__, false));
    std::memcpy(copy, n, len);
    return copy;
}

KKObjectBase* NewStruct() { return KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false); }
KKObjectBase* NewInstance() { return KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_INSTANCE, false); }

// Two built-in instance variables ("x" writable, "fixed" read-only), then one global built-in.
void RegisterBuiltins()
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

} // namespace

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

namespace {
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
} // namespace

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

TEST_F(Globals, SerialiseAndRestore)
{
    RValue one(1.0);
    RValue text;
    RValue_InitString(&text, "Kingdom");
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &one);
    Variable_Global_Set(ids[1], ARRAY_INDEX_NONE, &text);
    IBuffer saved;
    Variable_Global_Serialise(&saved);

    RValue zero(0.0);
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &zero);
    Variable_Global_Set(ids[1], ARRAY_INDEX_NONE, &zero);
    IBuffer in(saved.m_data, saved.m_usedSize, eBuffer_Fixed, 1, false);
    ASSERT_TRUE(Variable_Global_DeSerialise(&in));
    EXPECT_EQ(Read(ids[0]).real, 1.0);
    RValue name = Read(ids[1]);
    EXPECT_STREQ(name.AsString(), "Kingdom");
    RValue_FreeIfRef(&name);
    EXPECT_EQ(Variable_Global_FlagCount(), 10000);
    RValue_FreeIfRef(&text);
}

TEST_F(Globals, DamagedStreamsAreRefusedAndChangeNothing)
{
    RValue one(1.0);
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &one);
    IBuffer saved;
    Variable_Global_Serialise(&saved);
    RValue four(4.0);
    Variable_Global_Set(ids[0], ARRAY_INDEX_NONE, &four);

    struct Case {
        const char* what;
        int32_t keep;            // bytes of the good stream kept (-1: all)
        int32_t patchAt;         // byte to overwrite with the 32-bit word (-1: none)
        uint32_t word;
        const char* message;
    };
    const int32_t flagCountAt = saved.m_usedSize - 4 * 10001;
    const Case cases[] = {
        {"empty", 0, -1, 0, "Saved globals are damaged: the stream ends before the global count"},
        {"other global count", -1, 0, 2, "Save game format has changed"},
        {"huge global count", 8, 0, 3, nullptr},
        {"truncated values", 10, -1, 0, nullptr},
        {"huge flag count", -1, flagCountAt, 0x7FFFFFFF,
         "Saved globals are damaged: the variable flags do not fit in the stream"},
        {"negative flag count", -1, flagCountAt, 0xFFFFFFFF,
         "Saved globals are damaged: the variable flags do not fit in the stream"},
        {"truncated flags", saved.m_usedSize - 2, -1, 0,
         "Saved globals are damaged: the variable flags do not fit in the stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(saved.m_data, saved.m_data + (c.keep < 0 ? saved.m_usedSize : c.keep));
        if (c.patchAt >= 0) std::memcpy(&bytes[size_t(c.patchAt)], &c.word, 4);
        Error_ClearLast();
        IBuffer in(bytes.data(), int(bytes.size()), eBuffer_Fixed, 1, false);
        EXPECT_FALSE(Variable_Global_DeSerialise(&in));
        if (c.message) EXPECT_STREQ(Error_LastMessage(), c.message);
        else EXPECT_STRNE(Error_LastMessage(), "");
        EXPECT_EQ(Read(ids[0]).real, 4.0);
        EXPECT_EQ(Variable_Global_FlagCount(), 10000);
    }
}

TEST_F(Globals, DamagedStreamThrowsOnceTheRegistryExists)
{
    Variable_SetRegistryExists(true);
    IBuffer in;
    bool caught = false;
    Exception_TryCatch([&] { Variable_Global_DeSerialise(&in); }, [&](const RValue&) { caught = true; });
    EXPECT_TRUE(caught);
    Variable_SetRegistryExists(false);
}
