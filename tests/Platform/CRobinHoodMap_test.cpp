#include "Platform/CRobinHoodMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using IntMap = CRobinHoodMap<int32_t, intptr_t>;

// Every resident is reachable from its home: the robin-hood order holds slot to slot.
template <typename Map>
void ExpectRobinHoodOrder(const Map& m)
{
    int live = 0;
    for (int i = 0; i < m.Capacity(); ++i) {
        if (m.Slots()[i].hash == 0) continue;
        ++live;
        const int next = (i + 1) & (m.Capacity() - 1);
        if (m.Slots()[next].hash != 0) {
            EXPECT_LE(m.DistanceAt(next), m.DistanceAt(i) + 1) << "slot " << next;
        }
    }
    EXPECT_EQ(live, m.Count());
}

template <typename T>
T Inverse(T odd)   // multiplicative inverse modulo 2^bits, by Newton's iteration
{
    T x = odd;
    for (int i = 0; i < 6; ++i) x *= T(2) - odd * x;
    return x;
}

int g_callbacks;
int32_t g_lastKey;
intptr_t g_lastValue;
void CountDelete(int32_t* key, intptr_t* value)
{
    ++g_callbacks;
    g_lastKey = *key;
    g_lastValue = *value;
}

TEST(CRobinHoodMap, ReplacingAKeyKeepsTheCountAndCallsTheCallbackOnceWithTheOldEntry)
{
    g_callbacks = 0;
    IntMap m(8, CountDelete);
    m.Insert(7, 100);
    m.Insert(9, 200);
    m.Insert(7, 300);
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(g_lastKey, 7);
    EXPECT_EQ(g_lastValue, 100);
    EXPECT_EQ(*m.FindElement(7), 300);
    EXPECT_TRUE(m.Remove(9));
    EXPECT_EQ(g_callbacks, 2);
    EXPECT_EQ(g_lastValue, 200);
    EXPECT_FALSE(m.Remove(9));
    EXPECT_EQ(g_callbacks, 2);
    EXPECT_EQ(m.Find(9), nullptr);
}

TEST(CRobinHoodMap, GrowsOnTheInsertThatFindsTheCountAboveSixtyPercent)
{
    struct Case {
        int capacity, threshold, growsAtInsert;
    };
    for (const Case c : {Case{8, 4, 6}, Case{128, 76, 78}}) {
        IntMap m(c.capacity);
        EXPECT_EQ(m.GrowThreshold(), c.threshold);
        for (int k = 1; k < c.growsAtInsert; ++k) m.Insert(k * 1000, k);
        EXPECT_EQ(m.Capacity(), c.capacity);
        m.Insert(c.growsAtInsert * 1000, c.growsAtInsert);
        EXPECT_EQ(m.Capacity(), c.capacity * 2);
        EXPECT_EQ(m.Count(), c.growsAtInsert);
        for (int k = 1; k <= c.growsAtInsert; ++k) {
            ASSERT_NE(m.Find(k * 1000), nullptr) << k;
            EXPECT_EQ(*m.FindElement(k * 1000), k);
        }
        ExpectRobinHoodOrder(m);
    }
}

TEST(CRobinHoodMap, RemovalShiftsDisplacedEntriesBack)
{
    // Keys sharing home slot 0 of a 16-slot table form one cluster; removing its head must leave
    // the others findable and nearer home.
    IntMap m(16);
    std::vector<int32_t> cluster;
    for (int32_t k = 0; cluster.size() < 6; ++k)
        if ((IntMap::StoredHash(k) & 15) == 0) cluster.push_back(k);
    for (int32_t k : cluster) m.Insert(k, k + 1);
    ASSERT_EQ(m.Capacity(), 16);
    const int before = int(m.DistanceAt(5));
    EXPECT_EQ(before, 5);
    EXPECT_TRUE(m.Remove(cluster[0]));
    for (size_t i = 1; i < cluster.size(); ++i) EXPECT_EQ(*m.FindElement(cluster[i]), cluster[i] + 1);
    EXPECT_EQ(m.Slots()[5].hash, 0);   // the cluster's tail slot is vacated, no tombstone
    ExpectRobinHoodOrder(m);
}

