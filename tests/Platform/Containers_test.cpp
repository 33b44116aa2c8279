#include "Platform/Hash.h"
#include "Platform/MurmurHash3.h"
#include "Platform/cARRAY_MEMORY.h"
#include "Platform/cARRAY_STRUCTURE.h"
#include "Platform/cArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MurmurHash3, PublishedVectors)
{
    struct Case {
        const char* text;
        uint32_t seed, hash;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xFFFFFFFFu, 0x81F16F39u},
        {"test", 0, 0xBA6BD213u},
        {"Hello, world!", 1234, 0xFAF6CDB3u},
        {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3_32(c.text, int(std::strlen(c.text)), c.seed), c.hash) << '"' << c.text << '"';
    EXPECT_EQ(String_Hash("test"), 0xBA6BD213u);
    EXPECT_TRUE(String_Equals("abc", "abc"));
    EXPECT_FALSE(String_Equals("abc", "abcd"));
    EXPECT_FALSE(String_Equals("abc", "abd"));
}

TEST(Hash, DuplicateKeysKeepInsertionOrderAndFindTakesTheFirst)
{
    int a = 1, b = 2, c = 3;
    Hash<int> h(4);
    h.Insert(5, &a);
    h.Insert(1, &c);   // same bucket (5 & 3 == 1 & 3)
    h.Insert(5, &b);
    EXPECT_EQ(h.Count(), 3);
    EXPECT_EQ(h.Find(5), &a);
    EXPECT_EQ(h.Find(1), &c);
    EXPECT_EQ(h.Find(9), nullptr);

    std::vector<int*> order;
    h.ForEach([&](int32_t, int* v) { order.push_back(v); });
    EXPECT_EQ(order, (std::vector<int*>{&a, &c, &b}));

    EXPECT_TRUE(h.Delete(5));
    EXPECT_EQ(h.Find(5), &b);
    EXPECT_EQ(h.Count(), 2);
    EXPECT_TRUE(h.Delete(5));
    EXPECT_FALSE(h.Delete(5));
    EXPECT_EQ(h.Find(1), &c);
    EXPECT_EQ(h.Find(-7), nullptr);   // negative keys index by their low bits too
    h.Insert(-7, &a);
    EXPECT_EQ(h.Find(-7), &a);
}

// Clearing and the walk reach the last bucket in use: nodes in the last buckets, after deletions,
// must still be seen and freed, and a cleared table must take inserts into the same buckets.
TEST(Hash, ClearAndFixedWalkReachTheLastBucket)
{
    int v[4] = {0, 1, 2, 3};
    Hash<int> h(256);
    h.Insert(255, &v[0]);
    h.Insert(3, &v[1]);
    h.Insert(511, &v[2]);   // the last bucket again
    h.Insert(128, &v[3]);
    EXPECT_TRUE(h.Delete(3));
    std::vector<int*> seen;
    h.ForEach([&](int32_t, int* p) { seen.push_back(p); });
    EXPECT_EQ(seen, (std::vector<int*>{&v[3], &v[0], &v[2]}));

    h.Clear();
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(h.Find(255), nullptr);
    EXPECT_EQ(h.Find(511), nullptr);
    h.ForEach([&](int32_t, int*) { ADD_FAILURE() << "a cleared table has no nodes"; });
    h.Insert(511, &v[1]);
    h.Insert(255, &v[0]);
    seen.clear();
    h.ForEach([&](int32_t, int* p) { seen.push_back(p); });
    EXPECT_EQ(seen, (std::vector<int*>{&v[1], &v[0]}));
    h.Clear();
    h.Clear();   // an empty table clears again without harm
    EXPECT_EQ(h.Count(), 0);
}

// Buckets in use are found across the words of the table's bits, a bucket emptied by deletes is
// passed over, and a node added during a walk is reached when it lands in a later bucket only.
TEST(Hash, WalksReachTheBucketsInUseAsAScanWould)
{
    int v[6] = {0, 1, 2, 3, 4, 5};
    Hash<int> h(256);
    for (int32_t key : {63, 64, 127, 128, 200}) h.Insert(key, &v[key % 6]);
    EXPECT_TRUE(h.Delete(127));
    std::vector<int32_t> keys;
    h.ForEach([&](int32_t key, int*) {
        keys.push_back(key);
        if (key == 64) h.Insert(250, &v[0]), h.Insert(10, &v[1]);   // after and before the walk's place
    });
    EXPECT_EQ(keys, (std::vector<int32_t>{63, 64, 128, 200, 250}));
    EXPECT_EQ(h.Find(10), &v[1]);
    EXPECT_EQ(h.Find(127), nullptr);
    EXPECT_EQ(h.Count(), 6);
    h.Clear();
    h.ForEach([&](int32_t, int*) { ADD_FAILURE() << "a cleared table has no nodes"; });
    h.Insert(127, &v[2]);
    EXPECT_EQ(h.Find(127), &v[2]);
}

