// Pooled allocator.
//
// Three kinds of block come out of here, and Free, Realloc and IsAllocated tell them apart:
//   pool element  an element of a registered CBucket chunk; found by address through the chunk map
//                 (a two-level radix map of 128 KB granules; registered chunks are 128 KB aligned
//                 and own every granule they touch, so a granule holds one chunk or none).
//   heap block    a system-heap allocation of size + 32 bytes; the caller gets start + 32. Header:
//                 u64 size, u32 size (0xFFFFFFFF from 4 GiB), u32 0xDEADC0DE, u32 0xBAADB00B,
//                 12 zero bytes. The guard words sit 20 and 16 bytes before the caller's address.
//   aligned block cut from a raw block; when the address moved, the u32 before it holds the
//                 distance back to the raw start | 0x80000000 and the u32 before that 0x1234ABCD.
// Anything else is foreign (the system heap's own) and goes back to it untouched.
//
// Invariants:
//   1. Nothing is pooled before EnablePools; blocks made before stay heap blocks for life.
//   2. Pool chunks are never returned and the chunk map never loses an entry, so looking a pointer
//      up needs no lock: a caller holding a pool element already sees its chunk's registration.
//   3. Every pool, counter and the chunk map change only under the one recursive lock
//      "MemoryManagerMutex". Its uncontended path is one compare-and-swap to take it and a plain
//      store to release it; contended waiters queue on the named Mutex and spin there.
//   4. The live heap counters count heap blocks only (pool chunks are heap blocks too).
#include "Platform/MemoryManager.h"
#include "Platform/MemCapture.h"

#include "Compat/Log/Log_Sink.h"
#include "Platform/Mutex.h"

#include <malloc.h>
#include <sched.h>
#if defined(KK_ASAN)
extern "C" size_t __sanitizer_get_current_allocated_bytes();   // the sanitizer heap's in-use bytes
#endif

#include <array>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr const char* kFile = "Platform\\MemoryManager";
constexpr uint32_t kGuardA = 0xDEADC0DE;
constexpr uint32_t kGuardB = 0xBAADB00B;
constexpr uint32_t kAlignMarker = 0x1234ABCD;
constexpr uint64_t kHeaderBytes = 32;
constexpr uint64_t kMaxRequest = uint64_t(1) << 62;   // beyond any system heap; avoids overflow

// ---- The lock ---------------------------------------------------------------------------------

thread_local uint32_t t_threadTag = 0;
std::atomic<uint32_t> g_nextThreadTag{1};

inline uint32_t ThreadTag()
{
    uint32_t t = t_threadTag;
    if (t == 0) t = t_threadTag = g_nextThreadTag.fetch_add(1, std::memory_order_relaxed);
    return t;
}

