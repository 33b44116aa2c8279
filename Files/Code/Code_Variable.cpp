#include "Files/Code/Code_Variable.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Platform/CRobinHoodMap.h"
#include "Platform/MemoryManager.h"
#include "Platform/MurmurHash3.h"
#include "Files/Data/Data_MessageBox.h"

#include <algorithm>
#include <cstring>
#include <vector>

KKObjectBase* g_pGlobal = nullptr;
KKObjectBase* g_CurrentVariableHolder = nullptr;
int32_t g_GlobalVariableCount = 0;
int32_t g_InstanceVariableCount = 0;
int32_t g_BuiltinInstanceVariableCount = 0;
int32_t g_VariableBytecodeVersion = 17;
uint32_t g_VariableIdNumbering = 1;
uint32_t g_VariableNamesEntered = 0;

namespace {

char* CopyName(const char* name)
{
    const size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    std::memcpy(copy, name, n);
    return copy;
}

// The names the game data's variables resolve to, copied once each into large blocks: a game
// has thousands, and the slot list and the slot map's keys share the one copy. The blocks go
// when the tables are made again for the next game.
class NameArena {
public:
    char* Copy(const char* name) { return Copy(name, std::strlen(name)); }
    // The same for a name whose length (without its terminator) is known.
    char* Copy(const char* name, size_t length)
    {
        const size_t n = length + 1;
        if (n > m_left) {
            const size_t size = std::max(n, m_next);
            char* block = static_cast<char*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
            m_blocks.push_back({block, size});
            m_at = block;
            m_left = size;
            m_next = std::min<size_t>(m_next * 2, size_t(1) << 22);
        }
        char* copy = m_at;
        std::memcpy(copy, name, n);
        m_at += n;
        m_left -= n;
        return copy;
    }
    bool Holds(const char* p) const
    {
        // Lists are walked in the order their names were copied: the last answer's block comes first.
        if (m_hit < m_blocks.size() && m_blocks[m_hit].Holds(p)) return true;
        for (size_t i = 0; i < m_blocks.size(); ++i)
            if (m_blocks[i].Holds(p)) return m_hit = i, true;
        return false;
    }
    void Reset()
    {
        for (const Block& b : m_blocks) MemoryManager::Free(b.data);
        m_blocks.clear();
        m_hit = 0;
        m_at = nullptr;
        m_left = 0;
        m_next = kFirstBlock;
    }

private:
    static constexpr size_t kFirstBlock = 16384;
    struct Block {
        char* data;
        size_t size;
        bool Holds(const char* p) const { return p >= data && p < data + size; }
    };
    std::vector<Block> m_blocks;
    mutable size_t m_hit = 0;   // the block of Holds' last answer
    char* m_at = nullptr;
    size_t m_left = 0;
    size_t m_next = kFirstBlock;
};

void FreeName(char* name);   // a name of its own or one of the arena's

// A list of owned names; entries past the count are null.
struct NameList {
    char** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Reset(int32_t newCapacity)
    {
        FreeNames();
        MemoryManager::Free(items);
        items = nullptr;
        count = capacity = firstFreeHint = 0;
        Reserve(newCapacity);
    }
    void Reserve(int32_t want)
    {
        if (want <= capacity) return;
        const int32_t cap = (std::max(want, capacity + capacity / 2) + 7) & ~7;
        items = static_cast<char**>(MemoryManager::Realloc(items, uint64_t(cap) * sizeof(char*), __FILE__, __LINE__));
        for (int32_t i = capacity; i < cap; ++i) items[i] = nullptr;
        capacity = cap;
    }
    // Stores an owned name at a position, freeing what was there; the count covers it.
    void Put(int32_t position, char* name)
    {
        Reserve(position + 1);
        if (items[position] && items[position] != name) FreeName(items[position]);
        items[position] = name;
        if (position >= count) count = position + 1;
    }
    // Names are never taken out of a list, so no slot below the last answer can become free
    // again: each search resumes there, and filling a list name by name stays linear.
    int32_t FirstFree()
    {
        while (firstFreeHint < count && items[firstFreeHint]) ++firstFreeHint;
        return firstFreeHint;
    }
    int32_t firstFreeHint = 0;

private:
    void FreeNames();
};

// One bit per value of 12 bits of a name's hash, set for every name the built-in map holds: a
// clear bit tells that a name is not a built-in without probing the map (the loader resolves
// thousands of game names, almost none of them built-ins).
struct HashFilter {
    uint64_t bits[64] = {};
    static uint32_t Bit(uint32_t hash) { return (hash >> 20) & 4095u; }
    void Add(uint32_t hash) { bits[Bit(hash) >> 6] |= uint64_t(1) << (Bit(hash) & 63); }
    bool MayHold(uint32_t hash) const { return (bits[Bit(hash) >> 6] >> (Bit(hash) & 63)) & 1; }
    void Clear() { *this = HashFilter{}; }
};

struct Registry {
    BuiltinVariable builtins[kBuiltinVariableMax] = {};
    int32_t builtinCount = 0;
    CRobinHoodMap<const char*, int32_t>* builtinMap = nullptr;   // keys: the records' names
    HashFilter builtinHashes;                                    // of the map's keys

