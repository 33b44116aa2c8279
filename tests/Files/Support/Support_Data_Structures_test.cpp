// The data-structure records: growth, compaction, ordering and the collector proxy.
#include "Files/Support/Support_Data_Structures.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Run_Context.h"
#include "Files/Code/Code_String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

RValue Num(double d) { return RValue(d); }

TEST(DsList, GrowsBySixteenThenByAnEighth)
{
    CDS_List list;
    std::vector<int> capacities;
    for (int i = 0; i < 200; ++i) {
        RValue v = Num(i);
        list.Add(&v);
        if (capacities.empty() || capacities.back() != list.m_Capacity) capacities.push_back(list.m_Capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
    EXPECT_EQ(list.m_Size, 200);
    list.Delete(199);
    RValue nine = Num(9);
    list.Set(200, &nine, nullptr);
    EXPECT_EQ(list.GetValue(199)->kind, RVK_NUMBER);
    EXPECT_EQ(list.GetValue(199)->real, 0);
}

// The items as text, in list order: numbers by value, strings quoted.
std::string ItemsText(CDS_List& list)
{
    std::string out;
    for (int i = 0; i < list.m_Size; ++i) {
        const RValue* v = list.GetValue(i);
        if (!out.empty()) out += ' ';
        if (RValue_GetKind(v) == RVK_STRING) out += '"' + std::string(v->AsString()) + '"';
        else out += std::to_string(int(v->real));
    }
    return out;
}

void AddItems(CDS_List& list, std::initializer_list<const char*> items)
{
    for (const char* item : items) {
        RValue v;
        if (item[0] == '"') RValue_InitString(&v, std::string(item + 1, std::strlen(item) - 2).c_str());
        else v = Num(std::atof(item));
        list.Add(&v);
        RValue_FreeIfRef(&v);
    }
}

TEST(DsList, SortOrdersMixedKindsWithoutLeavingTheItems)
{
    // Numbers and numeric strings compare by value, strings among themselves by bytes: one order.
    CDS_List list;
    AddItems(list, {"25", "\"30\"", "15", "\"10\"", "\"20\"", "5"});
    list.Sort(true);
    EXPECT_EQ(ItemsText(list), "5 \"10\" 15 \"20\" 25 \"30\"");
    list.Sort(false);
    EXPECT_EQ(ItemsText(list), "\"30\" 25 \"20\" 15 \"10\" 5");

    // Words against numbers give no consistent order; the sort still keeps every item once.
    CDS_List mixed;
    const char* texts[] = {"\"b\"", "\"a\"", "\"c\""};
    for (int i = 0; i < 40; ++i) {
        const std::string number = std::to_string(40 - i);
        AddItems(mixed, {i % 3 == 0 ? texts[(i / 3) % 3] : number.c_str()});
    }
    const auto sortedWords = [](std::string text) {
        std::vector<std::string> words;
        std::string word;
        for (std::istringstream in(text); in >> word;) words.push_back(word);
        std::sort(words.begin(), words.end());
        return words;
    };
    const auto before = sortedWords(ItemsText(mixed));
    mixed.Sort(true);
    EXPECT_EQ(sortedWords(ItemsText(mixed)), before);
    mixed.Sort(false);
    EXPECT_EQ(sortedWords(ItemsText(mixed)), before);
    Random_SetSeed(7);
    mixed.Shuffle();
    EXPECT_EQ(sortedWords(ItemsText(mixed)), before);
}

TEST(DsList, CollectableItemsGetAProxyThatClearDetaches)
{
    CDS_List list;
    RValue n = Num(1);
    list.Add(&n);
    EXPECT_EQ(list.m_pProxy, nullptr);
    RValue arr;
    arr.flags = 0;
    arr.kind = RVK_ARRAY;
    arr.arr = RefDynamicArrayOfRValue::Create();
    list.Add(&arr);
    ASSERT_NE(list.m_pProxy, nullptr);
    EXPECT_EQ(list.m_pProxy->m_Kind, DS_KIND_LIST);
    EXPECT_EQ(list.m_pProxy->m_objectKind, OBJECT_KIND_DS_PROXY);
    list.Clear();
    EXPECT_EQ(list.m_pProxy, nullptr);
    RValue_FreeIfRef(&arr);
}

TEST(DsQueue, CompactsOnlyWhenTheHeadPassesHalfTheTail)
{
    CDS_Queue q;
    for (int i = 0; i < 40; ++i) {
        RValue v = Num(i);
        q.Enqueue(&v);
    }
    RValue out;
    for (int i = 0; i < 17; ++i) q.Dequeue(&out);
    EXPECT_EQ(q.m_Head, 17);
    for (int i = 0; i < 4; ++i) q.Dequeue(&out);
    EXPECT_EQ(out.real, 20);
    EXPECT_EQ(q.m_Head, 0);
    EXPECT_EQ(q.m_Tail, 19);
    EXPECT_EQ(q.Head()->real, 21);

    CDS_Queue small;
    for (int i = 0; i < 20; ++i) {
        RValue v = Num(i);
        small.Enqueue(&v);
    }
    for (int i = 0; i < 19; ++i) small.Dequeue(&out);
    EXPECT_EQ(small.m_Capacity, 32);
    small.Clear();
    RValue one = Num(1);
    small.Enqueue(&one);
    EXPECT_EQ(small.Size(), 1);
    EXPECT_EQ(small.m_Head, 0);
}

TEST(DsPriority, TiesGoToTheEarliestEntry)
{
    CDS_Priority p;
    RValue a, b, c, one = Num(1);
    RValue_InitString(&a, "a");
    RValue_InitString(&b, "b");
    RValue_InitString(&c, "c");
    p.Add(&a, &one);
    p.Add(&b, &one);
    p.Add(&c, &one);
    EXPECT_STREQ(p.FindMax()->AsString(), "a");
    RValue out;
    out.kind = RVK_UNDEFINED;
    p.DeleteMax(&out);
    EXPECT_STREQ(out.AsString(), "a");
    EXPECT_STREQ(p.m_pValues[0].AsString(), "c");
    EXPECT_STREQ(p.FindMax()->AsString(), "c");

    CDS_Priority q;
    RValue two = Num(2), almost = Num(2.000000001);
    q.Add(&a, &two);
    q.Add(&b, &almost);
    EXPECT_STREQ(q.FindMax()->AsString(), "a");
    q.Add(&a, &one);
    q.DeleteValue(&a);
    EXPECT_EQ(q.m_Count, 2);
    EXPECT_STREQ(q.m_pValues[0].AsString(), "a");
    for (RValue* v : {&a, &b, &c, &out}) RValue_FreeIfRef(v);
}

TEST(DsMap, IteratesByBucketThenInsertionOrder)
{
    CDS_Map map;
    const char* keys[] = {"a", "b", "c", "d", "e"};
    for (const char* k : keys) EXPECT_TRUE(map.AddKeyRealOrString(k, 1, nullptr));
    std::vector<std::pair<int, std::string>> seen;
    map.ForEach([&](CDS_MapEntry* e) { seen.emplace_back(CDS_Map::HashKey(&e->m_Key) & 255, e->m_Key.AsString()); });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](auto& x, auto& y) { return x.first < y.first; }));

    // 0.1 + 0.2 and 0.3 differ in their bits, so they are two keys.
    RValue k1 = Num(0.1 + 0.2), k2 = Num(0.3), v = Num(0);
    EXPECT_TRUE(map.Add(&k1, &v));
    EXPECT_TRUE(map.Add(&k2, &v));
    // An array key matches only that array.
    RValue arr, copy;
    arr.flags = copy.flags = 0;
    arr.kind = copy.kind = RVK_ARRAY;
    arr.arr = RefDynamicArrayOfRValue::Create();
    copy.arr = RefDynamicArrayOfRValue::Create();
    map.Add(&arr, &v);
    EXPECT_TRUE(map.Contains(&arr));
    EXPECT_FALSE(map.Contains(&copy));
    EXPECT_NE(map.m_pProxy, nullptr);
    RValue_FreeIfRef(&arr);
    RValue_FreeIfRef(&copy);
}

