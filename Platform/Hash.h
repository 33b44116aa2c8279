// Chained hash table keyed by 32-bit integers (instance, surface and data-structure tables).
//
// A node lives in bucket key & mask; each bucket is a doubly linked list in insertion order.
// Equal keys are not merged: a second insert of a key adds a second node behind the first, and a
// lookup takes the first. The table never owns its values.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>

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

    // bucketCount: a power of two.
    explicit Hash(int bucketCount)
    {
        int n = 1;
        while (n < bucketCount && n < (1 << 30)) n <<= 1;
        m_buckets = static_cast<Bucket*>(MemoryManager::Alloc(uint64_t(n) * sizeof(Bucket), "Platform\\Hash", 187, true));
        m_mask = m_buckets ? n - 1 : -1;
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
        Bucket& b = m_buckets[key & m_mask];
        n->prev = b.tail;
        if (b.tail) b.tail->next = n;
        else b.head = n;
        b.tail = n;
        ++m_count;
        return n;
    }

    // The first node of key, or null.
    Node* FindNode(int32_t key) const
    {
        if (!m_buckets) return nullptr;
        for (Node* n = m_buckets[key & m_mask].head; n; n = n->next)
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
        Bucket& b = m_buckets[n->key & m_mask];
        if (n->prev) n->prev->next = n->next;
        else b.head = n->next;
        if (n->next) n->next->prev = n->prev;
        else b.tail = n->prev;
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

    // Frees every node (not the values). The walk ends at the last node: the buckets after it
    // are empty already, which keeps clearing a small or empty table cheap.
    void Clear()
    {
        int left = m_count;
        for (int i = 0; m_buckets && i <= m_mask && left > 0; ++i) {
            for (Node* n = m_buckets[i].head; n;) {
                Node* next = n->next;
                MemoryManager::Free(n);
                --left;
                n = next;
            }
            m_buckets[i] = Bucket{nullptr, nullptr};
        }
        m_count = 0;
    }

    // Calls f(key, value) in bucket order, each bucket head to tail.
    template <typename F>
    void ForEach(F&& f) const
    {
        if (m_count == 0) return;
        for (int i = 0; m_buckets && i <= m_mask; ++i)
            for (Node* n = m_buckets[i].head; n; n = n->next) f(n->key, n->value);
    }

    // ForEach for a walk that neither adds nor removes nodes: it ends at the last node, so a
    // sparse table is not scanned to its end.
    template <typename F>
    void ForEachFixed(F&& f) const
    {
        int left = m_count;
        for (int i = 0; m_buckets && i <= m_mask && left > 0; ++i)
            for (Node* n = m_buckets[i].head; n; n = n->next, --left) f(n->key, n->value);
    }

    int Count() const { return m_count; }
    int BucketCount() const { return m_mask + 1; }

private:
    Bucket* m_buckets = nullptr;
    int32_t m_mask = -1;
    int32_t m_count = 0;
};
