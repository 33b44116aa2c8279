// Minimal allocator: every request goes to the system heap. The pooled allocator replaces it.
#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>

namespace MemoryManager {

void* AllocRaw(uint64_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    return clear ? std::calloc(1, size) : std::malloc(size);
}
void* Alloc(uint64_t size, const char* file, int line, bool clear) { return AllocRaw(size, file, line, clear); }
void* AllocAligned(uint64_t size, int alignment, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p && clear) std::memset(p, 0, size);
    return p;
}
void Free(void* p) { std::free(p); }
void* Realloc(void* p, uint64_t size, const char*, int) { return std::realloc(p, size); }
void* Realloc(void** pp, uint64_t size, const char* file, int line) { return *pp = Realloc(*pp, size, file, line); }
bool IsAllocated(void* p) { return p != nullptr; }
void EnablePools() {}
void GetStats(uint64_t& used, uint64_t& free, uint64_t& peak) { used = free = peak = 0; }
void DumpMemory(void (*)(void*, const char*, uint64_t), void*, bool) {}
uint64_t GetPoolFreeBytes() { return 0; }
void NextFrame() {}
void SetFailureHandler(FailureHandler) {}

} // namespace MemoryManager

void MemCapture_LogEvent(const char*, ...) {}
