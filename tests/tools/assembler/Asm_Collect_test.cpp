// Collections inside one long script run: once the allocation budget is spent the interpreter's
// safe points collect, with its value stack, locals and calls as roots. Every value the script
// still holds survives, wherever it is held; what it let go is reused.
#include "AsmKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"

#include <algorithm>

namespace {

// churn(n): n throwaway arrays and structs. chain(n): a linked list of n structs {value, next}
// built in a loop, each step leaving garbage behind. held(): an array held only on the operand
// stack (no local, no member) while churn runs. tree(d): arrays four wide and d deep, every
// subtree held only by the calls' locals and operand stacks until its parent takes it.
// make_boxed(): `new Box()`, whose constructor churns while the new struct is held by the
// built-in that runs it. big(n, length): n throwaway arrays of `length` elements.
const char* kPrograms = R"(
.script churn
.args 1
    push.d 0.0
    pop.v.d local.i
L1:
    push.v local.i
    push.v arg.argument0
    set.v.v lt
    bf L2
    push.d 3.0
    call.i array_create 1
    popz.v
    call.i @@NewObject@@ 0
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L1
L2:
    push.d 0.0
    ret.v
.script chain
.args 1
    push.u
    pop.v.v local.head
    push.d 0.0
    pop.v.d local.i
L3:
    push.v local.i
    push.v arg.argument0
    set.v.v lt
    bf L4
    call.i @@NewObject@@ 0
    pop.v.v local.node
    push.v local.i
    push.v local.node
    pop.v.v stacktop.value
    push.v local.head
    push.v local.node
    pop.v.v stacktop.next
    push.v local.node
    pop.v.v local.head
    push.d 2.0
    call.i array_create 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L3
L4:
    push.v local.head
    ret.v
.script held
    push.d 5.0
    call.i array_create 1
    push.d 200000.0
    call.i churn 1
    popz.v
    ret.v
.script tree
.args 1
    push.v arg.argument0
    pushi 0
    set.i.v eq
    bf L5
    push.d 30000.0
    call.i churn 1
    popz.v
    push.d 7.0
    push.d 1.0
    call.i array_create 2
    ret.v
L5:
    push.d 4.0
    call.i array_create 1
    pop.v.v local.arr
    push.d 0.0
    pop.v.d local.i
L6:
    push.v local.i
    pushi 3
    set.i.v le
    bf L7
    push.v arg.argument0
    pushi 1
    sub.i.v
    call.i tree 1
    push.v local.i
    pop.v.v local.arr[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L6
L7:
    push.v local.arr
    ret.v
.constructor Box
    push.d 200000.0
    call.i churn 1
    popz.v
    push.d 42.0
    pop.v.v self.kept
    exit.i
.script make_boxed
    push.i Box
    call.i @@NewPFLObject@@ 1
    push.d 200000.0
    call.i churn 1
    popz.v
    ret.v
.script big
.args 2
    push.d 0.0
    pop.v.d local.i
L9:
    push.v local.i
    push.v arg.argument0
    set.v.v lt
    bf L10
    push.v arg.argument1
    call.i array_create 1
    popz.v
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L9
L10:
    push.d 0.0
    ret.v
.script ring
.args 2
    push.v arg.argument1
    call.i array_create 1
    pop.v.v local.ring
    push.d 0.0
    pop.v.d local.i
L11:
    push.v local.i
    push.v arg.argument0
    set.v.v lt
    bf L12
    call.i @@NewObject@@ 0
    push.v local.i
    push.v arg.argument1
    mod.v.v
    pop.v.v local.ring[]
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L11
L12:
    push.v local.ring
    ret.v
.constructor Pair
    push.d 1.0
    pop.v.v self.a
    exit.i
.script make_pair
    push.i Pair
    call.i @@NewPFLObject@@ 1
    ret.v
)";

// True when the object is still the one registered in its slot (a swept object's slot is empty or
// another's).
bool Registered(const KKObjectBase* o) { return o && o->m_registrySlot >= 0 && GCObjectRegistry::Get(o->m_registrySlot) == o; }

// Leaves of the tree of depth d: each a one-element array [7], all registered; counts them.
int CheckTree(RValue* v, int depth)
{
    if (RValue_GetKind(v) != RVK_ARRAY || !Registered(v->arr)) return -1;
    RefDynamicArrayOfRValue* a = v->arr;
    if (depth == 0) return a->Length() == 1 && a->ElementAt(0)->real == 7.0 ? 1 : -1;
    if (a->Length() != 4) return -1;
    int leaves = 0;
    for (int i = 0; i < 4; ++i) {
        const int n = CheckTree(a->ElementAt(i), depth - 1);
        if (n < 0) return -1;
        leaves += n;
    }
    return leaves;
}

} // namespace

