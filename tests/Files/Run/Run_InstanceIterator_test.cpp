// Target walks: what each target yields and in which order, across the type's list, the pending
// lists and the deactivated list, and while the walk's own lists change.
#include "InstanceWorld.h"

#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Run_InstanceIterator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<CInstance*> Walk(int32_t target, CInstance* self = nullptr, CInstance* other = nullptr,
                             bool includeDeactivated = false)
{
    std::vector<CInstance*> seen;
    InstanceIterator it;
    it.Init(target, self, other, includeDeactivated);
    for (CInstance* i; (i = it.Current()) && seen.size() < 100; it.Advance()) seen.push_back(i);
    return seen;
}

using Targets = InstanceWorld;

TEST_F(Targets, TargetsThatNameNothingYieldNothing)
{
    Make(A);
    Make(B);
    Deactivate(Make(A));
    for (int32_t target : {-4, -6, -7, -8, -100, 5, 99999, 100000 + 999, int32_t(0x80000000)}) {
        EXPECT_TRUE(Walk(target, nullptr, nullptr, true).empty()) << target;
    }
    Run_CurrentRoom = nullptr;
    EXPECT_TRUE(Walk(-3).empty());
}

TEST_F(Targets, SingleTargetsYieldOnceAndCurrentRepeatsUntilAdvance)
{
    CInstance* self = Make(A);
    CInstance* other = Make(C);
    CInstance* byId = Make(B);
    KKObjectBase* savedGlobal = g_pGlobal;
    g_pGlobal = Make(C);
    struct Case {
        int32_t target;
        CInstance* expected;
    };
    const Case cases[] = {
        {-1, self}, {-2, other}, {-5, reinterpret_cast<CInstance*>(g_pGlobal)}, {byId->id, byId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        InstanceIterator it;
        it.Init(c.target, self, other, false);
        EXPECT_EQ(it.Current(), c.expected);
        EXPECT_EQ(it.Current(), c.expected);
        it.Advance();
        EXPECT_EQ(it.Current(), nullptr);
    }
    g_pGlobal = savedGlobal;
}

TEST_F(Targets, TheFirstInstanceOfATargetIsTheWalksFirst)
{
    CInstance* c = Make(C);
    CInstance* d = Make(D);
    CInstance* self = Make(A);
    struct Case {
        int32_t target;
        KKObjectBase* first;
    };
    const Case cases[] = {{A, d}, {B, d}, {C, c}, {-3, c}, {-1, self}, {-2, nullptr}, {-4, nullptr}, {d->id, d}};
    for (const Case& k : cases) EXPECT_EQ(Instance_FirstOfTarget(self, nullptr, k.target), k.first) << k.target;
}

TEST_F(Targets, AllWalksTheRoomListInOrder)
{
    CInstance* a = Make(A);
    CInstance* c = Make(C);
    CInstance* b = Make(B);
    EXPECT_EQ(Walk(-3), (std::vector<CInstance*>{a, c, b}));
}

TEST_F(Targets, AnObjectTypeYieldsItsListThenPendingInstancesThenDeactivatedOnes)
{
    CInstance* a1 = Make(A);
    CInstance* b1 = Make(B);
    CInstance* c1 = Make(C);
    CInstance* a2 = Make(A);
    CInstance* d1 = Make(D);
    // Activated this step: in the type's list again, its pending entry no longer counts.
    CInstance* activated = QueueActivation(Make(A));
    Activate(activated);
    // Pending list 1: two entries, the last of which matches A.
    CInstance* stillC = ChangeType(Make(C), C);
    CInstance* nowB = ChangeType(Make(C), B);
    // Pending list 2: three entries of A's family still held in the deactivated list.
    CInstance* q1 = QueueActivation(Make(A));
    CInstance* q2 = QueueActivation(Make(B));
    CInstance* q3 = QueueActivation(Make(A));
    CInstance* qc = QueueActivation(Make(C));
    // Deactivated, not queued.
    CInstance* off = Make(D);
    Deactivate(off);
    Deactivate(Make(C));

    using V = std::vector<CInstance*>;
    struct Case {
        int32_t target;
        bool includeDeactivated;
        V expected;
    };
    const Case cases[] = {
        {A, false, V{a1, b1, a2, d1, activated, nowB, q1, q2, q3}},
        {A, true, V{a1, b1, a2, d1, activated, nowB, q1, q2, q3, q1, q2, q3, off}},
        {B, false, V{b1, d1, nowB, q2}},
        {B, true, V{b1, d1, nowB, q2, q2, off}},
        {C, false, V{c1, stillC, qc}},
        {D, true, V{d1, off}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + (c.includeDeactivated ? " with deactivated" : ""));
        const V seen = Walk(c.target, nullptr, nullptr, c.includeDeactivated);
        EXPECT_EQ(seen, c.expected) << Ids(seen) << "expected " << Ids(c.expected);
    }
}

TEST_F(Targets, ATypeWithoutInstancesGoesStraightToThePendingLists)
{
    Make(A);
    CInstance* changed = ChangeType(Make(A), C);
    EXPECT_EQ(Walk(C), std::vector<CInstance*>{changed});
    EXPECT_TRUE(Walk(D).empty());
}

TEST_F(Targets, InstancesCreatedDuringTheWalkAreMetAtTheTail)
{
    CInstance* a1 = Make(A);
    CInstance* a2 = Make(A);
    CInstance* pending = ChangeType(Make(C), A);
    std::vector<CInstance*> seen, created;
    InstanceIterator it;
    it.Init(A, nullptr, nullptr, false);
    for (CInstance* i; (i = it.Current()); it.Advance()) {
        seen.push_back(i);
        if (created.size() < 2) created.push_back(Make(B));
    }
    EXPECT_EQ(seen, (std::vector<CInstance*>{a1, a2, created[0], created[1], pending})) << Ids(seen);
}

TEST_F(Targets, InstancesDestroyedDuringTheWalkKeepTheOrder)
{
    CInstance* a1 = Make(A);
    CInstance* b1 = Make(B);
    CInstance* a2 = Make(A);
    CInstance* a3 = Make(A);
    CInstance* tail = ChangeType(Make(C), A);
    std::vector<CInstance*> seen;
    {
        InstanceIterator it;
        it.Init(A, nullptr, nullptr, false);
        for (CInstance* i; (i = it.Current()); it.Advance()) {
            seen.push_back(i);
            if (i == a1) {
                // Destruction marks: the marked instance is still yielded.
                a2->flags |= INSTANCE_DESTROYED;
                // Removal from the lists, of the current node and of the next: the walk steps on
                // through the nodes as they were, and nothing is read after it is freed.
                Instance_Remove(a1);
                Instance_Remove(b1);
                // A nested walk that ends meanwhile does not free what the outer one stands on.
                InstanceIterator inner;
                inner.Init(A, nullptr, nullptr, false);
                EXPECT_EQ(inner.Current(), a2);
            }
            if (i == a3) Instance_Remove(a3);
        }
    }
    EXPECT_EQ(seen, (std::vector<CInstance*>{a1, b1, a2, a3, tail})) << Ids(seen);
    EXPECT_EQ(Object_Find(A)->allInstances.count, 1);
    EXPECT_EQ(Object_Find(A)->allInstances.head->instance, a2);
    EXPECT_EQ(Walk(A), (std::vector<CInstance*>{a2, tail}));
}

} // namespace
