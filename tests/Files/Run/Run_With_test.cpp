// With blocks as compiled code runs them: which targets a value names, the order the body sees
// them in, self and other during and after the block, and bodies that change the instances.
#include "InstanceWorld.h"

#include "Files/Code/Code_Exception.h"
#include "Files/Run/Run_With.h"
#include "tests/Files/Code/ValueTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct WithRun {
    int count = 0;
    std::vector<CInstance*> selves;     // self in each run of the body
    std::vector<CInstance*> others;     // other in each run of the body
};

// Runs a with block over `target` the way compiled code does; `body` sees self.
WithRun RunWith(CInstance*& self, CInstance*& other, const RValue& target,
                const std::function<void(CInstance*)>& body = nullptr)
{
    WithRun run;
    WithIterator w;
    run.count = WithIterator_Begin(&w, &self, &other, &target);
    if (run.count > 0) {
        do {
            run.selves.push_back(self);
            run.others.push_back(other);
            if (body) body(self);
        } while (WithIterator_Next(&w, &self));
    }
    WithIterator_End(&w, &self, &other);
    return run;
}

RValue Number(double d)
{
    RValue v;
    v.kind = RVK_NUMBER;
    v.real = d;
    return v;
}

using With = InstanceWorld;

TEST_F(With, AllRunsFromTheLastActiveInstanceBackToTheFirst)
{
    CInstance* first = Make(A);
    CInstance* gone = Make(B);
    CInstance* second = Make(C);
    CInstance* third = Make(D);
    gone->flags |= INSTANCE_PENDING_DESTROY;
    Deactivate(Make(A));
    CInstance* self = Make(C);
    CInstance* other = nullptr;
    self->flags |= INSTANCE_DESTROYED;    // the caller's self is not in the walk either
    const WithRun run = RunWith(self, other, Number(-3));
    EXPECT_EQ(run.count, 3);
    EXPECT_EQ(run.selves, (std::vector<CInstance*>{third, second, first})) << Ids(run.selves);
    EXPECT_EQ(run.others, (std::vector<CInstance*>(3, run.others[0])));
    EXPECT_NE(run.others[0], nullptr);
    EXPECT_EQ(other, nullptr);             // restored
    EXPECT_EQ(self, run.others[0]);
}

TEST_F(With, SelfAndOtherTargetsRunOnce)
{
    CInstance* s = Make(A);
    CInstance* o = Make(B);
    struct Case {
        double target;
        CInstance* self;
        CInstance* other;
    };
    for (const Case& c : {Case{-1, s, s}, Case{-6, s, s}, Case{-2, o, s}}) {
        SCOPED_TRACE(c.target);
        CInstance* self = s;
        CInstance* other = o;
        const WithRun run = RunWith(self, other, Number(c.target));
        EXPECT_EQ(run.count, 1);
        EXPECT_EQ(run.selves, std::vector<CInstance*>{c.self});
        EXPECT_EQ(run.others, std::vector<CInstance*>{c.other});
        EXPECT_EQ(self, s);
        EXPECT_EQ(other, o);
    }
}

