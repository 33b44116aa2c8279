/*
 * Checks the memory manager through its public calls: small requests served from pools, larger
 * ones from heap blocks with a header, then reallocation, failure reports, statistics, the global
 * new operators and the JSON hooks, and last the bucket class on its own. The pools and heap
 * counters are shared by the whole process, so tests compare counters taken before and after a
 * step instead of expecting absolute values. A case that needs exact totals or pools still
 * switched off runs its body in a child process. Pool tests call EnablePools first, since requests
 * made before it become heap blocks.
 */
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The failure tests ask for more memory than exists; under AddressSanitizer that must yield null.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A macro, so that the file and line passed on are those of the test that allocates.
#define MM_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))

bool AllBytes(const void* p, size_t n, unsigned char v)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != v) return false;
    return true;
}

// Makes one chunk in every pool, so that later pool requests add no heap blocks.
void WarmPools()
{
    // Must come before the loop: with the pools off these requests would be heap blocks and no
    // chunk would be made.
    MemoryManager::EnablePools();
    // Each size equals one pool's element size. The element goes straight back, but its chunk
    // stays.
    for (uint64_t s : {8, 16, 32, 64, 128, 256, 512, 16384}) MemoryManager::Free(MM_ALLOC(s, false));
}

// The allocator's state at program start (pools off, no chunk made yet) does not come back in a
// process that has allocated through it: chunks are never returned. Cases about that state run
// in a fresh run of this program (its output goes to the standard error, shown on a failure).
template <class Body>
void InFreshProcess(Body body)
{
    // The style is a process-wide flag. It is saved here and put back below, so the other death
    // tests keep the style they were started with.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // "threadsafe" starts the program again for the child, so its statics begin afresh. The "fast"
    // style only forks, and the child would inherit pools that earlier tests have already filled.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child reach the parent only through the exit code, 1 if there was
    // one. Standard output is sent to standard error because that is the stream a death test
    // captures. _exit skips the usual clean-up, so stdout is flushed by hand first. The empty
    // pattern accepts whatever was printed.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            body();
            std::fflush(stdout);
            _exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

struct SizeCase {
    uint64_t size;
    uint32_t elementSize;   // 0: a heap block
};

// Both sides of each class limit: 8 stays in the 8-byte pool, 9 moves to 16. Above 512 only a
// request of exactly 16384 is pooled; 16383 would fit such an element but is expected on the heap,
// as is 16385.
const SizeCase kSizeCases[] = {
    {1, 8},       {8, 8},       {9, 16},      {16, 16},  {17, 32},   {32, 32},     {33, 64},
    {64, 64},     {65, 128},    {128, 128},   {129, 256}, {256, 256}, {257, 512},  {512, 512},
    {513, 0},     {600, 0},     {16383, 0},   {16384, 16384},         {16385, 0},  {100000, 0},
};

TEST(MemoryManagerPools, SizeClassesPickTheSmallestElementThatHoldsTheRequest)
{
    MemoryManager::EnablePools();
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.size);
        const auto before = MemoryManager::GetHeapCounters();
        void* p = MM_ALLOC(c.size, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MemoryManager::GetPoolElementSize(p), c.elementSize);
        // IsAllocated answers for heap blocks only, so a live pool element gives false.
        EXPECT_EQ(MemoryManager::IsAllocated(p), c.elementSize == 0);
        if (c.elementSize) {
            // A pool element is aligned to its own size: a request of 129 bytes gets a 256-byte
            // element at a multiple of 256.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.elementSize, 0u);
        }
        EXPECT_TRUE(AllBytes(p, c.size, 0));
        // Dirties the block before it is freed, so a later cleared request that gets the same
        // memory passes the zero check only if it was really cleared.
        std::memset(p, 0x5A, c.size);
        MemoryManager::Free(p);
        // Pool sizes are left out here: the first request of a class may make a chunk, which
        // counts as a heap block and stays after the free.
        if (c.elementSize == 0) {
            const auto after = MemoryManager::GetHeapCounters();
            EXPECT_EQ(after.liveBlocks, before.liveBlocks);
            EXPECT_EQ(after.liveBytes, before.liveBytes);
        }
    }
}