// A map far larger than its bucket count: every key is found, a key added again is refused, a walk
// visits each entry once in bucket order then insertion order, and deletes leave the rest
// findable.
TEST(DsMap, ManyKeysAreAllFoundAndIteratedOnceEach)
{
    CDS_Map map;
    constexpr int kCount = 100000;
    std::vector<RValue> keys(kCount);
    for (int i = 0; i < kCount; ++i) {
        if (i % 2) RValue_InitString(&keys[size_t(i)], ("k" + std::to_string(i)).c_str());
        else keys[size_t(i)] = Num(i * 0.5);
        RValue v = Num(i);
        ASSERT_TRUE(map.Add(&keys[size_t(i)], &v)) << i;
    }
    EXPECT_EQ(map.Size(), kCount);

    const auto checkWalk = [&](const std::vector<bool>& present, int expected) {
        std::vector<int> visits(kCount, 0);
        int lastBucket = -1, lastOrder = -1, seen = 0;
        bool ordered = true;
        map.ForEach([&](CDS_MapEntry* e) {
            const int bucket = CDS_Map::HashKey(&e->m_Key) & 255;
            const int order = int(e->m_Value.real);   // the adds' order (re-added keys follow the rest)
            if (bucket < lastBucket || (bucket == lastBucket && order <= lastOrder)) ordered = false;
            lastBucket = bucket;
            lastOrder = order;
            ++visits[size_t(order % kCount)];
            ++seen;
        });
        EXPECT_TRUE(ordered);
        EXPECT_EQ(seen, expected);
        for (int i = 0; i < kCount; ++i) ASSERT_EQ(visits[size_t(i)], present[size_t(i)] ? 1 : 0) << i;
    };
    std::vector<bool> present(kCount, true);
    checkWalk(present, kCount);
    for (int i = 0; i < kCount; ++i) {
        CDS_MapEntry* e = map.Find(&keys[size_t(i)]);
        ASSERT_NE(e, nullptr) << i;
        ASSERT_EQ(e->m_Value.real, i);
    }
    RValue again = Num(-1);
    EXPECT_FALSE(map.Add(&keys[7], &again));
    EXPECT_EQ(map.Find(&keys[7])->m_Value.real, 7);

    for (int i = 0; i < kCount; i += 3) {
        map.Delete(&keys[size_t(i)]);
        present[size_t(i)] = false;
    }
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(map.Contains(&keys[size_t(i)]), bool(present[size_t(i)])) << i;
    checkWalk(present, kCount - (kCount + 2) / 3);
    for (int i = 0; i < kCount; i += 3) {
        RValue v = Num(kCount + i);
        ASSERT_TRUE(map.Add(&keys[size_t(i)], &v));
        present[size_t(i)] = true;
    }
    checkWalk(present, kCount);
    map.Clear();
    EXPECT_EQ(map.Size(), 0);
    EXPECT_FALSE(map.Contains(&keys[1]));
    for (RValue& k : keys) RValue_FreeIfRef(&k);
}