TEST(CRobinHoodMap, RandomInsertsAndRemovesAgreeWithAReferenceMap)
{
    IntMap m(8);
    std::unordered_map<int32_t, intptr_t> ref;
    uint32_t x = 2463534242u;
    for (int op = 0; op < 60000; ++op) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const int32_t key = int32_t(x % 3000) - 500;   // negative keys too; collisions and repeats
        if ((x >> 20) % 3 == 0) {
            EXPECT_EQ(m.Remove(key), ref.erase(key) == 1);
        } else {
            m.Insert(key, intptr_t(op));
            ref[key] = op;
        }
        ASSERT_EQ(m.Count(), int(ref.size()));
        if (op % 5000 == 0) {
            for (int32_t k = -500; k < 2500; ++k) {
                const auto it = ref.find(k);
                const intptr_t* v = m.FindElement(k);
                ASSERT_EQ(v != nullptr, it != ref.end()) << k;
                if (v) {
                    ASSERT_EQ(*v, it->second);
                }
            }
            ExpectRobinHoodOrder(m);
        }
    }
}

// Keys sharing one home slot in a large table make probe distances far beyond what the compact
// per-slot word holds; lookups, misses, replacements and removals stay right through them.
TEST(CRobinHoodMap, ClustersLongerThanTheCompactDistanceStayReachable)
{
    IntMap m(1 << 12);   // 4096 slots: 600 entries never grow it
    const uint32_t inverse = Inverse<uint32_t>(0x9E3779B1u);
    std::vector<int32_t> keys;
    for (uint32_t n = 1; keys.size() < 600; ++n) {
        // hash = key * 0x9E3779B1 + 1 = (n << 12) | 7: home slot 7, distinct hashes.
        const uint32_t hash = (n << 12) | 7u;
        keys.push_back(int32_t((hash - 1u) * inverse));
    }
    for (size_t i = 0; i < keys.size(); ++i) m.Insert(keys[i], intptr_t(i));
    ASSERT_EQ(m.Capacity(), 1 << 12);
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(*m.FindElement(keys[i]), intptr_t(i)) << i;
    EXPECT_GT(m.DistanceAt(7 + 599), 254u);
    const int32_t absent = int32_t((((601u << 12) | 7u) - 1u) * inverse);
    EXPECT_EQ(m.Find(absent), nullptr);
    m.Insert(keys[500], -1);   // a replacement far along the cluster
    EXPECT_EQ(m.Count(), 600);
    EXPECT_EQ(*m.FindElement(keys[500]), -1);
    for (size_t i = 0; i < keys.size(); i += 2) ASSERT_TRUE(m.Remove(keys[i])) << i;
    for (size_t i = 0; i < keys.size(); ++i) {
        const intptr_t* v = m.FindElement(keys[i]);
        ASSERT_EQ(v != nullptr, i % 2 == 1) << i;
    }
    ExpectRobinHoodOrder(m);
}

TEST(CRobinHoodMap, KeysWhoseHashMasksToZeroAreKept)
{
    // 32-bit: key * 0x9E3779B1 + 1 has its low 31 bits clear.
    const uint32_t k32 = (0u - Inverse<uint32_t>(0x9E3779B1u)) & 0x7FFFFFFFu;
    ASSERT_EQ((uint32_t(k32) * 0x9E3779B1u + 1u) & 0x7FFFFFFFu, 0u);
    EXPECT_EQ(IntMap::StoredHash(int32_t(k32)), INT32_MIN);
    IntMap m(8);
    m.Insert(int32_t(k32), 42);
    m.Insert(1, 1);
    m.Insert(int32_t(k32), 43);   // a replacement, not a second entry
    EXPECT_EQ(m.Count(), 2);
    ASSERT_NE(m.FindElement(int32_t(k32)), nullptr);
    EXPECT_EQ(*m.FindElement(int32_t(k32)), 43);
    for (int k = 2; k < 40; ++k) m.Insert(k, k);   // through several doublings
    EXPECT_EQ(*m.FindElement(int32_t(k32)), 43);
    EXPECT_TRUE(m.Remove(int32_t(k32)));
    EXPECT_EQ(m.Find(int32_t(k32)), nullptr);

    // 64-bit: (key * 0x9E3779B97F4A7C55) >> 32 == 0x7FFFFFFF.
    const uint64_t k64 = 0x7FFFFFFF00000000ull * Inverse<uint64_t>(0x9E3779B97F4A7C55ull);
    CRobinHoodMap<int64_t, int32_t> m64(8);
    EXPECT_EQ((CRobinHoodMap<int64_t, int32_t>::StoredHash(int64_t(k64))), INT32_MIN);
    m64.Insert(int64_t(k64), 5);
    m64.Insert(3, 6);
    EXPECT_EQ(*m64.FindElement(int64_t(k64)), 5);

    // Pointer: (address >> 8) + 1 with its low 31 bits clear.
    auto* p = reinterpret_cast<void*>(uintptr_t(0x7FFFFFFF00));
    CRobinHoodMap<void*, void*> mp(8);
    mp.Insert(p, p);
    EXPECT_EQ(*mp.FindElement(p), p);
}

