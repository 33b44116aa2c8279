#include "Files/Code/Code_ObjectHeap.h"

#include "Files/Code/Code_GC.h"
#include "Platform/MemoryManager.h"

#include <emmintrin.h>
#include <mutex>
#include <new>

#include <sys/mman.h>

#if defined(KK_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

uintptr_t g_objectHeapBase = 0;
uintptr_t g_objectHeapSize = 0;

namespace {

// Address space only: pages are backed as they are first touched.
constexpr size_t kReserveBytes = size_t(16) << 30;
constexpr size_t kMinReserveBytes = size_t(256) << 20;
constexpr size_t kClasses = kMaxObjectBytes / kObjectGranule;
constexpr size_t kFirstBlock = (sizeof(ObjectHeapPage) + kObjectGranule - 1) & ~(kObjectGranule - 1);
// Fresh space a thread carves its blocks from without the lock, taken from the pages a run at a time.
constexpr size_t kRunBytes = size_t(64) << 10;
// Free blocks a thread keeps of one class before it hands them to the shared lists.
constexpr uint32_t kLocalMax = 1024;

struct FreeBlock {
    FreeBlock* next;
};

// A chain of free blocks of one class, linked through their first word.
struct FreeChain {
    FreeBlock* head = nullptr;
    FreeBlock* tail = nullptr;
    uint32_t count = 0;
};

struct Heap {
    std::mutex lock;
    bool reserved = false;
    uintptr_t bump = 0;        // next unused byte of the current page
    uintptr_t pageEnd = 0;     // end of the current page
    size_t pages = 0;
    FreeChain free[kClasses];  // blocks threads handed back
};

Heap& H()
{
    static Heap* h = new Heap();   // lives for the process, like the objects
    return *h;
}

// Each thread allocates from its own free chains and fresh run, and frees onto its own chains; the
// lock is taken only to refill (a class's whole shared chain, or a new run) and to hand a long
// chain back. So the collector's thread freeing a batch and the main thread allocating do not
// meet on the lock per block.
struct LocalHeap {
    FreeChain free[kClasses];
    uintptr_t bump = 0;        // the thread's fresh run: [bump, end)
    uintptr_t end = 0;
};
constinit thread_local LocalHeap t_local{};

void FlushLocal();
struct LocalCloser {
    bool armed = false;
    ~LocalCloser() { FlushLocal(); }
};
thread_local LocalCloser t_closer;   // hands the thread's chains back when it ends

void Reserve(Heap& h)
{
    h.reserved = true;
    for (size_t bytes = kReserveBytes; bytes >= kMinReserveBytes; bytes /= 2) {
        void* p = mmap(nullptr, bytes + kObjectPageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) continue;
        const uintptr_t start = (uintptr_t(p) + kObjectPageBytes - 1) & ~uintptr_t(kObjectPageBytes - 1);
        madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
        h.bump = h.pageEnd = start;
        g_objectHeapBase = start;
        g_objectHeapSize = bytes;
        return;
    }
}

// Under the lock: a fresh run of at least `bytes` (at most kRunBytes, within one page) into the
// thread's run; false when the range is used up.
bool CarveRun(Heap& h, LocalHeap& t, size_t bytes)
{
    if (h.pageEnd - h.bump < bytes) {
        const uintptr_t next = h.pageEnd;
        if (next + kObjectPageBytes > g_objectHeapBase + g_objectHeapSize) return false;
        h.bump = next + kFirstBlock;   // fresh pages read as zero: their seen epoch is 0, never current
        h.pageEnd = next + kObjectPageBytes;
        ++h.pages;
#if defined(KK_ASAN)
        // The leak checker scans what the allocators it knows hand out; objects live here and hold
        // the only pointers to their member maps and arrays, so their pages are scanned as well.
        __lsan_register_root_region(reinterpret_cast<void*>(next), kObjectPageBytes);
#endif
    }
    const size_t run = h.pageEnd - h.bump < kRunBytes ? h.pageEnd - h.bump : kRunBytes;
    t.bump = h.bump;
    t.end = h.bump + run;
    h.bump += run;
    return true;
}

inline size_t BlockBytes(size_t size) { return size ? (size + kObjectGranule - 1) & ~(kObjectGranule - 1) : kObjectGranule; }

// Under the lock: puts the thread's chain of class k in front of the shared one.
void HandBack(Heap& h, FreeChain& c, size_t k)
{
    if (!c.head) return;
    FreeChain& shared = h.free[k];
    KK_POOL_UNPOISON(c.tail, sizeof(FreeBlock));
    c.tail->next = shared.head;
    KK_POOL_POISON(c.tail, (k + 1) * kObjectGranule);
    if (!shared.head) shared.tail = c.tail;
    shared.head = c.head;
    shared.count += c.count;
    c = FreeChain();
}

void FlushLocal()
{
    LocalHeap& t = t_local;
    Heap& h = H();
    std::lock_guard<std::mutex> hold(h.lock);
    for (size_t k = 0; k < kClasses; ++k) HandBack(h, t.free[k], k);
}

// Clears a block of whole granules with aligned stores: a block is a few granules, where a string
// instruction's start-up costs more than the stores themselves.
inline void ClearGranules(void* block, size_t bytes)
{
    const __m128i zero = _mm_setzero_si128();
    auto* p = static_cast<__m128i*>(block);
    for (size_t n = bytes / sizeof(__m128i); n; n -= 4, p += 4) {
        _mm_store_si128(p, zero);
        _mm_store_si128(p + 1, zero);
        _mm_store_si128(p + 2, zero);
        _mm_store_si128(p + 3, zero);
    }
}
static_assert(kObjectGranule % (4 * sizeof(__m128i)) == 0, "a granule is whole runs of four stores");

inline void* Take(FreeChain& c, size_t bytes)
{
    FreeBlock* b = c.head;
    KK_POOL_UNPOISON(b, bytes);
    c.head = b->next;
    if (!c.head) c.tail = nullptr;
    else __builtin_prefetch(c.head, 1);   // the next block taken: its link is read then, and it is cleared
    --c.count;
    ClearGranules(b, bytes);
    return b;
}

__attribute__((noinline)) void* AllocSlow(size_t size, size_t bytes)
{
    Heap& h = H();
    LocalHeap& t = t_local;
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> hold(h.lock);
        if (!h.reserved) Reserve(h);
        if (g_objectHeapSize) {
            t_closer.armed = true;   // the thread's chains go back when it ends
            const size_t k = bytes / kObjectGranule - 1;
            if (h.free[k].head) {
                t.free[k] = h.free[k];
                h.free[k] = FreeChain();
                block = Take(t.free[k], bytes);
            } else if (CarveRun(h, t, bytes)) {
                block = reinterpret_cast<void*>(t.bump);
                t.bump += bytes;
            }
        }
    }
    if (block) {
        ObjectHeap_ClearSeen(block, g_GCEpoch);
        return block;
    }
    return ::operator new(size, std::align_val_t(kObjectGranule));
}

} // namespace