TEST(MemoryManagerPools, NothingIsPooledBeforeEnablePools)
{
    InFreshProcess([] {
        void* p = MM_ALLOC(8, false);
        EXPECT_EQ(MemoryManager::GetPoolElementSize(p), 0u);
        EXPECT_TRUE(MemoryManager::IsAllocated(p));
        MemoryManager::Free(p);
    });
}

TEST(MemoryManagerPools, BlockMadeBeforeEnablePoolsIsFreedAsAHeapBlock)
{
    InFreshProcess([] {
        // 100 bytes would fit the 128-byte pool, but the pools are still off, so this is a heap
        // block. Free must go by where the block lies, not by its size.
        void* early = MM_ALLOC(100, false);
        MemoryManager::EnablePools();
        void* pooled = MM_ALLOC(100, false);
        EXPECT_EQ(MemoryManager::GetPoolElementSize(pooled), 128u);
        // Taken after the pooled request, so the chunk made for it is already counted and the
        // differences below come from the one free.
        const auto before = MemoryManager::GetHeapCounters();
        MemoryManager::Free(early);
        const auto after = MemoryManager::GetHeapCounters();
        EXPECT_EQ(after.liveBlocks, before.liveBlocks - 1);
        // Live bytes count the size asked for, without the header.
        EXPECT_EQ(after.liveBytes, before.liveBytes - 100);
        MemoryManager::Free(pooled);
    });
}

// The system heap places the blocks asked for next right after a pool chunk's own block: in a
// fresh process they lie beside every pool's first chunk, where a chunk's last granule ends. Each
// must still be taken for the heap block it is.
TEST(MemoryManagerPools, HeapBlocksBesideAChunkAreFreedAsHeapBlocks)
{
    InFreshProcess([] {
        MemoryManager::EnablePools();
        for (uint64_t poolSize : {8, 16, 32, 64, 128, 256, 512, 16384}) {
            SCOPED_TRACE(poolSize);
            // The first request of this size makes the pool's chunk; the heap blocks that follow
            // are the ones likely to land next to it.
            void* element = MM_ALLOC(poolSize, false);
            std::vector<void*> heap;
            // 192 blocks for each pool, in sizes that no pool serves.
            for (int i = 0; i < 64; ++i)
                for (uint64_t size : {600, 4096, 16000}) heap.push_back(MM_ALLOC(size, false));
            for (void* h : heap) {
                EXPECT_EQ(MemoryManager::GetPoolElementSize(h), 0u);
                // Read anew for each block, so one that is wrongly taken for a pool element shows
                // at its own free.
                const auto before = MemoryManager::GetHeapCounters();
                MemoryManager::Free(h);
                EXPECT_EQ(MemoryManager::GetHeapCounters().liveBlocks, before.liveBlocks - 1);
            }
            MemoryManager::Free(element);
        }
    });
}

TEST(MemoryManagerPools, ChunkHandsOutItsHighestElementFirstAndReusesFreedOnes)
{
    InFreshProcess([] {
        MemoryManager::EnablePools();
        char* a = static_cast<char*>(MM_ALLOC(64, false));
        char* b = static_cast<char*>(MM_ALLOC(64, false));
        // The second element lies one element size below the first.
        EXPECT_EQ(b, a - 64);
        MemoryManager::Free(b);
        // 50 bytes belong to the 64-byte class, and the element freed last is handed out first.
        EXPECT_EQ(MM_ALLOC(50, false), b);
        MemoryManager::Free(b);
        MemoryManager::Free(a);
    });
}

TEST(MemoryManagerPools, PoolFreeBytesCountFreeElementsAndTheValueStackPool)
{
    InFreshProcess([] {
        MemoryManager::EnablePools();
        EXPECT_EQ(MemoryManager::GetPoolFreeBytes(), 0u);
        void* p = MM_ALLOC(8, false);
        // A chunk of the 8-byte pool holds 16383 elements. With one in use, 16382 * 8 = 131056
        // bytes are free.
        EXPECT_EQ(MemoryManager::GetPoolFreeBytes(), (16383u - 1) * 8);
        MemoryManager::Free(p);
        EXPECT_EQ(MemoryManager::GetPoolFreeBytes(), 16383u * 8);
        void* big = MM_ALLOC(16384, false);
        // A chunk of the 16384-byte pool holds 15 elements, so 14 remain: 131064 + 229376 = 360440
        // bytes.
        EXPECT_EQ(MemoryManager::GetPoolFreeBytes(), 16383u * 8 + 14 * 16384);
        // The value stacks' pool is not among the manager's own, so its free bytes come through
        // this callback and are added to the sum, here 98304. Set in the child only, it does not
        // change the totals other tests see.
        MemoryManager::SetValueStackFreeSource([]() -> uint64_t { return 3 * 32768; });
        EXPECT_EQ(MemoryManager::GetPoolFreeBytes(), 16383u * 8 + 14 * 16384 + 3 * 32768);
        MemoryManager::Free(big);
    });
}

