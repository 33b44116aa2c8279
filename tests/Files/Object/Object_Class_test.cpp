// Object types from the OBJT chunk: fields per bytecode version, inherited and collision events
// resolved into each type's own map, the table's lookups, damaged chunks, and the instance lists.
#include "ObjectChunks.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each test describes object types as ObjectSpec values, has them written as an OBJT chunk, loads
// that chunk, and then examines the global object table through Object_Find and its companions.
// Handlers are told apart by running them: the bound compiled functions record their code id,
// which CodeIdOf returns, with -1 for no handler. An object's position in the spec list is its
// index, and parents and collision subtypes refer to that index. The table outlives a load, and
// tests that load repeatedly expect index 0 to come from the newest load.
class ObjectTypes : public testing::Test {
protected:
    // The recording table has to be bound before a load, because a CCode takes its function from
    // the script link that is current when it is constructed. Binding also clears the runs left by
    // the previous test.
    void SetUp() override { BindRecordingCode(); }
    ChunkWriter w;
};

// Builds a spec with the default fields. The name must not be empty, since WriteObjects turns an
// empty name into an empty slot and ignores the parent and events.
ObjectSpec Obj(const std::string& name, int32_t parent = -1, std::vector<EventSpec> events = {})
{
    ObjectSpec o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}

TEST_F(ObjectTypes, NearestAncestorWinsAndEveryEventIsOneLookup)
{
    // The child comes first: the parent relation may point forwards in the file.
    ASSERT_TRUE(LoadObjects(w, {
        Obj("child", 1),
        Obj("parent", 2, {{EVENT_CREATE, 0, 3}}),
        Obj("grandparent", -1, {{EVENT_CREATE, 0, 1}, {EVENT_STEP, 0, 2}, {EVENT_ALARM, 4, 5}}),
    }));
    // Indices follow the order of the list above: 0 is the child, 1 the parent, 2 the grandparent.
    CObject* child = Object_Find(0);
    CObject* parent = Object_Find(1);
    CObject* grand = Object_Find(2);
    ASSERT_TRUE(child && parent && grand);
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(parent->parent, grand);

    struct Case {
        CObject* object;
        int32_t type, subtype;
        int code;           // -1: no handler
        int32_t owner;
    };
    // The child's create event is the parent's code 3, not the grandparent's code 1, so its owner
    // is 1. Its step event comes from two levels up, with owner 2. Alarm 4 exists but alarm 3 does
    // not, which shows that the subtype is part of the lookup.
    const Case cases[] = {
        {child, EVENT_CREATE, 0, 3, 1},  {child, EVENT_STEP, 0, 2, 2},  {child, EVENT_ALARM, 4, 5, 2},
        {child, EVENT_ALARM, 3, -1, -1}, {child, EVENT_STEP, 1, -1, -1}, {parent, EVENT_CREATE, 0, 3, 1},
        {parent, EVENT_STEP, 0, 2, 2},   {grand, EVENT_CREATE, 0, 1, 2}, {grand, EVENT_DESTROY, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object->Name()) + " " + std::to_string(c.type) + "/" + std::to_string(c.subtype));
        // GetEvent gives null where no handler exists; CodeIdOf turns that into -1, so the same
        // comparison covers both kinds of case.
        CEvent* e = c.object->GetEvent(c.type, c.subtype);
        EXPECT_EQ(CodeIdOf(e), c.code);
        EXPECT_EQ(c.object->HasEvent(c.type, c.subtype), c.code >= 0);
        if (e) {
            EXPECT_EQ(e->owner, c.owner);
        }
        // Inherited entries share the defining type's record and are not the inheritor's own.
        EXPECT_EQ(c.object->GetOwnEvent(c.type, c.subtype) != nullptr, e && c.owner == c.object->index);
    }
    // Pointer equality: inheriting enters the ancestor's event record in the child's map instead
    // of making a copy.
    EXPECT_EQ(child->GetEvent(EVENT_STEP, 0), grand->GetEvent(EVENT_STEP, 0));
    EXPECT_TRUE(child->IsDescendantOf(2));
    EXPECT_TRUE(child->IsDescendantOf(1));
    // A type does not count as its own descendant.
    EXPECT_FALSE(child->IsDescendantOf(0));
    EXPECT_FALSE(grand->IsDescendantOf(0));
}

