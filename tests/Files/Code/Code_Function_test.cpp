/*
 * The builtin table is filled with small routines and then searched, grown, changed and called
 * through. An entry's index is its order of registration and serves as its id, while scripts share
 * the same lookup with ids from 100000. The expected ids assume that the table is empty when a
 * case starts. The call case nests one builtin in another and uses two globals to record which one
 * was current at each point.
 */
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "tests/Files/Code/GameDataKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <string>

namespace {

// This routine and the next are never called; they only give the table entries something to point
// to.
void RoutineA(RValue&, CInstance*, CInstance*, int, RValue*) {}
void RoutineB(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST(BuiltinTable, FindPrefersScriptsThenTheFirstBuiltin)
{
    BuiltinTable_Add("draw_self", RoutineA, 0, false);
    BuiltinTable_Add("dup", RoutineA, 1, false);
    BuiltinTable_Add("dup", RoutineB, 2, true);
    int id = 123;
    EXPECT_FALSE(BuiltinTable_Find("", &id));
    // A failed lookup overwrites the output with -1 instead of leaving the 123.
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(BuiltinTable_Find(nullptr, &id));
    EXPECT_FALSE(BuiltinTable_Find("Draw_self", &id));   // case-sensitive
    EXPECT_TRUE(BuiltinTable_Find("dup", &id));
    EXPECT_EQ(id, 1);                                   // the first of two equal names

    ScriptTable_Install({"scr_a", "draw_self", "draw_self"});
    EXPECT_TRUE(BuiltinTable_Find("draw_self", &id));
    EXPECT_EQ(id, 100000 + 2);                          // the script with the higher index wins
}

TEST(BuiltinTable, GrowsBy500AndKeepsIndices)
{
    for (int i = 0; i < 500; ++i) BuiltinTable_Add(("f" + std::to_string(i)).c_str(), RoutineA, i, false);
    // 500 entries fill the first block exactly, and the next one makes the table grow.
    EXPECT_EQ(BuiltinTable_Capacity(), 500);
    BuiltinTable_Add("f500", RoutineB, -1, false);
    EXPECT_EQ(BuiltinTable_Capacity(), 1000);
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find("f321", &id));
    EXPECT_EQ(id, 321);
    EXPECT_EQ(BuiltinTable_Record(500)->argCount, -1);
    // A false flag is stored as -1, not as 0.
    EXPECT_EQ(BuiltinTable_Record(500)->flag, -1);
    BuiltinTable_Free();
    EXPECT_EQ(BuiltinTable_Count(), 0);
    EXPECT_EQ(BuiltinTable_Capacity(), 0);
}

TEST(BuiltinTable, GetOutOfRangeLeavesOutputsAndReplaceChangesOnlyTheRoutine)
{
    BuiltinTable_Add("vertex_submit", RoutineA, 3, false);
    // These starting values show whether a refused index, just past the end or negative, writes to
    // an output.
    const char* name = "untouched";
    TRoutine routine = nullptr;
    int argc = 77;
    EXPECT_FALSE(BuiltinTable_Get(1, &name, &routine, &argc));
    EXPECT_FALSE(BuiltinTable_Get(-1, &name, &routine, &argc));
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(argc, 77);

    // Replacing an unregistered name must leave the existing entry 0 alone.
    BuiltinTable_Replace("not_registered", RoutineB);
    BuiltinTable_Replace("vertex_submit", RoutineB);
    ASSERT_TRUE(BuiltinTable_Get(0, &name, &routine, &argc));
    EXPECT_EQ(routine, &RoutineB);
    EXPECT_EQ(argc, 3);
}

TEST(BuiltinTable, NamesAreKeptWholeWhateverTheirLength)
{
    // The two names differ only in their 65th character, so a table that cut names at 64 would
    // find entry 0 for both.
    const std::string longName(64, 'x');
    BuiltinTable_Add(longName.c_str(), RoutineA, 0, false);
    BuiltinTable_Add((longName + "y").c_str(), RoutineB, 0, false);
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find((longName + "y").c_str(), &id));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(std::string(BuiltinTable_Record(0)->name), longName);
}

// Filled in by the routines during the nested call and read by the test afterwards.
const BuiltinFunction* g_seenInside = nullptr;
const BuiltinFunction* g_seenAfterInner = nullptr;

void Inner(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_seenInside = CurrentBuiltin;
    result = 7.0;
}

void Outer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    int inner = -1;
    BuiltinTable_Find("inner", &inner);
    RValue scratch;
    BuiltinTable_CallByIndex(inner, scratch, self, other, 0, nullptr);
    // Once the inner call has returned, the current builtin must be the outer one again, neither
    // the inner one nor null.
    g_seenAfterInner = CurrentBuiltin;
    result = args[0].real + scratch.real + argc;
}

TEST(BuiltinTable, CallByIndexSetsAndRestoresTheCurrentBuiltin)
{
    BuiltinTable_Add("outer", Outer, 1, false);
    BuiltinTable_Add("inner", Inner, 0, false);
    RValue result;
    // The result starts as a string, so the call meets an old value before Outer assigns its
    // number.
    RValue_SetString(&result, "released before the call");
    RValue arg(2.0);
    BuiltinTable_CallByIndex(0, result, nullptr, nullptr, 1, &arg);
    // The argument, the inner result and the argument count add up to 10.
    EXPECT_EQ(result.real, 2.0 + 7.0 + 1);
    EXPECT_STREQ(g_seenInside->name, "inner");
    EXPECT_STREQ(g_seenAfterInner->name, "outer");
    EXPECT_EQ(CurrentBuiltin, nullptr);
}

} // namespace