Mutex& NamedMutex()
{
    // From the system heap directly, never destroyed: the allocator outlives static destructors.
    static Mutex* m = new (std::malloc(sizeof(Mutex))) Mutex("MemoryManagerMutex");
    return *m;
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class AllocatorLock {
public:
    void Lock()
    {
        const uint32_t self = ThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        uint32_t expected = 0;
        if (!m_owner.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockContended(self);
        m_depth = 1;
    }
    void Unlock()
    {
        if (--m_depth != 0) return;
        m_owner.store(0, std::memory_order_release);
    }

private:
    void LockContended(uint32_t self)
    {
        // One waiter at a time spins on the word; the others sleep on the named mutex.
        Mutex& m = NamedMutex();
        m.Lock();
        for (unsigned spin = 0;; ++spin) {
            uint32_t expected = 0;
            if (m_owner.load(std::memory_order_relaxed) == 0 &&
                m_owner.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                break;
            if (spin < 128) CpuRelax();
            else sched_yield();
        }
        m.Unlock();
    }

    std::atomic<uint32_t> m_owner{0};   // thread tag of the holder, 0 when free
    uint32_t m_depth = 0;               // re-entry depth of the holder
};

constinit AllocatorLock g_lock;

struct LockGuard {
    LockGuard() { g_lock.Lock(); }
    ~LockGuard() { g_lock.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

// ---- State --------------------------------------------------------------------------------------

constinit CBucket<8, 131072, true> g_pool8;
constinit CBucket<16, 262144, true> g_pool16;
constinit CBucket<32, 262144, true> g_pool32;
constinit CBucket<64, 524288, true> g_pool64;
constinit CBucket<128, 524288, true> g_pool128;
constinit CBucket<256, 1048576, true> g_pool256;
constinit CBucket<512, 2097152, true> g_pool512;
constinit CBucket<16384, 262144, true> g_pool16k;

constinit CBucketBase* const g_sizeClasses[7] = {&g_pool8, &g_pool16, &g_pool32, &g_pool64,
                                                 &g_pool128, &g_pool256, &g_pool512};
constinit CBucketBase* const g_allPools[8] = {&g_pool8, &g_pool16, &g_pool32, &g_pool64,
                                              &g_pool128, &g_pool256, &g_pool512, &g_pool16k};

std::atomic<bool> g_poolsEnabled{false};
bool g_poolsInitialised = false;
MemoryManager::FailureHandler g_failureHandler = nullptr;
MemoryManager::FreeBytesSource g_valueStackFree = nullptr;
MemoryManager::FreeBytesSource g_memberCellFree = nullptr;
uint64_t g_liveBlocks = 0;
uint64_t g_liveBytes = 0;
uint64_t g_peakBytes = 0;
std::atomic<uint64_t> g_frames{0};

// ---- Chunk map ----------------------------------------------------------------------------------

constexpr int kGranuleShift = 17;               // 128 KB granules; chunks are aligned to one
constexpr uint64_t kGranule = uint64_t(1) << kGranuleShift;
constexpr int kLeafBits = 32 - kGranuleShift;   // address bits 17..31 index a leaf
constexpr int kRootBits = 16;                   // address bits 32..47 index the root
using ChunkLeaf = std::atomic<uintptr_t>[size_t(1) << kLeafBits];
constinit std::atomic<ChunkLeaf*> g_chunkRoot[size_t(1) << kRootBits] = {};

// Element size and block length of each registered pool, by its index in g_allPools. The chunk
// map's entries carry that index in the low bits of the (granule-aligned) chunk address, so a free
// learns its pool without reading the chunk header. A registered chunk owns every granule it
// touches (its block reaches to the end of the last one), so no other block shares a granule with
// it and any element-aligned address in one of its granules that a caller holds is an element.
constexpr int32_t kPoolElementSize[8] = {8, 16, 32, 64, 128, 256, 512, 16384};
constexpr int32_t kPoolBlockLength[8] = {131072, 262144, 262144, 524288, 524288, 1048576, 2097152, 262144};
// An entry is chunk | pool index << 12 | alignment bits, 0 for no chunk: a free tests the
// alignment and finds its pool, and its thread-cache block (4 KB each, by pool index), from the
// entry alone. The alignment bits are the element size - 1 up to 511; the 16 KB pool's frees,
// which no cache takes, test the rest of theirs on the slow path.
constexpr uintptr_t kEntryAlignBits = 0x1FF;
constexpr int kEntryIndexShift = 12;
constexpr uintptr_t kEntryCacheBits = uintptr_t(7) << kEntryIndexShift;
static_assert((8 << kEntryIndexShift) <= int(kGranule));

constexpr uintptr_t ChunkEntry(uintptr_t chunk, int poolIndex)
{
    const uintptr_t align = uintptr_t(kPoolElementSize[poolIndex] - 1);
    return chunk | (uintptr_t(poolIndex) << kEntryIndexShift) | (align < kEntryAlignBits ? align : kEntryAlignBits);
}
constexpr int EntryPoolIndex(uintptr_t entry) { return int(entry >> kEntryIndexShift) & 7; }

inline uintptr_t ChunkEntryOf(const void* p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a >> (32 + kRootBits)) return 0;
    ChunkLeaf* leaf = g_chunkRoot[a >> 32].load(std::memory_order_acquire);
    if (!leaf) return 0;
    return (*leaf)[(a >> kGranuleShift) & ((uintptr_t(1) << kLeafBits) - 1)].load(std::memory_order_acquire);
}

// The index in g_allPools of the registered pool whose element area holds p, or -1.
inline int PoolIndexOf(const void* p)
{
    const uintptr_t entry = ChunkEntryOf(p);
    if (!entry) return -1;
    const int index = EntryPoolIndex(entry);
    const uintptr_t chunk = entry & ~(kGranule - 1);
    const uintptr_t c = reinterpret_cast<uintptr_t>(p);
    if (c - (chunk + 16) >= uintptr_t(kPoolBlockLength[index])) return -1;
    // Elements are aligned to their size: a pointer into the middle of one is not an element.
    if (c & uintptr_t(kPoolElementSize[index] - 1)) return -1;
    return index;
}

inline CBucketBase* PoolOf(const void* p)
{
    const int index = PoolIndexOf(p);
    return index < 0 ? nullptr : g_allPools[index];
}

// Under the lock.
bool RegisterChunk(char* chunk, uint64_t bytes, int poolIndex)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(chunk);
    const uintptr_t last = first + bytes - 1;
    if (last >> (32 + kRootBits)) return false;
    const uintptr_t entry = ChunkEntry(first, poolIndex);
    for (uintptr_t g = first >> kGranuleShift; g <= last >> kGranuleShift; ++g) {
        const uintptr_t r = g >> kLeafBits;
        ChunkLeaf* leaf = g_chunkRoot[r].load(std::memory_order_relaxed);
        if (!leaf) {
            leaf = static_cast<ChunkLeaf*>(std::calloc(1, sizeof(ChunkLeaf)));
            if (!leaf) return false;
            g_chunkRoot[r].store(leaf, std::memory_order_release);
        }
        (*leaf)[g & ((uintptr_t(1) << kLeafBits) - 1)].store(entry, std::memory_order_release);
    }
    return true;
}

// ---- Heap blocks --------------------------------------------------------------------------------

struct HeapHeader {
    uint64_t size;
    uint32_t size32;
    uint32_t guardA;
    uint32_t guardB;
    uint32_t pad[3];
};
static_assert(sizeof(HeapHeader) == kHeaderBytes);

inline HeapHeader* HeaderOf(void* p) { return reinterpret_cast<HeapHeader*>(static_cast<char*>(p) - kHeaderBytes); }

// True when the 32 bytes before p may be read: always, except for foreign blocks under ASan.
inline bool BytesBeforeReadable(const void* p, size_t n)
{
#if defined(KK_ASAN)
    return __asan_region_is_poisoned(const_cast<char*>(static_cast<const char*>(p)) - n, n) == nullptr;
#else
    (void)p;
    (void)n;
    return true;
#endif
}

inline bool HasGuards(void* p)
{
    if (!BytesBeforeReadable(p, kHeaderBytes)) return false;
    const HeapHeader* h = HeaderOf(p);
    return h->guardA == kGuardA && h->guardB == kGuardB;
}

inline void WriteHeader(HeapHeader* h, uint64_t size)
{
    h->size = size;
    h->size32 = size < 0xFFFFFFFFull ? uint32_t(size) : 0xFFFFFFFFu;
    h->guardA = kGuardA;
    h->guardB = kGuardB;
    h->pad[0] = h->pad[1] = h->pad[2] = 0;
}

// The raw block an aligned address was cut from, or null when p carries no aligned marker.
inline void* AlignedRaw(void* p)
{
    if (!BytesBeforeReadable(p, 8)) return nullptr;
    const uint32_t* w = reinterpret_cast<const uint32_t*>(static_cast<char*>(p) - 8);
    if (w[0] != kAlignMarker || !(w[1] & 0x80000000u)) return nullptr;
    void* raw = static_cast<char*>(p) - (w[1] & 0x7FFFFFFFu);
    return HasGuards(raw) ? raw : nullptr;
}

void CountHeapBlock(uint64_t size)
{
    LockGuard g;
    ++g_liveBlocks;
    g_liveBytes += size;
    if (g_liveBytes > g_peakBytes) g_peakBytes = g_liveBytes;
}

// The system heap keeps the memory it is given back rather than returning its top to the system
// at every free: a block freed and made again at once (the buffer of each received packet, a
// frame's scratch) would otherwise come back as fresh pages, each faulted in anew. Blocks up to
// 32 MB come from the heap, so those too are reused rather than mapped and unmapped each time.
[[maybe_unused]] const bool g_heapTuned = [] {
#if !defined(KK_ASAN)
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    return true;
}();

void* HeapAlloc(uint64_t size, bool clear)
{
    if (size > kMaxRequest) return nullptr;
    void* raw = clear ? std::calloc(1, size + kHeaderBytes) : std::malloc(size + kHeaderBytes);
    if (!raw) return nullptr;
    auto* h = static_cast<HeapHeader*>(raw);
    WriteHeader(h, size);
    CountHeapBlock(size);
    return h + 1;
}

void HeapFree(void* p)
{
    HeapHeader* h = HeaderOf(p);
    {
        LockGuard g;
        --g_liveBlocks;
        g_liveBytes -= h->size;
    }
    h->guardA = h->guardB = 0;   // a stale pointer is no longer taken for a live block
    std::free(h);
}

// ---- Pools --------------------------------------------------------------------------------------

inline bool IsPooledSize(uint64_t size)
{
    return g_poolsEnabled.load(std::memory_order_relaxed) && size != 0 && (size <= 512 || size == 16384);
}

// Size class by (size - 1) / 8 for sizes 1..512: bit_width of that quotient.
constexpr auto kClassOfEighths = [] {
    std::array<uint8_t, 64> t{};
    for (unsigned k = 0; k < 64; ++k) t[k] = uint8_t(std::bit_width(k));
    return t;
}();

inline int ClassOf(uint64_t size)   // 1..512 -> 0..6
{
    return kClassOfEighths[(size - 1) >> 3];
}

// The same, as the byte offset of the class's thread-cache block (class << 12).
constexpr auto kCacheOffsetOfEighths = [] {
    std::array<uint16_t, 64> t{};
    for (unsigned k = 0; k < 64; ++k) t[k] = uint16_t(std::bit_width(k) << 12);
    return t;
}();

// Under the lock.
void InitPools()
{
    for (int i = 0; i < 8; ++i) {
        // The chunk map's pool tables describe exactly these buckets.
        if (g_allPools[i]->ElementSize() != kPoolElementSize[i] || g_allPools[i]->BlockLength() != kPoolBlockLength[i])
            __builtin_trap();
        g_allPools[i]->Reset();
    }
    g_poolsInitialised = true;
}

// ---- Per-thread element caches ----------------------------------------------------------------
//
// Each thread keeps up to kCacheMax free elements of each size class up to 512 bytes, taken from
// and given back to the buckets kCacheBatch at a time under the lock; its own allocations and
// frees touch nothing shared. Cached elements count as free in the statistics (the registry of
// caches is walked under the lock), and a thread's cache goes back to the buckets when the thread
// ends. From the buckets' view a cached element is handed out: usedCount includes it.

constexpr int kCacheClasses = 7;
constexpr int kCacheMax = 510;     // a class's cache fills one 4 KB block with its two pointers
constexpr int kCacheBatch = 256;

enum : uint8_t { kCacheUnused = 0, kCacheActive = 1, kCacheClosed = 2 };

// A stack of free elements: items[0] up to top. A free pushes while top is below limit, which is
// the end of items while the cache is active and null otherwise (so every free goes slow).
struct CacheClass {
    std::atomic<void**> top;      // written by the owner; read by the statistics
    void** limit;
    void* items[kCacheMax];

    int Count() const { return int(top.load(std::memory_order_relaxed) - items); }
    void SetCount(int n) { top.store(items + n, std::memory_order_relaxed); }
};
static_assert(sizeof(CacheClass) == size_t(1) << kEntryIndexShift);

struct ThreadCache {
    // One block per registered pool, so a free indexes it by the chunk map's pool index; the
    // 16 KB pool's block never opens, its frees take the slow path.
    CacheClass cls[8];
    uint8_t state;
    ThreadCache* next;            // registry, under the lock
};

constinit thread_local ThreadCache t_cache{};
ThreadCache* g_caches = nullptr;

inline CacheClass& CacheOf(int c) { return t_cache.cls[c]; }
// The block at a byte offset (pool index << 12) into this thread's cache.
inline CacheClass& CacheAt(uintptr_t offset)
{
    return *reinterpret_cast<CacheClass*>(reinterpret_cast<char*>(t_cache.cls) + offset);
}

void CloseThreadCache();
struct ThreadCacheCloser {
    bool armed = false;
    ~ThreadCacheCloser() { CloseThreadCache(); }
};
thread_local ThreadCacheCloser t_cacheCloser;

// Under the lock: registers this thread's cache on its first use.
bool OpenThreadCache()
{
    ThreadCache& tc = t_cache;
    if (tc.state == kCacheUnused) {
        t_cacheCloser.armed = true;   // constructs the closer, whose destructor runs at thread end
        tc.state = kCacheActive;
        for (int c = 0; c < kCacheClasses; ++c) {
            tc.cls[c].SetCount(0);
            tc.cls[c].limit = tc.cls[c].items + kCacheMax;
        }
        tc.next = g_caches;
        g_caches = &tc;
    }
    return tc.state == kCacheActive;
}

void CloseThreadCache()
{
    ThreadCache& tc = t_cache;
    if (tc.state != kCacheActive) return;
    LockGuard g;
    for (int c = 0; c < kCacheClasses; ++c) {
        CacheClass& cc = tc.cls[c];
        const int n = cc.Count();
        for (int i = 0; i < n; ++i) g_sizeClasses[c]->PushFree(cc.items[i]);
        cc.SetCount(0);
        cc.limit = nullptr;
    }
    for (ThreadCache** link = &g_caches; *link; link = &(*link)->next) {
        if (*link == &tc) {
            *link = tc.next;
            break;
        }
    }
    tc.state = kCacheClosed;
}

// Under the lock: bytes of the cached elements of every thread.
uint64_t CachedFreeBytes()
{
    uint64_t bytes = 0;
    for (ThreadCache* tc = g_caches; tc; tc = tc->next)
        for (int c = 0; c < kCacheClasses; ++c)
            if (tc->cls[c].top.load(std::memory_order_relaxed)) bytes += uint64_t(tc->cls[c].Count()) << (c + 3);
    return bytes;
}

// The slow half of a pooled allocation: refills the thread's cache from the bucket.
void* AllocPooledSlow(CBucketBase* b, int c, bool clear)
{
    LockGuard g;
    if (!g_poolsInitialised) InitPools();
    if (c >= 0 && OpenThreadCache()) {
        CacheClass& cc = CacheOf(c);
        void* first = b->AllocElement(false);
        if (!first) return nullptr;
        // The bucket's next elements go on the cache stack in free-list order (first on top).
        int n = 0;
        void* batch[kCacheBatch];
        while (n < kCacheBatch - 1 && b->FreeCount() > 0) batch[n++] = b->AllocElement(false);
        for (int i = 0; i < n; ++i) {
            cc.items[n - 1 - i] = batch[i];
            KK_POOL_POISON(batch[i], b->ElementSize());
        }
        cc.SetCount(n);
        if (clear) std::memset(first, 0, b->ElementSize());
        return first;
    }
    return b->AllocElement(clear);
}

// The paths that take the lock or the system heap, kept out of line so that the cache hits below
// inline into their callers with nothing to save.
__attribute__((noinline)) void* AllocBlockSlow(uint64_t size, bool clear)
{
    if (IsPooledSize(size)) {
        if (size > 512) {
            if (void* e = AllocPooledSlow(&g_pool16k, -1, clear)) return e;
        } else {
            const int c = ClassOf(size);
            if (void* e = AllocPooledSlow(g_sizeClasses[c], c, clear)) return e;
        }
    }
    return HeapAlloc(size, clear);
}

// Takes an element from this thread's cache into `out`; false on a miss. No cache holds
// anything before EnablePools, so this needs no look at the switch; size 0 wraps past the test.
[[gnu::always_inline]] inline bool TakeCached(uint64_t size, bool clear, void*& out)
{
    if (size - 1 >= 512) return false;
    const uintptr_t offset = kCacheOffsetOfEighths[(size - 1) >> 3];
    CacheClass& cc = CacheAt(offset);
    void** top = cc.top.load(std::memory_order_relaxed);
    if (reinterpret_cast<uintptr_t>(top) <= reinterpret_cast<uintptr_t>(cc.items)) return false;
    void* e = *--top;
    cc.top.store(top, std::memory_order_relaxed);
    // Cleared elements are cleared whole: Realloc carries an element's full length over, so
    // bytes past the request must not hold the chunk fill or an earlier user's data.
    const size_t bytes = size_t(8) << (offset >> kEntryIndexShift);
    KK_POOL_UNPOISON(e, bytes);
    if (clear) std::memset(e, 0, bytes);
    out = e;
    return true;
}

// Pooled or heap block; with clear the first size bytes are zero. No failure report.
inline void* AllocBlock(uint64_t size, bool clear)
{
    void* e;
    if (TakeCached(size, clear, e)) return e;
    if (size == 0) return nullptr;
    return AllocBlockSlow(size, clear);
}

// Alloc past a cache miss: the slow paths and the failure report, out of line so that the hit
// needs no registers saved.
__attribute__((noinline)) void* AllocMissed(uint64_t size, bool clear);

// Gives a pool element back when this thread's cache is full or not open yet, or for the class
// no cache holds: the older half of a full cache goes back to the bucket first.
void FreeNonElement(void* p);

__attribute__((noinline)) void FreePooledSlow(CBucketBase* b, void* p, int c)
{
    // The chunk map's entry tests a 16 KB element's alignment only in part.
    if (reinterpret_cast<uintptr_t>(p) & uintptr_t(b->ElementSize() - 1)) return FreeNonElement(p);
    LockGuard g;
    if (c < kCacheClasses) {
        ThreadCache& tc = t_cache;
        if (tc.state == kCacheActive || OpenThreadCache()) {
            CacheClass& cc = tc.cls[c];
            if (cc.Count() >= kCacheMax) {
                for (int i = 0; i < kCacheBatch; ++i) b->PushFree(cc.items[i]);
                std::memmove(&cc.items[0], &cc.items[kCacheBatch], sizeof(void*) * (kCacheMax - kCacheBatch));
                cc.SetCount(kCacheMax - kCacheBatch);
            }
            const int k = cc.Count();
            KK_POOL_POISON(p, b->ElementSize());
            cc.items[k] = p;
            cc.SetCount(k + 1);
            return;
        }
    }
    b->PushFree(p);
}

// Gives the element of registered pool `index` back: to this thread's cache when it has room,
// else to its bucket.
[[gnu::always_inline]] inline bool PushCached(CacheClass& cc, void* p, int index)
{
    void** top = cc.top.load(std::memory_order_relaxed);
    if (reinterpret_cast<uintptr_t>(top) >= reinterpret_cast<uintptr_t>(cc.limit)) return false;
    KK_POOL_POISON(p, size_t(kPoolElementSize[index]));
    *top = p;
    cc.top.store(top + 1, std::memory_order_relaxed);
    return true;
}

inline void FreePooled(int index, void* p)
{
    if (!PushCached(CacheAt(uintptr_t(index) << kEntryIndexShift), p, index)) FreePooledSlow(g_allPools[index], p, index);
}

// ---- Statistics and failure ---------------------------------------------------------------------

struct Stats {
    uint64_t used, free, peak;
};

uint64_t HeapInUseBytes()
{
#if defined(KK_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 mi = mallinfo2();
    return uint64_t(mi.uordblks) + uint64_t(mi.hblkhd);
#endif
}

uint64_t PoolFreeBytes()
{
    uint64_t bytes = 0;
    for (CBucketBase* b : g_allPools) bytes += uint64_t(b->FreeCount()) * uint64_t(b->ElementSize());
    bytes += CachedFreeBytes();
    if (g_valueStackFree) bytes += g_valueStackFree();
    return bytes;
}

Stats TakeStats()
{
    LockGuard g;
    Stats s;
    s.peak = g_peakBytes;
    const uint64_t walk = HeapInUseBytes();
    s.free = PoolFreeBytes() + (g_memberCellFree ? g_memberCellFree() : 0);
    s.used = walk > s.free ? walk - s.free : 0;
    return s;
}

void PrintStatLine(const char* label, uint64_t value)
{
    if (value == 0) return;
    const float mb = float(value) * (1.0f / 1024.0f) * (1.0f / 1024.0f);
    LogSink_Printf(LogChannel::Debug, "%s = %lld (0x%08llx) bytes %.2fMB\n", label, (long long)value,
                          (unsigned long long)value, double(mb));
}

void PrintStats(const Stats& s)
{
    PrintStatLine("Total memory used", s.used);
    PrintStatLine("Free memory", s.free);
    PrintStatLine("Peak memory used", s.peak);
}

void ReportFailure(uint64_t size)
{
    MemoryManager::FailureHandler handler;
    {
        LockGuard g;
        handler = g_failureHandler;
    }
    if (!handler) return;
    PrintStats(TakeStats());
    char message[1024];
    std::snprintf(message, sizeof message, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                  (unsigned long long)size);
    handler(message, true);
}

// Old length of a block this allocator made, 0 for any other pointer.
uint64_t BlockLength(void* p)
{
    if (CBucketBase* b = PoolOf(p)) return uint64_t(b->ElementSize());
    if (void* raw = AlignedRaw(p)) return HeaderOf(raw)->size - uint64_t(static_cast<char*>(p) - static_cast<char*>(raw));
    if (HasGuards(p)) return HeaderOf(p)->size;
    return 0;
}

// Free of what is no pool element found by its chunk entry: null, an aligned block, a heap
// block or a foreign one.
__attribute__((noinline)) void FreeNonElement(void* p)
{
    if (!p) return;
    if (void* raw = AlignedRaw(p)) {
        if (const int index = PoolIndexOf(raw); index >= 0) {
            FreePooled(index, raw);
        } else {
            HeapFree(raw);
        }
        return;
    }
    if (HasGuards(p)) {
        HeapFree(p);
        return;
    }
    std::free(p);   // foreign: the system heap's own block
}

void* AllocMissed(uint64_t size, bool clear)
{
    if (size == 0) return nullptr;
    void* p = AllocBlockSlow(size, clear);
    if (!p) ReportFailure(size);
    return p;
}

} // namespace

// ---- CBucket -------------------------------------------------------------------------------------

void CBucketBase::Reset()
{
    chunks = nullptr;
    freeList = nullptr;
    usedCount = 0;
}

bool CBucketBase::Owns(const void* e) const
{
    const char* c = static_cast<const char*>(e);
    for (char* chunk = static_cast<char*>(chunks); chunk; chunk = *reinterpret_cast<char**>(chunk))
        if (c >= chunk + 16 && c < chunk + 16 + blockLength) return true;
    return false;
}

int CBucketBase::ValidateFreeList()
{
    int count = 0;
    for (void* e = freeList; e;) {
        if (!Owns(e)) {
            LogSink_Printf(LogChannel::Error, "CBucket::ValidateFreeList: element %p of size %d lies outside every chunk\n", e,
                                elementSize);
            std::abort();
        }
        ++count;
        KK_POOL_UNPOISON(e, 8);
        void* next = *static_cast<void**>(e);
        KK_POOL_POISON(e, 8);
        e = next;
    }
    return count;
}

int CBucketBase::GetElementSize() { return elementSize; }

bool CBucketBase::FreeIfOwned(void* element)
{
    if (!registered && !Owns(element)) return false;
    PushFree(element);
    return true;
}

bool CBucketBase::AddChunk()
{
    const uint64_t bytes = ChunkBytes();
    char* chunk;
    if (registered) {
        // A guarded heap block, cut at a granule boundary so the chunk map can find it, and long
        // enough that the chunk's last granule holds nothing else.
        const uint64_t granules = (bytes + kGranule - 1) & ~(kGranule - 1);
        void* raw = HeapAlloc(granules + kGranule - 1, false);
        if (!raw) {
            ReportFailure(bytes);
            return false;
        }
        chunk = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kGranule - 1) & ~(kGranule - 1));
        int poolIndex = 0;
        while (poolIndex < 7 && g_allPools[poolIndex] != this) ++poolIndex;
        if (g_allPools[poolIndex] != this || !RegisterChunk(chunk, bytes, poolIndex)) {
            HeapFree(raw);
            return false;
        }
    } else {
        chunk = static_cast<char*>(MemoryManager::Alloc(bytes, kFile, 1783, false));
        if (!chunk) return false;
    }
    std::memset(chunk + 16, 0x78, bytes - 16);
    *reinterpret_cast<void**>(chunk) = chunks;
    *reinterpret_cast<CBucketBase**>(chunk + 8) = this;
    chunks = chunk;

    // Pushed from the lowest address up, so the highest element is taken first.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(chunk) + 16 + elementSize) & ~uintptr_t(elementSize - 1);
    const int n = ElementsPerChunk();
    for (int i = 0; i < n; ++i) {
        void* e = reinterpret_cast<void*>(first + uintptr_t(i) * elementSize);
        *static_cast<void**>(e) = freeList;
        freeList = e;
    }
    KK_POOL_POISON(reinterpret_cast<void*>(first), uint64_t(n) * elementSize);
    freeCount += n;
    return true;
}

