// The collected object model: members through prototypes, extensibility, accessors, weak
// references, destruction with the dispose finaliser and recycling, the root container, the
// member map and the cell pool.
#include "ValueTestKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValuePool.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

KKObjectBase* NewStruct() { return KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false); }

RValue ObjectValue(KKObjectBase* o)
{
    RValue v;
    v.kind = RVK_OBJECT;
    v.flags = 0;
    v.obj = o;
    return v;
}

TEST(ObjectMembers, MissingMemberIsMadeInTheObjectWithTheDefaultKind)
{
    KKObjectBase* proto = NewStruct();
    KKObjectBase* o = NewStruct();
    o->m_prototype = proto;
    const int32_t id = Variable_FindOrAddSlot(o, "neverSet");
    RValue* m = o->GetVar(id);
    EXPECT_EQ(m->kind, RVK_UNSET);
    EXPECT_EQ(o->FindVar(id), m);
    EXPECT_EQ(proto->FindVar(id), nullptr);
    EXPECT_FALSE(o->HasVar("neverSet"));

    KKObjectBase undefinedDefault(0, RVK_UNDEFINED);
    EXPECT_EQ(undefinedDefault.GetVar(id)->kind, RVK_UNDEFINED);
}

TEST(ObjectMembers, InheritedMemberIsTheOwnRecordOfThePrototype)
{
    KKObjectBase* root = NewStruct();
    KKObjectBase* mid = NewStruct();
    KKObjectBase* o = NewStruct();
    mid->m_prototype = root;
    o->m_prototype = mid;
    root->AddReal("depth", 2, 0);
    mid->AddReal("near", 1, 0);
    RValue* depth = o->GetVar(Variable_FindSlot("depth"));
    EXPECT_EQ(depth, root->FindVar(Variable_FindSlot("depth")));
    EXPECT_EQ(depth->real, 2.0);
    EXPECT_EQ(o->GetVar(Variable_FindSlot("near"))->real, 1.0);
    EXPECT_EQ(o->FindVar(Variable_FindSlot("depth")), nullptr);   // nothing was copied down
    // An own member hides the inherited one.
    o->AddReal("depth", 9, 0);
    EXPECT_EQ(o->GetVar(Variable_FindSlot("depth"))->real, 9.0);
    EXPECT_EQ(root->FindVar(Variable_FindSlot("depth"))->real, 2.0);
}

TEST(ObjectMembers, AddersSetKindValueAndAttributesOnlyWhenExtensible)
{
    KKObjectBase* o = NewStruct();
    o->AddString("s", "text", KKMF_ENUMERABLE);
    o->AddInt("i", 3, 0);
    o->AddInt64("l", int64_t(1) << 40, 0);
    o->AddBool("b", true, KKMF_WRITABLE);
    o->AddPointer("p", o, 0);
    o->AddObject("self", o, 0);
    struct { const char* name; uint32_t kind; uint32_t flags; } expect[] = {
        {"s", RVK_STRING, KKMF_ENUMERABLE}, {"i", RVK_NUMBER, 0}, {"l", RVK_INT64, 0},
        {"b", RVK_BOOL, KKMF_WRITABLE},     {"p", RVK_PTR, 0},    {"self", RVK_OBJECT, 0},
    };
    for (auto& e : expect) {
        RValue* m = o->FindVarSlotByName(e.name);
        ASSERT_NE(m, nullptr) << e.name;
        EXPECT_EQ(m->kind, e.kind) << e.name;
        EXPECT_EQ(m->flags, e.flags) << e.name;
    }
    EXPECT_STREQ(o->FindVarSlotByName("s")->AsString(), "text");
    EXPECT_EQ(o->FindVarSlotByName("b")->real, 1.0);
    EXPECT_EQ(o->FindVarSlotByName("unknownNameNeverRegistered"), nullptr);

    // Re-adding a member to its own value keeps it alive.
    o->AddValue("s", o->FindVarSlotByName("s"), 0);
    EXPECT_STREQ(o->FindVarSlotByName("s")->AsString(), "text");

    o->m_flags &= ~KKOF_EXTENSIBLE;
    o->AddReal("late", 1, 0);
    o->AddString("s", "changed", 0);
    EXPECT_FALSE(o->HasVar("late"));
    EXPECT_STREQ(o->FindVarSlotByName("s")->AsString(), "text");
}

