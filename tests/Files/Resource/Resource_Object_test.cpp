// Object type and timeline built-ins: attributes, the parent relation with its inherited handlers
// and instance lists, and timeline moments.
#include "Files/Code/Code_Method.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Run/Run_Instance.h"
#include "tests/Files/Code/ScriptKit.h"
#include "tests/Files/Resource/ResourceKit.h"

#include <algorithm>
#include <vector>

namespace {

// Gives the type an own handler of the event.
CEvent* Own(int32_t object, int32_t type, int32_t subtype)
{
    // The handler goes straight into the type's event table under the key made of event type and
    // subtype. Object_Find is dereferenced unchecked, here and in the helpers below, so the id
    // must name an existing type.
    auto* e = new CEvent();
    e->owner = object;
    Object_Find(object)->events.Insert(Event_Key(type, subtype), e);
    return e;
}

bool HasChild(int32_t parent, int32_t child) { return Object_Find(parent)->children.Find(child) != nullptr; }

bool InAllInstances(int32_t object, const CInstance* instance)
{
    // Instances are compared by pointer along the type's linked list. The list of a type also
    // holds the instances of its descendants, so an instance of c is looked for under a, b and
    // root too.
    for (const ObjectInstanceNode* n = Object_Find(object)->allInstances.head; n; n = n->next)
        if (n->instance == instance) return true;
    return false;
}

std::vector<int32_t> Handlers(int32_t type, int32_t subtype)
{
    // The count starts at 0, so an event without handlers can come out as an empty vector. Copying
    // the list lets a test compare both its members and their order in one step.
    int32_t count = 0;
    const int32_t* list = ObjectLists_ForEvent(type, subtype, &count);
    return std::vector<int32_t>(list, list + count);
}

TEST_F(ResourceBuiltins, ObjectAttributesAndTheirDefaults)
{
    // The test adds a single type, so o + 1 serves below as the id of a missing one.
    const int32_t o = int32_t(Number("object_add"));
    EXPECT_EQ(String("object_get_name", {o}), "__KKInternalObject__" + std::to_string(o));
    // Sprite 12 and mask -7 differ from the -1 that a missing type reports, so the getters must
    // really read the stored values.
    Call("object_set_sprite", {o, 12});
    Call("object_set_mask", {o, -7});
    Call("object_set_solid", {o, 1});
    Call("object_set_visible", {o, 0});
    Call("object_set_persistent", {o, 1});
    // This field is written directly on the type; object_get_physics then has to report it as 1.
    Object_Find(o)->usesPhysics = true;

    const struct {
        const char* getter;
        // The first value is expected from o, the second from o + 1. A type without a parent
        // reports -1, the same as a missing type, so object_exists is what tells the two apart.
        double of, missing;
    } rows[] = {
        {"object_exists", 1, 0},        {"object_get_sprite", 12, -1},  {"object_get_mask", -7, -1},
        {"object_get_parent", -1, -1},  {"object_get_solid", 1, 0},     {"object_get_visible", 0, 0},
        {"object_get_persistent", 1, 0}, {"object_get_physics", 1, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Number(r.getter, {o}), r.of) << r.getter;
        EXPECT_EQ(Number(r.getter, {o + 1}), r.missing) << r.getter;
    }
    EXPECT_EQ(String("object_get_name", {o + 1}), "<undefined>");
    // The mask limits the comparison to three bits, so other flags of the type don't matter.
    // Visible was set to 0 and must be absent while the other two are present.
    EXPECT_EQ(Object_Find(o)->flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT),
              OBJECT_SOLID | OBJECT_PERSISTENT);
    Call("object_set_solid", {o, 0});
    EXPECT_EQ(Number("object_get_solid", {o}), 0);
    // Setters of a missing type do nothing.
    Call("object_set_sprite", {o + 1, 3});
    // A setter must not create the type it is given.
    EXPECT_FALSE(Object_Exists(o + 1));