TEST_F(With, TargetsThatNameNothingRunNothing)
{
    CInstance* live = Make(A);
    CInstance* off = Make(A);
    Deactivate(off);
    CInstance* s = Make(C);
    s->flags |= INSTANCE_DESTROYED;       // nothing of C is active
    RValue undefined;
    undefined.kind = RVK_UNDEFINED;
    struct Case {
        const char* what;
        RValue target;
        int count;
    };
    const Case cases[] = {
        {"undefined", undefined, -1}, {"noone", Number(-4), -1}, {"global", Number(-5), -1},
        {"local", Number(-7), -1},    {"-8", Number(-8), 0},      {"-9", Number(-9), 0},
        {"-100", Number(-100), 0},    {"deactivated id", Number(off->id), 0},
        {"missing id", Number(live->id + 1000), 0}, {"type without active instances", Number(C), 0},
        {"no such type", Number(77), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstance* self = s;
        CInstance* other = live;
        const WithRun run = RunWith(self, other, c.target);
        EXPECT_EQ(run.count, c.count);
        EXPECT_TRUE(run.selves.empty());
        EXPECT_EQ(self, s);
        EXPECT_EQ(other, live);
    }
    Run_CurrentRoom = nullptr;
    CInstance* self = s;
    CInstance* other = live;
    EXPECT_EQ(RunWith(self, other, Number(-3)).count, 0);
}

TEST_F(With, OneInstanceByIdAndOneStructValue)
{
    CInstance* target = Make(B);
    CInstance* s = Make(A);
    CInstance* self = s;
    CInstance* other = nullptr;
    RValue byString;
    const std::string idText = std::to_string(target->id);
    ::Make(Str(idText.c_str()), &byString);     // ids may come as text
    const RValue byNumber = Number(target->id);
    for (const RValue* v : {&byNumber, static_cast<const RValue*>(&byString)}) {
        const WithRun run = RunWith(self, other, *v);
        EXPECT_EQ(run.count, 1);
        EXPECT_EQ(run.selves, std::vector<CInstance*>{target});
        EXPECT_EQ(run.others, std::vector<CInstance*>{s});
    }
    RValue_Free(&byString);

    KKObjectBase structure;
    RValue value;
    value.kind = RVK_OBJECT;
    value.obj = &structure;
    const WithRun run = RunWith(self, other, value);
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(run.selves, std::vector<CInstance*>{reinterpret_cast<CInstance*>(&structure)});
    EXPECT_EQ(self, s);
}

TEST_F(With, AnObjectTypeRunsOverItsFamilyAndPendingInstancesOnceEachInReverse)
{
    CInstance* a1 = Make(A);
    CInstance* b1 = Make(B);
    CInstance* d1 = Make(D);
    CInstance* a2 = Make(A);
    Make(A)->flags |= INSTANCE_DESTROYED;
    Make(C);
    CInstance* changed = ChangeType(Make(C), B);
    ChangeType(Make(A), C);
    // Activated this step: in A's list and in the pending list; visited once, at its last place.
    CInstance* activated = QueueActivation(Make(A));
    Activate(activated);
    QueueActivation(Make(A));              // still deactivated: not active
    CInstance* self = Make(C);
    CInstance* other = nullptr;
    const WithRun run = RunWith(self, other, Number(A));
    EXPECT_EQ(run.count, 6);
    EXPECT_EQ(run.selves, (std::vector<CInstance*>{activated, changed, a2, d1, b1, a1})) << Ids(run.selves);
    EXPECT_EQ(WithList_Count(), 0);        // empty between gatherings
}

TEST_F(With, BodiesThatCreateDestroyOrNestDoNotChangeTheGatheredTargets)
{
    CInstance* a1 = Make(A);
    CInstance* a2 = Make(A);
    CInstance* a3 = Make(A);
    CInstance* c1 = Make(C);
    CInstance* c2 = Make(C);
    CInstance* self = Make(D);
    CInstance* outerSelf = self;
    CInstance* other = nullptr;
    std::vector<CInstance*> innerSelves, innerOthers;
    const WithRun run = RunWith(self, other, Number(A), [&](CInstance* current) {
        if (current == a3) {
            Instance_Remove(a2);           // destroyed before its turn: it still comes
            Make(A);                       // created meanwhile: not visited
        }
        CInstance* innerSelf = current;
        CInstance* innerOther = outerSelf;
        const WithRun inner = RunWith(innerSelf, innerOther, Number(C));
        innerSelves.insert(innerSelves.end(), inner.selves.begin(), inner.selves.end());
        innerOthers.insert(innerOthers.end(), inner.others.begin(), inner.others.end());
        EXPECT_EQ(innerSelf, current);
    });
    // The body's self (D's instance) leads A's list: a with over A runs over it as well.
    EXPECT_EQ(run.selves, (std::vector<CInstance*>{self, a3, a2, a1})) << Ids(run.selves);
    EXPECT_EQ(run.count, 4);
    EXPECT_EQ(innerSelves, (std::vector<CInstance*>{c2, c1, c2, c1, c2, c1, c2, c1}));
    EXPECT_EQ(innerOthers[2], a3);
    EXPECT_EQ(self, outerSelf);
}

TEST_F(With, ValuesThatCannotNameInstancesRaiseAnError)
{
    CInstance* s = Make(A);
    RValue array;
    MakeArray(&array, {Num(1), Num(2)});
    RValue pointer;
    ::Make(Ptr(0x1000), &pointer);
    RValue null;
    null.kind = RVK_NULL;
    Headless = true;    // no dialog for the report
    for (const RValue* v : {&array, &pointer, &null}) {
        CInstance* self = s;
        CInstance* other = nullptr;
        // Before the game data is loaded the report returns, and nothing runs.
        Error_ClearLast();
        EXPECT_EQ(RunWith(self, other, *v).count, 0);
        EXPECT_EQ(LastError(), "invalid with reference");
        // Afterwards it is a script exception, and the iterator still restores nothing it moved.
        Variable_SetRegistryExists(true);
        WithIterator w;
        EXPECT_THROW(WithIterator_Begin(&w, &self, &other, v), KKPFLException);
        Variable_SetRegistryExists(false);
        EXPECT_EQ(self, s);
    }
    RValue_Free(&array);
}

TEST_F(With, TheWithListMovesAnInstanceToTheTail)
{
    CInstance* a = Make(A);
    CInstance* b = Make(A);
    EXPECT_FALSE(WithList_AppendWasLinked(a));
    EXPECT_FALSE(WithList_AppendWasLinked(b));
    EXPECT_TRUE(WithList_AppendWasLinked(a));
    EXPECT_EQ(WithList_Count(), 2);
    EXPECT_EQ(a->withLink.prev, &b->withLink);
    WithList_Clear();
    EXPECT_EQ(WithList_Count(), 0);
    EXPECT_EQ(a->withLink.next, &a->withLink);
    EXPECT_EQ(a->withLink.list, nullptr);
}

} // namespace