void* ObjectHeap_Alloc(size_t size)
{
    const size_t bytes = BlockBytes(size);
    if (bytes <= kMaxObjectBytes) {
        LocalHeap& t = t_local;
        FreeChain& c = t.free[bytes / kObjectGranule - 1];
        void* block = nullptr;
        if (c.head) {
            block = Take(c, bytes);
        } else if (t.end - t.bump >= bytes) {
            block = reinterpret_cast<void*>(t.bump);   // fresh: zero already
            t.bump += bytes;
        } else {
            return AllocSlow(size, bytes);
        }
        ObjectHeap_ClearSeen(block, g_GCEpoch);
        return block;
    }
    return ::operator new(size, std::align_val_t(kObjectGranule));
}

void ObjectHeap_Free(void* block, size_t size)
{
    if (!block) return;
    if (!ObjectHeap_Contains(block)) {
        ::operator delete(block, std::align_val_t(kObjectGranule));
        return;
    }
    const size_t bytes = BlockBytes(size);
    const size_t k = bytes / kObjectGranule - 1;
    FreeChain& c = t_local.free[k];
    auto* b = static_cast<FreeBlock*>(block);
    b->next = c.head;
    if (!c.head) c.tail = b;
    c.head = b;
    ++c.count;
    KK_POOL_POISON(block, bytes);
    if (c.count > kLocalMax) {
        Heap& h = H();
        t_closer.armed = true;
        std::lock_guard<std::mutex> hold(h.lock);
        HandBack(h, c, k);
    }
}

void ObjectHeap_FlushThread() { FlushLocal(); }

size_t ObjectHeap_PageCount()
{
    Heap& h = H();
    std::lock_guard<std::mutex> hold(h.lock);
    return h.pages;
}
