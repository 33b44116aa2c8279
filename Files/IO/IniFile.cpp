// INI files.
//
// Parsing works on the raw bytes in one pass and never fails: what it cannot read it skips.
//   blanks      TAB, LF, CR, space; '#' and ';' start a comment wherever blanks are skipped, and the
//               comment runs to the end of its line
//   header      '[' name ']', the name being every byte up to the next ']'; text before the first
//               header is ignored; a '[' without a later ']' ends the parse
//   key line    name '=' value; the name runs to the next '=' (not bounded by the line) less the
//               blanks and comment starts directly before '='; a key whose value would start on a
//               later line is dropped; no later '=' ends the parse
//   value       quoted with " or ': up to the same quote, CR, LF or the end, kept untrimmed; else
//               up to CR, LF, ';', '#' or the end, trailing spaces and tabs removed
//
// Memory: every key takes one '=', so counting them bounds the number of keys before parsing, and
// one block per parse holds the key records, the slots of the key index (for the first parse) and
// the copy of the text. Each name and value is cut out of that text in place by a terminating
// zero, so a 60,000-key map costs one allocation, no copying of names or values, and no memory
// that a later parse finds freshly mapped. Texts set later are allocated one by one and marked as
// owned. The sections have a name index, and all keys of the file one index keyed by section and
// name that holds the head-most record of each pair: lookups are constant time while the lists
// keep the order that serialising and duplicates rely on.
//
// Serialised form: per section "[name]" CR LF, then per key name="value" CR LF; nothing else.
// Writing goes through the save area's whole-file replacement, so a failed write leaves the
// previous file in place; the INI stays dirty until a write succeeds.
#include "Files/IO/IniFile.h"

#include "Files/Code/Code_Error.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

struct IniFile::Chunk {
    Chunk* m_pNext;
    size_t m_size;       // key records the chunk holds
    size_t m_used;
    char* m_pExternal;   // an adopted text block, freed with the chunk
    IniKey* Keys() { return reinterpret_cast<IniKey*>(this + 1); }
};

namespace {

IniFile* g_pCurrentIni = nullptr;

// `seed` is 0 for section names and the section's id for key names.
uint32_t IniHash(const char* s, size_t n, uint32_t seed)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n ^ (uint64_t(seed) << 32);
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, s, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        s += 8;
        n -= 8;
    }
    if (n) {
        uint64_t w = 0;
        std::memcpy(&w, s, n);
        h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    const uint32_t r = uint32_t(h);
    return r ? r : 1;   // 0 marks an empty index slot
}

// Occurrences of `c` in n bytes.
size_t CountByte(const char* p, size_t n, char c)
{
    size_t count = 0;
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i needle = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        // Per-byte counters, summed before any of them can wrap.
        __m128i counters = zero;
        for (int round = 0; round < 255 && n - i >= 16; ++round, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, needle));
        }
        const __m128i sums = _mm_sad_epu8(counters, zero);
        count += size_t(_mm_cvtsi128_si64(sums)) + size_t(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < n; ++i) count += p[i] == c;
    return count;
}

char* CopyOwned(const char* text, size_t length)
{
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

template <class Node>
bool SameName(const Node* n, const char* name, size_t length, uint32_t hash)
{
    return n->m_hash == hash && n->m_nameLength == length && std::memcmp(n->m_pName, name, length) == 0;
}

template <class Node>
bool SlotMatches(const IniIndexSlot<Node>& slot, const char* name, size_t length, uint32_t hash, uint32_t owner)
{
    return slot.m_hash == hash && slot.m_owner == owner && SameName(slot.m_pNode, name, length, hash);
}

template <class Node>
Node* Index_Find(const IniIndex<Node>& index, const char* name, size_t length, uint32_t hash, uint32_t owner)
{
    if (index.m_capacity == 0) return nullptr;
    const uint32_t mask = index.m_capacity - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        const IniIndexSlot<Node>& slot = index.m_pSlots[i];
        if (slot.m_hash == 0) return nullptr;
        if (SlotMatches(slot, name, length, hash, owner)) return slot.m_pNode;
    }
}