// A property whose getter answers the index and whose setter records what it was given.
struct PropertyLog {
    static inline int64_t lastIndex = 0;
    static inline double lastStored = 0;
    static inline KKObjectBase* lastSelf = nullptr;
    static RValue& Get(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
    {
        lastSelf = reinterpret_cast<KKObjectBase*>(self);
        lastIndex = argc == 1 ? args[0]->i64 : -99;
        result = RValue(100.0 + double(argc == 1 && args[0]->i64 >= 0 ? args[0]->i64 : -1));
        return result;
    }
    static RValue& Set(CInstance* self, CInstance*, RValue& result, int, RValue** args)
    {
        lastSelf = reinterpret_cast<KKObjectBase*>(self);
        lastStored = args[0]->real;
        lastIndex = args[1]->i64;
        return result;
    }
};

TEST(ObjectProperties, MembersAndElementsHoldingAPropertyCallItsFunctions)
{
    KKObjectBase* o = NewStruct();
    KKObjectBase* p = Property_Create(nullptr, PropertyLog::Get, PropertyLog::Set);
    EXPECT_STREQ(p->m_className, "Property");
    const RValue pv = ObjectValue(p);
    o->AddValue("prop", &pv, 0);

    // A member read calls the getter bound to the reading object, without an index.
    RValue* got = o->GetVar(Variable_FindSlot("prop"));
    EXPECT_EQ(got->real, 99.0);
    EXPECT_EQ(PropertyLog::lastSelf, o);
    EXPECT_EQ(PropertyLog::lastIndex, int64_t(ARRAY_INDEX_NONE));

    // As an array element: reads get the index, stores call the setter with value then index.
    Held a;
    MakeArray(a.p(), {Num(0), Num(0)});
    RValue_SetIndexed(a.p(), &pv, nullptr, 1);
    Held r;
    ASSERT_TRUE(RValue_GetIndexed(r.p(), a.p(), o, 1, false, false));
    EXPECT_EQ(r.v.real, 101.0);
    const RValue seven(7);
    RValue_SetIndexed(a.p(), &seven, o, 1);
    EXPECT_EQ(PropertyLog::lastStored, 7.0);
    EXPECT_EQ(PropertyLog::lastIndex, 1);
    EXPECT_TRUE(RValue_IsProperty(a.v.arr->ElementAt(1)));   // the element still holds the accessor

    // A bound target wins over the reader; no target and no self is an error.
    KKObjectBase* target = NewStruct();
    KKObjectBase* bound = Property_Create(target, PropertyLog::Get, nullptr);
    Held out;
    ASSERT_TRUE(Property_CallGetter(bound, o, out.p(), 3));
    EXPECT_EQ(PropertyLog::lastSelf, target);
    Error_ClearLast();
    Property_CallSetter(bound, o, &seven, 0);
    EXPECT_EQ(LastError(), "Unable to set property");
    Error_ClearLast();
    EXPECT_FALSE(Property_CallGetter(p, nullptr, out.p(), 0));
    EXPECT_EQ(LastError(), "Dynamically bound property called with NULL self");
    KKObjectBase* noGetter = Property_Create(target, nullptr, nullptr);
    Error_ClearLast();
    EXPECT_FALSE(Property_CallGetter(noGetter, nullptr, out.p(), 0));
    EXPECT_EQ(LastError(), "Unable to get property");
}

TEST(ObjectProperties, BuiltinStructTypesShareOnePrototypeOfAccessors)
{
    static const KKObjectBase::PropertyRecord props[] = {{"width", PropertyLog::Get, PropertyLog::Set}};
    KKObjectBase* cache = nullptr;
    KKObjectBase* a = NewStruct();
    KKObjectBase* b = NewStruct();
    a->InitBuiltinStruct(&cache, "Box", "[[Box]]", props, 1);
    b->InitBuiltinStruct(&cache, "Box", "[[Box]]", props, 1);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(a->m_prototype, cache);
    EXPECT_EQ(b->m_prototype, cache);
    EXPECT_STREQ(a->m_className, "Box");
    EXPECT_STREQ(cache->m_className, "[[Box]]");
    EXPECT_TRUE(ObjectContainer_Get()->Contains(cache));
    EXPECT_EQ(b->GetVar(Variable_FindSlot("width"))->real, 99.0);
    EXPECT_EQ(PropertyLog::lastSelf, b);   // unbound: it serves whichever struct reads it
    RValue toString;
    JS_GetProperty(a, &toString, "toString");
    EXPECT_TRUE(JS_IsCallable(&toString));
}

TEST(ObjectWeakRefs, RefGivesTheTargetWhileItLivesAndUndefinedAfter)
{
    KKObjectBase* target = NewStruct();
    auto* w = new CWeakRef();
    EXPECT_STREQ(w->m_className, "WeakRef");
    w->SetTarget(target);
    target->AddWeakRef(w);
    target->AddWeakRef(w);   // listed once however often it is added
    EXPECT_EQ(target->m_weakRefCount, 1u);

    const int32_t ref = Variable_FindSlot("ref");
    RValue* alive = w->GetVar(ref);
    ASSERT_EQ(alive->kind, RVK_OBJECT);
    EXPECT_EQ(alive->obj, target);

    Error_ClearLast();
    Held r;
    RValue* cell = w->FindVar(ref);
    RValue_GetIndexed(r.p(), cell, w, 0, false, false);
    EXPECT_EQ(LastError(), "trying to index a property which is not an array");

    KKObjectBase::Destroy(target, false);
    EXPECT_EQ(w->m_target, nullptr);
    EXPECT_EQ(w->GetVar(ref)->kind, RVK_UNDEFINED);

    // A weak reference that dies first leaves its target's list.
    KKObjectBase* second = NewStruct();
    w->SetTarget(second);
    second->AddWeakRef(w);
    KKObjectBase::Destroy(w, false);
    EXPECT_EQ(second->m_weakRefCount, 0u);
}

int g_disposeCalls = 0;
void CountDispose(RValue&, KKObjectBase* self, KKObjectBase*, int, RValue*)
{
    ++g_disposeCalls;
    EXPECT_NE(self, nullptr);
}

TEST(ObjectDestroy, DisposeRunsOnceAndThePlainStructIsRecycled)
{
    g_disposeCalls = 0;
    KKObjectBase* proto = NewStruct();
    proto->AddObject("dispose", new CScriptRef(CountDispose), 0);
    KKObjectBase* o = NewStruct();
    o->m_prototype = proto;
    o->AddReal("x", 1, 0);
    const int slot = o->m_registrySlot;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GCObjectRegistry::Get(slot), o);
    const int before = ObjectFreeList_Count(OBJECT_KIND_STRUCT);