TEST_F(ObjectTypes, CollisionEventsAgainstAParentReachEveryDescendant)
{
    // P has children K1 and K2; K1 has child K3. A collides with P (code 10) and with K2 (code 11);
    // B, a child of A, defines nothing; C collides with K1 (code 12) only.
    // E collides with P (code 13) and with K1 (code 14): K1's subtree takes the nearer event.
    enum { P, K1, K2, K3, A, B, C, E, X };
    // The enumerators double as object indices, so this list must keep their order: P is 0, K1 is
    // 1 and so on up to X, which is 8. A collision event's subtype is the index of the other type.
    ASSERT_TRUE(LoadObjects(w, {
        Obj("P"), Obj("K1", P), Obj("K2", P), Obj("K3", K1),
        Obj("A", -1, {{EVENT_COLLISION, P, 10}, {EVENT_COLLISION, K2, 11}}),
        Obj("B", A),
        Obj("C", -1, {{EVENT_COLLISION, K1, 12}}),
        Obj("E", -1, {{EVENT_COLLISION, P, 13}, {EVENT_COLLISION, K1, 14}}),
        Obj("X"),
    }));
    struct Case {
        int object, other, code;
    };
    // A against K3 climbs from K3 to K1 to P and finds code 10, while A against K2 stops at once
    // at code 11. The spread goes downwards only: C handles K1 and K3 but neither their parent P
    // nor their relative K2. B gets the same answers as A through inheritance.
    const Case cases[] = {
        {A, P, 10}, {A, K1, 10}, {A, K3, 10}, {A, K2, 11}, {A, X, -1},
        {B, P, 10}, {B, K1, 10}, {B, K3, 10}, {B, K2, 11}, {B, X, -1},
        {C, K1, 12}, {C, K3, 12}, {C, P, -1}, {C, K2, -1},
        {E, P, 13}, {E, K2, 13}, {E, K1, 14}, {E, K3, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.object) + " vs " + std::to_string(c.other));
        EXPECT_EQ(CodeIdOf(Object_Find(c.object)->GetEvent(EVENT_COLLISION, c.other)), c.code);
    }
    // The flag is expected even on types without collision events, such as X.
    for (int i = P; i <= X; ++i) EXPECT_TRUE(Object_Find(i)->flags & OBJECT_COLLISIONS_RESOLVED) << i;
    Object_FreeAll();   // an event entered under several keys is deleted once
}

