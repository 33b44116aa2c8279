// The object heap: aligned, zero-filled blocks by size class, and the mark loop's seen bits.
#include "Files/Code/Code_ObjectHeap.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Epochs the collector never reaches in a test run, so no collection mistakes these bits for its own.
constexpr uint32_t kEpoch = 0xF0000000u;

bool AllZero(const void* p, size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(ObjectHeap, BlocksAreAlignedZeroFilledAndReusedBySizeClass)
{
    const struct {
        size_t size;
        bool inHeap;
    } cases[] = {{1, true}, {64, true}, {192, true}, {200, true}, {kMaxObjectBytes, true}, {kMaxObjectBytes + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        void* a = ObjectHeap_Alloc(c.size);
        EXPECT_EQ(uintptr_t(a) % kObjectGranule, 0u);
        EXPECT_EQ(ObjectHeap_Contains(a), c.inHeap);
        EXPECT_TRUE(AllZero(a, c.size));
        std::memset(a, 0xAB, c.size);
        ObjectHeap_Free(a, c.size);
        void* b = ObjectHeap_Alloc(c.size);
        if (c.inHeap) {
            EXPECT_EQ(b, a);   // the class's free block is taken again
        }
        EXPECT_TRUE(AllZero(b, c.size));
        ObjectHeap_Free(b, c.size);
    }
    // Neighbours of one class never overlap, across a page boundary too.
    std::vector<char*> blocks;
    for (size_t i = 0; i < kObjectPageBytes / 192 + 16; ++i) blocks.push_back(static_cast<char*>(ObjectHeap_Alloc(192)));
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) ASSERT_GE(blocks[i] - blocks[i - 1], 192);
    EXPECT_GE(ObjectHeap_PageCount(), 2u);
    for (char* b : blocks) ObjectHeap_Free(b, 192);
}

TEST(ObjectHeap, SeenBitsAreOnePerBlockAndBelongToOneEpoch)
{
    void* a = ObjectHeap_Alloc(64);
    void* b = ObjectHeap_Alloc(64);
    ASSERT_TRUE(ObjectHeap_Contains(a) && ObjectHeap_Contains(b));
    EXPECT_FALSE(ObjectHeap_TestAndSetSeen(a, kEpoch));
    EXPECT_TRUE(ObjectHeap_TestAndSetSeen(a, kEpoch));
    EXPECT_FALSE(ObjectHeap_TestAndSetSeen(b, kEpoch));   // the neighbour has its own bit
    EXPECT_FALSE(ObjectHeap_TestAndSetSeen(a, kEpoch + 1));   // a new epoch starts clear
    EXPECT_FALSE(ObjectHeap_ClearSeen(b, kEpoch + 1));
    EXPECT_TRUE(ObjectHeap_ClearSeen(a, kEpoch + 1));
    EXPECT_FALSE(ObjectHeap_TestAndSetSeen(a, kEpoch + 1));
    // A block comes out unseen in the collector's epoch, whatever it held before.
    EXPECT_FALSE(ObjectHeap_TestAndSetSeen(a, g_GCEpoch));
    ObjectHeap_Free(a, 64);
    EXPECT_EQ(ObjectHeap_Alloc(64), a);
    EXPECT_FALSE(ObjectHeap_TestAndSetSeen(a, g_GCEpoch));
    ObjectHeap_ClearSeen(a, g_GCEpoch);
    ObjectHeap_Free(a, 64);
    ObjectHeap_Free(b, 64);
}

// Each class returns its block to its own size class: the next object of that class takes it.
TEST(ObjectHeap, ObjectsMadeWithNewLiveThereByTheirOwnSize)
{
    static_assert(sizeof(CWeakRef) > sizeof(KKObjectBase));
    auto* plain = new KKObjectBase();
    EXPECT_TRUE(ObjectHeap_Contains(plain));
    void* const plainBlock = plain;
    delete plain;
    plain = new KKObjectBase();
    EXPECT_EQ(static_cast<void*>(plain), plainBlock);
    auto* weak = new CWeakRef();
    EXPECT_TRUE(ObjectHeap_Contains(weak));
    void* const weakBlock = weak;
    delete weak;
    weak = new CWeakRef();
    EXPECT_EQ(static_cast<void*>(weak), weakBlock);
    delete weak;
    delete plain;
}

} // namespace