TEST(MemoryManagerPools, ManyThreadsShareThePoolsWithoutLosingElements)
{
    WarmPools();
    const uint64_t freeBefore = MemoryManager::GetPoolFreeBytes();
    std::thread* threads[4];
    for (int t = 0; t < 4; ++t) {
        threads[t] = new std::thread([t] {
            // Each thread keeps up to 64 blocks alive at once, so frees and requests of different
            // threads interleave in the same pools.
            std::vector<void*> live(64, nullptr);
            uint32_t x = 12345u + uint32_t(t);
            for (int i = 0; i < 20000; ++i) {
                // A generator local to the thread, wrapping modulo 2^32; the seeds differ, so the
                // threads do not run through the same sizes in step.
                x = x * 1664525u + 1013904223u;
                // A reference, so the new block replaces the freed one in the list. A slot's first
                // free is of null, which does nothing.
                void*& slot = live[(x >> 8) % live.size()];
                MemoryManager::Free(slot);
                // 1 to 512 bytes, so every request falls into a pool class.
                const uint64_t size = 1 + (x >> 16) % 512;
                slot = MM_ALLOC(size, false);
                std::memset(slot, t, size);
            }
            for (void* p : live) MemoryManager::Free(p);
        });
    }
    for (std::thread* th : threads) {
        th->join();
        delete th;
    }
    // Not equality: threads holding many elements at once may have made further chunks, whose
    // elements are free by now.
    EXPECT_GE(MemoryManager::GetPoolFreeBytes(), freeBefore);   // chunks only grow
    const uint64_t after = MemoryManager::GetPoolFreeBytes();
    // Every element went back: allocating and freeing once more leaves the same free bytes.
    void* p = MM_ALLOC(8, false);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::GetPoolFreeBytes(), after);
}

TEST(MemoryManagerHeap, ZeroSizeAndNullAreNoOps)
{
    MemoryManager::EnablePools();
    // A request for nothing gives null even when a cleared block is asked for, and so do the raw
    // and aligned forms.
    EXPECT_EQ(MM_ALLOC(0, true), nullptr);
    EXPECT_EQ(MemoryManager::AllocRaw(0, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(0, 64, __FILE__, __LINE__, true), nullptr);
    MemoryManager::Free(nullptr);
    EXPECT_FALSE(MemoryManager::IsAllocated(nullptr));
}

TEST(MemoryManagerHeap, HeaderCarriesSizeAndGuardWords)
{
    MemoryManager::EnablePools();
    const auto before = MemoryManager::GetHeapCounters();
    char* p = static_cast<char*>(MM_ALLOC(600, false));
    uint32_t size32, guardA, guardB;
    // The size lies 24 bytes before the block, followed by the two guard words, each 4 bytes long.
    // They are copied out with memcpy, which needs no typed access to the header.
    std::memcpy(&size32, p - 24, 4);
    std::memcpy(&guardA, p - 20, 4);
    std::memcpy(&guardB, p - 16, 4);
    EXPECT_EQ(size32, 600u);
    EXPECT_EQ(guardA, 0xDEADC0DEu);
    EXPECT_EQ(guardB, 0xBAADB00Bu);
    const auto during = MemoryManager::GetHeapCounters();
    EXPECT_EQ(during.liveBlocks, before.liveBlocks + 1);
    EXPECT_EQ(during.liveBytes, before.liveBytes + 600);
    EXPECT_GE(during.peakBytes, during.liveBytes);
    MemoryManager::Free(p);
    EXPECT_EQ(MemoryManager::GetHeapCounters().liveBytes, before.liveBytes);
}

TEST(MemoryManagerHeap, ForeignBlocksAreNeitherOursNorLost)
{
    MemoryManager::EnablePools();
    void* foreign = std::malloc(64);
    // Taken after the malloc, though that call goes past the manager and would not be counted
    // anyway. Freeing the block must leave both counters alone.
    const auto before = MemoryManager::GetHeapCounters();
    EXPECT_FALSE(MemoryManager::IsAllocated(foreign));
    MemoryManager::Free(foreign);   // back to the system heap (a leak check would catch a loss)
    const auto after = MemoryManager::GetHeapCounters();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
}

TEST(MemoryManagerHeap, AlignedBlocksAreAlignedClearedAndFreed)
{
    // Some of the small aligned requests may come from a pool. Without the chunks made beforehand,
    // a new one would be left over in the block count compared at the end.
    WarmPools();
    const auto before = MemoryManager::GetHeapCounters();
    for (int align : {8, 16, 64, 256, 4096}) {
        for (uint64_t size : {1ull, 24ull, 500ull, 3000ull}) {
            SCOPED_TRACE(std::to_string(align) + "/" + std::to_string(size));
            auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(size, align, __FILE__, __LINE__, true));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % uint64_t(align), 0u);
            EXPECT_TRUE(AllBytes(p, size, 0));
            std::memset(p, 0xEE, size);
            // Whether an aligned request is pooled is left open; only a block outside the pools
            // must be known to IsAllocated.
            if (MemoryManager::GetPoolElementSize(p) == 0) {
                EXPECT_TRUE(MemoryManager::IsAllocated(p));
            }
            MemoryManager::Free(p);
        }
    }
    const auto after = MemoryManager::GetHeapCounters();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
}