TEST_F(ObjectTypes, FieldsAndPhysicsBlockFollowTheBytecodeVersion)
{
    struct Case {
        int version;
        bool physics;           // the block is read
        float friction;
        bool awake, kinematic;
    };
    // The spec below holds friction 0.75, awake 0 and kinematic 1, which differ from the values
    // expected for version 8, so a loader that read words the file does not have would be noticed.
    // In version 5 the whole block is absent and its fields stay zero.
    const Case cases[] = {
        {5, false, 0.0f, false, false},
        {8, true, 0.2f, true, false},       // friction, awake and kinematic are not in the file
        {9, true, 0.75f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ChunkWriter writer;
        ObjectSpec o = Obj("body", -1, {{EVENT_STEP, 2, 7}});
        o.sprite = 4;
        o.depth = -30;
        o.mask = 9;
        o.usesPhysics = 1;
        o.isSensor = 1;
        o.shape = 2;
        o.group = -3;
        o.density = 1.5f;
        o.restitution = 0.25f;
        o.linearDamping = 0.125f;
        o.angularDamping = 0.5f;
        o.friction = 0.75f;
        o.awake = 0;
        o.kinematic = 1;
        // Three vertices take 24 bytes, which moves the event lists. They start 36 bytes into the
        // entry in version 5, at 72 + 24 = 96 in version 8 and at 84 + 24 = 108 in version 9.
        o.vertices = {{1, 2}, {3, 4}, {-5, 6.5f}};
        ASSERT_TRUE(LoadObjects(writer, {o}, c.version));
        CObject* b = Object_Find(0);
        EXPECT_EQ(b->spriteIndex, 4);
        EXPECT_EQ(b->depth, -30);
        EXPECT_EQ(b->maskIndex, 9);
        EXPECT_EQ(b->usesPhysics, c.physics);
        EXPECT_EQ(b->isSensor, c.physics);
        EXPECT_EQ(b->collisionShape, c.physics ? 2 : 0);
        EXPECT_EQ(b->group, c.physics ? -3 : 0);
        EXPECT_FLOAT_EQ(b->density, c.physics ? 1.5f : 0.0f);
        EXPECT_FLOAT_EQ(b->restitution, c.physics ? 0.25f : 0.0f);
        EXPECT_FLOAT_EQ(b->linearDamping, c.physics ? 0.125f : 0.0f);
        EXPECT_FLOAT_EQ(b->angularDamping, c.physics ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(b->friction, c.friction);
        EXPECT_EQ(b->awake, c.awake);
        EXPECT_EQ(b->kinematic, c.kinematic);
        // This has to be an ASSERT, because the vertex array is indexed just below.
        ASSERT_EQ(b->vertexCount, c.physics ? 3 : 0);
        if (c.physics) {
            EXPECT_FLOAT_EQ(b->physicsVertices[2].x, -5);
            EXPECT_FLOAT_EQ(b->physicsVertices[2].y, 6.5f);
        }
        // The event lists are found after the block, wherever it ends.
        EXPECT_EQ(CodeIdOf(b->GetEvent(EVENT_STEP, 2)), 7);
    }
}

TEST_F(ObjectTypes, SpriteWordsAndFlagWords)
{
    struct Case {
        uint32_t sprite;
        int32_t index;
        bool marked;
    };
    // For 0x80000005 the top bit is removed and reported as a mark, leaving index 5. The top bit
    // alone does not decide this: 0xFFFFFFFF stays -1 and 0x90000005 keeps its full value, both
    // unmarked.
    const Case cases[] = {
        {0x80000005u, 5, true}, {0xFFFFFFFFu, -1, false}, {5, 5, false}, {0x90000005u, int32_t(0x90000005u), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprite);
        ChunkWriter writer;
        ObjectSpec o = Obj("s");
        o.sprite = c.sprite;
        ASSERT_TRUE(LoadObjects(writer, {o}));
        EXPECT_EQ(Object_Find(0)->spriteIndex, c.index);
        // The mark is asked for without an object, so it belongs to the load as a whole. The
        // second case expects false right after the first set it, which means a new load has to
        // reset it.
        EXPECT_EQ(Object_SpriteMarked(), c.marked);
    }

    ObjectSpec plain = Obj("plain");
    // Specs are visible by default, so this must be cleared to see the flags a load sets by
    // itself.
    plain.visible = 0;
    ObjectSpec all = Obj("all");
    all.solid = 7;          // any non-zero word sets its flag
    all.visible = 1;
    all.persistent = 2;
    all.managed = 1;
    ASSERT_TRUE(LoadObjects(w, {plain, all}));
    // The whole word is compared, so a flag set by mistake fails too. The two collision flags are
    // present although the file asks for none.
    EXPECT_EQ(Object_Find(0)->flags, uint32_t(OBJECT_COLLISION_INDEX | OBJECT_COLLISIONS_RESOLVED));
    EXPECT_EQ(Object_Find(1)->flags, uint32_t(OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT | OBJECT_MANAGED |
                                              OBJECT_COLLISION_INDEX | OBJECT_COLLISIONS_RESOLVED));
    EXPECT_TRUE(Object_SomeManaged());
}

TEST_F(ObjectTypes, TableLookupsAndTheInternalObjectType)
{
    // Specs without a name become empty slots, so only indices 0 to 9 and 513 hold types, yet the
    // table spans 514 entries.
    std::vector<ObjectSpec> objects(514);
    for (int i = 0; i < 10; ++i) objects[size_t(i)] = Obj("o" + std::to_string(i));
    objects[2].name = "twin";
    objects[513] = Obj("twin");      // bucket 513 & 511 = 1 comes before bucket 2
    ASSERT_TRUE(LoadObjects(w, objects));
    // With duplicate names the answer follows bucket order, not index order, so 513 is found
    // before 2.
    EXPECT_EQ(Object_FindByName("twin"), 513);
    EXPECT_EQ(Object_FindByName("o9"), 9);
    EXPECT_EQ(Object_FindByName("o10"), -1);
    EXPECT_EQ(Object_FindByName(nullptr), -1);
    EXPECT_FALSE(Object_Exists(10));         // an empty slot
    EXPECT_STREQ(Object_Name(10), "<undefined>");
    EXPECT_STREQ(Object_Name(-1), "<undefined>");
    EXPECT_STREQ(Object_Name(3), "o3");

    // The internal type takes the first index after the file's 514 entries, and Object_Add
    // continues behind it.
    EXPECT_EQ(Object_InternalIndex(), 514);
    EXPECT_STREQ(Object_Name(514), "__KKInternalObject__514");
    EXPECT_EQ(Object_Add(), 515);
    EXPECT_STREQ(Object_Name(515), "__KKInternalObject__515");
    EXPECT_EQ(Object_Find(515)->flags, uint32_t(OBJECT_FLAGS_NEW));
    // 514 slots from the file, empty ones included, plus the internal type and the added one.
    EXPECT_EQ(Object_Count(), 516);
    EXPECT_TRUE(Object_Delete(515));
    EXPECT_TRUE(Object_Delete(515));         // a missing index still reports true
    EXPECT_FALSE(Object_Exists(515));
    EXPECT_EQ(Object_Count(), 516);          // the count is not lowered
}

// Here no slot is empty and the count is small: the internal type's index is still the entry
// count, 10, and the next added type gets 11.
TEST_F(ObjectTypes, TenObjectTypesPutTheInternalTypeAtTen)
{
    std::vector<ObjectSpec> objects;
    for (int i = 0; i < 10; ++i) objects.push_back(Obj("o" + std::to_string(i)));
    ASSERT_TRUE(LoadObjects(w, objects));
    EXPECT_EQ(Object_InternalIndex(), 10);
    EXPECT_EQ(Object_Add(), 11);
}

// Both step entries have the same key, so the map keeps one, the last in file order. Subtype 1 has
// a key of its own and is untouched.
TEST_F(ObjectTypes, ALaterEntryOfTheSameEventReplacesTheEarlierOne)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("o", -1, {{EVENT_STEP, 0, 1}, {EVENT_STEP, 0, 2}, {EVENT_STEP, 1, 3}})}));
    EXPECT_EQ(CodeIdOf(Object_Find(0)->GetEvent(EVENT_STEP, 0)), 2);
    EXPECT_EQ(CodeIdOf(Object_Find(0)->GetEvent(EVENT_STEP, 1)), 3);
}

