// Open-addressing hash map with robin-hood probing.
//
// Slots are {value, key, hash}: with a 32-bit key that is the 16-byte narrow slot, with a 64-bit,
// pointer or text key the 24-byte wide slot. The stored hash is the key's 32-bit hash & 0x7FFFFFFF;
// 0 marks an empty slot, so a key whose masked hash is 0 is stored with 0x80000000 instead (no other
// key yields that value, and its home slot stays slot 0). Text keys are not copied: the map keeps
// the caller's pointer.
//
// Invariants:
//   1. capacity is a power of two; an entry's home slot is hash & mask and its probe distance in
//      slot i is (capacity + i - home) & mask.
//   2. Along the probe path from an entry's home to its slot every resident is at least as far
//      from its own home as the path has gone (robin-hood order), so a lookup stops at the first
//      resident that is nearer its home than the probe is.
//   3. Removal shifts the following displaced entries back by one (no tombstones).
//   4. An insert that finds count above growThreshold = int(capacity * 0.6f) doubles the table.
// A lookup matches on the stored hash and the key, so equal hashes of different keys never alias.
#pragma once

#include "Platform/MemoryManager.h"
#include "Platform/MurmurHash3.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Key hashing and equality by key type.
template <typename K, typename = void>
struct CRobinHoodKey;

template <>
struct CRobinHoodKey<int32_t> {
    static uint32_t Hash(int32_t key) { return uint32_t(key) * 0x9E3779B1u + 1u; }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <typename K>
struct CRobinHoodKey<K, std::enable_if_t<std::is_integral_v<K> && sizeof(K) == 8>> {
    static uint32_t Hash(K key) { return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u; }
    static bool Equal(K a, K b) { return a == b; }
};

template <typename T>
struct CRobinHoodKey<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>> {
    static uint32_t Hash(T* key) { return uint32_t(reinterpret_cast<intptr_t>(key) >> 8) + 1u; }
    static bool Equal(T* a, T* b) { return a == b; }
};

template <typename C>
struct CRobinHoodKey<C*, std::enable_if_t<std::is_same_v<std::remove_cv_t<C>, char>>> {
    static uint32_t Hash(const char* key) { return String_Hash(key); }
    static bool Equal(const char* a, const char* b) { return String_Equals(a, b); }
};

template <typename K, typename V>
class CRobinHoodMap {
    static_assert(std::is_trivially_copyable_v<V> && sizeof(V) <= 8, "values are 64-bit words");
    static_assert(std::is_trivially_copyable_v<K> && sizeof(K) <= 8, "keys are 32- or 64-bit words");
    using Traits = CRobinHoodKey<K>;

public:
    struct Slot {
        alignas(8) V value;
        K key;
        int32_t hash;   // 0: empty
    };
    using DeleteCallback = void (*)(K* key, V* value);

    CRobinHoodMap() = default;
    explicit CRobinHoodMap(int capacity, DeleteCallback callback = nullptr) : m_deleteCallback(callback)
    {
        Init(capacity);
    }
    ~CRobinHoodMap() { FreeElements(); }
    CRobinHoodMap(const CRobinHoodMap&) = delete;
    CRobinHoodMap& operator=(const CRobinHoodMap&) = delete;

    // The stored form of a key's hash: never 0.
    static int32_t StoredHash(K key)
    {
        const uint32_t h = Traits::Hash(key) & 0x7FFFFFFFu;
        return h ? int32_t(h) : INT32_MIN;
    }

    // A cleared table of capacity slots (rounded up to a power of two); any previous table is freed.
    void Init(int capacity)
    {
        FreeElements();
        SetTable(RoundCapacity(capacity));
    }

    // The slot holding key, or null.
    Slot* Find(K key) const
    {
        if (!m_slots) return nullptr;
        const int32_t h = StoredHash(key);
        uint32_t i = uint32_t(h) & uint32_t(m_mask);
        for (uint32_t d = 0;; ++d) {
            Slot& s = m_slots[i];
            if (s.hash == 0) return nullptr;
            if (s.hash == h && Traits::Equal(s.key, key)) return &s;
            if (Distance(s.hash, i) < d) return nullptr;
            i = (i + 1) & uint32_t(m_mask);
        }
    }
    // The value of key, or null.
    V* FindElement(K key) const
    {
        Slot* s = Find(key);
        return s ? &s->value : nullptr;
    }

