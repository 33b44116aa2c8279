// The object heap: where collected objects made with new live.
//
// Objects are carved from 2 MB pages of one reserved address range, backed by huge pages where
// the system gives them: the collector's mark loop reads object headers at random, and with small
// pages nearly every such read also walks the page tables. Each page opens with a side bitmap, one
// bit per 64-byte granule (every object starts on one), that the mark loop uses as its "seen in
// this collection" set: it can tell a child it met before from its bit alone, without reading the
// child's header.
//
// Invariants:
//   1. Every block starts on a 64-byte boundary and comes out zero-filled, as blocks of new do.
//   2. A block belongs to exactly one size class (multiples of 64 bytes, up to kMaxObjectBytes);
//      larger requests, and any once the range is used up, go to the ordinary allocator.
//      ObjectHeap_Contains tells the two apart by address.
//   3. A page's seen bits are valid only while its seenEpoch equals the collector's epoch: a page
//      met first in a new collection clears them then, so starting a collection clears nothing.
//   4. A block handed out by ObjectHeap_Alloc has its seen bit clear.
// Each thread allocates from and frees to its own free chains and fresh run; the lock is taken to
// refill them from the shared lists and pages, and to hand long chains back (the collector's
// thread frees objects too: it hands its chains back after each batch). The seen bits are the
// mark loop's, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t kObjectPageBytes = size_t(2) << 20;
constexpr size_t kObjectGranule = 64;
constexpr size_t kMaxObjectBytes = 2048;

struct ObjectHeapPage {
    uint32_t seenEpoch;   // the epoch the seen bits belong to
    uint32_t reserved[15];
    uint64_t seen[kObjectPageBytes / kObjectGranule / 64];   // bit per granule of the page
};

extern uintptr_t g_objectHeapBase;   // start of the reserved range (0: none yet)
extern uintptr_t g_objectHeapSize;   // its length in bytes

void* ObjectHeap_Alloc(size_t size);            // zero-filled, 64-byte aligned; throws on exhaustion
void ObjectHeap_Free(void* block, size_t size); // size as given to ObjectHeap_Alloc
size_t ObjectHeap_PageCount();                  // pages in use
void ObjectHeap_FlushThread();                  // this thread's free blocks to the shared lists

inline bool ObjectHeap_Contains(const void* p) { return uintptr_t(p) - g_objectHeapBase < g_objectHeapSize; }

inline ObjectHeapPage* ObjectHeap_PageOf(const void* p)
{
    return reinterpret_cast<ObjectHeapPage*>(uintptr_t(p) & ~uintptr_t(kObjectPageBytes - 1));
}

// The word and bit of p's seen flag, the page's bits cleared first when they are of another epoch.
inline uint64_t* ObjectHeap_SeenWord(const void* p, uint32_t epoch, uint64_t* bit)
{
    ObjectHeapPage* page = ObjectHeap_PageOf(p);
    if (page->seenEpoch != epoch) {
        std::memset(page->seen, 0, sizeof page->seen);
        page->seenEpoch = epoch;
    }
    const size_t granule = (uintptr_t(p) & (kObjectPageBytes - 1)) / kObjectGranule;
    *bit = uint64_t(1) << (granule & 63);
    return &page->seen[granule >> 6];
}

// Sets p's seen flag (p in the heap); true when it was set already in this epoch.
inline bool ObjectHeap_TestAndSetSeen(const void* p, uint32_t epoch)
{
    uint64_t bit;
    uint64_t* word = ObjectHeap_SeenWord(p, epoch, &bit);
    if (*word & bit) return true;
    *word |= bit;
    return false;
}

// Clears p's seen flag (p in the heap); true when it was set in this epoch.
inline bool ObjectHeap_ClearSeen(const void* p, uint32_t epoch)
{
    ObjectHeapPage* page = ObjectHeap_PageOf(p);
    if (page->seenEpoch != epoch) return false;
    const size_t granule = (uintptr_t(p) & (kObjectPageBytes - 1)) / kObjectGranule;
    uint64_t& word = page->seen[granule >> 6];
    const uint64_t bit = uint64_t(1) << (granule & 63);
    const bool was = (word & bit) != 0;
    word &= ~bit;
    return was;
}