// Slots for `count` entries at a load of at most 3/4, at least one slot left empty.
uint32_t Index_CapacityFor(uint64_t count)
{
    uint64_t capacity = 16;
    while (capacity * 3 < count * 4 + 4 && capacity < (uint64_t(1) << 31)) capacity *= 2;
    return uint32_t(capacity);
}

template <class Node>
void Index_Resize(IniIndex<Node>& index, uint32_t capacity)
{
    auto* slots = static_cast<IniIndexSlot<Node>*>(
        MemoryManager::Alloc(uint64_t(capacity) * sizeof(IniIndexSlot<Node>), __FILE__, __LINE__, true));
    const uint32_t mask = capacity - 1;
    for (uint32_t i = 0; i < index.m_capacity; ++i) {
        if (const uint32_t h = index.m_pSlots[i].m_hash) {
            uint32_t j = h & mask;
            while (slots[j].m_hash) j = (j + 1) & mask;
            slots[j] = index.m_pSlots[i];
        }
    }
    if (!index.m_borrowed) MemoryManager::Free(index.m_pSlots);
    index.m_pSlots = slots;
    index.m_capacity = capacity;
    index.m_borrowed = false;
}

// Makes `node` the indexed record of its name; returns the record it replaced (or null).
template <class Node>
Node* Index_Put(IniIndex<Node>& index, Node* node, uint32_t owner)
{
    if ((index.m_count + 1) * 4 > index.m_capacity * 3)
        Index_Resize(index, index.m_capacity ? index.m_capacity * 2 : 16);
    const uint32_t mask = index.m_capacity - 1;
    const uint32_t hash = node->m_hash;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        IniIndexSlot<Node>& slot = index.m_pSlots[i];
        if (slot.m_hash == 0) {
            slot.m_hash = hash;
            slot.m_owner = owner;
            slot.m_pNode = node;
            ++index.m_count;
            return nullptr;
        }
        if (SlotMatches(slot, node->m_pName, node->m_nameLength, hash, owner)) {
            Node* old = slot.m_pNode;
            slot.m_pNode = node;
            return old;
        }
    }
}

// Indexes a parsed list in one pass; the table already has room for it. The list runs newest
// first, so the first record of a name is the one lookups must see; every record of a repeated
// name is marked as shadowing (conservatively: the mark only sends a delete looking for an older
// record). The slots of the records a little ahead are prefetched: the table is larger than the
// caches.
template <class Node>
void Index_Build(IniIndex<Node>& index, Node* head, uint32_t owner)
{
    const uint32_t mask = index.m_capacity - 1;
    Node* ahead = head;
    for (int i = 0; i < 32 && ahead; ++i) ahead = ahead->m_pNext;
    for (Node* n = head; n; n = n->m_pNext) {
        if (ahead) {
            __builtin_prefetch(&index.m_pSlots[ahead->m_hash & mask], 1);
            ahead = ahead->m_pNext;
        }
        n->m_shadows = 0;
        for (uint32_t i = n->m_hash & mask;; i = (i + 1) & mask) {
            IniIndexSlot<Node>& slot = index.m_pSlots[i];
            if (slot.m_hash == 0) {
                slot.m_hash = n->m_hash;
                slot.m_owner = owner;
                slot.m_pNode = n;
                ++index.m_count;
                break;
            }
            if (SlotMatches(slot, n->m_pName, n->m_nameLength, n->m_hash, owner)) {
                slot.m_pNode->m_shadows = 1;
                n->m_shadows = 1;
                break;
            }
        }
    }
}