TEST_F(ObjectTypes, EventKeysAreBuiltAlikeForStoringAndLookingUp)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("o", -1, {{EVENT_OTHER, -1, 4}, {EVENT_OTHER, 10, 5}, {EVENT_ALARM, 10, 6}})}));
    EXPECT_EQ(CodeIdOf(Object_Find(0)->GetEvent(EVENT_OTHER, -1)), 4);
    EXPECT_EQ(CodeIdOf(Object_Find(0)->GetEvent(EVENT_OTHER, 10)), 5);
    EXPECT_EQ(CodeIdOf(Object_Find(0)->GetEvent(EVENT_ALARM, 10)), 6);
    // The type, 7 here, fills the upper 32 bits and the subtype the lower ones.
    EXPECT_EQ(Event_Key(EVENT_OTHER, 10), (int64_t(7) << 32) | 10);
    // Sign extension sets all the upper bits, so the type can't be read back from such a key.
    // Lookup still works because it builds the key in the same way.
    EXPECT_EQ(Event_Key(EVENT_OTHER, -1), int64_t(-1));     // a negative subtype fills the upper half
    EXPECT_EQ(Event_KeyType(Event_Key(EVENT_ALARM, 10)), EVENT_ALARM);
    EXPECT_EQ(Event_KeySubtype(Event_Key(EVENT_ALARM, 10)), 10);
}

