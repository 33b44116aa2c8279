// Chained hash table keyed by 32-bit integers (instance, surface and data-structure tables).
//
// A node lives in bucket key & mask; each bucket is a doubly linked list in insertion order.
// Equal keys are not merged: a second insert of a key adds a second node behind the first, and a
// lookup takes the first. The table never owns its values.
#pragma once

#include "Platform/MemoryManager.h"

#include <bit>
#include <cstdint>
#include <cstring>

template <typename T>
class Hash {
public:
    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* head;
        Node* tail;
    };

    // bucketCount: a power of two. A bit per bucket tells whether it holds a node; a bucket whose
    // bit is clear is never read, so the buckets need no clearing and a walk or a clear visits only
    // the buckets in use.
    explicit Hash(int bucketCount)
    {
        int n = 1;
        while (n < bucketCount && n < (1 << 30)) n <<= 1;
        m_words = (n + 63) / 64;
        const uint64_t bytes = uint64_t(n) * sizeof(Bucket) + uint64_t(m_words) * sizeof(uint64_t);
        m_buckets = static_cast<Bucket*>(MemoryManager::Alloc(bytes, "Platform\\Hash", 187, false));
        if (!m_buckets) return;
        m_used = reinterpret_cast<uint64_t*>(m_buckets + n);
        std::memset(m_used, 0, size_t(m_words) * sizeof(uint64_t));
        m_mask = n - 1;
    }
    ~Hash()
    {
        Clear();
        MemoryManager::Free(m_buckets);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Appends a node at the tail of the key's bucket.
    Node* Insert(int32_t key, T* value)
    {
        if (!m_buckets) return nullptr;
        auto* n = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), "Platform\\Hash", 306, true));
        if (!n) return nullptr;
        n->key = key;
        n->value = value;
        const int i = key & m_mask;
        Bucket& b = m_buckets[i];
        if (Used(i)) {
            n->prev = b.tail;
            b.tail->next = n;
        } else {
            b.head = n;
            m_used[i >> 6] |= uint64_t(1) << (i & 63);
        }
        b.tail = n;
        ++m_count;
        return n;
    }

    // The first node of key, or null.
    Node* FindNode(int32_t key) const
    {
        if (!m_buckets) return nullptr;
        const int i = key & m_mask;
        if (!Used(i)) return nullptr;
        for (Node* n = m_buckets[i].head; n; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }
    T* Find(int32_t key) const
    {
        Node* n = FindNode(key);
        return n ? n->value : nullptr;
    }

    // Unlinks and frees a node of this table.
    void DeleteNode(Node* n)
    {
        const int i = n->key & m_mask;
        Bucket& b = m_buckets[i];
        if (n->prev) n->prev->next = n->next;
        else b.head = n->next;
        if (n->next) n->next->prev = n->prev;
        else b.tail = n->prev;
        if (!b.head) m_used[i >> 6] &= ~(uint64_t(1) << (i & 63));
        MemoryManager::Free(n);
        --m_count;
    }
    // Removes the first node of key; false when there is none.
    bool Delete(int32_t key)
    {
        Node* n = FindNode(key);
        if (!n) return false;
        DeleteNode(n);
        return true;
    }

    // Frees every node (not the values).
    void Clear()
    {
        if (!m_buckets) return;
        for (int i = NextUsed(0); i >= 0; i = NextUsed(i + 1))
            for (Node* n = m_buckets[i].head; n;) {
                Node* next = n->next;
                MemoryManager::Free(n);
                n = next;
            }
        std::memset(m_used, 0, size_t(m_words) * sizeof(uint64_t));
        m_count = 0;
    }

    // Calls f(key, value) in bucket order, each bucket head to tail. The buckets in use are read
    // as the walk reaches them, as a scan of every bucket would.
    template <typename F>
    void ForEach(F&& f) const
    {
        if (m_count == 0 || !m_buckets) return;
        for (int i = NextUsed(0); i >= 0; i = NextUsed(i + 1))
            for (Node* n = m_buckets[i].head; n; n = n->next) f(n->key, n->value);
    }

    int Count() const { return m_count; }
    int BucketCount() const { return m_mask + 1; }

private:
    bool Used(int i) const { return (m_used[i >> 6] >> (i & 63)) & 1; }
    // The first bucket in use at or after i, or -1.
    int NextUsed(int i) const
    {
        if (i > m_mask) return -1;
        int w = i >> 6;
        uint64_t bits = m_used[w] & (~uint64_t(0) << (i & 63));
        while (!bits) {
            if (++w >= m_words) return -1;
            bits = m_used[w];
        }
        return (w << 6) + std::countr_zero(bits);
    }

    Bucket* m_buckets = nullptr;                // then the bits of the buckets in use
    uint64_t* m_used = nullptr;
    int32_t m_mask = -1;
    int32_t m_words = 0;
    int32_t m_count = 0;
};