// Replaces the indexed `node` by `successor` (same name) or, when that is null, removes the
// entry with a backward shift so that probe chains stay unbroken. A record that is not indexed
// (an older duplicate) is left alone.
template <class Node>
void Index_Remove(IniIndex<Node>& index, Node* node, Node* successor)
{
    if (index.m_capacity == 0) return;
    const uint32_t mask = index.m_capacity - 1;
    uint32_t i = node->m_hash & mask;
    while (index.m_pSlots[i].m_hash && index.m_pSlots[i].m_pNode != node) i = (i + 1) & mask;
    if (!index.m_pSlots[i].m_hash) return;
    if (successor) {
        index.m_pSlots[i].m_pNode = successor;
        return;
    }
    index.m_pSlots[i].m_hash = 0;
    --index.m_count;
    for (uint32_t j = (i + 1) & mask; index.m_pSlots[j].m_hash; j = (j + 1) & mask) {
        const uint32_t home = index.m_pSlots[j].m_hash & mask;
        // The entry at j may move into the hole when its home does not lie cyclically in (i, j].
        const bool stays = (i < j) ? (home > i && home <= j) : (home > i || home <= j);
        if (!stays) {
            index.m_pSlots[i] = index.m_pSlots[j];
            index.m_pSlots[j].m_hash = 0;
            i = j;
        }
    }
}

template <class Node>
void Index_Free(IniIndex<Node>& index)
{
    if (!index.m_borrowed) MemoryManager::Free(index.m_pSlots);
    index = IniIndex<Node>();
}

// Unlinks `node` from the list at `head`; returns the next older record of the same name when
// `node` shadowed one, so the index can point at it.
template <class Node>
Node* List_Unlink(Node*& head, Node* node)
{
    Node** link = &head;
    while (*link && *link != node) link = &(*link)->m_pNext;
    if (!*link) return nullptr;
    *link = node->m_pNext;
    if (!node->m_shadows) return nullptr;
    for (Node* n = node->m_pNext; n; n = n->m_pNext)
        if (SameName(n, node->m_pName, node->m_nameLength, node->m_hash)) return n;
    return nullptr;
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsCommentStart(char c) { return c == '#' || c == ';'; }

} // namespace

// --- construction --------------------------------------------------------------------------------

IniFile::IniFile() = default;

IniFile::IniFile(const char* path)
{
    if (path) m_pName = CopyOwned(path, std::strlen(path));
    uint32_t size = 0;
    uint8_t* block = LoadSave_SaveFileExists(path) ? LoadSave_ReadSaveFile(path, &size)
                                                   : LoadSave_ReadBundleFile(path, &size);
    if (block) {
        m_pText = reinterpret_cast<char*>(block);
        m_textLength = size > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(size);
    }
    Parse();
}

IniFile::~IniFile()
{
    // Parsed names and values lie in the parse blocks: the keys are visited only when some of
    // them hold texts of their own.
    while (IniSection* s = m_pSections) {
        m_pSections = s->m_pNext;
        if (m_ownedKeys) {
            for (IniKey* k = s->m_pKeys; k; k = k->m_pNext) {
                if (k->m_ownsName) MemoryManager::Free(k->m_pName);
                if (k->m_ownsValue) MemoryManager::Free(k->m_pValue);
            }
        }
        if (s->m_ownsName) MemoryManager::Free(s->m_pName);
        MemoryManager::Free(s);
    }
    Index_Free(m_keyIndex);
    Index_Free(m_sectionIndex);
    for (Chunk* c : {m_pParseBlocks, m_pKeyBlocks}) {
        while (c) {
            Chunk* next = c->m_pNext;
            MemoryManager::Free(c->m_pExternal);
            MemoryManager::Free(c);
            c = next;
        }
    }
    MemoryManager::Free(m_pText);
    MemoryManager::Free(m_pName);
}

IniKey* IniFile::NewKey()
{
    if (IniKey* k = m_pFreeKeys) {
        m_pFreeKeys = k->m_pNext;
        return k;
    }
    Chunk* c = m_pKeyBlocks;
    if (!c || c->m_used == c->m_size) {
        const size_t count = c ? (c->m_size < 8192 ? c->m_size * 2 : 8192) : 32;
        c = static_cast<Chunk*>(
            MemoryManager::Alloc(sizeof(Chunk) + count * sizeof(IniKey), __FILE__, __LINE__, false));
        c->m_size = count;
        c->m_used = 0;
        c->m_pExternal = nullptr;
        c->m_pNext = m_pKeyBlocks;
        m_pKeyBlocks = c;
    }
    return c->Keys() + c->m_used++;
}

