// Array of memory blocks: count block pointers. Shrinking keeps the blocks beyond the new length
// (their owner frees them); SetLength(0) frees the blocks the allocator confirms as its heap blocks
// and leaves any other pointer (pool elements, memory inside other blocks) to its owner.
#pragma once

#include <cstdint>

class cARRAY_MEMORY {
public:
    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { SetLength(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    void SetLength(int32_t n);

    void* Get(int32_t index) const { return index >= 0 && index < count ? blocks[index] : nullptr; }
    void*& operator[](int32_t index) { return blocks[index]; }
    int32_t Length() const { return count; }

    int32_t count = 0;
    void** blocks = nullptr;
};