// ---- Public operations ----------------------------------------------------------------------------

namespace MemoryManager {

void* AllocRaw(uint64_t size, const char*, int, bool clear) { return AllocBlock(size, clear); }

void* Alloc(uint64_t size, const char*, int, bool clear)
{
    void* e;
    if (TakeCached(size, clear, e)) return e;
    return AllocMissed(size, clear);
}

void* AllocAligned(uint64_t size, int alignment, const char*, int, bool clear)
{
    if (size == 0 || alignment < 8 || (alignment & (alignment - 1)) != 0 || size > kMaxRequest) return nullptr;
    const uint64_t align = uint64_t(alignment);
    char* raw = static_cast<char*>(AllocBlock(size + align - 1, false));
    if (!raw) return nullptr;
    char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + align - 1) & ~uintptr_t(align - 1));
    if (p != raw) {
        // Only heap blocks move: a pool element is aligned to its size, which is >= alignment.
        uint32_t* w = reinterpret_cast<uint32_t*>(p - 8);
        w[0] = kAlignMarker;
        w[1] = uint32_t(p - raw) | 0x80000000u;
    }
    if (clear) std::memset(p, 0, size);
    return p;
}

void Free(void* p)
{
    // A chunk owns its granules, so an element-aligned address in one is an element. (Null finds
    // no chunk: none covers the first granule.)
    if (const uintptr_t entry = ChunkEntryOf(p)) {
        if (!(reinterpret_cast<uintptr_t>(p) & entry & kEntryAlignBits)) {
            // The entry's pool bits are the byte offset of the pool's block in the thread cache.
            const int index = EntryPoolIndex(entry);
            if (!PushCached(CacheAt(entry & kEntryCacheBits), p, index)) FreePooledSlow(g_allPools[index], p, index);
            return;
        }
    }
    FreeNonElement(p);
}

