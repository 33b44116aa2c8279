#include "Files/Code/Code_ObjectHeap.h"

#include "Files/Code/Code_GC.h"
#include "Platform/MemoryManager.h"

#include <mutex>
#include <new>

#include <sys/mman.h>

uintptr_t g_objectHeapBase = 0;
uintptr_t g_objectHeapSize = 0;

namespace {

// Address space only: pages are backed as they are first touched.
constexpr size_t kReserveBytes = size_t(16) << 30;
constexpr size_t kMinReserveBytes = size_t(256) << 20;
constexpr size_t kClasses = kMaxObjectBytes / kObjectGranule;
constexpr size_t kFirstBlock = (sizeof(ObjectHeapPage) + kObjectGranule - 1) & ~(kObjectGranule - 1);

struct FreeBlock {
    FreeBlock* next;
};

struct Heap {
    std::mutex lock;
    bool reserved = false;
    uintptr_t bump = 0;        // next unused byte of the current page
    uintptr_t pageEnd = 0;     // end of the current page
    size_t pages = 0;
    FreeBlock* free[kClasses] = {};
};

Heap& H()
{
    static Heap* h = new Heap();   // lives for the process, like the objects
    return *h;
}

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

// A fresh block of `bytes` from the pages, or 0 when the range is used up.
uintptr_t Carve(Heap& h, size_t bytes)
{
    if (h.pageEnd - h.bump < bytes) {
        const uintptr_t next = h.pageEnd;
        if (next + kObjectPageBytes > g_objectHeapBase + g_objectHeapSize) return 0;
        h.bump = next + kFirstBlock;   // fresh pages read as zero: their seen epoch is 0, never current
        h.pageEnd = next + kObjectPageBytes;
        ++h.pages;
    }
    const uintptr_t block = h.bump;
    h.bump += bytes;
    return block;
}

} // namespace

void* ObjectHeap_Alloc(size_t size)
{
    const size_t bytes = size ? (size + kObjectGranule - 1) & ~(kObjectGranule - 1) : kObjectGranule;
    if (bytes <= kMaxObjectBytes) {
        Heap& h = H();
        std::lock_guard<std::mutex> hold(h.lock);
        if (!h.reserved) Reserve(h);
        if (g_objectHeapSize) {
            FreeBlock*& head = h.free[bytes / kObjectGranule - 1];
            void* block = nullptr;
            if (head) {
                block = head;
                KK_POOL_UNPOISON(block, bytes);
                head = head->next;
                std::memset(block, 0, bytes);
            } else if (const uintptr_t fresh = Carve(h, bytes)) {
                block = reinterpret_cast<void*>(fresh);
            }
            if (block) {
                ObjectHeap_ClearSeen(block, g_GCEpoch);
                return block;
            }
        }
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
    const size_t bytes = size ? (size + kObjectGranule - 1) & ~(kObjectGranule - 1) : kObjectGranule;
    Heap& h = H();
    std::lock_guard<std::mutex> hold(h.lock);
    FreeBlock*& head = h.free[bytes / kObjectGranule - 1];
    auto* b = static_cast<FreeBlock*>(block);
    b->next = head;
    head = b;
    KK_POOL_POISON(block, bytes);
}

size_t ObjectHeap_PageCount()
{
    Heap& h = H();
    std::lock_guard<std::mutex> hold(h.lock);
    return h.pages;
}