void IniFile::FreeKey(IniKey* key)
{
    if (key->m_ownsName || key->m_ownsValue) --m_ownedKeys;
    if (key->m_ownsName) MemoryManager::Free(key->m_pName);
    if (key->m_ownsValue) MemoryManager::Free(key->m_pValue);
    key->m_pNext = m_pFreeKeys;
    m_pFreeKeys = key;
}

IniSection* IniFile::AddSection(const char* name, size_t length, bool owned)
{
    auto* s = static_cast<IniSection*>(MemoryManager::Alloc(sizeof(IniSection), __FILE__, __LINE__, true));
    s->m_pName = owned ? CopyOwned(name, length) : const_cast<char*>(name);   // parsed: in place
    s->m_ownsName = owned;
    s->m_nameLength = uint32_t(length);
    s->m_hash = IniHash(name, length, 0);
    s->m_id = ++m_lastSectionId;
    s->m_shadows = Index_Put(m_sectionIndex, s, 0) != nullptr;
    s->m_pNext = m_pSections;
    m_pSections = s;
    return s;
}

void IniFile::FreeSection(IniSection* section)
{
    while (IniKey* k = section->m_pKeys) {
        section->m_pKeys = k->m_pNext;
        Index_Remove(m_keyIndex, k, static_cast<IniKey*>(nullptr));
        FreeKey(k);
    }
    if (section->m_ownsName) MemoryManager::Free(section->m_pName);
    MemoryManager::Free(section);
}

// --- parsing -------------------------------------------------------------------------------------

void IniFile::OpenFromString(const char* text)
{
    ParseBytes(text ? text : "", text ? std::strlen(text) : 0);
}

bool IniFile::Parse()
{
    if (!m_pText) return false;
    char* text = m_pText;
    m_pText = nullptr;
    ParseText(text, size_t(m_textLength), text);
    return true;
}

void IniFile::ParseBytes(const char* text, size_t length)
{
    ParseText(text, length, nullptr);
}

// Parses `text`: in place when it is `adopted` (a block of length + 1 bytes that the file takes
// over), else from a copy in the parse block.
void IniFile::ParseText(const char* text, size_t length, char* adopted)
{
    using Slot = IniIndexSlot<IniKey>;
    const size_t maxKeys = CountByte(text, length, '=');
    const uint32_t slots = (m_keyIndex.m_capacity == 0 && maxKeys) ? Index_CapacityFor(maxKeys) : 0;
    const uint64_t bytes = sizeof(Chunk) + uint64_t(maxKeys) * sizeof(IniKey) + uint64_t(slots) * sizeof(Slot) +
                           (adopted ? 0 : length + 1);
    auto* c = static_cast<Chunk*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!c) {
        MemoryManager::Free(adopted);
        return;
    }
    c->m_size = maxKeys;
    c->m_used = 0;
    c->m_pExternal = adopted;
    c->m_pNext = m_pParseBlocks;
    m_pParseBlocks = c;
    IniKey* records = c->Keys();
    auto* slotArea = reinterpret_cast<Slot*>(records + maxKeys);
    if (slots) {
        std::memset(slotArea, 0, size_t(slots) * sizeof(Slot));
        m_keyIndex.m_pSlots = slotArea;
        m_keyIndex.m_capacity = slots;
        m_keyIndex.m_count = 0;
        m_keyIndex.m_borrowed = true;
    }
    char* own = adopted;
    if (!own) {
        own = reinterpret_cast<char*>(slotArea + slots);
        if (length) std::memcpy(own, text, length);
        own[length] = 0;
    }

    IniSection* const before = m_pSections;
    const size_t parsed = ParseOwned(own, length, records, maxKeys);
    c->m_used = c->m_size;   // the records are taken; NewKey never allocates from a parse block

    // Index the keys of the sections this parse made (only they can have received keys).
    if (parsed == 0) return;
    if ((uint64_t(m_keyIndex.m_count) + parsed) * 4 + 4 > uint64_t(m_keyIndex.m_capacity) * 3)
        Index_Resize(m_keyIndex, Index_CapacityFor(uint64_t(m_keyIndex.m_count) + parsed));
    for (IniSection* s = m_pSections; s != before; s = s->m_pNext)
        if (s->m_pKeys) Index_Build(m_keyIndex, s->m_pKeys, s->m_id);
}