    KKObjectBase::Destroy(o, false);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(GCObjectRegistry::Get(slot), nullptr);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), before + 1);
    EXPECT_EQ(o->m_prototype, nullptr);

    KKObjectBase* again = NewStruct();
    EXPECT_EQ(again, o);
    EXPECT_FALSE(again->HasVar("x"));
    EXPECT_GE(again->m_registrySlot, 0);
    EXPECT_EQ(g_disposeCalls, 1);

    // Finalisers off: nothing runs.
    g_FinalisersOn = false;
    again->m_prototype = proto;
    KKObjectBase::Destroy(again, false);
    EXPECT_EQ(g_disposeCalls, 1);
    g_FinalisersOn = true;
    GC_FreeDeferredObjects();
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), 0);
}

TEST(ObjectDestroy, OtherKindsAreDeletedAndRecycledOnesKeepASmallMap)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    const int slot = a->m_registrySlot;
    KKObjectBase::Destroy(a, false);   // deleted by its own Free (ASan checks the rest)
    EXPECT_EQ(GCObjectRegistry::Get(slot), nullptr);

    KKObjectBase* o = NewStruct();
    o->AddReal("x", 1, 0);
    KKVarMap* map = o->MemberMap();
    KKObjectBase::Destroy(o, true);
    EXPECT_EQ(o->MemberMap(), map);
    EXPECT_EQ(map->Count(), 0);
    EXPECT_EQ(ObjectFreeList_DeleteSome(1), 1);
}