    NameList globalNames;
    CRobinHoodMap<const char*, int32_t>* globalMap = nullptr;    // keys: globalNames' texts; first index
    NameList slotNames;
    NameList legacyNames;
    CRobinHoodMap<const char*, int32_t>* slotMap = nullptr;      // keys owned by slotKeys
    NameList slotKeys;                                           // the map's key texts
    NameArena loadedNames;                                       // the names the game data resolves
};

Registry* NewRegistry() { return new Registry(); }   // lives for the process

inline Registry& R()
{
    static Registry* const r = NewRegistry();
    return *r;
}

void FreeName(char* name)
{
    if (!R().loadedNames.Holds(name)) MemoryManager::Free(name);
}

// FreeName for every entry, with the arena found once: the lists hold thousands of its names.
void NameList::FreeNames()
{
    const NameArena& arena = R().loadedNames;
    for (int32_t i = 0; i < count; ++i)
        if (items[i] && !arena.Holds(items[i])) MemoryManager::Free(items[i]);
}

[[gnu::noinline]] CRobinHoodMap<const char*, int32_t>& NewSlotMap(Registry& r)
{
    r.slotMap = new CRobinHoodMap<const char*, int32_t>(128);
    return *r.slotMap;
}

inline CRobinHoodMap<const char*, int32_t>& SlotMap()
{
    Registry& r = R();
    return r.slotMap ? *r.slotMap : NewSlotMap(r);
}

int32_t MapFind(const char* name)
{
    int32_t* id = SlotMap().FindElement(name);
    return id ? *id : -1;
}

// Enters a name the map does not hold yet under a key of its own, or under `key` (an arena
// copy of the name); hash is its String_Hash.
void MapInsertNew(const char* name, uint32_t hash, int32_t id, char* key = nullptr)
{
    Registry& r = R();
    if (!key) key = CopyName(name);
    r.slotKeys.Put(r.slotKeys.count, key);
    SlotMap().InsertHashed(key, hash, id);
    ++g_VariableNamesEntered;
}

void MapEnter(const char* name, int32_t id)
{
    if (int32_t* existing = SlotMap().FindElement(name)) {
        *existing = id;
        return;
    }
    MapInsertNew(name, String_Hash(name), id);
}

bool IsBuiltinIndex(int32_t index) { return index >= 0 && index < R().builtinCount; }

} // namespace

// ---- Built-in variables ---------------------------------------------------------------------------

void Variable_BuiltIn_Reset()
{
    Registry& r = R();
    delete r.builtinMap;
    r.builtinMap = new CRobinHoodMap<const char*, int32_t>(128);
    r.builtinHashes.Clear();
    for (auto& b : r.builtins) {
        MemoryManager::Free(b.name);
        b = BuiltinVariable{};
    }
    r.builtinCount = 0;
    g_BuiltinInstanceVariableCount = 0;
    ++g_VariableIdNumbering;
}

void Variable_BuiltIn_MarkInstanceEnd() { g_BuiltinInstanceVariableCount = R().builtinCount; }