TEST(CollectInsideAScript, EveryValueTheScriptHoldsSurvivesTheCollectionsOfItsRun)
{
    ASSERT_TRUE(Asm_Load(kPrograms));
    const int before = GC_CollectionCounter();

    // The chain, held by a local while each step makes garbage.
    constexpr int kNodes = 150000;
    RValue head = Asm_Run("chain", {RValue(double(kNodes))});
    EXPECT_GT(GC_CollectionCounter(), before) << "no collection ran inside the script";
    int count = 0;
    for (RValue* v = &head; RValue_GetKind(v) == RVK_OBJECT; ++count) {
        KKObjectBase* node = v->obj;
        ASSERT_TRUE(Registered(node)) << count;
        RValue* value = node->FindVarSlotByName("value");
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(RValue_ToReal(value), double(kNodes - 1 - count));
        v = node->FindVarSlotByName("next");
        ASSERT_NE(v, nullptr);
    }
    EXPECT_EQ(count, kNodes);
    RValue_FreeIfRef(&head);

    // An array on the operand stack alone.
    RValue held = Asm_Run("held");
    ASSERT_EQ(RValue_GetKind(&held), RVK_ARRAY);
    EXPECT_TRUE(Registered(held.arr));
    EXPECT_EQ(held.arr->Length(), 5);
    RValue_FreeIfRef(&held);

    // Subtrees in the locals and operand stacks of the calls between.
    RValue tree = Asm_Run("tree", {RValue(3.0)});
    EXPECT_EQ(CheckTree(&tree, 3), 64);
    RValue_FreeIfRef(&tree);

    // The new struct, held by its constructor's call, and then by the stack.
    RValue boxed = Asm_Run("make_boxed");
    ASSERT_EQ(RValue_GetKind(&boxed), RVK_OBJECT);
    EXPECT_TRUE(Registered(boxed.obj));
    RValue* kept = boxed.obj->FindVarSlotByName("kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(RValue_ToReal(kept), 42.0);
    RValue_FreeIfRef(&boxed);
}

TEST(CollectInsideAScript, GarbageIsReusedOnlyWhileAutomaticCollectionIsOn)
{
    ASSERT_TRUE(Asm_Load(kPrograms));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        GC_Enable(on);
        const int collections = GC_CollectionCounter();
        const int registered = GCObjectRegistry::Count();
        RValue r = Asm_Run("churn", {RValue(300000.0)});
        RValue_FreeIfRef(&r);
        // 600,000 objects made: with collections the registry holds no more than a budget's worth
        // of them at the end.
        const int grown = GCObjectRegistry::Count() - registered;
        if (on) {
            EXPECT_GT(GC_CollectionCounter(), collections);
            EXPECT_LE(grown, GC_AllocationBudget());
        } else {
            EXPECT_EQ(GC_CollectionCounter(), collections);
            EXPECT_EQ(grown, 600000);
        }
    }
    GC_Enable(true);
}

TEST(CollectInsideAScript, LargeArraysSpendTheBudgetByTheirStorage)
{
    ASSERT_TRUE(Asm_Load(kPrograms));
    const int collections = GC_CollectionCounter();
    const int registered = GCObjectRegistry::Count();
    // 300 arrays of 1 MB each: few objects, far below the budget's floor, but their storage would
    // all stay until the frame's end if only objects counted.
    RValue r = Asm_Run("big", {RValue(300.0), RValue(65536.0)});
    RValue_FreeIfRef(&r);
    EXPECT_GT(GC_CollectionCounter(), collections);
    EXPECT_LT(GCObjectRegistry::Count() - registered, 300);
}

TEST(CollectInsideAScript, WhatAnOlderArrayLetGoIsCollectedInTheRun)
{
    ASSERT_TRUE(Asm_Load(kPrograms));
    GC_CollectAll();
    const int registered = GCObjectRegistry::Count();
    // The ring outlives the structs it holds, so each store into it remembers the new struct as a
    // root of the young collections; the structs it replaces stay such roots until a promotion.
    constexpr int kRing = 40000, kMade = 2000000;
    int most = 0;
    for (int round = 0; round < 4; ++round) {
        RValue ring = Asm_Run("ring", {RValue(double(kMade / 4)), RValue(double(kRing))});
        ASSERT_EQ(RValue_GetKind(&ring), RVK_ARRAY);
        ASSERT_EQ(ring.arr->Length(), kRing);
        for (int i = 0; i < kRing; ++i) ASSERT_TRUE(Registered(ring.arr->ElementAt(i)->obj)) << i;
        most = std::max(most, GCObjectRegistry::Count() - registered);
        RValue_FreeIfRef(&ring);
    }
    // What the run keeps, and as many again made since the whole heap was last collected (the young
    // collections alone let the registry reach several times the ring).
    EXPECT_LT(most, 3 * kRing) << "garbage piled up inside the run";
}

TEST(CollectInsideAScript, AStructNewMadeIsFreedByTheYoungCollectionOnceDropped)
{
    ASSERT_TRUE(Asm_Load(kPrograms));
    RValue first = Asm_Run("make_pair");   // makes the constructor's global method value
    RValue_FreeIfRef(&first);
    for (int i = 0; i < 3; ++i) GC_Collect(3);   // the method is older than what it makes from now on
    RValue made = Asm_Run("make_pair");
    ASSERT_EQ(RValue_GetKind(&made), RVK_OBJECT);
    KKObjectBase* pair = made.obj;
    ASSERT_EQ(pair->m_generation, 0);
    RValue_FreeIfRef(&made);   // nothing holds it now (a recycled struct's memory stays readable)
    GC_Collect(0);
    EXPECT_FALSE(Registered(pair)) << "the young collection kept a struct nothing holds";
}
