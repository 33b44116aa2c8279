// Array of records of type T stored inline: count records in one block of the memory manager.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>
#include <type_traits>

template <typename T>
class cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

public:
    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { Free(); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    // Resizes to n records; new records are zero. Negative n is ignored.
    void SetLength(int32_t n)
    {
        if (n < 0 || n == count) return;
        if (n == 0) {
            Free();
            return;
        }
        auto* d = static_cast<T*>(MemoryManager::Realloc(data, uint64_t(n) * sizeof(T), "Platform\\MemoryManager", 75));
        if (!d) return;
        data = d;
        if (n > count) std::memset(static_cast<void*>(data + count), 0, size_t(n - count) * sizeof(T));
        count = n;
    }

    // Frees the record storage.
    void Free()
    {
        MemoryManager::Free(data);
        data = nullptr;
        count = 0;
    }

    T* Get(int32_t index) const { return index >= 0 && index < count ? &data[index] : nullptr; }
    T& operator[](int32_t index) { return data[index]; }
    int32_t Length() const { return count; }

    int32_t count = 0;
    T* data = nullptr;
};