struct Tracked {
    static inline int live = 0;
    Tracked() { ++live; }
    ~Tracked() { --live; }
};

TEST(cArray, SetLengthReleasesClearsAndFrees)
{
    cOwningArrayDelete<Tracked> a;
    a.SetLength(3);
    for (int i = 0; i < 3; ++i) a[i] = new Tracked;
    EXPECT_EQ(Tracked::live, 3);

    a.SetLength(1);   // releases entries 1 and 2
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(a.Length(), 1);

    a.SetLength(4);   // three new null entries
    EXPECT_EQ(a.Length(), 4);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(a.Get(i), nullptr) << i;
    EXPECT_NE(a.Get(0), nullptr);

    EXPECT_FALSE(a.ReleaseAt(4));   // index == length
    EXPECT_FALSE(a.ReleaseAt(-1));
    EXPECT_TRUE(a.ReleaseAt(0));
    EXPECT_EQ(Tracked::live, 0);

    a[2] = new Tracked;
    a.SetLength(0);   // frees the storage
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Length(), 0);
    EXPECT_EQ(Tracked::live, 0);

    {
        cOwningArrayDelete<Tracked> scoped;
        scoped.SetLength(2);
        scoped[1] = new Tracked;
    }
    EXPECT_EQ(Tracked::live, 0);   // the owning destructor deletes
}

TEST(cArray, PlainArrayOnlyForgetsAndTextArrayFrees)
{
    Tracked kept;
    cArray<Tracked> plain;
    plain.SetLength(2);
    plain.Set(1, &kept);
    EXPECT_FALSE(plain.Set(2, &kept));
    plain.Clear();
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(plain.Length(), 0);

    MemoryManager::EnablePools();
    cOwningArrayFree texts;
    texts.SetLength(3);
    texts[0] = kk_strdup("a");
    texts[2] = kk_strdup(std::string(600, 'x').c_str());   // a heap block
    MemoryManager::Free(MemoryManager::Alloc(16, __FILE__, __LINE__, false));   // the 16-byte pool exists
    const auto before = MemoryManager::GetHeapCounters();
    texts.SetLength(2);   // frees texts[2] through the manager
    EXPECT_EQ(MemoryManager::GetHeapCounters().liveBlocks, before.liveBlocks - 1);
}

TEST(cARRAY_MEMORY, ShrinkKeepsBlocksAndZeroFreesOnlyHeapBlocks)
{
    MemoryManager::EnablePools();
    void* pooled = MemoryManager::Alloc(32, __FILE__, __LINE__, false);
    static char inData[16];
    const auto before = MemoryManager::GetHeapCounters();
    {
        cARRAY_MEMORY m;
        m.SetLength(4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.Get(i), nullptr);
        m[0] = MemoryManager::Alloc(1000, __FILE__, __LINE__, false);
        m[1] = pooled;
        m[2] = inData;
        m[3] = MemoryManager::Alloc(2000, __FILE__, __LINE__, false);
        void* last = m[3];
        m.SetLength(3);   // the block beyond 3 is not freed
        EXPECT_EQ(MemoryManager::GetHeapCounters().liveBlocks, before.liveBlocks + 2);
        MemoryManager::Free(last);
    }   // destructor: SetLength(0) frees m[0] only
    EXPECT_EQ(MemoryManager::GetHeapCounters().liveBlocks, before.liveBlocks);
    EXPECT_EQ(MemoryManager::GetPoolElementSize(pooled), 32u);
    MemoryManager::Free(pooled);
}

TEST(cARRAY_STRUCTURE, RecordsGrowZeroedAndFree)
{
    struct Rec {
        int32_t a;
        double b;
    };
    cARRAY_STRUCTURE<Rec> r;
    r.SetLength(2);
    r[1].a = 7;
    r.SetLength(5);
    EXPECT_EQ(r[1].a, 7);
    EXPECT_EQ(r[4].a, 0);
    EXPECT_EQ(r[4].b, 0.0);
    EXPECT_EQ(r.Get(5), nullptr);
    r.Free();
    EXPECT_EQ(r.Length(), 0);
    EXPECT_EQ(r.data, nullptr);
}

} // namespace