    EXPECT_EQ(Number("object_delete", {o}), 1);
    EXPECT_EQ(Number("object_exists", {o}), 0);
    EXPECT_EQ(LastError(), "");
    // A second delete of the same id returns 0 and sets an error, where the first returned 1 and
    // left the error text empty.
    EXPECT_EQ(Number("object_delete", {o}), 0);
    EXPECT_EQ(LastError(), "Trying to delete non-existing object.");
}

// root <- a <- b <- c; root handles the alarm, a the create event, b the step event.
class ObjectParents : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        // The ids are handed out in the order root, a, b, c, which is also the order the event
        // lists are expected in.
        for (int32_t* t : {&root, &a, &b, &c}) *t = Object_Add();
        // Each level handles a different event, so a test can tell from the event which ancestor a
        // handler came from. c gets none, so whatever it answers to is inherited.
        Own(root, EVENT_ALARM, 0);
        Own(a, EVENT_CREATE, 0);
        Own(b, EVENT_STEP, 0);
        // The links are made after the handlers exist and from the top down, so each parent
        // already has its full set of events when a child joins it.
        Call("object_set_parent", {a, root});
        Call("object_set_parent", {b, a});
        Call("object_set_parent", {c, b});
        // A fatal failure in SetUp keeps the test body from running on a half-built chain.
        ASSERT_EQ(LastError(), "");
    }
    int32_t root = -1, a = -1, b = -1, c = -1;
};

TEST_F(ObjectParents, ParentsInheritHandlersAndAncestryIsWalkedUpward)
{
    EXPECT_EQ(Number("object_get_parent", {c}), b);
    EXPECT_TRUE(HasChild(root, a) && HasChild(a, b) && HasChild(b, c));
    // The alarm handler of root passes through all three levels, not just to its direct child.
    for (int32_t t : {a, b, c}) EXPECT_TRUE(Object_Find(t)->HasEvent(EVENT_ALARM, 0)) << t;
    EXPECT_TRUE(Object_Find(c)->HasEvent(EVENT_STEP, 0));
    // HasEvent counts inherited handlers, GetOwnEvent does not: c answers to the step event of b
    // but owns no handler for it.
    EXPECT_EQ(Object_Find(c)->GetOwnEvent(EVENT_STEP, 0), nullptr);
    // The list for an event names the owner as well as the types that inherit from it.
    EXPECT_EQ(Handlers(EVENT_ALARM, 0), (std::vector<int32_t>{root, a, b, c}));

    // Ancestry is strict and runs one way: from c the walk goes to b, then a, then root, but a is
    // not its own ancestor and c is not above a. The ids -1 and 99 give 0 and no match.
    const struct {
        int32_t o, p;
        double is;
    } rows[] = {{c, a, 1}, {c, root, 1}, {c, b, 1}, {a, a, 0}, {a, c, 0}, {root, -1, 0}, {99, a, 0}};
    for (const auto& r : rows) EXPECT_EQ(Number("object_is_ancestor", {r.o, r.p}), r.is) << r.o << " " << r.p;
}

TEST_F(ObjectParents, RefusedParentsChangeNothing)
{
    // Making a type its own parent is ignored without an error. Both a direct child (b) and a
    // deeper descendant (c) count as a cycle: going up from c passes b and reaches a.
    const struct {
        int32_t o, parent;
        const char* error;
    } rows[] = {
        {a, a, ""},
        {a, c, "Creating a cycle in the parent relation."},
        {a, b, "Creating a cycle in the parent relation."},
        {a, 99, "Setting a non-existing parent."},
        {99, a, ""},
    };
    for (const auto& r : rows) {
        // Without this the last row, which expects no error, would still see the message of the
        // row before it.
        Error_ClearLast();
        Call("object_set_parent", {r.o, r.parent});
        EXPECT_EQ(LastError(), r.error) << r.o << " " << r.parent;
        EXPECT_EQ(Number("object_get_parent", {a}), root);
        EXPECT_TRUE(Object_Find(a)->HasEvent(EVENT_ALARM, 0));     // its inherited handler is still there
        EXPECT_TRUE(HasChild(root, a));
        // root must not gain a parent either, as a reversed link would give it one.
        EXPECT_EQ(Number("object_get_parent", {root}), -1);
    }
}