// Names and values are cut out of `text` with terminating zeros. A zero lands only on a byte the
// scan has already passed, except the one that ends a value: that byte is read first and acted on
// below, so the scan sees the text as it was.
size_t IniFile::ParseOwned(char* text, size_t length, IniKey* records, size_t maxKeys)
{
    char* p = text;
    char* const end = text + length;
    if (length >= 3 && uint8_t(p[0]) == 0xEF && uint8_t(p[1]) == 0xBB && uint8_t(p[2]) == 0xBF) p += 3;
    int32_t lines = 0;
    size_t used = 0;

    auto toLineEnd = [&](char* from) -> char* {
        char* nl = static_cast<char*>(std::memchr(from, '\n', size_t(end - from)));
        return nl ? nl : end;
    };
    auto skipBlanks = [&] {
        while (p < end) {
            const char c = *p;
            if (c == '\n') {
                ++lines;
                ++p;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++p;
            } else if (IsCommentStart(c)) {
                p = toLineEnd(p);
                if (p < end) {
                    ++p;
                    ++lines;
                }
            } else {
                break;
            }
        }
    };
    IniSection* current = nullptr;
    auto readHeader = [&]() -> bool {
        char* open = static_cast<char*>(std::memchr(p, '[', size_t(end - p)));
        char* close = open ? static_cast<char*>(std::memchr(open + 1, ']', size_t(end - open - 1))) : nullptr;
        if (!close) {
            p = end;
            return false;
        }
        *close = 0;
        current = AddSection(open + 1, size_t(close - open - 1), false);
        p = close + 1;
        return true;
    };

    skipBlanks();
    if (p < end && readHeader()) {
        while (p < end) {
            skipBlanks();
            if (p >= end) break;
            if (*p == '[') {
                if (!readHeader()) break;
                continue;
            }
            char* eq = static_cast<char*>(std::memchr(p, '=', size_t(end - p)));
            if (!eq) break;   // no key can follow: the rest is ignored
            char* nameEnd = eq;
            while (nameEnd > p && (IsBlank(nameEnd[-1]) || IsCommentStart(nameEnd[-1]))) --nameEnd;
            char* name = p;
            const size_t nameLength = size_t(nameEnd - name);
            p = eq + 1;
            const int32_t before = lines;
            skipBlanks();
            if (lines != before) continue;   // a key without a value is not stored

            char* value = p;
            char* valueEnd;
            if (p < end && (*p == '"' || *p == '\'')) {
                const char quote = *p++;
                value = p;
                while (p < end && *p != quote && *p != '\r' && *p != '\n') ++p;
                valueEnd = p;
                if (p < end && *p == quote) p = toLineEnd(p);
            } else {
                while (p < end && *p != '\r' && *p != '\n' && *p != ';' && *p != '#') ++p;
                valueEnd = p;
                while (valueEnd > value && (valueEnd[-1] == ' ' || valueEnd[-1] == '\t')) --valueEnd;
            }
            if (valueEnd == p && p < end) {
                // The value's terminator is about to be overwritten: consume it now.
                const char c = *p;
                if (c == '\n') {
                    ++lines;
                    ++p;
                } else if (c == '\r') {
                    ++p;
                } else if (IsCommentStart(c)) {
                    p = toLineEnd(p);
                }
            }
            *nameEnd = 0;
            *valueEnd = 0;

            if (used == maxKeys) break;   // cannot happen: every key took one of the '=' counted
            IniKey* k = records + used++;
            k->m_pName = name;
            k->m_nameLength = uint32_t(nameLength);
            k->m_pValue = value;
            k->m_valueLength = uint32_t(valueEnd - value);
            k->m_hash = IniHash(name, nameLength, current->m_id);
            k->m_ownsName = 0;
            k->m_ownsValue = 0;
            k->m_shadows = 0;
            k->m_pNext = current->m_pKeys;
            current->m_pKeys = k;
        }
    }
    m_position = int32_t(p - text);
    m_lineCount = lines;
    return used;
}

