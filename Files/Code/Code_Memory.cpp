/*
 * Passes allocation calls on to MemoryManager, giving this file's own lines as their source.
 */
#include "Files/Code/Code_Memory.h"

#include "Platform/MemoryManager.h"

void* MemAlloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, false); }
void* MemRealloc(void* p, size_t size) { return MemoryManager::Realloc(p, size, __FILE__, __LINE__); }
void MemFree(void* p) { MemoryManager::Free(p); }