TEST_F(ObjectParents, NoParentDropsInheritedHandlersDownTheSubtree)
{
    CInstance* instance = Instance_Create(c, 0, 0);
    // The instance has to be in the list of root first, or its absence after the cut would prove
    // nothing.
    ASSERT_TRUE(InAllInstances(root, instance));

    Call("object_set_parent", {a, -1});
    EXPECT_EQ(Number("object_get_parent", {a}), -1);
    EXPECT_FALSE(HasChild(root, a));
    // Cutting a loose must also take the alarm from b and c, which had it through a.
    for (int32_t t : {a, b, c}) EXPECT_FALSE(Object_Find(t)->HasEvent(EVENT_ALARM, 0)) << t;
    EXPECT_NE(Object_Find(a)->GetOwnEvent(EVENT_CREATE, 0), nullptr);   // own handlers stay
    // The links below the cut are intact, so c still inherits the create handler of a.
    EXPECT_TRUE(Object_Find(c)->HasEvent(EVENT_CREATE, 0));
    EXPECT_EQ(Handlers(EVENT_ALARM, 0), (std::vector<int32_t>{root}));
    // Instance lists follow the new chain: the instance leaves root, which is no longer above c,
    // but stays with a.
    EXPECT_FALSE(InAllInstances(root, instance));
    EXPECT_TRUE(InAllInstances(a, instance));
}

TEST_F(ObjectParents, MovingASubtreeKeepsBothParentsRight)
{
    CInstance* instance = Instance_Create(c, 0, 0);
    // b was already below root through a. Linking it to root directly must therefore drop what
    // came from a and keep what came from root.
    Call("object_set_parent", {b, root});
    EXPECT_FALSE(HasChild(a, b));
    EXPECT_TRUE(HasChild(root, b));
    EXPECT_EQ(Object_Find(b)->parent, Object_Find(root));
    EXPECT_FALSE(Object_Find(b)->HasEvent(EVENT_CREATE, 0));          // a's handler is no longer inherited
    EXPECT_FALSE(Object_Find(c)->HasEvent(EVENT_CREATE, 0));
    EXPECT_TRUE(Object_Find(c)->HasEvent(EVENT_ALARM, 0));
    EXPECT_EQ(Handlers(EVENT_CREATE, 0), (std::vector<int32_t>{a}));
    EXPECT_FALSE(InAllInstances(a, instance));
    // root is above b both before and after the move, so the instance must still be in its list at
    // the end.
    EXPECT_TRUE(InAllInstances(b, instance) && InAllInstances(root, instance));
    EXPECT_EQ(Number("object_is_ancestor", {c, a}), 0);

    // And back under a: the create handler returns, each list holds the instance once.
    Call("object_set_parent", {b, a});
    EXPECT_TRUE(Object_Find(c)->HasEvent(EVENT_CREATE, 0));
    // The instance reached root again with each move. A count of 2 would mean it was added without
    // being taken out first.
    EXPECT_EQ(Object_Find(root)->allInstances.count, 1);
    EXPECT_EQ(Object_Find(a)->allInstances.count, 1);
}

TEST_F(ObjectParents, EventClearAndTheDeprecatedAdd)
{
    Call("object_event_clear", {a, EVENT_CREATE, 0});
    EXPECT_NE(Object_Find(a)->GetOwnEvent(EVENT_CREATE, 0), nullptr);   // the handler stays
    Call("object_event_clear", {c, EVENT_ALARM, 0});                      // inherited: nothing
    EXPECT_TRUE(Object_Find(c)->HasEvent(EVENT_ALARM, 0));
    // Output is captured around this one call, so the comparison also shows that nothing else is
    // printed.
    testing::internal::CaptureStdout();
    Call("object_event_add", {a, 0, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "object_event_add :: deprecated function\n");
}

// ---- Timelines -----------------------------------------------------------------------------------

class TimeLines : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        TimeLine_Init();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: timelines first, then the base fixture.
        TimeLine_FreeAll();
        ResourceBuiltins::TearDown();
    }
};