void* Realloc(void* p, uint64_t size, const char* file, int line)
{
    if (!p) return Alloc(size, file, line, true);
    const uint64_t old = BlockLength(p);
    if (old == 0) {
        LogSink_Printf(LogChannel::Error, "Why are we reallocing a block that we didn't alloc?!\n");
        __builtin_trap();
    }
    if (size == old) return p;
    if (size == 0) {
        Free(p);
        return nullptr;
    }
    // A heap block that stays a heap block grows or shrinks in place where the system heap can.
    if (!IsPooledSize(size) && size <= kMaxRequest && !PoolOf(p) && !AlignedRaw(p) && HasGuards(p)) {
        HeapHeader* h = HeaderOf(p);
        h->guardA = h->guardB = 0;
        auto* nh = static_cast<HeapHeader*>(std::realloc(h, size + kHeaderBytes));
        if (!nh) {
            h->guardA = kGuardA;
            h->guardB = kGuardB;
            ReportFailure(size);
            return nullptr;
        }
        WriteHeader(nh, size);
        {
            LockGuard g;
            g_liveBytes = g_liveBytes - old + size;
            if (g_liveBytes > g_peakBytes) g_peakBytes = g_liveBytes;
        }
        if (size > old) std::memset(reinterpret_cast<char*>(nh + 1) + old, 0, size - old);
        return nh + 1;
    }
    void* q = Alloc(size, file, line, true);
    if (!q) return nullptr;
    std::memcpy(q, p, old < size ? old : size);
    Free(p);
    return q;
}