TEST_F(ObjectTypes, AParentCycleInTheFileIsRefusedAndLoadingEnds)
{
    testing::internal::CaptureStdout();
    // Parents are linked in index order. Object 0 gets parent 1 first, so it is object 1's link
    // back to 0 that would close the cycle and is refused; object 2 names itself.
    ASSERT_TRUE(LoadObjects(w, {Obj("a", 1, {{EVENT_CREATE, 0, 1}}), Obj("b", 0, {{EVENT_STEP, 0, 2}}), Obj("self", 2)}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Object 1: parent 0 refused, it would make a cycle\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Object 2: parent 2 refused, it would make a cycle\n"), std::string::npos) << out;
    EXPECT_EQ(Object_Find(0)->parent, Object_Find(1));
    EXPECT_EQ(Object_Find(1)->parent, nullptr);
    // The stored index is reset along with the pointer, so the two agree that there is no parent.
    EXPECT_EQ(Object_Find(1)->parentIndex, -1);
    EXPECT_EQ(CodeIdOf(Object_Find(0)->GetEvent(EVENT_STEP, 0)), 2);
    // Inheritance runs one way after the refusal: 0 has the step event of 1, but 1 does not get
    // the create event of 0.
    EXPECT_FALSE(Object_Find(1)->HasEvent(EVENT_CREATE, 0));
    EXPECT_FALSE(Object_Find(2)->IsDescendantOf(2));
}

TEST_F(ObjectTypes, RemovingInheritedEventsKeepsOwnOnes)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("p", -1, {{EVENT_CREATE, 0, 1}, {EVENT_STEP, 0, 2}}),
                                Obj("c", 0, {{EVENT_STEP, 0, 3}, {EVENT_DRAW, 0, 4}})}));
    CObject* c = Object_Find(1);
    c->RemoveInheritedEvents();
    EXPECT_FALSE(c->HasEvent(EVENT_CREATE, 0));
    EXPECT_EQ(CodeIdOf(c->GetEvent(EVENT_STEP, 0)), 3);
    EXPECT_EQ(CodeIdOf(c->GetEvent(EVENT_DRAW, 0)), 4);
    // Inheriting again brings back the create event, but must not replace the child's own step
    // event, code 3, with the parent's code 2.
    c->InheritEvents();
    EXPECT_EQ(CodeIdOf(c->GetEvent(EVENT_CREATE, 0)), 1);
    EXPECT_EQ(CodeIdOf(c->GetEvent(EVENT_STEP, 0)), 3);
}

TEST_F(ObjectTypes, DeletingATypeLeavesNoPointerToItOrItsEvents)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("g", -1, {{EVENT_DRAW, 0, 6}}), Obj("p", 0, {{EVENT_CREATE, 0, 1}}),
                                Obj("c", 1, {{EVENT_STEP, 0, 2}})}));
    CInstance* ofParent = Instance_Create(1, 0, 0);
    CInstance* ofChild = Instance_Create(2, 0, 0);
    CObject* g = Object_Find(0);
    CObject* c = Object_Find(2);
    // Both instances count for the grandparent, one through p and one through c and p.
    ASSERT_EQ(g->allInstances.count, 2);
    // Deletes the middle of the chain, so links both upwards to g and downwards to c have to be
    // undone.
    ASSERT_TRUE(Object_Delete(1));
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_FALSE(c->HasEvent(EVENT_CREATE, 0));
    EXPECT_EQ(CodeIdOf(c->GetEvent(EVENT_DRAW, 0)), 6);   // still held from the grandparent's map
    // The instance outlives its type and is left with a null object pointer, which Instance_Remove
    // has to accept below.
    EXPECT_EQ(ofParent->object, nullptr);
    // The instance of c leaves this list as well, since c no longer has a path to g.
    EXPECT_EQ(g->allInstances.count, 0);
    EXPECT_EQ(g->children.Count(), 0);
    Instance_Remove(ofChild);
    Instance_Remove(ofParent);
    EXPECT_EQ(c->allInstances.count, 0);
}

