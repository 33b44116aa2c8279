// Member map of collected objects: 32-bit variable id -> member cell.
//
// An open-addressing map with robin-hood probing, standing in for the runtime-wide CRobinHoodMap
// until Platform provides it; it keeps that map's interface (Init, Find, Insert, Remove,
// FreeElements, slot iteration) and rules, so the member code moves over unchanged:
//   - slot {value, key, hash}; hash = key * 0x9E3779B1 + 1 (mod 2^32) & 0x7FFFFFFF, 0 = empty
//     (a key whose hash would be 0 is stored with hash 1: equality is decided by the key);
//   - home slot hash & mask; an entry never sits further from home than a later one would;
//   - the table doubles once the count passes int(capacity * 0.6);
//   - removal shifts the following displaced entries back, so there are no tombstones.
#pragma once

#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstring>

struct RValue;

class KKVarMap {
public:
    struct Slot {
        RValue* value;
        int32_t key;
        int32_t hash;   // 0: empty
    };

    void Init(int32_t capacity)   // capacity: a power of two
    {
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_count = 0;
        m_growThreshold = int32_t(float(capacity) * 0.6f);
        m_slots = static_cast<Slot*>(MemoryManager::Alloc(uint64_t(capacity) * sizeof(Slot), __FILE__, __LINE__, true));
    }

    void FreeElements()
    {
        MemoryManager::Free(m_slots);
        m_slots = nullptr;
        m_count = m_capacity = 0;
        m_mask = -1;
    }

    static int32_t HashOf(int32_t key)
    {
        const int32_t h = int32_t((uint32_t(key) * 0x9E3779B1u + 1u) & 0x7FFFFFFFu);
        return h ? h : 1;
    }

    Slot* Find(int32_t key) const
    {
        if (!m_slots) return nullptr;
        const int32_t h = HashOf(key);
        for (int32_t i = h & m_mask, dist = 0;; i = (i + 1) & m_mask, ++dist) {
            Slot& s = m_slots[i];
            if (s.hash == 0 || Distance(s.hash, i) < dist) return nullptr;
            if (s.hash == h && s.key == key) return &s;
        }
    }

    // Inserts, or replaces the value of an existing equal key.
    void Insert(int32_t key, RValue* value)
    {
        if (Slot* s = Find(key)) {
            s->value = value;
            return;
        }
        if (m_count + 1 > m_growThreshold) Grow();
        Place(Slot{value, key, HashOf(key)});
        ++m_count;
    }

    bool Remove(int32_t key)
    {
        Slot* s = Find(key);
        if (!s) return false;
        int32_t i = int32_t(s - m_slots);
        for (;;) {
            const int32_t next = (i + 1) & m_mask;
            Slot& n = m_slots[next];
            if (n.hash == 0 || Distance(n.hash, next) == 0) break;
            m_slots[i] = n;
            i = next;
        }
        m_slots[i] = Slot{nullptr, 0, 0};
        --m_count;
        return true;
    }

    // Empties the table, keeping its capacity.
    void Clear()
    {
        if (m_slots) std::memset(static_cast<void*>(m_slots), 0, size_t(m_capacity) * sizeof(Slot));
        m_count = 0;
    }

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }
    Slot* Slots() const { return m_slots; }   // iterate 0..Capacity()-1, skipping hash 0

private:
    int32_t Distance(int32_t hash, int32_t at) const { return (m_capacity + at - (hash & m_mask)) & m_mask; }

    void Place(Slot e)
    {
        for (int32_t i = e.hash & m_mask, dist = 0;; i = (i + 1) & m_mask, ++dist) {
            Slot& s = m_slots[i];
            if (s.hash == 0) {
                s = e;
                return;
            }
            const int32_t d = Distance(s.hash, i);
            if (d < dist) {   // the richer entry gives up its place
                Slot t = s;
                s = e;
                e = t;
                dist = d;
            }
        }
    }

    void Grow()
    {
        Slot* old = m_slots;
        const int32_t oldCapacity = m_capacity;
        Init(oldCapacity ? oldCapacity * 2 : 8);
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash) {
                Place(old[i]);
                ++m_count;
            }
        MemoryManager::Free(old);
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = -1;
    int32_t m_growThreshold = 0;
    Slot* m_slots = nullptr;
};