uint64_t UsableSize(void* p)
{
    return p ? BlockLength(p) : 0;
}

void* Realloc(void** pp, uint64_t size, const char* file, int line)
{
    return *pp = Realloc(*pp, size, file, line);
}

bool IsAllocated(void* p)
{
    if (!p || PoolOf(p)) return false;
    if (HasGuards(p)) return true;
    return AlignedRaw(p) != nullptr;
}

void EnablePools()
{
    NamedMutex();
    g_poolsEnabled.store(true, std::memory_order_relaxed);
}

void GetStats(uint64_t& used, uint64_t& free, uint64_t& peak)
{
    const Stats s = TakeStats();
    used = s.used;
    free = s.free;
    peak = s.peak;
}

void DumpMemory(void (*callback)(void* user, const char* key, uint64_t value), void* user, bool quiet)
{
    const Stats s = TakeStats();
    if (callback) {
        if (s.used) callback(user, "totalUsed", s.used);
        if (s.free) callback(user, "free", s.free);
        if (s.peak) callback(user, "peakUsage", s.peak);
    }
    if (!quiet) PrintStats(s);
}

uint64_t GetPoolFreeBytes()
{
    LockGuard g;
    return PoolFreeBytes();
}

void NextFrame() { g_frames.fetch_add(1, std::memory_order_relaxed); }
uint64_t FrameCount() { return g_frames.load(std::memory_order_relaxed); }