// This body does nothing and is never expected to run. Its address is shared by the registered
// script and the method in the next test.
RValue& NoScript(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

TEST_F(TimeLines, MomentsAreKeptInStepOrderOneEntryEach)
{
    const int32_t t = int32_t(Number("timeline_add"));
    EXPECT_EQ(String("timeline_get_name", {t}), "__newtimeline" + std::to_string(t));
    EXPECT_EQ(Number("timeline_exists", {t}), 1);
    EXPECT_EQ(Number("timeline_size", {t}), 0);
    // An existing timeline without moments reports 0, while a missing one reports -1 for both size
    // and last moment.
    EXPECT_EQ(Number("timeline_max_moment", {t}), 0);
    EXPECT_EQ(Number("timeline_size", {t + 1}), -1);
    EXPECT_EQ(Number("timeline_max_moment", {t + 1}), -1);
    EXPECT_EQ(String("timeline_get_name", {t + 1}), "<undefined>");

    const int script = Script_StandInAddCompiled("pfl_Script_scr_tick", NoScript, false);
    RValue method;
    Method_Create(&method, NoScript, nullptr);
    // Step 30 is added before step 10, so the order found below comes from the timeline and not
    // from the calls.
    Call("timeline_moment_add_script", {t, 30, 100000 + script});
    Call("timeline_moment_add_script", {t, 10, 7});
    Call("timeline_moment_add_script", {t, 30, Arg(method)});      // replaces the entry of step 30
    // The test releases its own method value here, before the entries are read back.
    RValue_FreeIfRef(&method);
    CTimeLine* tl = TimeLine_Data(t);
    EXPECT_EQ(tl->times, (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(TimeLineEntry_Script(tl->GetEvent(0)), 7);
    // The method wraps the same function as the registered script, so the entry reads as that
    // script's number. The plain number 7 in the other entry is kept as given.
    EXPECT_EQ(TimeLineEntry_Script(tl->GetEvent(1)), 100000 + script);
    EXPECT_EQ(Number("timeline_size", {t}), 2);
    EXPECT_EQ(Number("timeline_max_moment", {t}), 30);

    // Clearing removes the moments but keeps the timeline, which can still be deleted further
    // down.
    Call("timeline_clear", {t});
    EXPECT_EQ(Number("timeline_size", {t}), 0);
    testing::internal::CaptureStdout();
    Call("timeline_moment_add", {t, 5, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "timeline_moment_add :: deprecated function\n");
    EXPECT_EQ(Number("timeline_size", {t}), 0);

    EXPECT_EQ(Number("timeline_delete", {t}), 1);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(Number("timeline_delete", {t}), 0);
    EXPECT_EQ(LastError(), "Trying to delete non-existing timeline.");
}

TEST_F(TimeLines, MomentClearRemovesOnlyThatStep)
{
    const int32_t t = int32_t(Number("timeline_add"));
    // Each script number equals its step, so the entries left over show which step they belong to.
    for (int step : {5, 15, 25}) Call("timeline_moment_add_script", {t, step, step});
    Call("timeline_moment_clear", {t, 15});
    Call("timeline_moment_clear", {t, 16});                        // no moment there
    const CTimeLine* tl = TimeLine_Data(t);
    EXPECT_EQ(TimeLineEntry_Script(tl->GetEvent(0)), 5);
    // The entry of step 25 moves from index 2 to index 1 to close the gap.
    EXPECT_EQ(TimeLineEntry_Script(tl->GetEvent(1)), 25);
    EXPECT_EQ(tl->FindMomentByTime(15), -1);
}

} // namespace