TEST_F(ObjectTypes, InstancesJoinTheListsOfTheirTypeAndEveryAncestor)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("g"), Obj("p", 0), Obj("c", 1)}));
    CInstance* a = Instance_Create(2, 0, 0);
    CInstance* b = Instance_Create(1, 0, 0);
    struct Case {
        int object, own, all;
    };
    // Per type: own instances, then those including descendants. For g that is 0 and 2, for p 1
    // and 2, for c 1 and 1.
    for (const Case& c : {Case{0, 0, 2}, Case{1, 1, 2}, Case{2, 1, 1}}) {
        CObject* o = Object_Find(c.object);
        EXPECT_EQ(o->ownInstances.count, c.own) << c.object;
        EXPECT_EQ(o->allInstances.count, c.all) << c.object;
    }
    // Instances are appended, so head to tail is the order of creation, regardless of the depth of
    // their types.
    EXPECT_EQ(Object_Find(0)->allInstances.head->instance, a);
    EXPECT_EQ(Object_Find(0)->allInstances.tail->instance, b);
    ASSERT_NE(a->objectChain, nullptr);
    std::vector<int32_t> chain;
    for (ObjectChainEntry* e = a->objectChain; e; e = e->next) chain.push_back(e->objectIndex);
    // The chain starts at the instance's own type and ends at the root ancestor.
    EXPECT_EQ(chain, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_TRUE(Object_InstanceIsOf(a, 0));
    EXPECT_FALSE(Object_InstanceIsOf(b, 2));

    Instance_Remove(a);
    EXPECT_EQ(Object_Find(0)->allInstances.count, 1);
    EXPECT_EQ(Object_Find(1)->allInstances.count, 1);
    EXPECT_EQ(Object_Find(2)->allInstances.count, 0);
    // Empties the lists by itself; b has not been removed at this point.
    Object_ClearAllInstanceLists();
    EXPECT_EQ(Object_Find(0)->allInstances.head, nullptr);
    EXPECT_EQ(Object_Find(1)->ownInstances.count, 0);
}

TEST_F(ObjectTypes, CollisionRegistrationMarksChildrenUnlessAlreadyMarked)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("p"), Obj("c", 0), Obj("d", 1), Obj("e")}));
    // Two different flags are involved: "needed" on the child is what stops the walk, and
    // "registered" is what the walk sets. Type 2 lies below the stopped child, so it isn't reached
    // either.
    Object_Find(1)->flags |= OBJECT_COLLISIONS_NEEDED;
    Object_Find(0)->MarkCollisionRegistered();
    EXPECT_TRUE(Object_Find(0)->flags & OBJECT_COLLISIONS_REGISTERED);
    EXPECT_FALSE(Object_Find(1)->flags & OBJECT_COLLISIONS_REGISTERED);   // stops at a marked child
    EXPECT_FALSE(Object_Find(2)->flags & OBJECT_COLLISIONS_REGISTERED);
    EXPECT_FALSE(Object_Find(3)->flags & OBJECT_COLLISIONS_REGISTERED);
}

TEST_F(ObjectTypes, EventListsNameEveryHandlingTypeInIndexOrder)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("c", 2), Obj("n"), Obj("p", -1, {{EVENT_STEP, 0, 1}}),
                                Obj("s", -1, {{EVENT_STEP, 0, 2}, {EVENT_DRAW, 0, 3}})}));
    int32_t count = 0;
    const int32_t* step = ObjectLists_ForEvent(EVENT_STEP, 0, &count);
    // Type 0 is listed through the handler it inherits from type 2, and type 1 has none. An
    // inheritor may therefore come before the type that defines the event.
    EXPECT_EQ(std::vector<int32_t>(step, step + count), (std::vector<int32_t>{0, 2, 3}));
    const int32_t* draw = ObjectLists_ForEvent(EVENT_DRAW, 0, &count);
    EXPECT_EQ(std::vector<int32_t>(draw, draw + count), (std::vector<int32_t>{3}));
    // The count still holds 1 from the draw list, so the lookup must write 0 as well as return
    // null.
    EXPECT_EQ(ObjectLists_ForEvent(EVENT_CREATE, 0, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(ObjectTypes, EventsRunWithArgumentRelativeClearedAndRestored)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("o", -1, {{EVENT_CREATE, 0, 4}})}));
    CInstance* self = Instance_Create(0, 0, 0);
    CInstance* other = Instance_Create(0, 0, 0);
    static bool seen;
    // Starts true, so the false expected below can only come from the probe having run with the
    // flag cleared.
    seen = true;
    struct Probe {
        static void Run(CInstance*, CInstance*) { seen = ArgumentRelative; }
    };
    static CompiledScriptEntry probe[] = {{"pfl_Object_o_Create_0", reinterpret_cast<void*>(&Probe::Run), nullptr}};
    ScriptLink link{};
    link.compiledScriptCount = 1;
    link.compiledScripts = probe;
    ScriptLink* saved = g_pScriptLink;
    // The probe's link is current only while the CCode is constructed. It is a local, so the
    // global must be pointed back before the function ends.
    g_pScriptLink = &link;
    CEvent event;
    event.code = new CCode(0, 0);
    g_pScriptLink = saved;
    ArgumentRelative = true;
    EXPECT_TRUE(event.Execute(self, other));
    EXPECT_FALSE(seen);
    EXPECT_TRUE(ArgumentRelative);

    // Drops earlier runs, so that the size check counts just the next Execute.
    CodeRuns().clear();
    Object_Find(0)->GetEvent(EVENT_CREATE, 0)->Execute(self, other);
    ASSERT_EQ(CodeRuns().size(), 1u);
    EXPECT_EQ(CodeRuns()[0].self, self);
    EXPECT_EQ(CodeRuns()[0].other, other);
}