void SetFailureHandler(FailureHandler handler)
{
    LockGuard g;
    g_failureHandler = handler;
}

void SetValueStackFreeSource(FreeBytesSource source)
{
    LockGuard g;
    g_valueStackFree = source;
}

void SetMemberCellFreeSource(FreeBytesSource source)
{
    LockGuard g;
    g_memberCellFree = source;
}

HeapCounters GetHeapCounters()
{
    LockGuard g;
    return HeapCounters{g_liveBlocks, g_liveBytes, g_peakBytes};
}

uint32_t GetPoolElementSize(const void* p)
{
    CBucketBase* b = PoolOf(p);
    return b ? uint32_t(b->ElementSize()) : 0;
}

} // namespace MemoryManager

namespace {
std::atomic<MemCaptureSink> g_captureSink{nullptr};
} // namespace

void MemCapture_SetSink(MemCaptureSink sink) { g_captureSink.store(sink); }

void MemCapture_LogEvent(const char* format, ...)
{
    const MemCaptureSink sink = g_captureSink.load();
    if (!sink || !format) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sink(text);
}

// ---- JSON library hooks ---------------------------------------------------------------------------

extern "C" {

void* kk_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return MemoryManager::Alloc(uint64_t(count) * size, kFile, 71, true);
}

void* kk_malloc(size_t size) { return MemoryManager::Alloc(size, kFile, 941, false); }