// Two different texts of one hash. CRC-32 is linear: texts of one length whose bytes differ by a
// multiple of the generator polynomial (here its bits, first byte lowest, as 41 06 71 DB 01) have
// the same CRC.
std::pair<std::string, std::string> TextsOfOneHash()
{
    const std::string x = "zzzzz";
    const unsigned char generator[] = {0x41, 0x06, 0x71, 0xDB, 0x01};
    std::string y = x;
    for (size_t i = 0; i < y.size(); ++i) y[i] = char(uint8_t(y[i]) ^ generator[i]);
    return {x, y};
}

// Entries of one hash (a key repeated, as the legacy text and a copy keep repeats, and another key
// of the same hash) are found, and deleted, first added first; a walk keeps their order.
TEST(DsMap, EntriesOfOneHashAreFoundInTheOrderTheyWereAdded)
{
    const auto [x, y] = TextsOfOneHash();
    ASSERT_NE(x, y);
    RValue kx, ky;
    RValue_InitString(&kx, x.c_str());
    RValue_InitString(&ky, y.c_str());
    ASSERT_EQ(CDS_Map::HashKey(&kx), CDS_Map::HashKey(&ky));
    CDS_Map map;
    RValue one = Num(1), two = Num(2), three = Num(3), four = Num(4);
    map.AppendEntry(&kx, &one);
    map.AppendEntry(&ky, &two);
    map.AppendEntry(&kx, &three);
    EXPECT_FALSE(map.Add(&ky, &four));
    std::vector<double> walk;
    map.ForEach([&](CDS_MapEntry* e) { walk.push_back(e->m_Value.real); });
    EXPECT_EQ(walk, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(map.Find(&kx)->m_Value.real, 1);
    EXPECT_EQ(map.Find(&ky)->m_Value.real, 2);
    map.Delete(&kx);
    EXPECT_EQ(map.Find(&kx)->m_Value.real, 3);
    EXPECT_EQ(map.Find(&ky)->m_Value.real, 2);
    map.Delete(&ky);
    EXPECT_EQ(map.Find(&ky), nullptr);
    EXPECT_EQ(map.Find(&kx)->m_Value.real, 3);
    EXPECT_TRUE(map.Add(&ky, &four));
    map.Delete(&kx);
    EXPECT_EQ(map.Find(&kx), nullptr);
    EXPECT_EQ(map.Find(&ky)->m_Value.real, 4);
    EXPECT_EQ(map.Size(), 1);

    CDS_Map legacy;
    ASSERT_TRUE(legacy.Read("3:6B:61,3:6B:62"));   // k=a, then k=b
    RValue k;
    RValue_InitString(&k, "k");
    EXPECT_STREQ(legacy.Find(&k)->m_Value.AsString(), "a");
    legacy.Delete(&k);
    EXPECT_STREQ(legacy.Find(&k)->m_Value.AsString(), "b");
    for (RValue* v : {&kx, &ky, &k}) RValue_FreeIfRef(v);
}

// Structures nested through marks to any depth go with their container, and the structures made
// after them take the lowest free indices again.
TEST(DsMap, NestingOfAnyDepthIsDestroyedWithItsContainer)
{
    constexpr int kDepth = 100000;   // alternately maps and lists
    const int outer = g_DsMaps.Add(new CDS_Map);
    int parent = outer;
    bool parentIsMap = true;
    for (int level = 1; level < kDepth; ++level) {
        const bool isMap = level % 2 == 0;
        const int index = isMap ? g_DsMaps.Add(new CDS_Map(1)) : g_DsLists.Add(new CDS_List);
        RValue v = Num(index);
        v.kind |= isMap ? DS_MARK_MAP : DS_MARK_LIST;
        if (parentIsMap) {
            RValue key = Num(level);
            g_DsMaps.Get(parent)->Add(&key, &v);
        } else {
            g_DsLists.Get(parent)->Add(&v);
        }
        parent = index;
        parentIsMap = isMap;
    }
    EXPECT_EQ(DS_GetTableStats(DS_KIND_MAP, nullptr, nullptr), kDepth / 2);
    g_DsMaps.Destroy(outer);
    EXPECT_EQ(DS_GetTableStats(DS_KIND_MAP, nullptr, nullptr), 0);
    EXPECT_EQ(DS_GetTableStats(DS_KIND_LIST, nullptr, nullptr), 0);
    EXPECT_EQ(g_DsMaps.Add(new CDS_Map), 0);
    EXPECT_EQ(g_DsMaps.Add(new CDS_Map), 1);
    EXPECT_EQ(g_DsLists.Add(new CDS_List), 0);
    DS_FreeAll();
}

TEST(DsTables, StatisticsCountLiveSlots)
{
    for (int i = 0; i < 3; ++i) DsGrid_Create(2, 2);
    DsGrid_Destroy(2);
    int top = 0, count = 0;
    EXPECT_EQ(DS_GetTableStats(DS_KIND_GRID, &top, &count), 2);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(DS_GetTableStats(DS_KIND_STACK, &top, &count), 0);
    EXPECT_EQ(top, -1);
    g_AsyncLoadIndex = 4;
    DS_FreeAll();
    EXPECT_EQ(DS_GetTableStats(DS_KIND_GRID, &top, &count), 0);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
}

} // namespace