TEST(ObjectContainer, KeepsObjectsUntilRemovedAndShrinksWhenSparse)
{
    GCObjectContainer* c = ObjectContainer_Get();
    const int base = c->Count();
    std::vector<KKObjectBase*> objects;
    for (int i = 0; i < 200; ++i) {
        objects.push_back(NewStruct());
        ObjectContainer_Add(objects.back());
    }
    ObjectContainer_Add(objects[0]);   // once only
    EXPECT_EQ(c->Count(), base + 200);
    const int grown = c->Capacity();
    for (KKObjectBase* o : objects) EXPECT_TRUE(c->Contains(o));
    for (int i = 0; i < 190; ++i) ObjectContainer_Remove(objects[size_t(i)]);
    EXPECT_EQ(c->Count(), base + 10);
    EXPECT_LT(c->Capacity(), grown);
    EXPECT_GE(c->Capacity(), 8);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(c->Contains(objects[size_t(i)]), i >= 190) << i;
}

TEST(ObjectPlainStruct, SharesTheRootedPlainPrototype)
{
    KKObjectBase* o = NewStruct();
    RValue v = ObjectValue(o);
    Struct_InitPlainObject(&v);
    EXPECT_STREQ(o->m_className, "Object");
    KKObjectBase* proto = o->m_prototype;
    ASSERT_NE(proto, nullptr);
    EXPECT_STREQ(proto->m_className, "[[Object]]");
    EXPECT_EQ(proto->m_prototype, nullptr);
    EXPECT_TRUE(ObjectContainer_Get()->Contains(proto));
    EXPECT_EQ(proto->FindVarSlotByName("toString")->flags, 6u);
    o->AddReal("n", 5, 0);
    EXPECT_EQ(TextOf(&v), "{ n : 5 }");
}

TEST(ObjectVarMap, MatchesAReferenceMapThroughInsertsAndRemovals)
{
    KKVarMap map;
    map.Init(8);
    std::map<int32_t, RValue*> reference;
    std::mt19937 rng(12345);
    RValue cells[64];
    for (int step = 0; step < 20000; ++step) {
        const int32_t key = int32_t(rng() % 300) - 20;   // negative keys and collisions included
        if (rng() % 3) {
            RValue* cell = &cells[rng() % 64];
            map.Insert(key, cell);
            reference[key] = cell;
        } else {
            EXPECT_EQ(map.Remove(key), reference.erase(key) == 1);
        }
        if (step % 997 == 0) {
            ASSERT_EQ(map.Count(), int32_t(reference.size()));
            for (auto& [k, v] : reference) {
                KKVarMap::Slot* s = map.Find(k);
                ASSERT_NE(s, nullptr) << k;
                EXPECT_EQ(s->value, v);
            }
        }
    }
    EXPECT_LE(map.Count(), int32_t(float(map.Capacity()) * 0.6f));
    map.FreeElements();
}

// The own lookup finds exactly the members the object holds through adds, removals and the
// emptying that recycles it, ids sharing their low bits included (the absent-member filter).
TEST(ObjectMembers, OwnLookupsMatchAReferenceSetThroughAddsRemovalsAndEmptying)
{
    KKObjectBase* o = NewStruct();
    std::set<int32_t> reference;
    std::mt19937 rng(4242);
    for (int step = 0; step < 4000; ++step) {
        const int32_t id = int32_t(rng() % 6) * 16 + int32_t(rng() % 3);   // few low bits, many collisions
        const uint32_t action = rng() % 10;
        if (action < 5) {
            o->GetOwnVar(id)->kind = RVK_UNDEFINED;
            reference.insert(id);
        } else if (action < 9) {
            EXPECT_EQ(o->RemoveVar(id), reference.erase(id) == 1) << id;
        } else if (step % 7 == 0) {
            o->FreeVars(true, nullptr);
            reference.clear();
        }
        for (int32_t k = 0; k < 6 * 16 + 3; ++k) ASSERT_EQ(o->FindVar(k) != nullptr, reference.count(k) == 1) << "step " << step << " id " << k;
    }
    KKObjectBase::Destroy(o, false);
}

