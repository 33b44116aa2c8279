/*
 * Resizes a table of block pointers: a positive length reallocates only the table, while zero or
 * less also frees the heap blocks it points to.
 */
#include "Platform/cARRAY_MEMORY.h"

#include "Platform/MemoryManager.h"

void cARRAY_MEMORY::SetLength(int32_t n)
{
    if (n > 0) {
        auto* b = static_cast<void**>(MemoryManager::Realloc(static_cast<void*>(blocks), uint64_t(n) * sizeof(void*),
                                                             "Files\\Platform\\cARRAY_MEMORY", 92));
        if (!b) return;   // out of memory: unchanged
        blocks = b;
        // New slots must be null because the freeing loop tests them; when shrinking, this loop
        // does nothing.
        for (int32_t i = count; i < n; ++i) blocks[i] = nullptr;
        count = n;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (blocks[i] && MemoryManager::IsAllocated(blocks[i])) MemoryManager::Free(blocks[i]);
        blocks[i] = nullptr;
    }
    MemoryManager::Free(blocks);
    blocks = nullptr;
    count = 0;
}
