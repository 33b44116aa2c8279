// Growable arrays of element pointers.
//
// cArray<T> holds length pointers; SetLength and Clear give up entries through the virtual
// ReleaseAt, which the owning variants override: cOwningArrayDelete deletes its elements,
// cOwningArrayFree (of texts) frees them through the memory manager. A base destructor sees only
// the base ReleaseAt, so each owning variant clears itself in its own destructor first.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>

template <typename T>
class cArray {
public:
    cArray() = default;
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;
    virtual ~cArray() { Clear(); }

    // Clears entry index; false outside the array.
    virtual bool ReleaseAt(int64_t index)
    {
        if (!InRange(index)) return false;
        m_data[index] = nullptr;
        return true;
    }

    // Entries from n on are released; new entries are null; 0 frees the storage.
    void SetLength(int64_t n)
    {
        if (n < 0 || n == m_length) return;
        if (m_data)
            for (int64_t i = n; i < m_length; ++i) ReleaseAt(i);
        if (n > 0) {
            auto* data = static_cast<T**>(MemoryManager::Realloc(m_data, uint64_t(n) * sizeof(T*),
                                                                 "Files\\Platform\\cArray", 77));
            if (!data) return;   // out of memory: the array keeps its old length
            m_data = data;
            for (int64_t i = m_length; i < n; ++i) m_data[i] = nullptr;
        } else {
            MemoryManager::Free(m_data);
            m_data = nullptr;
        }
        m_length = n;
    }

    // Releases every entry and frees the storage.
    void Clear()
    {
        if (m_length == 0) return;
        for (int64_t i = 0; i < m_length; ++i) ReleaseAt(i);
        MemoryManager::Free(m_data);
        m_data = nullptr;
        m_length = 0;
    }

    T* Get(int64_t index) const { return InRange(index) ? m_data[index] : nullptr; }
    // Stores p at index; false outside the array.
    bool Set(int64_t index, T* p)
    {
        if (!InRange(index)) return false;
        m_data[index] = p;
        return true;
    }
    T*& operator[](int64_t index) { return m_data[index]; }
    int64_t Length() const { return m_length; }
    T** Data() const { return m_data; }

protected:
    bool InRange(int64_t index) const { return m_data && index >= 0 && index < m_length; }

    int64_t m_length = 0;
    T** m_data = nullptr;
};

template <typename T>
class cOwningArrayDelete : public cArray<T> {
public:
    ~cOwningArrayDelete() override { this->Clear(); }
    bool ReleaseAt(int64_t index) override
    {
        if (!this->InRange(index)) return false;
        delete this->m_data[index];
        this->m_data[index] = nullptr;
        return true;
    }
};

class cOwningArrayFree : public cArray<char> {
public:
    ~cOwningArrayFree() override { Clear(); }
    bool ReleaseAt(int64_t index) override
    {
        if (!InRange(index)) return false;
        MemoryManager::Free(m_data[index]);
        m_data[index] = nullptr;
        return true;
    }
};