TEST(ObjectCellPool, FreedCellsAreReusedBeforeThePoolGrows)
{
    RValue* a = RValuePool_AllocCell();
    RValue* b = RValuePool_AllocCell();
    const RValuePoolStats s = RValuePool_GetStats();
    RValuePool_FreeCell(a, nullptr);
    EXPECT_EQ(RValuePool_AllocCell(), a);

    RValueCellBatch batch;
    RValuePool_FreeCell(a, &batch);
    RValuePool_FreeCell(b, &batch);
    EXPECT_EQ(batch.tail, a);
    EXPECT_EQ(batch.head, b);
    RValuePool_SpliceBatch(&batch);
    EXPECT_EQ(RValuePool_GetStats().listFree, s.listFree + 2);
    EXPECT_EQ(RValuePool_GetFreeBytes(), uint64_t(s.poolFree + s.listFree + 2) * 16);
    EXPECT_EQ(RValuePool_AllocCell(), b);
    EXPECT_EQ(RValuePool_AllocCell(), a);
    EXPECT_EQ(RValuePool_GetStats().poolFree, s.poolFree);
}

} // namespace

// Where a member lives in a struct: its map bucket and whether (and which) inline cell holds it,
// or -1 when the struct lacks it.
static std::pair<ptrdiff_t, ptrdiff_t> PlaceOf(KKObjectBase* o, int32_t id)
{
    KKVarMap::Slot* s = o->MemberMap() ? o->MemberMap()->Find(id) : nullptr;
    if (!s) return {-1, -1};
    return {s - o->MemberMap()->Slots(), o->IsInlineCell(s->value) ? s->value - o->m_inlineCells : -1};
}