TEST(MemoryManagerRealloc, SameLengthStaysGrowthZeroFillsZeroFrees)
{
    MemoryManager::EnablePools();
    // A 5-byte request lives in an 8-byte element: reallocating to 8 keeps it in place.
    void* p = MM_ALLOC(5, false);
    // The length compared is the element's 8 bytes, not the 5 once asked for, so the pointer does
    // not change.
    EXPECT_EQ(MemoryManager::Realloc(p, 8, __FILE__, __LINE__), p);

    // Pool to pool: contents kept, the new tail zero.
    auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, 8, __FILE__, __LINE__));
    std::memset(q, 0xAB, 8);
    q = static_cast<unsigned char*>(MemoryManager::Realloc(q, 300, __FILE__, __LINE__));
    EXPECT_EQ(MemoryManager::GetPoolElementSize(q), 512u);
    EXPECT_TRUE(AllBytes(q, 8, 0xAB));
    // 300 - 8 = 292 new bytes. Reallocation clears what it adds, unlike the C library's realloc.
    EXPECT_TRUE(AllBytes(q + 8, 292, 0));

    // Pool to heap and heap to heap.
    q = static_cast<unsigned char*>(MemoryManager::Realloc(q, 2000, __FILE__, __LINE__));
    EXPECT_TRUE(MemoryManager::IsAllocated(q));
    EXPECT_TRUE(AllBytes(q, 8, 0xAB));
    // Bytes 8 to 299 were zero in the pool element and are copied; 300 to 1999 are new and
    // cleared.
    EXPECT_TRUE(AllBytes(q + 8, 1992, 0));
    std::memset(q, 0xCD, 2000);
    q = static_cast<unsigned char*>(MemoryManager::Realloc(q, 100000, __FILE__, __LINE__));
    EXPECT_TRUE(AllBytes(q, 2000, 0xCD));
    EXPECT_TRUE(AllBytes(q + 2000, 98000, 0));
    EXPECT_EQ(MemoryManager::GetHeapCounters().liveBytes >= 100000, true);

    // Heap back to a pool: the first bytes survive.
    q = static_cast<unsigned char*>(MemoryManager::Realloc(q, 16, __FILE__, __LINE__));
    // Shrinking from 100000 to 16 bytes moves the block into a pool, and the copy must stop at the
    // new size.
    EXPECT_EQ(MemoryManager::GetPoolElementSize(q), 16u);
    EXPECT_TRUE(AllBytes(q, 16, 0xCD));

    // To 0: freed, null.
    const auto before = MemoryManager::GetHeapCounters();
    void* h = MM_ALLOC(1000, false);
    EXPECT_EQ(MemoryManager::Realloc(h, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager::GetHeapCounters().liveBlocks, before.liveBlocks);
    EXPECT_EQ(MemoryManager::Realloc(q, 0, __FILE__, __LINE__), nullptr);

    // From null: a cleared block, stored through the pointer-to-pointer form.
    void* r = nullptr;
    // The call writes the new pointer into r and also returns it. EXPECT_EQ takes its arguments by
    // reference, so r is compared after the call has changed it, not as the null it was.
    EXPECT_EQ(MemoryManager::Realloc(&r, 40, __FILE__, __LINE__), r);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(AllBytes(r, 40, 0));
    MemoryManager::Free(r);
}