TEST(CRobinHoodMap, KeysSharingAStoredHashStayDistinct)
{
    // k and k + 2^31 differ only in the bit the stored hash drops.
    IntMap m(8);
    const int32_t a = 12345, b = int32_t(uint32_t(12345) + 0x80000000u);
    ASSERT_EQ(IntMap::StoredHash(a), IntMap::StoredHash(b));
    m.Insert(a, 1);
    m.Insert(b, 2);
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(*m.FindElement(a), 1);
    EXPECT_EQ(*m.FindElement(b), 2);
    m.Remove(a);
    EXPECT_EQ(m.Find(a), nullptr);
    EXPECT_EQ(*m.FindElement(b), 2);
}

void FreeKeyCopy(const char** key, int32_t*) { MemoryManager::Free(const_cast<char*>(*key)); }

TEST(CRobinHoodMap, TextKeysCompareByContentAndKeepTheCallersPointer)
{
    CRobinHoodMap<const char*, int32_t> names(128, FreeKeyCopy);
    const char* words[] = {"x", "y", "image_index", "sprite_index", "depth", ""};
    for (int i = 0; i < 6; ++i) names.Insert(kk_strdup(words[i]), i);
    char probe[32];
    std::strcpy(probe, "depth");
    ASSERT_NE(names.FindElement(probe), nullptr);
    EXPECT_EQ(*names.FindElement(probe), 4);
    EXPECT_NE(names.Find(probe)->key, probe);   // the stored pointer is the inserted copy
    EXPECT_EQ(*names.FindElement(""), 5);
    EXPECT_EQ(names.Find("dept"), nullptr);
    names.Insert(kk_strdup("x"), 10);   // replacement frees the old copy through the callback
    EXPECT_EQ(*names.FindElement("x"), 10);
    EXPECT_EQ(names.Count(), 6);
    names.Remove("y");
    EXPECT_EQ(names.Find("y"), nullptr);
    names.ForEach([](const char* key, int32_t) { MemoryManager::Free(const_cast<char*>(key)); });
}

TEST(CRobinHoodMap, DefaultConstructedAndFreedMapsStayUsable)
{
    IntMap m;
    EXPECT_EQ(m.Find(1), nullptr);
    EXPECT_FALSE(m.Remove(1));
    m.Insert(1, 2);
    EXPECT_EQ(*m.FindElement(1), 2);
    m.FreeElements();
    EXPECT_EQ(m.Find(1), nullptr);
    EXPECT_EQ(m.Count(), 0);
    m.Init(3);
    EXPECT_EQ(m.Capacity(), 4);
    m.Insert(5, 6);
    EXPECT_EQ(*m.FindElement(5), 6);
}

} // namespace

// FindOrInsertHashed is Find then Insert in one probe: fed the same keys (repeats, evictions along
// the way and growth from a small table) it leaves the table slot for slot as the two would, and
// its answers are the found or entered slot.
TEST(CRobinHoodMap, FindOrInsertLeavesTheTableAsFindThenInsert)
{
    IntMap one(8), two(8);
    uint32_t x = 88172645u;
    for (int op = 0; op < 20000; ++op) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const int32_t key = int32_t(x % 4000) - 1000;
        const uint32_t hash = CRobinHoodKey<int32_t>::Hash(key);
        const intptr_t* before = two.FindElement(key);
        const intptr_t expected = before ? *before : intptr_t(op);
        if (!before) two.Insert(key, intptr_t(op));
        bool inserted = false;
        IntMap::Slot* s = one.FindOrInsertHashed(key, hash, intptr_t(op), &inserted);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(inserted, before == nullptr) << op;
        ASSERT_EQ(s->key, key);
        ASSERT_EQ(s->value, expected);
        ASSERT_EQ(one.Count(), two.Count());
    }
    ASSERT_EQ(one.Capacity(), two.Capacity());
    for (int i = 0; i < one.Capacity(); ++i) {
        ASSERT_EQ(one.Slots()[i].hash, two.Slots()[i].hash) << i;
        ASSERT_EQ(one.Slots()[i].key, two.Slots()[i].key) << i;
        ASSERT_EQ(one.Slots()[i].value, two.Slots()[i].value) << i;
    }
    ExpectRobinHoodOrder(one);
}