TEST_F(ObjectTypes, WithoutCodeEventsLoadWithoutCode)
{
    // The build flag matters during the load, where it decides whether events get code. It is set
    // back straight after, as it is a global that other tests depend on.
    g_CompiledBuild = false;     // bytecode build without a code chunk
    ASSERT_TRUE(LoadObjects(w, {Obj("o", -1, {{EVENT_CREATE, 0, 4}})}));
    g_CompiledBuild = true;
    CEvent* e = Object_Find(0)->GetEvent(EVENT_CREATE, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, nullptr);
    // An event without code counts as executed successfully, not as an error.
    EXPECT_TRUE(e->Execute(nullptr, nullptr));
}

TEST_F(ObjectTypes, PreparingTracesTheCountAndFreeingEmptiesTheTable)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("a"), Obj("b", 0, {{EVENT_STEP, 0, 1}})}));
    // Leaves a live instance in the lists, so preparing and freeing are tried on types that are in
    // use.
    Instance_Create(1, 0, 0);
    EXPECT_TRUE(Object_Prepare());
    Object_FreeAll();
    EXPECT_EQ(Object_Count(), 0);
    EXPECT_EQ(Object_InternalIndex(), -1);
    EXPECT_EQ(Object_Find(0), nullptr);
    EXPECT_STREQ(Object_Name(0), "<undefined>");
}

TEST_F(ObjectTypes, ErrorReportsNameTheRunningObjectTypeAndTimeline)
{
    ASSERT_TRUE(LoadObjects(w, {Obj("obj_wall")}));
    // The timeline chunk is appended to the same writer behind the objects, and its own offset
    // tells the loader where it begins.
    ASSERT_TRUE(LoadTimeLines(w, {{"tl_intro", {{5, 1}}}}));
    EventContext = {EVENT_STEP, 0, 0, 0, -1};
    EXPECT_NE(ErrorReport_Compose("boom").find("\nfor object obj_wall:\n"), std::string::npos);
    // The third field is the object index: 0 gave obj_wall, while 7 is outside the table and must
    // give a placeholder name.
    EventContext = {EVENT_STEP, 0, 7, 0, -1};
    EXPECT_NE(ErrorReport_Compose("boom").find("\nfor object <undefined>:\n"), std::string::npos);
    EventContext = {kEventType_TimelineMoment, 5, 0, 0, -1};
    EXPECT_NE(ErrorReport_Compose("boom").find("\nof time line tl_intro:\n"), std::string::npos);
    // The context is global, so it goes back to its default for the tests that follow.
    EventContext = EventContextState{};
}

// ---- Damaged chunks --------------------------------------------------------------------------------

// A valid two-object chunk with events, physics and a parent, for damaging.
std::vector<ObjectSpec> DamageSubject()
{
    // Its parent and its collision target are both object 1. The two vertices take 16 bytes, so
    // this entry's event lists start at 84 + 16, while those of b, which has no vertices, start at
    // 84.
    ObjectSpec a = Obj("a", 1, {{EVENT_CREATE, 0, 1}, {EVENT_COLLISION, 1, 2}});
    a.vertices = {{1, 1}, {2, 2}};
    return {a, Obj("b", -1, {{EVENT_STEP, 0, 3}})};
}