void Variable_BuiltIn_Add(const char* name, PFN_BuiltinGet getter, PFN_BuiltinSet setter, bool)
{
    Registry& r = R();
    if (r.builtinCount >= kBuiltinVariableMax) {
        ShowMessageBox("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (!r.builtinMap) r.builtinMap = new CRobinHoodMap<const char*, int32_t>(128);
    BuiltinVariable& b = r.builtins[r.builtinCount];
    b.name = CopyName(name);
    b.getter = getter;
    b.setter = setter;
    b.canSet = setter != nullptr;
    const uint32_t hash = String_Hash(b.name);
    r.builtinMap->InsertHashed(b.name, hash, r.builtinCount);
    r.builtinHashes.Add(hash);
    ++r.builtinCount;
}

// The map compares the texts on every probe: two names with one 31-bit hash stay distinct.
int32_t Variable_BuiltIn_Find(const char* name)
{
    Registry& r = R();
    if (!r.builtinMap || !name) return -1;
    int32_t* index = r.builtinMap->FindElement(name);
    return index ? *index : -1;
}

const char* Variable_BuiltIn_GetName(int32_t index)
{
    return IsBuiltinIndex(index) ? R().builtins[index].name : "<unknown built-in variable>";
}

const BuiltinVariable* Variable_BuiltIn_Record(int32_t index) { return IsBuiltinIndex(index) ? &R().builtins[index] : nullptr; }
int Variable_BuiltIn_Count() { return R().builtinCount; }

bool Variable_BuiltIn_Get(CInstance* self, int32_t index, int arrayIndex, RValue* result)
{
    result->kind = RVK_UNSET;
    if (!IsBuiltinIndex(index)) return false;
    const BuiltinVariable& b = R().builtins[index];
    return b.getter ? b.getter(self, arrayIndex, result) : false;
}

bool Variable_BuiltIn_Set(CInstance* self, int32_t index, int arrayIndex, RValue* value)
{
    if (!IsBuiltinIndex(index)) return false;
    const BuiltinVariable& b = R().builtins[index];
    if (!b.setter) {
        RaiseRuntimeError("unable to set built in variable %s\n", b.name);
        return false;
    }
    return b.setter(self, arrayIndex, value);
}

void Variable_Global_FreeFlags();   // Code_VariableAccess

void Variable_BuiltIn_Free()
{
    Registry& r = R();
    for (auto& b : r.builtins) {
        MemoryManager::Free(b.name);
        b = BuiltinVariable{};
    }
    r.builtinCount = 0;
    delete r.builtinMap;
    r.builtinMap = nullptr;
    r.builtinHashes.Clear();
    Variable_Global_FreeFlags();
    ++g_VariableIdNumbering;
}

// ---- Names and ids --------------------------------------------------------------------------------

void Variable_InitTables(int32_t globalCount, int32_t slotCapacity)
{
    Registry& r = R();
    // Sized for the counts the game data announces, so loading never rehashes them.
    const auto capacityFor = [](int32_t names) { return names > 64 ? int(std::min(names, 1 << 24)) * 2 : 128; };
    delete r.globalMap;               // its keys are the names freed next
    r.globalMap = new CRobinHoodMap<const char*, int32_t>(capacityFor(globalCount));
    r.globalNames.Reset(globalCount > 0 ? globalCount : 0);
    r.slotNames.Reset(slotCapacity > 0 ? slotCapacity : 0);
    delete r.slotMap;                 // keys are freed after the map that points at them
    r.slotMap = new CRobinHoodMap<const char*, int32_t>(capacityFor(slotCapacity));
    r.slotKeys.Reset(slotCapacity > 0 ? slotCapacity : 0);
    r.loadedNames.Reset();            // no list holds one of its names any more
    ++g_VariableIdNumbering;
}

void Variable_ResetNames()
{
    Registry& r = R();
    delete r.globalMap;               // maps first: their keys are the lists' texts
    r.globalMap = nullptr;
    delete r.slotMap;
    r.slotMap = nullptr;
    r.globalNames.Reset(0);
    r.slotNames.Reset(0);
    r.legacyNames.Reset(0);
    r.slotKeys.Reset(0);
    r.loadedNames.Reset();            // after the lists: they may hold its names
    Variable_Global_FreeFlags();      // flagged by id
    g_GlobalVariableCount = 0;
    g_InstanceVariableCount = 0;
    g_VariableBytecodeVersion = 17;
    ++g_VariableIdNumbering;
}

// The three name maps share one key hash, so a name is hashed once however many maps it is
// looked up in (the loader resolves every variable of the game this way).
int32_t Variable_ResolveName(const char* name)
{
    Registry& r = R();
    const size_t length = std::strlen(name);
    const uint32_t hash = MurmurHash3_32(name, int(length), 0);   // String_Hash, the length kept
    if (r.globalMap && r.globalMap->Count() > 0)   // the loader's tables start empty
        if (const int32_t* global = r.globalMap->FindElementHashed(name, hash)) return *global;
    CRobinHoodMap<const char*, int32_t>& slots = SlotMap();
    const int32_t position = r.slotNames.count;
    if (r.builtinMap && r.builtinHashes.MayHold(hash)) {
        // Perhaps a built-in, which answers after the slot map and before a new slot.
        if (const int32_t* mapped = slots.FindElementHashed(name, hash)) return *mapped;
        if (const int32_t* builtin = r.builtinMap->FindElementHashed(name, hash)) return *builtin;
        char* copy = r.loadedNames.Copy(name, length);
        r.slotNames.Put(position, copy);
        MapInsertNew(name, hash, kVariableSlotBase + position, copy);
        return kVariableSlotBase + position;
    }
    // Not a built-in: the slot map is probed once, and a name it lacks is entered at once.
    bool inserted;
    auto* slot = slots.FindOrInsertHashed(name, hash, kVariableSlotBase + position, &inserted);
    if (!inserted) return slot->value;
    ++g_VariableNamesEntered;
    char* copy = r.loadedNames.Copy(name, length);
    r.slotNames.Put(position, copy);
    r.slotKeys.Put(r.slotKeys.count, copy);
    if (slot) slot->key = copy;   // the map's key is the arena's copy, as MapInsertNew enters it
    return kVariableSlotBase + position;
}

int32_t Variable_FindOrAddSlot(KKObjectBase*, const char* name)
{
    const int32_t mapped = MapFind(name);
    if (mapped >= 0) return mapped;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    Registry& r = R();
    const int32_t position = r.slotNames.FirstFree();
    r.slotNames.Put(position, CopyName(name));
    MapInsertNew(name, String_Hash(name), kVariableSlotBase + position);
    return kVariableSlotBase + position;
}

int32_t Variable_FindOrAddLegacy(const char* name)
{
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    Registry& r = R();
    for (int32_t i = 0; i < r.legacyNames.count; ++i)
        if (r.legacyNames.items[i] && std::strcmp(r.legacyNames.items[i], name) == 0) return kVariableSlotBase + i;
    const int32_t position = r.legacyNames.count;
    r.legacyNames.Put(position, CopyName(name));
    return kVariableSlotBase + position;
}

int32_t Variable_FindSlot(const char* name) { return name ? MapFind(name) : -1; }
int32_t Variable_FindSlotInObject(KKObjectBase*, const char* name) { return Variable_FindSlot(name); }

int32_t Variable_FindSlotByKind(const char* name, int kind)
{
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return Variable_FindSlot(name);
    return -1;
}

const char* Variable_GetSlotName(int, int32_t id)
{
    if (id < kVariableSlotBase) return Variable_BuiltIn_GetName(id);
    const int32_t n = id - kVariableSlotBase;
    const NameList& list = g_VariableBytecodeVersion >= 15 ? R().slotNames : R().legacyNames;
    if (n < list.count) return list.items[n];
    return "<unknown variable>";
}

void Variable_AddSlotName(const char* name, int32_t id) { MapEnter(name, id); }

int32_t Variable_GlobalNameCount() { return R().globalNames.count; }
const char* Variable_GlobalName(int32_t index)
{
    const NameList& g = R().globalNames;
    return index >= 0 && index < g.count ? g.items[index] : nullptr;
}
void Variable_PutGlobalName(char* ownedName)
{
    Registry& r = R();
    const int32_t position = r.globalNames.FirstFree();
    r.globalNames.Put(position, ownedName);
    if (!r.globalMap) r.globalMap = new CRobinHoodMap<const char*, int32_t>(128);
    if (!r.globalMap->FindElement(ownedName)) r.globalMap->Insert(ownedName, position);
}

int32_t Variable_SlotNameCount() { return R().slotNames.count; }
void Variable_SetSlotName(int32_t position, const char* name)
{
    if (position < 0) return;
    R().slotNames.Put(position, CopyName(name));
}
void Variable_InitLegacyNames(int32_t count)
{
    R().legacyNames.Reset(count > 0 ? count : 0);
    ++g_VariableIdNumbering;
}
void Variable_SetLegacyName(int32_t position, const char* name)
{
    if (position < 0) return;
    R().legacyNames.Put(position, CopyName(name));
}