    // Inserts key, or replaces the value (and key) of an equal key, calling deleteCallback with the
    // entry it replaces.
    void Insert(K key, V value)
    {
        if (!m_slots) SetTable(8);
        if (m_count > m_growThreshold) Grow();
        if (!m_slots || m_count >= m_capacity) return;   // growth failed (already reported)
        ++m_count;
        const int32_t h = StoredHash(key);
        uint32_t i = uint32_t(h) & uint32_t(m_mask);
        uint32_t d = 0;
        for (;; ++d, i = (i + 1) & uint32_t(m_mask)) {
            Slot& s = m_slots[i];
            if (s.hash == 0) {
                s.value = value;
                s.key = key;
                s.hash = h;
                return;
            }
            if (s.hash == h && Traits::Equal(s.key, key)) {
                if (m_deleteCallback) m_deleteCallback(&s.key, &s.value);
                s.value = value;
                s.key = key;
                --m_count;
                return;
            }
            const uint32_t r = Distance(s.hash, i);
            if (r < d) {
                // Evict the nearer resident and carry it on; an equal key cannot lie further on.
                Slot carry{value, key, h};
                std::swap(carry, s);
                PlaceFrom(carry, (i + 1) & uint32_t(m_mask), r + 1);
                return;
            }
        }
    }

    // Removes key (deleteCallback sees the entry first); false when it is absent.
    bool Remove(K key)
    {
        Slot* s = Find(key);
        if (!s) return false;
        if (m_deleteCallback) m_deleteCallback(&s->key, &s->value);
        uint32_t i = uint32_t(s - m_slots);
        for (;;) {
            const uint32_t next = (i + 1) & uint32_t(m_mask);
            const Slot& n = m_slots[next];
            if (n.hash == 0 || Distance(n.hash, next) == 0) break;
            m_slots[i] = n;
            i = next;
        }
        m_slots[i] = Slot{};
        --m_count;
        return true;
    }

    // Empties the table, keeping its capacity (deleteCallback is not called).
    void Clear()
    {
        if (m_slots) std::memset(static_cast<void*>(m_slots), 0, size_t(m_capacity) * sizeof(Slot));
        m_count = 0;
    }

    // Releases the slot table.
    void FreeElements()
    {
        MemoryManager::Free(m_slots);
        m_slots = nullptr;
        m_count = 0;
    }

    // Calls f(key, value) for every entry, in slot order.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (int i = 0; m_slots && i < m_capacity; ++i)
            if (m_slots[i].hash != 0) f(m_slots[i].key, m_slots[i].value);
    }

    int Capacity() const { return m_capacity; }
    int Count() const { return m_count; }
    int GrowThreshold() const { return m_growThreshold; }
    Slot* Slots() const { return m_slots; }
    void SetDeleteCallback(DeleteCallback callback) { m_deleteCallback = callback; }
    // Probe distance of the resident of slot i.
    uint32_t DistanceAt(int i) const { return Distance(m_slots[i].hash, uint32_t(i)); }

private:
    uint32_t Distance(int32_t hash, uint32_t i) const
    {
        return (uint32_t(m_capacity) + i - (uint32_t(hash) & uint32_t(m_mask))) & uint32_t(m_mask);
    }

    static int RoundCapacity(int capacity)
    {
        int c = 1;
        while (c < capacity && c < (1 << 30)) c <<= 1;
        return c;
    }

    void SetTable(int capacity)
    {
        m_slots = static_cast<Slot*>(MemoryManager::Alloc(uint64_t(capacity) * sizeof(Slot),
                                                          "Platform\\MemoryManager", 71, true));
        m_capacity = m_slots ? capacity : 0;
        m_mask = m_capacity - 1;
        m_count = 0;
        m_growThreshold = int(float(m_capacity) * 0.6f);
    }

    // Places an entry known to be absent, starting at slot i with probe distance d.
    void PlaceFrom(Slot carry, uint32_t i, uint32_t d)
    {
        for (;; ++d, i = (i + 1) & uint32_t(m_mask)) {
            Slot& s = m_slots[i];
            if (s.hash == 0) {
                s = carry;
                return;
            }
            const uint32_t r = Distance(s.hash, i);
            if (r < d) {
                std::swap(carry, s);
                d = r;
            }
        }
    }

    void Grow()
    {
        Slot* old = m_slots;
        const int oldCapacity = m_capacity;
        SetTable(oldCapacity * 2);
        if (!m_slots) {   // out of memory: keep the full table
            m_slots = old;
            m_capacity = oldCapacity;
            m_mask = oldCapacity - 1;
            m_growThreshold = int(float(oldCapacity) * 0.6f);
            return;
        }
        int count = 0;
        for (int i = 0; i < oldCapacity; ++i) {
            if (old[i].hash == 0) continue;
            PlaceFrom(old[i], uint32_t(old[i].hash) & uint32_t(m_mask), 0);
            ++count;
        }
        m_count = count;
        MemoryManager::Free(old);
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = -1;
    int32_t m_growThreshold = 0;
    Slot* m_slots = nullptr;
    DeleteCallback m_deleteCallback = nullptr;
};