TEST_F(ObjectTypes, DamagedChunksFailWithOneLineAndAnEmptyTable)
{
    struct Case {
        const char* what;
        std::function<void(ChunkWriter&, uint32_t chunk)> damage;
        const char* line;
    };
    // The chunk opens with the entry count, followed by one offset per object, so the offset of
    // entry i is stored at chunk + 4 + 4 * i.
    auto entryOf = [](ChunkWriter& wr, uint32_t chunk, int i) {
        uint32_t at;
        std::memcpy(&at, &wr.Bytes()[chunk + 4 + 4 * size_t(i)], 4);
        return at;
    };
    // Offsets within an entry: 0 is the name, 68 the vertex count (17 words precede it) and 84 the
    // first byte after the fixed fields in version 17. A patch at 84 + 4 hits the first offset of
    // the event-type list, behind its count.
    const Case cases[] = {
        {"count beyond the chunk", [](ChunkWriter& wr, uint32_t c) { wr.PatchU32(c, 1000); },
         "OBJT chunk is damaged: entry list\n"},
        {"entry beyond the block", [](ChunkWriter& wr, uint32_t c) { wr.PatchU32(c + 8, 0x7FFFFFF0u); },
         "OBJT chunk is damaged: object 1, fields\n"},
        {"name beyond the block", [&](ChunkWriter& wr, uint32_t c) { wr.PatchU32(entryOf(wr, c, 0), 0xFFFFFF00u); },
         "OBJT chunk is damaged: object 0, name\n"},
        {"name without its end",
         [&](ChunkWriter& wr, uint32_t c) {
             // The name points at the block's last byte, which is then made non-zero so that no
             // terminator follows. That byte belongs to object 1's entry offset, but object 0 is
             // read first, so its name is what gets reported.
             wr.PatchU32(entryOf(wr, c, 0), uint32_t(wr.Bytes().size()) - 1);
             wr.Bytes().back() = 'x';
         },
         "OBJT chunk is damaged: object 0, name\n"},
        {"negative vertex count", [&](ChunkWriter& wr, uint32_t c) { wr.PatchU32(entryOf(wr, c, 0) + 68, 0xFFFFFFFFu); },
         "OBJT chunk is damaged: object 0, physics vertices\n"},
        {"vertex count beyond the block", [&](ChunkWriter& wr, uint32_t c) { wr.PatchU32(entryOf(wr, c, 0) + 68, 0x10000000u); },
         "OBJT chunk is damaged: object 0, physics vertices\n"},
        {"event-type count beyond the block",
         [&](ChunkWriter& wr, uint32_t c) { wr.PatchU32(entryOf(wr, c, 0) + 84 + 16, 0x40000000u); },
         "OBJT chunk is damaged: object 0, event lists\n"},
        {"event list beyond the block",
         [&](ChunkWriter& wr, uint32_t c) { wr.PatchU32(entryOf(wr, c, 1) + 84 + 4, 0xFFFFFFF0u); },
         "OBJT chunk is damaged: object 1, event lists\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkWriter wr;
        // Object_Load is called directly here, without LoadObjects, so the version must be set by
        // hand to match the layout written.
        g_BytecodeVersion = 17;
        const uint32_t chunk = WriteObjects(wr, DamageSubject(), 17);
        c.damage(wr, chunk);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Object_Load(wr.Block(), chunk, uint32_t(wr.Bytes().size() - chunk)));
        // Compared in full, so a second message after the first failure would fail the test.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // Where object 1 is the damaged one, object 0 has already been read and must be dropped as
        // well.
        EXPECT_EQ(Object_Count(), 0);
        EXPECT_EQ(Object_Find(0), nullptr);
    }
}

TEST_F(ObjectTypes, AnyWordOfAChunkMayBeDamagedWithoutAReadOutsideTheBlock)
{
    // The reader either loads or fails with its line, and never reads outside the block.
    ChunkWriter base;
    g_BytecodeVersion = 17;
    const uint32_t chunk = WriteObjects(base, DamageSubject(), 17);
    // Each word from offset 8 on is damaged twice, once with a huge value and once with an offset
    // 2 bytes before the end, where a 4-byte read would cross the boundary.
    LoadWithEveryWordDamaged(base, chunk, Object_Load, [](uint32_t at, bool ok, const std::string& out) {
        if (!ok) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // check.
            EXPECT_EQ(out.rfind("OBJT chunk is damaged: ", 0), 0u) << at;
            // The first line break must also be the last character.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << at << ": " << out;   // one line
        }
    });
}

} // namespace
