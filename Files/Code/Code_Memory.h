// Allocation entries of the code module, also handed to native extension libraries. They forward
// to the memory manager.
#pragma once

#include <cstddef>

void* MemAlloc(size_t size);               // not cleared
void* MemRealloc(void* p, size_t size);
void MemFree(void* p);                     // null is ignored