TEST(MemoryManagerRealloc, AlignedBlockKeepsItsBytes)
{
    MemoryManager::EnablePools();
    auto* p = static_cast<unsigned char*>(MemoryManager::AllocAligned(1000, 256, __FILE__, __LINE__, false));
    std::memset(p, 0x11, 1000);
    // The copy has to start at the aligned address the caller holds, or the 0x11 bytes would
    // arrive shifted.
    auto* q = static_cast<unsigned char*>(MemoryManager::Realloc(p, 5000, __FILE__, __LINE__));
    EXPECT_TRUE(AllBytes(q, 1000, 0x11));
    MemoryManager::Free(q);
}

TEST(MemoryManagerRealloc, ForeignPointerStopsTheProgram)
{
    void* foreign = std::malloc(32);
    // Only the child stops; this process still owns the block and frees it below.
    EXPECT_DEATH(
        {
            dup2(2, 1);   // the error console writes to standard output
            MemoryManager::Realloc(foreign, 64, __FILE__, __LINE__);
        },
        "Why are we reallocing a block that we didn't alloc");
    std::free(foreign);
}

std::string g_failure;
void RecordFailure(const char* message, bool fatal)
{
    // Replaces the previous message, so the string holds the last report alone.
    g_failure = message;
    // The suffix makes an exact comparison of the text also prove that the failure was reported as
    // fatal.
    if (!fatal) g_failure += " (not fatal)";
    void* p = MM_ALLOC(32, false);   // the handler may allocate: the lock is not held
    MemoryManager::Free(p);
}

