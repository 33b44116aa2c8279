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
//   4. An insert that finds count above growThreshold = int(capacity * 0.6f) doubles the table, in
//      place (the block is reallocated and its entries placed again).
// A lookup matches on the stored hash and the key, so equal hashes of different keys never alias.
//
// Beside the slots, in the same block, a compact array holds one 16-bit word per slot: the low byte
// is the resident's probe distance + 1 (0 empty, 255 for a distance of 254 or more, which is then
// read from the slot), the high byte 8 bits of its hash. Probes walk this array, which is an eighth
// of the slots' size, and touch a slot only when the hash bits agree: a miss rarely leaves it.
#pragma once

#include "Platform/MemoryManager.h"
#include "Platform/MurmurHash3.h"

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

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
    static constexpr size_t kMirror = 8 * sizeof(uint16_t);   // compact words repeated past the end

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
    static int32_t StoredHash(K key) { return StoredFromHash(Traits::Hash(key)); }
    static int32_t StoredFromHash(uint32_t keyHash)
    {
        const uint32_t h = keyHash & 0x7FFFFFFFu;
        return h ? int32_t(h) : INT32_MIN;
    }

    // A cleared table of capacity slots (rounded up to a power of two); any previous table is freed.
    void Init(int capacity)
    {
        FreeElements();
        SetTable(RoundCapacity(capacity));
    }

    // The slot holding key, or null. Eight compact words are tested at once: the probe stops at the
    // first resident nearer its home than the probe has gone (or an empty slot), and only residents
    // before it whose hash bits agree are compared whole.
    Slot* Find(K key) const { return FindHashed(key, Traits::Hash(key)); }

    // Find with the key's hash already computed (`CRobinHoodKey<K>::Hash`), for callers that look
    // one key up in several maps.
    Slot* FindHashed(K key, uint32_t keyHash) const
    {
        if (!m_slots) return nullptr;
        const int32_t h = StoredFromHash(keyHash);
        const uint32_t tag = Tag(h);
        uint32_t i = uint32_t(h) & uint32_t(m_mask);
        const __m128i tags = _mm_set1_epi16(short(tag << 8));
        const __m128i tagMask = _mm_set1_epi16(short(0xFF00));
        const __m128i lowMask = _mm_set1_epi16(0x00FF);
        __m128i reach = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);   // probe distance + 1 per lane
        for (uint32_t d = 0; d < 240; d += 8) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_meta + i));
            const __m128i nearer = _mm_cmplt_epi16(_mm_and_si128(words, lowMask), reach);
            const __m128i same = _mm_cmpeq_epi16(_mm_and_si128(words, tagMask), tags);
            const uint32_t stop = uint32_t(_mm_movemask_epi8(nearer));
            uint32_t candidates = uint32_t(_mm_movemask_epi8(same)) & 0x5555u;
            if (stop) candidates &= (stop & (0u - stop)) - 1u;   // the lanes before the first stop
            for (; candidates; candidates &= candidates - 1) {
                Slot& s = m_slots[(i + uint32_t(__builtin_ctz(candidates)) / 2) & uint32_t(m_mask)];
                if (s.hash == h && Traits::Equal(s.key, key)) return &s;
            }
            if (stop) return nullptr;
            i = (i + 8) & uint32_t(m_mask);
            reach = _mm_add_epi16(reach, _mm_set1_epi16(8));
        }
        return FindFar(key, h, i, 240);
    }
    // The value of key, or null.
    V* FindElement(K key) const
    {
        Slot* s = Find(key);
        return s ? &s->value : nullptr;
    }
    V* FindElementHashed(K key, uint32_t keyHash) const
    {
        Slot* s = FindHashed(key, keyHash);
        return s ? &s->value : nullptr;
    }

    // Inserts key, or replaces the value (and key) of an equal key, calling deleteCallback with the
    // entry it replaces.
    void Insert(K key, V value) { InsertHashed(key, Traits::Hash(key), value); }

    // Insert with the key's hash already computed (`CRobinHoodKey<K>::Hash`), for callers that
    // looked the key up first.
    void InsertHashed(K key, uint32_t keyHash, V value)
    {
        if (!m_slots) SetTable(8);
        if (m_count > m_growThreshold) Grow();
        if (!m_slots || m_count >= m_capacity) return;   // growth failed (already reported)
        ++m_count;
        const int32_t h = StoredFromHash(keyHash);
        uint32_t i = uint32_t(h) & uint32_t(m_mask);
        uint32_t d = 0;
        const uint32_t tag = Tag(h);
        for (;; ++d, i = (i + 1) & uint32_t(m_mask)) {
            const uint32_t meta = m_meta[i];
            Slot& s = m_slots[i];
            if (meta == 0) {
                s.value = value;
                s.key = key;
                s.hash = h;
                SetMeta(i, Meta(h, d));
                return;
            }
            if ((meta >> 8) == tag && s.hash == h && Traits::Equal(s.key, key)) {
                if (m_deleteCallback) m_deleteCallback(&s.key, &s.value);
                s.value = value;
                s.key = key;
                --m_count;
                return;
            }
            const uint32_t r = MetaDistance(meta, i);
            if (r < d) {
                // Evict the nearer resident and carry it on; an equal key cannot lie further on.
                Slot carry{value, key, h};
                std::swap(carry, s);
                SetMeta(i, Meta(h, d));
                PlaceFrom(carry, (i + 1) & uint32_t(m_mask), r + 1);
                return;
            }
        }
    }

    // The slot of an equal key (*inserted false), else a new entry {key, value} and its slot
    // (*inserted true): a lookup and an insert in one probe, for a caller that enters every key
    // it does not find. Null with *inserted true when the table could not grow. The slot stays
    // valid until the map next changes; its key may be replaced by an equal text.
    Slot* FindOrInsertHashed(K key, uint32_t keyHash, V value, bool* inserted)
    {
        if (!m_slots) SetTable(8);
        if (m_count > m_growThreshold) {
            if (Slot* s = FindHashed(key, keyHash)) return *inserted = false, s;
            Grow();
        }
        *inserted = true;
        if (!m_slots || m_count >= m_capacity) return nullptr;   // growth failed (already reported)
        const int32_t h = StoredFromHash(keyHash);
        uint32_t i = uint32_t(h) & uint32_t(m_mask);
        const uint32_t tag = Tag(h);
        for (uint32_t d = 0;; ++d, i = (i + 1) & uint32_t(m_mask)) {
            const uint32_t meta = m_meta[i];
            Slot& s = m_slots[i];
            if (meta == 0) {
                ++m_count;
                s.value = value;
                s.key = key;
                s.hash = h;
                SetMeta(i, Meta(h, d));
                return &s;
            }
            if ((meta >> 8) == tag && s.hash == h && Traits::Equal(s.key, key)) return *inserted = false, &s;
            const uint32_t r = MetaDistance(meta, i);
            if (r < d) {
                // An equal key cannot lie further on: the new entry takes this slot.
                ++m_count;
                Slot carry{value, key, h};
                std::swap(carry, s);
                SetMeta(i, Meta(h, d));
                PlaceFrom(carry, (i + 1) & uint32_t(m_mask), r + 1);
                return &s;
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
            const uint32_t meta = m_meta[next];
            if (meta == 0 || MetaDistance(meta, next) == 0) break;
            m_slots[i] = m_slots[next];
            SetMeta(i, Meta(m_slots[i].hash, MetaDistance(meta, next) - 1));
            i = next;
        }
        m_slots[i] = Slot{};
        SetMeta(i, 0);
        --m_count;
        return true;
    }

    // Empties the table, keeping its capacity (deleteCallback is not called).
    void Clear()
    {
        if (m_slots) std::memset(static_cast<void*>(m_slots), 0, size_t(m_capacity) * (sizeof(Slot) + sizeof(uint16_t)) + kMirror);
        m_count = 0;
    }

    // Releases the slot table.
    void FreeElements()
    {
        MemoryManager::Free(m_slots);
        m_slots = nullptr;
        m_meta = nullptr;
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

    // The hash bits kept in the compact word: the top of the 31-bit stored hash, which the home
    // slot (its low bits) does not already tell apart.
    static uint32_t Tag(int32_t hash) { return (uint32_t(hash) >> 23) & 0xFFu; }
    static uint16_t Meta(int32_t hash, uint32_t distance)
    {
        return uint16_t(Tag(hash) << 8 | (distance < 254 ? distance + 1 : 255u));
    }
    // Sets slot i's compact word. The first eight words are mirrored after the last, so that
    // eight words read from any slot run on past the end as the probe wraps.
    void SetMeta(uint32_t i, uint16_t meta)
    {
        m_meta[i] = meta;
        for (uint32_t p = i + uint32_t(m_capacity); i < 8 && p < uint32_t(m_capacity) + 8; p += uint32_t(m_capacity))
            m_meta[p] = meta;
    }

    // The probe past distance d, one slot at a time (distances in the compact words are capped).
    Slot* FindFar(K key, int32_t h, uint32_t i, uint32_t d) const
    {
        const uint32_t tag = Tag(h);
        for (;; ++d) {
            const uint32_t meta = m_meta[i];
            if (meta == 0) return nullptr;
            if ((meta >> 8) == tag) {
                Slot& s = m_slots[i];
                if (s.hash == h && Traits::Equal(s.key, key)) return &s;
            }
            if (MetaDistance(meta, i) < d) return nullptr;
            i = (i + 1) & uint32_t(m_mask);
        }
    }

    uint32_t MetaDistance(uint32_t meta, uint32_t i) const
    {
        const uint32_t d = meta & 0xFFu;
        return d != 255 ? d - 1 : Distance(m_slots[i].hash, i);
    }

    static int RoundCapacity(int capacity)
    {
        int c = 1;
        while (c < capacity && c < (1 << 30)) c <<= 1;
        return c;
    }

    void SetTable(int capacity)
    {
        m_slots = static_cast<Slot*>(MemoryManager::Alloc(TableBytes(capacity), "Platform\\MemoryManager", 71, true));
        m_meta = m_slots ? reinterpret_cast<uint16_t*>(m_slots + capacity) : nullptr;
        m_capacity = m_slots ? capacity : 0;
        m_mask = m_capacity - 1;
        m_count = 0;
        m_growThreshold = int(float(m_capacity) * 0.6f);
    }

    // Places an entry known to be absent, starting at slot i with probe distance d.
    void PlaceFrom(Slot carry, uint32_t i, uint32_t d)
    {
        for (;; ++d, i = (i + 1) & uint32_t(m_mask)) {
            const uint32_t meta = m_meta[i];
            Slot& s = m_slots[i];
            if (meta == 0) {
                s = carry;
                SetMeta(i, Meta(carry.hash, d));
                return;
            }
            const uint32_t r = MetaDistance(meta, i);
            if (r < d) {
                std::swap(carry, s);
                SetMeta(i, Meta(s.hash, d));
                d = r;
            }
        }
    }

    // Doubles the table in its own block. Growing a block keeps its pages, where a new block and the
    // release of the old one leave the heap with the whole doubling series free at the end: that is
    // enough for the system heap to hand the pages back, and every table grown after it faults them
    // in again (the cost of a map of 64K keys was almost all page faults).
    void Grow()
    {
        const int oldCapacity = m_capacity;
        const int capacity = oldCapacity * 2;
        void* block = MemoryManager::Realloc(m_slots, TableBytes(capacity), "Platform\\MemoryManager", 71);
        if (!block) return;   // out of memory (reported): the full table stays as it was
        m_slots = static_cast<Slot*>(block);
        // The grown part is zero; the old compact words, now slots of the upper half, are cleared.
        std::memset(static_cast<void*>(m_slots + oldCapacity), 0, size_t(oldCapacity) * sizeof(uint16_t) + kMirror);
        m_meta = reinterpret_cast<uint16_t*>(m_slots + capacity);
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_growThreshold = int(float(capacity) * 0.6f);
        // Every compact word is 0 now: a slot below the old capacity with a hash but no word holds
        // an entry not placed yet. The entries are placed in their old slot order, exactly as into
        // a new table, so the layout (and the order ForEach sees) is the one a copy would give; an
        // unplaced entry in a slot the placing takes waits in the stash for its turn.
        std::vector<std::pair<uint32_t, Slot>> stash;
        for (uint32_t i = 0; i < uint32_t(oldCapacity); ++i) {
            Slot carry;
            if (m_meta[i] == 0 && m_slots[i].hash != 0) {
                carry = m_slots[i];
                m_slots[i] = Slot{};
            } else {
                auto waiting = std::find_if(stash.begin(), stash.end(), [i](const auto& e) { return e.first == i; });
                if (waiting == stash.end()) continue;
                carry = waiting->second;
                *waiting = stash.back();
                stash.pop_back();
            }
            Rehome(carry, stash);
        }
    }

    // PlaceFrom from the entry's home during Grow: a slot without a compact word is free, and the
    // unplaced entry it may hold goes to the stash.
    void Rehome(Slot carry, std::vector<std::pair<uint32_t, Slot>>& stash)
    {
        uint32_t i = uint32_t(carry.hash) & uint32_t(m_mask);
        for (uint32_t d = 0;; ++d, i = (i + 1) & uint32_t(m_mask)) {
            const uint32_t meta = m_meta[i];
            Slot& s = m_slots[i];
            if (meta == 0) {
                if (s.hash != 0) stash.emplace_back(i, s);
                s = carry;
                SetMeta(i, Meta(carry.hash, d));
                return;
            }
            const uint32_t r = MetaDistance(meta, i);
            if (r < d) {
                std::swap(carry, s);
                SetMeta(i, Meta(s.hash, d));
                d = r;
            }
        }
    }

    static uint64_t TableBytes(int capacity) { return uint64_t(capacity) * (sizeof(Slot) + sizeof(uint16_t)) + kMirror; }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = -1;
    int32_t m_growThreshold = 0;
    Slot* m_slots = nullptr;
    uint16_t* m_meta = nullptr;     // one word per slot, in the slots' block after them
    DeleteCallback m_deleteCallback = nullptr;
};