// A plain struct holds its first members in its inline cells without a member map, found through
// its layout. Whatever makes it leave that form (a member past the inline cells, a removal), its
// members read back as they were, and the map then made is the one a struct that had a map from
// its first member holds: the same members in the same buckets and cells. The text form, printed
// with or without the map, walks the members in that map's order. Both are collected at the end.
TEST(ObjectMapless, LeavingTheMaplessFormKeepsMembersAndTheirOrder)
{
    // Names in several orders, so members share buckets of the map and its order is no entry order.
    const char* const pool[] = {"mlAlpha", "mlBeta", "mlGamma", "mlDelta", "mlEpsilon", "mlZeta", "mlEta"};
    enum Leave { kStays, kAddsPastInline, kRemovesFirst, kRemovesLast, kPrints };
    struct Case {
        int members;
        Leave leave;
        int from;   // the struct's k-th member is pool[(from + 3 * k) % 7]
    };
    const Case cases[] = {{1, kStays, 0},         {3, kStays, 0},       {3, kStays, 1},       {3, kStays, 2},
                          {3, kStays, 5},         {2, kPrints, 4},      {3, kPrints, 3},      {3, kPrints, 6},
                          {3, kAddsPastInline, 0}, {3, kAddsPastInline, 2}, {1, kRemovesFirst, 0},
                          {3, kRemovesFirst, 1},  {2, kRemovesLast, 3}, {3, kRemovesLast, 4}};
    for (const Case& c : cases) {
        const char* names[4];
        for (int k = 0; k < 4; ++k) names[k] = pool[(c.from + 3 * k) % 7];
        SCOPED_TRACE(testing::Message() << c.members << " members, leave " << int(c.leave) << ", names from " << c.from);
        ObjectFreeList_DeleteSome(0);   // the next struct is a fresh one, without a map
        // The reference: recycled with the map its last life made kept, so its members enter a map.
        KKObjectBase* withMap = NewStruct();
        withMap->AddReal(names[0], 0, 0);
        ASSERT_NE(withMap->MemberMap(), nullptr);
        KKObjectBase::Destroy(withMap, true);
        withMap = NewStruct();
        ASSERT_NE(withMap->m_varMap, nullptr);
        KKObjectBase* mapless = NewStruct();
        for (KKObjectBase* o : {withMap, mapless}) {
            RValue v = ObjectValue(o);
            Struct_InitPlainObject(&v);
            for (int k = 0; k < c.members; ++k) {
                if (k == 1) o->AddString(names[k], "held text", 0);   // a counted member, released at the end
                else o->AddReal(names[k], 10 + k, 0);
            }
        }
        EXPECT_EQ(mapless->m_varMap, nullptr);
        EXPECT_EQ(mapless->m_layout, withMap->m_layout);
        EXPECT_NE(mapless->m_layout, kLayoutNone);
        RValue a = ObjectValue(withMap), b = ObjectValue(mapless);
        for (KKObjectBase* o : {withMap, mapless}) switch (c.leave) {
            case kStays:
            case kPrints: break;
            case kAddsPastInline: o->AddReal(names[c.members], 99, 0); break;
            case kRemovesFirst: EXPECT_TRUE(o->RemoveVar(Variable_FindSlot(names[0]))); break;
            case kRemovesLast: EXPECT_TRUE(o->RemoveVar(Variable_FindSlot(names[c.members - 1]))); break;
        }
        if (c.leave == kPrints) EXPECT_EQ(TextOf(&b), TextOf(&a));
        EXPECT_EQ(mapless->m_varMap == nullptr, c.leave == kStays || c.leave == kPrints);
        EXPECT_EQ(mapless->m_layout, withMap->m_layout);
        for (const char* name : names) {
            const int32_t id = Variable_FindOrAddSlot(withMap, name);
            const RValue* want = withMap->FindVar(id);
            const RValue* got = mapless->FindVar(id);
            ASSERT_EQ(got != nullptr, want != nullptr) << name;
            if (want) EXPECT_EQ(TextOf(got), TextOf(want)) << name;
        }
        EXPECT_EQ(TextOf(&b), TextOf(&a));   // the walk of the map, in its order
        for (const char* name : names) {
            const int32_t id = Variable_FindSlot(name);
            EXPECT_EQ(PlaceOf(mapless, id), PlaceOf(withMap, id)) << name;
        }
        KKObjectBase::Destroy(withMap, false);
        KKObjectBase::Destroy(mapless, false);
    }
    ObjectFreeList_DeleteSome(0);
}

// Structs that share a layout hold the same members in the same buckets and inline cells (what a
// member instruction's cache relies on), through adds in many orders, removals, recycling with the
// map kept and growth past the first capacity; a struct that lost a member, and any object that is
// no plain struct with its members in its map, has no layout.
// A transition is a function of the layout and the member: asked again, from threads at once and
// from many members of one layout (each constructor's first member leaves the empty layout), it
// gives the layout it gave first, and distinct members give distinct layouts.
TEST(ObjectLayout, EachTransitionGivesTheSameLayoutEveryTime)
{
    constexpr int32_t kFirstId = 1 << 20, kIds = 3000;   // ids no variable has
    std::vector<uint16_t> first(kIds);
    for (int32_t i = 0; i < kIds; ++i) first[size_t(i)] = Layout_Add(kLayoutEmpty, kFirstId + i);
    EXPECT_EQ(std::set<uint16_t>(first.begin(), first.end()).size(), size_t(kIds));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int32_t i = 0; i < kIds; ++i) {
                    const int32_t k = (i * 7 + t * 13) % kIds;
                    if (Layout_Add(kLayoutEmpty, kFirstId + k) != first[size_t(k)]) ++wrong;
                    if (Layout_Add(first[size_t(k)], kFirstId) != Layout_Add(first[size_t(k)], kFirstId)) ++wrong;
                }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Layout_Add(kLayoutNone, kFirstId), kLayoutNone);
}