// An array held only inside a structure survives a complete collection; once the structure lets
// go of it (clear), the next collection frees it. One world as the data-file loader builds it: a
// global object in the oldest generation holding the root container.
namespace {
struct CollectorWorld {
    CollectorWorld()
    {
        MainLoopRunning = true;
        GC_SetLoading(true);
        KKObjectBase* global = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
        g_pGlobal = global;
        GCGeneration::AddObject(4, global);
        global->AddObject("ObjectContainer", ObjectContainer_Get(), 0);
        GC_SetLoading(false);
    }
};

// Still registered in the slot it had: read without touching the object, which may be freed.
bool Alive(KKObjectBase* o, int slot) { return slot >= 0 && GCObjectRegistry::Get(slot) == o; }

// A new array value (the caller's reference) and its object, for the liveness checks.
RValue NewArray(KKObjectBase** object)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    RValue v;
    v.kind = RVK_ARRAY;
    v.flags = 0;
    v.arr = a;
    *object = a;
    return v;
}
} // namespace

TEST(DsProxy, ArrayHeldOnlyInsideAStructureSurvivesACollection)
{
    struct Case {
        const char* kind;
        void (*store)(const RValue* v);
        void (*release)();
    };
    static CDS_List* list;
    static CDS_Map* map;
    static CDS_Grid* grid;
    static CDS_Stack* stack;
    static CDS_Queue* queue;
    static CDS_Priority* priority;
    const Case cases[] = {
        {"list", [](const RValue* v) { list = new CDS_List; list->Add(v); }, [] { list->Clear(); delete list; }},
        {"map value", [](const RValue* v) { map = new CDS_Map(8); RValue k = Num(1); map->Add(&k, v); }, [] { delete map; }},
        {"map key", [](const RValue* v) { map = new CDS_Map(8); RValue n = Num(1); map->Add(v, &n); }, [] { delete map; }},
        {"grid", [](const RValue* v) { grid = new CDS_Grid(2, 2); grid->CellOp(CDS_Grid::OP_SET, grid->Cell(1, 1), v); }, [] { delete grid; }},
        {"stack", [](const RValue* v) { stack = new CDS_Stack; stack->Push(v); }, [] { delete stack; }},
        {"queue", [](const RValue* v) { queue = new CDS_Queue; RValue n = Num(0); queue->Enqueue(&n); queue->Enqueue(v); }, [] { delete queue; }},
        {"priority value", [](const RValue* v) { priority = new CDS_Priority; RValue p = Num(3); priority->Add(v, &p); }, [] { delete priority; }},
        {"priority", [](const RValue* v) { priority = new CDS_Priority; RValue n = Num(3); priority->Add(&n, v); }, [] { delete priority; }},
    };
    CollectorWorld world;
    for (const Case& c : cases) {
        KKObjectBase* array = nullptr;
        RValue v = NewArray(&array);
        const int slot = array->m_registrySlot;
        c.store(&v);
        RValue_FreeIfRef(&v);   // the structure holds the only reference now
        GC_Collect(0);
        ASSERT_TRUE(GC_StepCompletedCollection()) << c.kind;
        EXPECT_TRUE(Alive(array, slot)) << c.kind;
        c.release();
        GC_Collect(0);
        EXPECT_FALSE(Alive(array, slot)) << c.kind;
    }
}
