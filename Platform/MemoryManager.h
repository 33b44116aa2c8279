// The runtime's one allocator.
//
// Every subsystem allocates, reallocates and frees through MemoryManager, naming its source file
// and line with each request (accepted for diagnostics, never stored). Small requests (1..512
// bytes, and exactly 16384) come from size-class pools of fixed-size elements once EnablePools has
// run; all others from the system heap behind a guarded 32-byte header. The program-wide
// operator new / new[] / delete forward here, so every object made with new starts zero-filled.
//
// CBucket, the fixed-size element pool, is public: the allocator's eight size classes are
// registered buckets (their chunks are found by address on Free); other modules keep private
// buckets (the member cell pool, the value-stack pool) whose elements they take and return
// themselves, without the allocator's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// KK_ASAN: built with AddressSanitizer (g++ defines __SANITIZE_ADDRESS__, clang answers __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define KK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KK_ASAN 1
#endif
#endif

#if defined(KK_ASAN)
#include <sanitizer/asan_interface.h>
#define KK_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KK_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KK_POOL_POISON(p, n) ((void)(p), (void)(n))
#define KK_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace MemoryManager {

void* Alloc(uint64_t size, const char* file, int line, bool clear);       // null for size 0
void* AllocRaw(uint64_t size, const char* file, int line, bool clear);    // no failure report
void* AllocAligned(uint64_t size, int alignment, const char* file, int line, bool clear);
void  Free(void* p);                                                      // null is ignored
void* Realloc(void* p, uint64_t size, const char* file, int line);
void* Realloc(void** pp, uint64_t size, const char* file, int line);      // stores the result
// (a void** block itself is reallocated by passing it as void*, else this overload is chosen)
bool  IsAllocated(void* p);                                               // heap blocks only
void  EnablePools();
void  GetStats(uint64_t& used, uint64_t& free, uint64_t& peak);
void  DumpMemory(void (*callback)(void* user, const char* key, uint64_t value), void* user, bool quiet);
uint64_t GetPoolFreeBytes();
void  NextFrame();
uint64_t FrameCount();                                                    // NextFrame calls so far

// Called with the failure message and true when an allocation fails.
using FailureHandler = void (*)(const char* message, bool fatal);
void SetFailureHandler(FailureHandler handler);

// Free bytes held by the private pools of other modules, moved from "used" to "free" in the
// statistics: the value-stack pool counts in GetPoolFreeBytes, the member cell pool in GetStats.
using FreeBytesSource = uint64_t (*)();
void SetValueStackFreeSource(FreeBytesSource source);
void SetMemberCellFreeSource(FreeBytesSource source);

// Heap-block counters (pool elements are not counted individually).
struct HeapCounters {
    uint64_t liveBlocks;    // heap blocks allocated and not freed
    uint64_t liveBytes;     // bytes requested by them
    uint64_t peakBytes;     // highest liveBytes since start
};
HeapCounters GetHeapCounters();

// Element size of the registered pool element p lies in, 0 when p is no pool element.
uint32_t GetPoolElementSize(const void* p);

// Bytes usable in a block from Alloc or Realloc: at least the size asked for (a pool element's
// whole size); 0 for a block that did not come from here.
uint64_t UsableSize(void* p);

} // namespace MemoryManager

// Allocation-capture hook: no capture sink exists, so it returns at once.
void MemCapture_LogEvent(const char* format, ...);

// C-style hooks through which the JSON library allocates.
extern "C" {
void* kk_calloc(size_t count, size_t size);
void* kk_malloc(size_t size);
void* kk_realloc(void* p, size_t size);
char* kk_strdup(const char* text);
}

// ---------------------------------------------------------------------------------------------
// Fixed-size element pools.
//
// A chunk is one allocation of blockLength + elementSize + 16 bytes: its first 8 bytes link to the
// bucket's previous chunk, the next 8 name the owning bucket, the rest is filled with 0x78 when it
// is made. The first element starts at chunk + 16 + elementSize rounded down to a multiple of the
// element size (so every element is aligned to its size) and a chunk holds
// blockLength / elementSize - 1 elements. A free element holds the next free one in its first 8
// bytes. Chunks are never returned: a pool only grows.
class CBucketBase {
public:
    // Virtual operations, in slot order.
    virtual void Reset();                       // forget chunks and free list, usedCount = 0
    virtual int  ValidateFreeList();            // count free elements; stray one: fatal
    virtual int  GetElementSize();
    virtual bool FreeIfOwned(void* element);    // give an element back; true when taken

    // Takes one element (zero-filled with clear), growing by a chunk when none is free. Null when
    // the chunk cannot be had. A registered bucket is used only under the allocator's lock.
    void* AllocElement(bool clear)
    {
        if (!freeList && !AddChunk()) return nullptr;
        void* e = freeList;
        KK_POOL_UNPOISON(e, elementSize);
        freeList = *static_cast<void**>(e);
        ++usedCount;
        --freeCount;
        if (clear) std::memset(e, 0, elementSize);
        return e;
    }
    // Pushes an element known to belong to this bucket.
    void PushFree(void* e)
    {
        KK_POOL_UNPOISON(e, sizeof(void*));
        *static_cast<void**>(e) = freeList;
        KK_POOL_POISON(e, elementSize);
        freeList = e;
        ++freeCount;
        --usedCount;
    }
    // True when e lies in the element area of one of this bucket's chunks.
    bool Owns(const void* e) const;

    int ElementSize() const { return elementSize; }
    int UsedCount() const { return usedCount; }
    int FreeCount() const { return freeCount; }
    int BlockLength() const { return blockLength; }
    bool IsRegistered() const { return registered; }
    uint64_t ChunkBytes() const { return uint64_t(blockLength) + elementSize + 16; }
    int ElementsPerChunk() const { return blockLength / elementSize - 1; }

protected:
    constexpr CBucketBase(int elemSize, int blockLen, bool reg)
        : elementSize(elemSize), blockLength(blockLen), registered(reg) {}
    ~CBucketBase() = default;   // chunks outlive the bucket by design

    bool AddChunk();

    void* chunks = nullptr;     // most recent chunk; each links to the one made before it
    void* freeList = nullptr;   // first free element
    int32_t usedCount = 0;      // handed out and not given back
    int32_t freeCount = 0;      // on the free list
    int32_t elementSize;
    int32_t blockLength;
    bool registered;            // chunks entered in the allocator's chunk table
};

template <int kElementSize, int kBlockLength, bool kRegistered>
class CBucket final : public CBucketBase {
    static_assert(kElementSize >= 8 && (kElementSize & (kElementSize - 1)) == 0, "power of two >= 8");
    static_assert(kBlockLength / kElementSize >= 2, "a chunk holds at least one element");

public:
    constexpr CBucket() : CBucketBase(kElementSize, kBlockLength, kRegistered) {}
    ~CBucket() = default;
};