// --- lookups and changes -------------------------------------------------------------------------

IniSection* IniFile::FindSection(const char* name)
{
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    return Index_Find(m_sectionIndex, name, length, IniHash(name, length, 0), 0);
}

IniKey* IniFile::FindKey(const char* section, const char* key)
{
    if (!key) return nullptr;
    IniSection* s = FindSection(section);
    if (!s) return nullptr;
    const size_t length = std::strlen(key);
    return Index_Find(m_keyIndex, key, length, IniHash(key, length, s->m_id), s->m_id);
}

bool IniFile::WriteValue(const char* section, const char* key, const char* value)
{
    m_dirty = 1;
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            MemoryManager::Free(Serialise());
        return true;
    }
    if (!section || !key) return false;
    if (!value) value = "";
    IniKey* k = FindKey(section, key);
    if (!k) {
        IniSection* s = FindSection(section);
        if (!s) s = AddSection(section, std::strlen(section), true);
        k = NewKey();
        k->m_nameLength = uint32_t(std::strlen(key));
        k->m_pName = CopyOwned(key, k->m_nameLength);
        k->m_ownsName = 1;
        k->m_hash = IniHash(key, k->m_nameLength, s->m_id);
        k->m_pValue = nullptr;
        k->m_ownsValue = 0;
        k->m_shadows = 0;   // the key was not found, so no older one exists
        ++m_ownedKeys;
        Index_Put(m_keyIndex, k, s->m_id);
        k->m_pNext = s->m_pKeys;
        s->m_pKeys = k;
    }
    const size_t length = std::strlen(value);
    if (k->m_pValue && k->m_valueLength == length && std::memcmp(k->m_pValue, value, length) == 0) return true;
    if (k->m_ownsValue) MemoryManager::Free(k->m_pValue);
    if (!k->m_ownsName && !k->m_ownsValue) ++m_ownedKeys;
    k->m_pValue = CopyOwned(value, length);
    k->m_valueLength = uint32_t(length);
    k->m_ownsValue = 1;
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    IniKey* k = s ? FindKey(section, key) : nullptr;
    if (!k) return false;
    IniKey* older = List_Unlink(s->m_pKeys, k);
    Index_Remove(m_keyIndex, k, older);
    FreeKey(k);
    m_dirty = 1;
    return true;
}

bool IniFile::DeleteSection(const char* section)
{
    IniSection* s = FindSection(section);
    if (!s) return false;
    IniSection* older = List_Unlink(m_pSections, s);
    Index_Remove(m_sectionIndex, s, older);
    FreeSection(s);
    m_dirty = 1;
    return true;
}

// --- serialising ---------------------------------------------------------------------------------