TEST(MemoryManagerFailure, HandlerGetsTheMessageAndTheRequestYieldsNull)
{
    MemoryManager::EnablePools();
    // 2^61 = 2305843009213693952 bytes, more than any heap can give; the same number must appear
    // in the message.
    const uint64_t huge = uint64_t(1) << 61;
    EXPECT_EQ(MM_ALLOC(huge, false), nullptr);   // no handler: silent
    MemoryManager::SetFailureHandler(RecordFailure);
    // The memory figures go to standard output, while the message goes to the handler, so the two
    // are checked separately.
    testing::internal::CaptureStdout();
    EXPECT_EQ(MM_ALLOC(huge, true), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_failure, "Memory allocation failed: Attempting to allocate 2305843009213693952 bytes\n");
    EXPECT_NE(out.find("Peak memory used = "), std::string::npos);
    // AllocRaw and AllocAligned report nothing.
    g_failure.clear();
    EXPECT_EQ(MemoryManager::AllocRaw(huge, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(MemoryManager::AllocAligned(huge, 64, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(g_failure, "");
}

TEST(MemoryManagerFailure, NewThrowsBadAllocWhenTheHeapIsExhausted)
{
    // The operator is called directly: a compiler may leave out the allocation of an unused new
    // expression.
    EXPECT_THROW((void)::operator new(size_t(1) << 61), std::bad_alloc);
    EXPECT_EQ(::operator new(size_t(1) << 61, std::nothrow), nullptr);
}

struct StatsSeen {
    std::vector<std::string> keys;
    std::vector<uint64_t> values;
};
// The user pointer comes back as it was given to DumpMemory; the keys and values are appended in
// the order reported.
void CollectStat(void* user, const char* key, uint64_t value)
{
    auto* s = static_cast<StatsSeen*>(user);
    s->keys.push_back(key);
    s->values.push_back(value);
}

TEST(MemoryManagerStats, OnlyNonZeroValuesAreReportedInKeyOrder)
{
    InFreshProcess([] {
        // No pool has a free element yet: "free" is 0 and neither reported nor printed.
        void* early = MM_ALLOC(1000, false);
        StatsSeen seen;
        testing::internal::CaptureStdout();
        MemoryManager::DumpMemory(CollectStat, &seen, false);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(seen.keys, (std::vector<std::string>{"totalUsed", "peakUsage"}));
        EXPECT_EQ(out.find("Free memory"), std::string::npos);
        // Searching backwards from position 0 can match only there, so this tests that the output
        // begins with the line.
        EXPECT_EQ(out.rfind("Total memory used = ", 0), 0u);
        // "free" was left out, so the peak is the second value.
        const uint64_t peak = seen.values[1];
        char line[128];
        // Builds the expected line with the division done in float and widened only for printing,
        // so that the rounding of the megabytes agrees.
        std::snprintf(line, sizeof line, "Peak memory used = %llu (0x%08llx) bytes %.2fMB\n", (unsigned long long)peak,
                      (unsigned long long)peak, double(float(peak) / 1024.0f / 1024.0f));
        EXPECT_NE(out.find(line), std::string::npos) << out;

        // A free pool element and a member cell pool make "free" non-zero: all three, in order.
        MemoryManager::EnablePools();
        // Makes the 8-byte pool's chunk and leaves all its elements free.
        MemoryManager::Free(MM_ALLOC(8, false));
        MemoryManager::SetMemberCellFreeSource([]() -> uint64_t { return 1600; });
        // The collector only appends, so the first round's entries must go.
        seen = StatsSeen{};
        testing::internal::CaptureStdout();
        MemoryManager::DumpMemory(CollectStat, &seen, true);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "");   // quiet
        EXPECT_EQ(seen.keys, (std::vector<std::string>{"totalUsed", "free", "peakUsage"}));
        uint64_t used, free, peakOut;
        MemoryManager::GetStats(used, free, peakOut);
        // The member cells' 1600 bytes are added in the statistics but are not part of
        // GetPoolFreeBytes.
        EXPECT_EQ(free, MemoryManager::GetPoolFreeBytes() + 1600);
        EXPECT_EQ(peakOut, MemoryManager::GetHeapCounters().peakBytes);
        MemoryManager::Free(early);
    });
}

TEST(MemoryManagerNew, ObjectsStartZeroFilled)
{
    MemoryManager::EnablePools();
    // Two sizes within the pools' range and one beyond it, so clearing is checked for pool
    // elements and heap blocks alike.
    for (size_t size : {size_t(24), size_t(200), size_t(4000)}) {
        void* dirty = ::operator new(size);
        // Without this the memory might be zero by chance, and the check after the next request
        // would prove little.
        std::memset(dirty, 0xFF, size);
        ::operator delete(dirty);
        void* p = ::operator new(size);   // typically the block just freed
        EXPECT_TRUE(AllBytes(p, size, 0)) << size;
        ::operator delete(p);
        // There is no initializer, so the language leaves the bytes undefined; the zeros can only
        // come from the allocation.
        auto* a = new unsigned char[size];
        EXPECT_TRUE(AllBytes(a, size, 0)) << size;
        delete[] a;
    }
    struct alignas(64) Wide {
        unsigned char bytes[100];
    };
    // The alignment of 64 rounds the 100-byte record up to 128 bytes, and all 128 must be zero,
    // the padding included.
    auto* w = static_cast<Wide*>(::operator new(sizeof(Wide), std::align_val_t(64)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    EXPECT_TRUE(AllBytes(w, sizeof(Wide), 0));
    ::operator delete(w, std::align_val_t(64));
}

TEST(MemoryManagerJsonHooks, AllocateThroughTheManager)
{
    MemoryManager::EnablePools();
    char* s = kk_strdup("hello");
    EXPECT_STREQ(s, "hello");
    // Five letters and the terminator take 6 bytes, hence the 8-byte pool.
    EXPECT_EQ(MemoryManager::GetPoolElementSize(s), 8u);
    auto* c = static_cast<unsigned char*>(kk_calloc(10, 30));
    EXPECT_TRUE(AllBytes(c, 300, 0));
    EXPECT_EQ(kk_calloc(SIZE_MAX / 2, 4), nullptr);   // count * size overflows
    // 700 bytes exceed the 512-byte class that held the 300, so the block moves to the heap.
    c = static_cast<unsigned char*>(kk_realloc(c, 700));
    EXPECT_TRUE(MemoryManager::IsAllocated(c));
    MemoryManager::Free(kk_malloc(16));
    MemoryManager::Free(c);
    MemoryManager::Free(s);
}

// A bucket of this run's own: chunks are never returned, so every bucket made here (and each
// chunk a Reset forgot) stays reachable for the process.
template <class Bucket>
Bucket& FreshBucket()
{
    // The list is itself allocated and never deleted, so it still refers to the buckets while the
    // program ends. Each bucket type has its own list.
    static std::vector<Bucket*>* kept = new std::vector<Bucket*>();
    kept->push_back(new Bucket());
    return *kept->back();
}
void KeepChunk(void* element)
{
    // A pointer to any element inside a chunk is enough to keep the whole chunk reachable for a
    // leak check.
    static std::vector<void*>* kept = new std::vector<void*>();
    kept->push_back(element);
}

// Private buckets: the member cell pool's and the value-stack pool's shapes.
TEST(CBucketPrivate, ElementsComeFromOwnChunksAndOnlyOwnElementsAreTaken)
{
    auto& cells = FreshBucket<CBucket<16, 1048576, false>>();
    EXPECT_EQ(cells.GetElementSize(), 16);
    // 1048576 / 16 = 65536 places, of which one does not serve as an element.
    EXPECT_EQ(cells.ElementsPerChunk(), 65535);
    void* a = cells.AllocElement(true);
    void* b = cells.AllocElement(false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_TRUE(AllBytes(a, 16, 0));
    // An element that is not cleared holds a fill pattern; its first 8 bytes served the free list
    // and are not checked.
    EXPECT_TRUE(AllBytes(static_cast<char*>(b) + 8, 8, 0x78));   // fill after the free-list link
    EXPECT_EQ(cells.UsedCount(), 2);
    EXPECT_EQ(cells.FreeCount(), 65533);
    // Validation walks the list and returns the number of elements found, which must agree with
    // the counter.
    EXPECT_EQ(cells.ValidateFreeList(), 65533);

    // The same element size but from the manager's shared pool: ownership is decided by chunk, not
    // by size.
    void* other = MM_ALLOC(16, false);
    EXPECT_FALSE(cells.FreeIfOwned(other));
    EXPECT_EQ(cells.UsedCount(), 2);
    MemoryManager::Free(other);

    EXPECT_TRUE(cells.FreeIfOwned(a));
    EXPECT_TRUE(cells.FreeIfOwned(b));
    EXPECT_EQ(cells.UsedCount(), 0);
    EXPECT_EQ(cells.FreeCount(), 65535);

    auto& stacks = FreshBucket<CBucket<32768, 1048576, false>>();
    // 1048576 / 32768 = 32 places, again one fewer for elements.
    EXPECT_EQ(stacks.ElementsPerChunk(), 31);
    void* s = stacks.AllocElement(false);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 32768, 0u);
    EXPECT_EQ(MemoryManager::GetPoolElementSize(s), 0u);   // private chunks are not registered
    // Must come before Reset, after which the bucket no longer refers to its chunk.
    KeepChunk(s);   // Reset forgets the chunks without releasing them
    stacks.Reset();
    EXPECT_EQ(stacks.UsedCount(), 0);
    // 31 elements less the one handed out; only the used count goes back to zero.
    EXPECT_EQ(stacks.FreeCount(), 30);   // Reset keeps the free count
}

TEST(CBucketPrivate, StrayFreeElementIsFatal)
{
    static CBucket<16, 4096, false> bucket;
    void* e = bucket.AllocElement(false);
    // Aligned as a real element would be, so its place outside the chunks is what gives it away.
    alignas(16) static unsigned char stray[16];
    // The stray element enters the list in the child only, so this process's bucket stays intact
    // for the free below.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            bucket.PushFree(stray);
            bucket.ValidateFreeList();
        },
        "outside every chunk");
    bucket.FreeIfOwned(e);
}

} // namespace