void* kk_realloc(void* p, size_t size) { return MemoryManager::Realloc(p, size, kFile, 75); }

char* kk_strdup(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, kFile, 71, true));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

} // extern "C"

// ---- Program-wide new and delete --------------------------------------------------------------------
//
// Every object made with new starts zero-filled. Referencing kk_MemoryManagerLink (the platform
// library's link options do) pulls this object into every program, so the replacement always holds.

extern "C" {
int kk_MemoryManagerLink = 0;
}

// clang's shared thread-sanitizer runtime, unlike g++'s, adds no start-up entry to the program, so
// libraries whose constructors allocate would meet it uninitialised. This object is in every
// program, so its entry runs before any constructor. (A second call, under g++, returns at once.)
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" void __tsan_init();
[[gnu::section(".preinit_array"), gnu::used]] static void (*const kThreadSanitizerStart)() = __tsan_init;
#endif
#endif

namespace {
[[gnu::always_inline]] inline void* NewBlock(size_t size, int line)
{
    void* p = MemoryManager::Alloc(size ? size : 1, kFile, line, true);
    if (!p) throw std::bad_alloc();
    return p;
}
[[gnu::always_inline]] inline void* NewAligned(size_t size, std::align_val_t al, int line)
{
    const size_t a = size_t(al) < 8 ? 8 : size_t(al);
    if (a > 0x40000000u) throw std::bad_alloc();
    void* p = MemoryManager::AllocAligned(size ? size : 1, int(a), kFile, line, true);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(size_t size) { return NewBlock(size, 1783); }
void* operator new[](size_t size) { return NewBlock(size, 1796); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return MemoryManager::Alloc(size ? size : 1, kFile, 1783, true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return MemoryManager::Alloc(size ? size : 1, kFile, 1796, true);
}
void* operator new(size_t size, std::align_val_t al) { return NewAligned(size, al, 1783); }
void* operator new[](size_t size, std::align_val_t al) { return NewAligned(size, al, 1796); }
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try { return NewAligned(size, al, 1783); } catch (...) { return nullptr; }
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try { return NewAligned(size, al, 1796); } catch (...) { return nullptr; }
}

void operator delete(void* p) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemoryManager::Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager::Free(p); }