char* IniFile::Serialise(uint32_t* lengthOut)
{
    size_t total = 0;
    for (const IniSection* s = m_pSections; s; s = s->m_pNext) {
        total += s->m_nameLength + 4;
        for (const IniKey* k = s->m_pKeys; k; k = k->m_pNext) total += k->m_nameLength + k->m_valueLength + 5;
    }
    auto* text = static_cast<char*>(MemoryManager::Alloc(total + 1, __FILE__, __LINE__, false));
    char* w = text;
    auto put = [&w](const char* bytes, size_t n) {
        std::memcpy(w, bytes, n);
        w += n;
    };
    for (const IniSection* s = m_pSections; s; s = s->m_pNext) {
        *w++ = '[';
        put(s->m_pName, s->m_nameLength);
        put("]\r\n", 3);
        for (const IniKey* k = s->m_pKeys; k; k = k->m_pNext) {
            put(k->m_pName, k->m_nameLength);
            put("=\"", 2);
            put(k->m_pValue, k->m_valueLength);
            put("\"\r\n", 3);
        }
    }
    *w = 0;
    if (m_dirty && m_pName && LoadSave_WriteSaveFile(m_pName, text, uint32_t(total))) m_dirty = 0;
    if (lengthOut) *lengthOut = uint32_t(total);
    return text;
}

// --- the current INI file ------------------------------------------------------------------------

IniFile* Ini_Current() { return g_pCurrentIni; }

static void Ini_CloseCurrent()
{
    if (!g_pCurrentIni) return;
    // The text is discarded: only a write makes serialising worth it.
    if (g_pCurrentIni->IsDirty() && g_pCurrentIni->GetName()) MemoryManager::Free(g_pCurrentIni->Serialise());
    delete g_pCurrentIni;
    g_pCurrentIni = nullptr;
}

void Ini_Open(const char* path)
{
    if (!path || !*path) return;
    Ini_CloseCurrent();
    g_pCurrentIni = new IniFile(path);
}

void Ini_OpenFromString(const char* text)
{
    Ini_CloseCurrent();
    g_pCurrentIni = new IniFile();
    g_pCurrentIni->OpenFromString(text);
}

char* Ini_Close()
{
    if (!g_pCurrentIni) return CopyOwned("", 0);
    char* text = g_pCurrentIni->Serialise();
    delete g_pCurrentIni;
    g_pCurrentIni = nullptr;
    return text;
}

static IniFile* Ini_Require(const char* message)
{
    if (!g_pCurrentIni) RaiseRuntimeError("%s", message);
    return g_pCurrentIni;
}

static const char kReadError[] = "Trying to read from undefined INI file";
static const char kWriteError[] = "Trying to write to undefined INI file";
static const char kChangeError[] = "Trying to change undefined INI file";

const char* Ini_ReadString(const char* section, const char* key, const char* defaultText)
{
    IniFile* ini = Ini_Require(kReadError);
    if (!ini) return nullptr;
    const IniKey* k = ini->FindKey(section, key);
    return k ? k->m_pValue : defaultText;
}

double Ini_ReadReal(const char* section, const char* key, double defaultValue)
{
    IniFile* ini = Ini_Require(kReadError);
    if (!ini) return defaultValue;
    const IniKey* k = ini->FindKey(section, key);
    return k ? std::strtod(k->m_pValue, nullptr) : defaultValue;
}

bool Ini_WriteString(const char* section, const char* key, const char* value)
{
    IniFile* ini = Ini_Require(kWriteError);
    return ini && ini->WriteValue(section, key, value);
}

bool Ini_WriteReal(const char* section, const char* key, double value)
{
    IniFile* ini = Ini_Require(kWriteError);
    if (!ini) return false;
    char text[400];   // "%f" of the largest double is 316 characters
    std::snprintf(text, sizeof text, "%f", value);
    return ini->WriteValue(section, key, text);
}

bool Ini_KeyExists(const char* section, const char* key)
{
    IniFile* ini = Ini_Require(kReadError);
    return ini && ini->FindKey(section, key) != nullptr;
}

bool Ini_SectionExists(const char* section)
{
    IniFile* ini = Ini_Require(kReadError);
    return ini && ini->FindSection(section) != nullptr;
}

bool Ini_KeyDelete(const char* section, const char* key)
{
    IniFile* ini = Ini_Require(kChangeError);
    return ini && ini->DeleteKey(section, key);
}

bool Ini_SectionDelete(const char* section)
{
    IniFile* ini = Ini_Require(kChangeError);
    return ini && ini->DeleteSection(section);
}