TEST(ObjectLayout, StructsOfOneLayoutHoldEachMemberInTheSamePlace)
{
    constexpr int32_t kIds = 40;
    std::vector<KKObjectBase*> structs;
    std::mt19937 rng(88);
    for (int n = 0; n < 300; ++n) {
        KKObjectBase* o = NewStruct();
        const int count = int(rng() % 14);
        bool removed = false;
        for (int i = 0; i < count; ++i) {
            // Few distinct orders, so layouts repeat; ids sharing low bits included.
            const int32_t id = int32_t((rng() % 3 == 0 ? rng() : uint32_t(i * 7 + n % 3)) % kIds);
            o->GetOwnVar(id)->kind = RVK_UNDEFINED;
        }
        if (n % 5 == 0 && count > 0) removed = o->RemoveVar(int32_t(rng() % kIds));
        if (n % 11 == 0) {   // emptied with its map kept, then filled again
            o->FreeVars(true, nullptr);
            removed = false;
            for (int i = 0; i < count; ++i) o->GetOwnVar(int32_t(i * 7 % kIds))->kind = RVK_UNDEFINED;
        }
        if (removed) EXPECT_EQ(o->m_layout, kLayoutNone) << "struct " << n;
        structs.push_back(o);
    }
    for (size_t i = 0; i < structs.size(); ++i)
        for (size_t j = i + 1; j < structs.size(); ++j) {
            if (structs[i]->m_layout == kLayoutNone || structs[i]->m_layout != structs[j]->m_layout) continue;
            for (int32_t id = 0; id < kIds; ++id)
                ASSERT_EQ(PlaceOf(structs[i], id), PlaceOf(structs[j], id)) << "structs " << i << ", " << j << " member " << id;
        }
    // Same members in another order: another layout. Objects that are no plain struct: none.
    KKObjectBase* ab = NewStruct();
    KKObjectBase* ba = NewStruct();
    ab->AddReal("layoutA", 1, 0);
    ab->AddReal("layoutB", 2, 0);
    ba->AddReal("layoutB", 2, 0);
    ba->AddReal("layoutA", 1, 0);
    EXPECT_NE(ab->m_layout, kLayoutNone);
    EXPECT_NE(ab->m_layout, ba->m_layout);
    EXPECT_EQ(ab->m_layout, Layout_Add(Layout_Add(kLayoutEmpty, Variable_FindSlot("layoutA")), Variable_FindSlot("layoutB")));
    KKObjectBase* accessor = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_ACCESSOR, false);
    KKObjectBase* flat = KKObjectBase_Alloc(4, RVK_UNSET, OBJECT_KIND_STRUCT, true);
    accessor->GetOwnVar(Variable_FindSlot("layoutA"))->kind = RVK_UNDEFINED;
    flat->GetOwnVar(1)->kind = RVK_UNDEFINED;
    EXPECT_EQ(accessor->m_layout, kLayoutNone);
    EXPECT_EQ(flat->m_layout, kLayoutNone);
    structs.insert(structs.end(), {ab, ba, accessor, flat});
    for (KKObjectBase* o : structs) KKObjectBase::Destroy(o, true);
    // A struct, fresh or recycled with its map kept, starts with the empty layout.
    KKObjectBase* recycled = NewStruct();
    EXPECT_EQ(recycled->m_layout, kLayoutEmpty);
    recycled->AddReal("layoutA", 1, 0);
    recycled->AddReal("layoutB", 2, 0);
    const uint16_t abLayout = Layout_Add(Layout_Add(kLayoutEmpty, Variable_FindSlot("layoutA")), Variable_FindSlot("layoutB"));
    EXPECT_NE(abLayout, kLayoutNone);
    EXPECT_EQ(recycled->m_layout, abLayout);
    KKObjectBase::Destroy(recycled, false);
    GC_FreeDeferredObjects();
}
