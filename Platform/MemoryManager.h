// The runtime's one allocator.
//
// Every subsystem allocates, reallocates and frees through MemoryManager, naming its source file
// and line with each request (accepted for diagnostics, never stored). Small requests come from
// size-class pools; all others from the system heap behind a guarded 32-byte header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MemoryManager {

void* Alloc(uint64_t size, const char* file, int line, bool clear);       // null for size 0
void* AllocRaw(uint64_t size, const char* file, int line, bool clear);    // no failure report
void* AllocAligned(uint64_t size, int alignment, const char* file, int line, bool clear);
void  Free(void* p);                                                      // null is ignored
void* Realloc(void* p, uint64_t size, const char* file, int line);
void* Realloc(void** pp, uint64_t size, const char* file, int line);      // stores the result
bool  IsAllocated(void* p);                                               // heap blocks only
void  EnablePools();
void  GetStats(uint64_t& used, uint64_t& free, uint64_t& peak);
void  DumpMemory(void (*callback)(void* user, const char* key, uint64_t value), void* user, bool quiet);
uint64_t GetPoolFreeBytes();
void  NextFrame();

// Called with the failure message and true when an allocation fails.
using FailureHandler = void (*)(const char* message, bool fatal);
void SetFailureHandler(FailureHandler handler);

} // namespace MemoryManager

// Allocation-capture hook: no capture sink exists, so it returns at once.
void MemCapture_LogEvent(const char* format, ...);
