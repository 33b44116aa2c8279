// The script data structures (see the header for the design and its invariants).
#include "Files/Support/Support_Data_Structures.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_String.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const char* const g_DsBadIndexMessage = "Data structure with index does not exist.";

DsTable<CDS_Map> g_DsMaps;
DsTable<CDS_List> g_DsLists;
DsTable<CDS_Stack> g_DsStacks;
DsTable<CDS_Queue> g_DsQueues;
DsTable<CDS_Grid> g_DsGrids;
DsTable<CDS_Priority> g_DsPriorities;
bool g_DsGridChecks = true;

// async_load: the map of the asynchronous event being dispatched (the request list sets it), -1 outside.
int32_t g_AsyncLoadIndex = -1;
int32_t EventData_Map = -1;

namespace {

double g_Precision = 1e-08;

// Clear-pass stamps: a counter and the stamps last given to a destroyed map and list.
uint32_t g_StampCounter = 1;
uint32_t g_MapStamp = 1;
uint32_t g_ListStamp = 1;

Mutex* DsMutex()
{
    static Mutex* m = new Mutex("DsMutex");
    return m;
}

// ---- Values ----------------------------------------------------------------------------------

inline bool IsCollectable(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    return k == RVK_ARRAY || k == RVK_OBJECT || k == RVK_ACCESSOR;
}

inline void SetUndefined(RValue* v)
{
    v->i64 = 0;
    v->flags = 0;
    v->kind = RVK_UNDEFINED;
}

inline void SetNumber(RValue* v, double d)
{
    v->real = d;
    v->flags = 0;
    v->kind = RVK_NUMBER;
}

// Exchanges two stored values bit for bit (std::swap would copy, taking references).
inline void SwapRaw(RValue* a, RValue* b)
{
    RValue t;
    std::memcpy(static_cast<void*>(&t), a, sizeof t);
    std::memcpy(static_cast<void*>(a), b, sizeof t);
    std::memcpy(static_cast<void*>(b), &t, sizeof t);
}

inline void Release(RValue* v)
{
    RValue_FreeIfRef(v);
    SetUndefined(v);
}

// Makes the proxy a record needs before it stores v (when v is collectable).
inline void NeedProxy(DS_GCProxy*& proxy, int kind, void* record, const RValue* v)
{
    if (!proxy && v && IsCollectable(v)) proxy = new DS_GCProxy(kind, record);
}

// Detaches the proxy: it leaves the root set and marks nothing more; the collector frees it.
inline void DetachProxy(DS_GCProxy*& proxy)
{
    if (!proxy) return;
    proxy->m_Kind = -1;
    proxy->m_pRecord = nullptr;
    ObjectContainer_Remove(proxy);
    proxy = nullptr;
}

// Stores a copy of src over dst (released first), with the record's proxy as the collector's owner.
inline void StoreAssign(RValue* dst, const RValue* src, DS_GCProxy* proxy)
{
    if (proxy) GC_PushOwner(proxy);
    RValue_Assign(dst, src);
    if (proxy) GC_PopOwner(1);
}

// Stores a copy of src into the uninitialised dst.
inline void StoreCopy(RValue* dst, const RValue* src, DS_GCProxy* proxy)
{
    if (proxy) GC_PushOwner(proxy);
    RValue_Copy(dst, src);
    if (proxy) GC_PopOwner(1);
}

// Storage of `count` values; slots from `from` on become `fill`.
RValue* ReallocSlots(RValue* items, int from, int count, uint32_t fillKind)
{
    auto* p = static_cast<RValue*>(MemoryManager::Realloc(static_cast<void*>(items), uint64_t(count) * sizeof(RValue), __FILE__, __LINE__));
    for (int i = std::max(from, 0); i < count; ++i) {
        p[i].i64 = 0;
        p[i].flags = 0;
        p[i].kind = fillKind;
    }
    return p;
}

// ---- Clear pass ------------------------------------------------------------------------------

// Index named by a marked value; only numeric kinds name a structure.
bool MarkedIndex(const RValue* v, int* index)
{
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER:
    case RVK_BOOL: *index = Real_TruncToInt32(v->real); return true;
    case RVK_INT32:
    case RVK_REF: *index = v->i32; return true;
    case RVK_INT64: *index = Int64_Low32(v->i64); return true;
    default: return false;
    }
}

// Structures a clear pass takes out of their slots, destroyed by the outermost pass once it has
// walked its own values, one after the other (their own passes add to the list). Destroying each
// where it is met would nest a few native frames per level, and a structure nested deep enough (a
// decoded text) would overflow the stack. Only passes under DsMutex touch the list.
struct PendingDestroy {
    CDS_Map* map;
    CDS_List* list;
};
std::vector<PendingDestroy>* g_PendingDestroys = nullptr;

// Runs a clear pass; the outermost one then destroys what the passes took.
template <typename Pass>
void RunClearPass(Pass&& pass)
{
    if (g_PendingDestroys) {
        pass();
        return;
    }
    std::vector<PendingDestroy> pending;
    struct Scope {
        explicit Scope(std::vector<PendingDestroy>* p) { g_PendingDestroys = p; }
        ~Scope() { g_PendingDestroys = nullptr; }
    } scope(&pending);
    pass();
    while (!pending.empty()) {
        const PendingDestroy p = pending.back();
        pending.pop_back();
        delete p.map;
        delete p.list;
    }
}

// Takes the structure a marked value owns out of its slot for destruction, then releases the value.
void ClearPassValue(RValue* v)
{
    const uint32_t marks = v->kind & (DS_MARK_MAP | DS_MARK_LIST);
    int index = -1;
    if (marks && MarkedIndex(v, &index)) {
        PendingDestroy taken{nullptr, nullptr};
        if (marks & DS_MARK_MAP) {
            CDS_Map* map = g_DsMaps.Get(index);
            if (map && !map->m_Clearing && map->m_Stamp < g_MapStamp) {
                g_MapStamp = map->m_Stamp = ++g_StampCounter;
                taken.map = g_DsMaps.Take(index);
            }
        } else {
            CDS_List* list = g_DsLists.Get(index);
            if (list && !list->m_Clearing && list->m_Stamp < g_ListStamp) {
                g_ListStamp = list->m_Stamp = ++g_StampCounter;
                taken.list = g_DsLists.Take(index);
            }
        }
        if (taken.map || taken.list) g_PendingDestroys->push_back(taken);
    }
    v->kind &= ~DS_MARK_BYTE;
    Release(v);
}

// ---- Text form -------------------------------------------------------------------------------
//
// Encodings of values: 3 current, 2 (arrays as rows), 1 (numbers, strings, row arrays), 0 legacy.
enum { ENC_LEGACY = 0 };

constexpr int kStructStack = 1, kStructQueue = 2, kStructList = 3, kStructMap = 4, kStructPriority = 5, kStructGrid = 6;
constexpr int kMaxNesting = 1024;
// A count may exceed what the remaining bytes can hold by this much: a text cut short still reads
// its missing values as zeros, while a damaged count cannot make a reader allocate without bound.
constexpr int64_t kCountSlack = 16;

struct TextReader {
    CStream stream;
    int encoding = 3;
    bool damaged = false;

    int64_t Remaining() const { return std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0); }

    // A count field: refused (damaged) when negative or beyond what the text can hold.
    bool Count(int64_t value, int32_t* out)
    {
        if (value < 0 || value > Remaining() + kCountSlack) {
            damaged = true;
            return false;
        }
        *out = int32_t(value);
        return true;
    }
};

void WriteValue(CStream& s, const RValue* v, std::vector<const void*>& open)
{
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case RVK_NUMBER:
    case RVK_BOOL:
        s.WriteInteger(int32_t(kind));
        s.WriteReal(v->real);
        return;
    case RVK_STRING:
        s.WriteInteger(int32_t(kind));
        s.WriteString(v->str ? v->str->m_text : nullptr);
        return;
    case RVK_ARRAY: {
        RefDynamicArrayOfRValue* a = v->arr;
        // An array that contains itself, or nesting deeper than any reader accepts, ends as undefined.
        if (a && (open.size() >= size_t(kMaxNesting) || std::find(open.begin(), open.end(), a) != open.end())) {
            s.WriteInteger(int32_t(RVK_UNDEFINED));
            return;
        }
        s.WriteInteger(int32_t(kind));
        const int n = a ? a->Length() : 0;
        s.WriteInteger(n);
        open.push_back(a);
        for (int i = 0; i < n; ++i) WriteValue(s, a->ElementAt(i), open);
        open.pop_back();
        return;
    }
    case RVK_PTR:
    case RVK_INT64:
    case RVK_REF:
        s.WriteInteger(int32_t(kind));
        s.WriteLong(v->i64);
        return;
    case RVK_UNDEFINED:
        s.WriteInteger(int32_t(kind));
        return;
    case RVK_INT32:
        s.WriteInteger(int32_t(kind));
        s.WriteInteger(v->i32);
        return;
    default:
        s.WriteInteger(int32_t(kind));
        g_ErrorConsole.Output("Attempting to WriteValue for unsupported type %d\n", int(v->kind));
        return;
    }
}

void ReadValue(TextReader& r, RValue* out, int encoding, int depth);

// A new array value of n elements (each the number 0) held by out.
RefDynamicArrayOfRValue* NewArray(RValue* out, int n)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    a->Grow(n);
    out->flags = 0;
    out->kind = RVK_ARRAY;
    out->arr = a;
    return a;
}

// n values of the encoding into a new array held by out.
void ReadArrayElements(TextReader& r, RValue* out, int n, int encoding, int depth)
{
    RefDynamicArrayOfRValue* a = NewArray(out, n);
    GC_PushOwner(a);
    for (int i = 0; i < n && !r.damaged; ++i) {
        RValue e;
        ReadValue(r, &e, encoding, depth + 1);
        RValue_Assign(a->ElementAt(i), &e);
        RValue_FreeIfRef(&e);
    }
    GC_PopOwner(1);
}

// n rows, each a count and that many values, into a new array of nested arrays.
void ReadArrayRows(TextReader& r, RValue* out, int n, int encoding, int depth)
{
    RefDynamicArrayOfRValue* a = NewArray(out, n);
    GC_PushOwner(a);
    for (int i = 0; i < n && !r.damaged; ++i) {
        int32_t m = 0;
        if (!r.Count(r.stream.ReadInteger(), &m)) break;
        RValue row;
        ReadArrayElements(r, &row, m, encoding, depth + 1);
        RValue_Assign(a->ElementAt(i), &row);
        RValue_FreeIfRef(&row);
    }
    GC_PopOwner(1);
}

void ReadString(TextReader& r, RValue* out)
{
    char* text = nullptr;
    r.stream.ReadString(&text);
    RValue_InitString(out, text ? text : "");
    MemoryManager::Free(text);
}

// Reads one value into the uninitialised out; out is undefined when the text is damaged.
void ReadValue(TextReader& r, RValue* out, int encoding, int depth)
{
    SetUndefined(out);
    if (depth > kMaxNesting) {
        r.damaged = true;
        return;
    }
    CStream& s = r.stream;
    if (encoding == ENC_LEGACY) {
        const int32_t kind = s.ReadInteger();
        const double real = s.ReadReal();
        char* text = nullptr;
        s.ReadString(&text);
        if (kind == 0) SetNumber(out, real);
        else RValue_InitString(out, text ? text : "");
        MemoryManager::Free(text);
        return;
    }
    const int32_t kind = s.ReadInteger();
    if (encoding == 1) {
        switch (kind) {
        case RVK_NUMBER: SetNumber(out, s.ReadReal()); return;
        case RVK_STRING: ReadString(r, out); return;
        case RVK_ARRAY: {
            int32_t n = 0;
            if (r.Count(s.ReadInteger(), &n)) ReadArrayRows(r, out, n, 1, depth);
            return;
        }
        default:
            // Any other kind keeps its kind with a zero payload; a kind word that is no kind at all
            // (marks or garbage in the top bits) must not reach the structures.
            if (kind > 0 && kind <= int32_t(RVK_REF) && kind != int32_t(RVK_OBJECT) && kind != int32_t(RVK_ACCESSOR)) out->kind = uint32_t(kind);
            return;
        }
    }
    switch (kind) {
    case RVK_NUMBER:
    case RVK_BOOL:
        out->real = s.ReadReal();
        out->kind = uint32_t(kind);
        return;
    case RVK_STRING: ReadString(r, out); return;
    case RVK_ARRAY: {
        int32_t n = 0;
        if (!r.Count(s.ReadInteger(), &n)) return;
        if (encoding == 2) {
            if (n == 1) {
                int32_t m = 0;
                if (r.Count(s.ReadInteger(), &m)) ReadArrayElements(r, out, m, 2, depth);
            } else {
                ReadArrayRows(r, out, n, 2, depth);
            }
        } else {
            ReadArrayElements(r, out, n, 3, depth);
        }
        return;
    }
    case RVK_PTR:
    case RVK_INT64:
    case RVK_REF:
        out->i64 = s.ReadLong();
        out->kind = uint32_t(kind);
        return;
    case RVK_UNDEFINED: return;
    case RVK_INT32:
        out->i64 = 0;
        out->i32 = s.ReadInteger();
        out->kind = RVK_INT32;
        return;
    default:
        g_ErrorConsole.Output("Attempting to ReadValue for unsupported type %d\n", int(kind));
        return;
    }
}

// Decodes the text and checks its header against the structure; sets the value encoding.
bool OpenText(TextReader& r, const char* text, int structure, bool legacy)
{
    if (!text) return false;
    r.stream.FromHex(text);
    const int32_t header = r.stream.ReadInteger();
    const int version = header - structure * 100;
    if (version < 1 || version > 3) return false;
    r.encoding = legacy ? int(ENC_LEGACY) : version;
    return true;
}

void ReportDamaged(const char* what)
{
    g_ErrorConsole.Output("%s: the text form is damaged and was not read\n", what);
}

// `count` values read into a new block; null (and the values released) when the text is damaged.
RValue* ReadValues(TextReader& r, int count)
{
    auto* items = ReallocSlots(nullptr, 0, count, RVK_UNDEFINED);
    for (int i = 0; i < count && !r.damaged; ++i) ReadValue(r, &items[i], r.encoding, 0);
    if (!r.damaged) return items;
    for (int i = 0; i < count; ++i) RValue_FreeIfRef(&items[i]);
    MemoryManager::Free(items);
    return nullptr;
}

bool AnyCollectable(const RValue* items, int count)
{
    for (int i = 0; i < count; ++i)
        if (IsCollectable(&items[i])) return true;
    return false;
}

void FinishText(CStream& s, RValue* result)
{
    char* hex = nullptr;
    s.ToHex(&hex);
    RValue_SetString(result, hex ? hex : "");
    MemoryManager::Free(hex);
}

// The text form of a flat run of values: structure code (version 3), count, then each value.
void WriteItemsText(int structure, const RValue* items, int count, RValue* result)
{
    CStream s;
    std::vector<const void*> open;
    s.WriteInteger(structure * 100 + 3);
    s.WriteInteger(count);
    for (int i = 0; i < count; ++i) WriteValue(s, &items[i], open);
    FinishText(s, result);
}

// Reads the form above; false (after one line on the error console naming `what`) when the text
// is damaged, leaving the caller's structure as it was.
bool ReadItemsText(const char* text, bool legacy, int structure, const char* what, RValue** items, int32_t* count)
{
    TextReader r;
    if (!OpenText(r, text, structure, legacy)) return false;
    *count = 0;
    *items = r.Count(r.stream.ReadInteger(), count) ? ReadValues(r, *count) : nullptr;
    if (r.damaged) {
        ReportDamaged(what);
        return false;
    }
    return true;
}

// ---- Sorting ---------------------------------------------------------------------------------

// Order of n records by key(i): a merge sort, which stays within bounds whatever the comparison
// (mixed kinds and the compare precision make it inconsistent).
template <typename KeyOf>
std::vector<int> SortedOrder(int n, int sign, KeyOf key)
{
    std::vector<int> order(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return DsCompare(key(a), key(b)) * sign < 0; });
    return order;
}

} // namespace

// ---- Lock, precision, proxy --------------------------------------------------------------------

DsMutexLock::DsMutexLock() { DsMutex()->Lock(); }
DsMutexLock::~DsMutexLock() { DsMutex()->Unlock(); }

double DsCompare_SetPrecision(double precision)
{
    g_Precision = std::fabs(precision);
    return g_Precision;
}

double DsCompare_Precision() { return g_Precision; }

int DsCompare(const RValue* a, const RValue* b)
{
    RValue x = *a, y = *b;   // compared without marks
    x.kind &= RVK_MASK;
    y.kind &= RVK_MASK;
    const int r = RValue_Compare(&x, &y, g_Precision, false);
    RValue_FreeIfRef(&x);
    RValue_FreeIfRef(&y);
    return r;
}

DS_GCProxy::DS_GCProxy(int structureKind, void* record)
    : KKObjectBase(OBJECT_KIND_DS_PROXY), m_Kind(structureKind), m_pRecord(record)
{
    GC_RegisterObject(this);
    ObjectContainer_Add(this);
}

namespace {
void QueueRange(const RValue* values, int64_t from, int64_t to)
{
    for (int64_t i = from; values && i < to; ++i) RValue_QueueForMark(&values[i]);
}
} // namespace

bool DS_GCProxy::Mark(uint32_t* bitmap, int bitCount)
{
    if (!KKObjectBase::Mark(bitmap, bitCount)) return false;
    if (!m_pRecord) return true;
    switch (m_Kind) {
    case DS_KIND_MAP:
        static_cast<CDS_Map*>(m_pRecord)->ForEach([](CDS_MapEntry* e) {
            RValue_QueueForMark(&e->m_Key);
            RValue_QueueForMark(&e->m_Value);
        });
        break;
    case DS_KIND_LIST: {
        auto* l = static_cast<CDS_List*>(m_pRecord);
        QueueRange(l->m_pItems, 0, l->m_Size);
        break;
    }
    case DS_KIND_STACK: {
        auto* s = static_cast<CDS_Stack*>(m_pRecord);
        QueueRange(s->m_pItems, 0, s->m_Count);
        break;
    }
    case DS_KIND_QUEUE: {
        auto* q = static_cast<CDS_Queue*>(m_pRecord);
        QueueRange(q->m_pItems, q->m_Head, q->m_Tail);
        break;
    }
    case DS_KIND_GRID: {
        auto* g = static_cast<CDS_Grid*>(m_pRecord);
        QueueRange(g->m_pCells, 0, int64_t(g->m_Width) * g->m_Height);
        break;
    }
    case DS_KIND_PRIORITY: {
        auto* p = static_cast<CDS_Priority*>(m_pRecord);
        QueueRange(p->m_pValues, 0, p->m_Count);
        QueueRange(p->m_pPriorities, 0, p->m_Count);
        break;
    }
    default: break;
    }
    return true;
}

void DS_GCProxy::Free(bool keepMap)
{
    FreeVars(keepMap, nullptr);
    delete this;
}

void DS_GCProxy::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    delete this;
}

// ---- Tables ------------------------------------------------------------------------------------

template <typename T>
int DsTable<T>::Alloc()
{
    for (int i = lowestFree; i < count; ++i)
        if (!slots[i]) return lowestFree = i;
    lowestFree = count;
    if (count >= capacity) {
        // By 16 slots, and by an eighth once the table is large: growing by a fixed step would copy
        // the whole table every 16 records (a decoded text of 100,000 objects made 100,000 maps).
        const int grown = count + std::max(16, capacity / 8);
        slots = static_cast<T**>(MemoryManager::Realloc(static_cast<void*>(slots), uint64_t(grown) * sizeof(T*), __FILE__, __LINE__));
        for (int i = count; i < grown; ++i) slots[i] = nullptr;
        capacity = grown;
    }
    slots[count] = nullptr;
    return count++;
}

template <typename T>
T* DsTable<T>::Take(int index)
{
    T* record = Get(index);
    if (!record) return nullptr;
    slots[index] = nullptr;
    lowestFree = std::min(lowestFree, index);
    return record;
}

template <typename T>
void DsTable<T>::Destroy(int index)
{
    delete Take(index);   // the slot is empty first: marks that lead back here find nothing
}

template struct DsTable<CDS_Map>;
template struct DsTable<CDS_List>;
template struct DsTable<CDS_Stack>;
template struct DsTable<CDS_Queue>;
template struct DsTable<CDS_Grid>;
template struct DsTable<CDS_Priority>;

namespace {
template <typename T>
int TableStats(const DsTable<T>& t, int* maxIndex, int* tableCount)
{
    int live = 0, top = -1;
    for (int i = 0; i < t.count; ++i)
        if (t.slots[i]) {
            ++live;
            top = i;
        }
    if (maxIndex) *maxIndex = top;
    if (tableCount) *tableCount = t.count;
    return live;
}
} // namespace

int DS_GetTableStats(int kind, int* maxIndex, int* tableCount)
{
    switch (kind) {
    case DS_KIND_MAP: return TableStats(g_DsMaps, maxIndex, tableCount);
    case DS_KIND_LIST: return TableStats(g_DsLists, maxIndex, tableCount);
    case DS_KIND_STACK: return TableStats(g_DsStacks, maxIndex, tableCount);
    case DS_KIND_QUEUE: return TableStats(g_DsQueues, maxIndex, tableCount);
    case DS_KIND_GRID: return TableStats(g_DsGrids, maxIndex, tableCount);
    case DS_KIND_PRIORITY: return TableStats(g_DsPriorities, maxIndex, tableCount);
    default:
        if (maxIndex) *maxIndex = -1;
        if (tableCount) *tableCount = 0;
        return 0;
    }
}

bool DS_Exists(int index, int kind)
{
    DsMutexLock lock;
    switch (kind) {
    case DS_KIND_MAP: return g_DsMaps.Get(index) != nullptr;
    case DS_KIND_LIST: return g_DsLists.Get(index) != nullptr;
    case DS_KIND_STACK: return g_DsStacks.Get(index) != nullptr;
    case DS_KIND_QUEUE: return g_DsQueues.Get(index) != nullptr;
    case DS_KIND_GRID: return g_DsGrids.Get(index) != nullptr;
    case DS_KIND_PRIORITY: return g_DsPriorities.Get(index) != nullptr;
    default: return false;
    }
}

void DS_FreeAll()
{
    DsMutexLock lock;
    g_DsGridChecks = true;   // a release mode the game chose is not the next game's
    for (int i = 0; i < g_DsMaps.count; ++i) g_DsMaps.Destroy(i);
    for (int i = 0; i < g_DsLists.count; ++i) g_DsLists.Destroy(i);
    for (int i = 0; i < g_DsStacks.count; ++i) g_DsStacks.Destroy(i);
    for (int i = 0; i < g_DsQueues.count; ++i) g_DsQueues.Destroy(i);
    for (int i = 0; i < g_DsGrids.count; ++i) g_DsGrids.Destroy(i);
    for (int i = 0; i < g_DsPriorities.count; ++i) g_DsPriorities.Destroy(i);
    g_AsyncLoadIndex = -1;
}

CDS_Map* DsMap_Get(int index)
{
    DsMutexLock lock;
    return g_DsMaps.Get(index);
}

CDS_List* DsList_GetChecked(int index)
{
    CDS_List* list = g_DsLists.Get(index);
    if (!list) RaiseRuntimeError("%s", g_DsBadIndexMessage);
    return list;
}

// One hold of DsMutex covers the lookup and the insertion: a structure built-in on another thread
// cannot destroy or change the map in between.
bool DsMap_AddValueLocked(int index, const char* key, const RValue& value)
{
    if (!key) return false;
    DsMutexLock lock;
    CDS_Map* map = g_DsMaps.Get(index);
    if (!map) return false;
    RValue k;
    RValue_InitString(&k, key);
    const bool added = map->Add(&k, &value);
    RValue_FreeIfRef(&k);
    return added;
}

bool DsMap_AddRealChecked(int index, const char* key, double value) { return DsMap_AddValueLocked(index, key, RValue(value)); }
bool DsMap_AddBoolChecked(int index, const char* key, bool value) { return DsMap_AddValueLocked(index, key, RValue(value)); }

int DsMap_CreateWithPairs(int n, ...)
{
    auto* map = new CDS_Map(256);
    va_list args;
    va_start(args, n);
    for (int i = 0; i < n; ++i) {
        const char* key = va_arg(args, const char*);
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        if (key) map->AddKeyRealOrString(key, real, text);
    }
    va_end(args);
    DsMutexLock lock;
    return g_DsMaps.Add(map);
}

// ---- CDS_List ----------------------------------------------------------------------------------

CDS_List::~CDS_List()
{
    Clear();
    MemoryManager::Free(m_pItems);
    m_pItems = nullptr;
    DetachProxy(m_pProxy);
}

void CDS_List::Reserve(int slots)
{
    m_pItems = ReallocSlots(m_pItems, m_Capacity, slots, RVK_NUMBER);
    m_Capacity = slots;
}

void CDS_List::Add(const RValue* value)
{
    if (m_Size >= m_Capacity) Reserve(m_Size + std::max(16, m_Capacity / 8));
    NeedProxy(m_pProxy, DS_KIND_LIST, this, value);
    StoreAssign(&m_pItems[m_Size], value, m_pProxy);
    ++m_Size;
}

void CDS_List::Insert(int position, const RValue* value)
{
    if (position < 0 || position > m_Size) return;
    if (m_Size >= m_Capacity) Reserve(m_Size + 16);
    RValue held;   // the value may be an item of this list
    RValue_Copy(&held, value);
    // The vacant slot at the end is released before the items move over it.
    RValue_FreeIfRef(&m_pItems[m_Size]);
    std::memmove(static_cast<void*>(&m_pItems[position + 1]), &m_pItems[position], size_t(m_Size - position) * sizeof(RValue));
    SetUndefined(&m_pItems[position]);
    NeedProxy(m_pProxy, DS_KIND_LIST, this, &held);
    StoreCopy(&m_pItems[position], &held, m_pProxy);
    RValue_FreeIfRef(&held);
    ++m_Size;
}

RValue* CDS_List::Set(int position, const RValue* value, RValue* out)
{
    if (position < 0) {
        RaiseRuntimeError("DS_LIST index is negative (%d)\n", position);
        return nullptr;
    }
    if (position >= m_Size) m_Size = position + 1;
    if (m_Size >= m_Capacity) Reserve(m_Size + 16);
    if (out) RValue_Assign(out, &m_pItems[position]);
    NeedProxy(m_pProxy, DS_KIND_LIST, this, value);
    StoreAssign(&m_pItems[position], value, m_pProxy);
    return out;
}

void CDS_List::Replace(int position, const RValue* value)
{
    if (position < 0 || position >= m_Size) return;
    NeedProxy(m_pProxy, DS_KIND_LIST, this, value);
    StoreAssign(&m_pItems[position], value, m_pProxy);
}

void CDS_List::Delete(int position)
{
    if (position < 0 || position >= m_Size) return;
    RValue_FreeIfRef(&m_pItems[position]);
    std::memmove(static_cast<void*>(&m_pItems[position]), &m_pItems[position + 1], size_t(m_Size - position - 1) * sizeof(RValue));
    SetNumber(&m_pItems[m_Size - 1], 0.0);
    --m_Size;
}

RValue* CDS_List::GetValue(int position)
{
    return position >= 0 && position < m_Size ? &m_pItems[position] : nullptr;
}

int CDS_List::FindIndex(const RValue* value)
{
    for (int i = 0; i < m_Size; ++i)
        if (DsCompare(&m_pItems[i], value) == 0) return i;
    return -1;
}

void CDS_List::Clear()
{
    DsMutexLock lock;
    if (m_Clearing) return;
    m_Clearing = true;
    RunClearPass([&] {
        for (int i = 0; i < m_Size; ++i) ClearPassValue(&m_pItems[i]);
    });
    m_Size = 0;
    m_Clearing = false;
    DetachProxy(m_pProxy);
}

void CDS_List::Copy(CDS_List* source)
{
    if (!source || source == this) return;
    for (int i = 0; i < m_Capacity; ++i) Release(&m_pItems[i]);
    m_pItems = ReallocSlots(m_pItems, m_Capacity, source->m_Capacity, RVK_UNDEFINED);
    m_Capacity = source->m_Capacity;
    m_Size = source->m_Size;
    if (source->m_pProxy && !m_pProxy) m_pProxy = new DS_GCProxy(DS_KIND_LIST, this);
    for (int i = 0; i < m_Capacity; ++i) StoreCopy(&m_pItems[i], &source->m_pItems[i], m_pProxy);
}

void CDS_List::Sort(bool ascending)
{
    if (m_Size < 2) return;
    const std::vector<int> order = SortedOrder(m_Size, ascending ? 1 : -1, [&](int i) { return &m_pItems[i]; });
    std::vector<RValue> moved(static_cast<size_t>(m_Size));
    for (int i = 0; i < m_Size; ++i) std::memcpy(static_cast<void*>(&moved[size_t(i)]), &m_pItems[order[size_t(i)]], sizeof(RValue));
    std::memcpy(static_cast<void*>(m_pItems), moved.data(), size_t(m_Size) * sizeof(RValue));
}

void CDS_List::Shuffle()
{
    if (m_Size < 1) return;
    for (int64_t k = 0; k < int64_t(m_Size) * 8; ++k) {
        const int i = int(Random_Int(m_Size));
        const int j = int(Random_Int(m_Size));
        SwapRaw(&m_pItems[i], &m_pItems[j]);
    }
}

void CDS_List::Write(RValue* result) { WriteItemsText(kStructList, m_pItems, m_Size, result); }

bool CDS_List::Read(const char* text, bool legacy)
{
    RValue* items = nullptr;
    int32_t count = 0;
    if (!ReadItemsText(text, legacy, kStructList, "ds_list_read", &items, &count)) return false;
    Clear();
    MemoryManager::Free(m_pItems);
    m_pItems = items;
    m_Size = m_Capacity = count;
    if (!m_pProxy && AnyCollectable(items, count)) m_pProxy = new DS_GCProxy(DS_KIND_LIST, this);
    return true;
}

// ---- CDS_Map -----------------------------------------------------------------------------------

CDS_Map::CDS_Map(int bucketCount) : m_pTable(new Hash<CDS_MapEntry>(std::max(bucketCount, 1))) {}

CDS_Map::~CDS_Map()
{
    Clear();
    delete m_pTable;
    DetachProxy(m_pProxy);
}

int32_t CDS_Map::HashKey(const RValue* key)
{
    double d = 0.0;
    switch (RValue_GetKind(key)) {
    case RVK_NUMBER: d = key->real; break;
    case RVK_STRING: return int32_t(Crc32_String(key->str ? key->str->m_text : nullptr));
    case RVK_ARRAY:
    case RVK_PTR:
    case RVK_VEC3:
    case RVK_OBJECT:
    case RVK_VEC4:
    case RVK_VEC44:
    case RVK_ACCESSOR: return int32_t(Crc32_Compute(&key->i64, 8));
    case RVK_UNDEFINED:
    case RVK_UNSET: return 0;
    case RVK_INT32:
    case RVK_REF: d = double(key->i32); break;
    case RVK_INT64: d = double(key->i64); break;
    case RVK_BOOL: d = key->real; break;
    default: d = 0.0; break;   // null, iterator: no number of their own
    }
    return int32_t(Crc32_Compute(&d, sizeof d));
}

CDS_Map::Node* CDS_Map::FindNode(const RValue* key, int32_t hash, Node** before) const
{
    Node* const* last = m_Index.FindElement(hash);
    if (!last) return nullptr;
    Node* previous = *last;
    for (Node* n = previous->value->m_pSameHash;; previous = n, n = n->value->m_pSameHash) {
        if (DsCompare(&n->value->m_Key, key) == 0) {
            if (before) *before = previous;
            return n;
        }
        if (n == *last) return nullptr;
    }
}

CDS_MapEntry* CDS_Map::Find(const RValue* key)
{
    Node* n = FindNode(key, HashKey(key), nullptr);
    return n ? n->value : nullptr;
}

void CDS_Map::AppendHashed(int32_t hash, const RValue* key, const RValue* value)
{
    auto* e = static_cast<CDS_MapEntry*>(MemoryManager::Alloc(sizeof(CDS_MapEntry), __FILE__, __LINE__, true));
    if (!e) return;   // out of memory (reported): the pair is not stored
    StoreCopy(&e->m_Key, key, m_pProxy);
    StoreCopy(&e->m_Value, value, m_pProxy);
    Node* n = m_pTable->Insert(hash, e);
    bool first = false;
    auto* last = n ? m_Index.FindOrInsertHashed(hash, CRobinHoodKey<int32_t>::Hash(hash), n, &first) : nullptr;
    if (!last) {
        if (n) m_pTable->DeleteNode(n);
        RValue_FreeIfRef(&e->m_Key);
        RValue_FreeIfRef(&e->m_Value);
        MemoryManager::Free(e);
        return;
    }
    if (first) {
        e->m_pSameHash = n;
    } else {   // joins its ring after the last node
        e->m_pSameHash = last->value->value->m_pSameHash;
        last->value->value->m_pSameHash = n;
        last->value = n;
    }
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    const int32_t hash = HashKey(key);
    if (FindNode(key, hash, nullptr)) return false;
    NeedProxy(m_pProxy, DS_KIND_MAP, this, key);
    NeedProxy(m_pProxy, DS_KIND_MAP, this, value);
    AppendHashed(hash, key, value);
    return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out)
{
    const uint32_t k = RValue_GetKind(key);
    if (k == RVK_VEC3 || k == RVK_VEC4 || k == RVK_VEC44 || k == RVK_ACCESSOR || k == RVK_NULL || k == RVK_ITERATOR || k > RVK_REF) {
        RaiseRuntimeError("Illegal key type for ds_map");
        return;
    }
    NeedProxy(m_pProxy, DS_KIND_MAP, this, key);
    NeedProxy(m_pProxy, DS_KIND_MAP, this, value);
    if (CDS_MapEntry* e = Find(key)) {
        if (out) RValue_Assign(out, &e->m_Value);
        StoreAssign(&e->m_Key, key, m_pProxy);
        StoreAssign(&e->m_Value, value, m_pProxy);
        return;
    }
    if (out) RValue_Assign(out, value);
    AppendEntry(key, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    CDS_MapEntry* e = Find(key);
    if (!e) {
        Add(key, value);
        return false;
    }
    NeedProxy(m_pProxy, DS_KIND_MAP, this, value);
    StoreAssign(&e->m_Value, value, m_pProxy);
    return true;
}

void CDS_Map::Delete(const RValue* key)
{
    const int32_t hash = HashKey(key);
    Node* previous = nullptr;
    Node* n = FindNode(key, hash, &previous);
    if (!n) return;
    CDS_MapEntry* e = n->value;
    Node** last = m_Index.FindElement(hash);
    if (previous == n) {   // alone in its ring
        m_Index.Remove(hash);
    } else {
        previous->value->m_pSameHash = e->m_pSameHash;
        if (*last == n) *last = previous;
    }
    m_pTable->DeleteNode(n);
    RValue_FreeIfRef(&e->m_Key);
    RValue_FreeIfRef(&e->m_Value);
    MemoryManager::Free(e);
}

CDS_MapEntry* CDS_Map::FindFirst()
{
    CDS_MapEntry* first = nullptr;
    ForEach([&](CDS_MapEntry* e) { if (!first) first = e; });
    return first;
}

CDS_MapEntry* CDS_Map::FindLast()
{
    CDS_MapEntry* last = nullptr;
    ForEach([&](CDS_MapEntry* e) { last = e; });
    return last;
}

CDS_MapEntry* CDS_Map::FindNext(const RValue* key)
{
    CDS_MapEntry* found = nullptr;
    CDS_MapEntry* next = nullptr;
    bool seen = false;
    ForEach([&](CDS_MapEntry* e) {
        if (found) return;
        if (seen) {
            found = next = e;
            return;
        }
        if (DsCompare(&e->m_Key, key) == 0) seen = true;
    });
    return next;
}

CDS_MapEntry* CDS_Map::FindPrevious(const RValue* key)
{
    CDS_MapEntry* previous = nullptr;
    CDS_MapEntry* result = nullptr;
    bool done = false;
    ForEach([&](CDS_MapEntry* e) {
        if (done) return;
        if (DsCompare(&e->m_Key, key) == 0) {
            result = previous;
            done = true;
            return;
        }
        previous = e;
    });
    return result;
}

void CDS_Map::FreeEntries(bool clearPass)
{
    m_pTable->ForEach([&](int32_t, CDS_MapEntry* e) {
        if (clearPass) ClearPassValue(&e->m_Value);
        RValue_FreeIfRef(&e->m_Key);
        RValue_FreeIfRef(&e->m_Value);
        MemoryManager::Free(e);
    });
    m_pTable->Clear();
    m_Index.FreeElements();
}

void CDS_Map::Clear()
{
    DsMutexLock lock;
    if (m_Clearing) return;
    m_Clearing = true;
    RunClearPass([&] { FreeEntries(true); });
    m_Clearing = false;
    DetachProxy(m_pProxy);
}

void CDS_Map::Copy(CDS_Map* source)
{
    if (!source || source == this) return;
    FreeEntries(false);
    if (source->m_pProxy && !m_pProxy) m_pProxy = new DS_GCProxy(DS_KIND_MAP, this);
    source->ForEach([&](CDS_MapEntry* e) { AppendEntry(&e->m_Key, &e->m_Value); });
}

bool CDS_Map::AddKeyRealOrString(const char* key, double real, const char* text)
{
    RValue k, v;
    RValue_InitString(&k, key);
    if (text) RValue_InitString(&v, text);
    else SetNumber(&v, real);
    const bool added = Add(&k, &v);
    RValue_FreeIfRef(&k);
    RValue_FreeIfRef(&v);
    return added;
}

void CDS_Map::Write(RValue* result)
{
    CStream s;
    std::vector<const void*> open;
    s.WriteInteger(kStructMap * 100 + 3);
    s.WriteInteger(Size());
    ForEach([&](CDS_MapEntry* e) {
        WriteValue(s, &e->m_Key, open);
        WriteValue(s, &e->m_Value, open);
    });
    FinishText(s, result);
}

namespace {
inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool FieldEnd(char c) { return c == 0 || c == ':' || c == ','; }

// A string field: two hexadecimal digits per byte up to ":", "," or the end (DS_ReadHexText).
const char* DS_ReadHexText(const char* p, RValue* out)
{
    std::string text;
    while (!FieldEnd(*p)) {
        const int hi = HexDigit(p[0]);
        const int lo = FieldEnd(p[1]) ? -1 : HexDigit(p[1]);
        if (hi < 0 || lo < 0) {   // not a digit pair: the rest of the field is skipped
            while (!FieldEnd(*p)) ++p;
            break;
        }
        text.push_back(char(hi << 4 | lo));
        p += 2;
    }
    RValue_InitString(out, text.c_str());
    return p;
}

// A number field: up to 16 hexadecimal digits, the double's bytes from the most significant down.
const char* ReadHexNumber(const char* p, RValue* out)
{
    uint64_t bits = 0;
    int digits = 0;
    for (; !FieldEnd(*p); ++p) {
        const int d = HexDigit(*p);
        if (d < 0 || digits == 16) continue;   // digits past the sixteenth are ignored
        bits = bits << 4 | uint64_t(d);
        ++digits;
    }
    if (digits < 16) bits <<= 4 * (16 - digits);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    SetNumber(out, d);
    return p;
}
} // namespace

bool CDS_Map::Read(const char* text)
{
    DsMutexLock lock;
    Clear();
    if (!text || !text[0] || !text[1]) return false;
    if (text[1] == ':') {
        // Legacy text: F:key:value entries separated by ",".
        const char* p = text;
        while (*p) {
            const char flag = *p;
            if (p[1] != ':') break;
            p += 2;
            RValue key, value;
            p = (flag & 1) ? DS_ReadHexText(p, &key) : ReadHexNumber(p, &key);
            if (*p != ':') {
                RValue_FreeIfRef(&key);
                break;
            }
            ++p;
            p = (flag & 2) ? DS_ReadHexText(p, &value) : ReadHexNumber(p, &value);
            AppendEntry(&key, &value);
            RValue_FreeIfRef(&key);
            RValue_FreeIfRef(&value);
            if (*p == ',') ++p;
            else if (*p) break;
        }
        if (*p) {
            ReportDamaged("ds_map_read");
            return false;
        }
        return true;
    }
    TextReader r;
    if (!OpenText(r, text, kStructMap, false)) return false;
    int32_t count = 0;
    RValue* pairs = nullptr;
    if (r.Count(r.stream.ReadInteger(), &count) && count <= INT32_MAX / 2) pairs = ReadValues(r, count * 2);
    else r.damaged = true;
    if (r.damaged) {
        ReportDamaged("ds_map_read");
        return false;
    }
    for (int i = 0; i < count; ++i) Add(&pairs[2 * i], &pairs[2 * i + 1]);
    for (int i = 0; i < count * 2; ++i) RValue_FreeIfRef(&pairs[i]);
    MemoryManager::Free(pairs);
    return true;
}

// ---- CDS_Grid ----------------------------------------------------------------------------------

namespace {
struct Span {
    int x0, x1, y0, y1;   // inclusive; empty when x0 > x1 or y0 > y1
};

Span RegionSpan(const CDS_Grid* g, int x1, int y1, int x2, int y2)
{
    return Span{std::max(0, std::min(x1, x2)), std::min(g->m_Width - 1, std::max(x1, x2)),
                std::max(0, std::min(y1, y2)), std::min(g->m_Height - 1, std::max(y1, y2))};
}

// Bounding cells of a disk, clamped to the grid in floating point before any conversion.
Span DiskSpan(const CDS_Grid* g, double xm, double ym, double r)
{
    auto lo = [](double v) { return int(std::max(0.0, std::floor(v))); };
    auto hi = [](double v, int limit) { return int(std::min(double(limit), std::ceil(v))); };
    if (!(r >= 0) || std::isnan(xm) || std::isnan(ym)) return Span{0, -1, 0, -1};
    return Span{lo(xm - r), hi(xm + r, g->m_Width - 1), lo(ym - r), hi(ym + r, g->m_Height - 1)};
}

// Visits the cells of a region (disk: with the distance test) in column-major order; f returns
// false to stop.
template <typename F>
void VisitRegion(CDS_Grid* g, const Span& s, F&& f)
{
    if (!g->m_pCells) return;
    for (int x = s.x0; x <= s.x1; ++x)
        for (int y = s.y0; y <= s.y1; ++y)
            if (!f(x, y, g->Cell(x, y))) return;
}

template <typename F>
void VisitDisk(CDS_Grid* g, double xm, double ym, double r, F&& f)
{
    const Span s = DiskSpan(g, xm, ym, r);
    VisitRegion(g, s, [&](int x, int y, RValue* c) {
        const double dx = x - xm, dy = y - ym;
        return dx * dx + dy * dy <= r * r ? f(x, y, c) : true;
    });
}

inline double NumberOf(const RValue* v) { return v->kind == RVK_NUMBER ? v->real : RValue_ToReal(v); }
inline bool IsString(const RValue* v) { return v->kind == RVK_STRING; }

// Extreme of the visited cells (sign +1 maximum, -1 minimum) with the mixed-kind warning.
template <typename Visit>
void Extreme(RValue* result, int sign, const char* warning, Visit visit)
{
    RValue* best = nullptr;
    bool mixed = false;
    visit([&](int, int, RValue* c) {
        if (!best) {
            best = c;
            return true;
        }
        if (IsString(best) != IsString(c)) mixed = true;
        const int r = DsCompare(best, c);
        if ((sign > 0 && r < 0) || (sign < 0 && r > 0)) best = c;
        return true;
    });
    if (mixed && g_DsGridChecks) g_DebugConsole.Output("%s", warning);
    if (best) RValue_Assign(result, best);
}
} // namespace

CDS_Grid::CDS_Grid(int width, int height) { Resize(width, height); }

CDS_Grid::~CDS_Grid()
{
    Resize(0, 0);
    DetachProxy(m_pProxy);
}

void CDS_Grid::Resize(int width, int height)
{
    if (m_pCells) {
        const int64_t n = int64_t(m_Width) * m_Height;
        for (int64_t i = 0; i < n; ++i) RValue_FreeIfRef(&m_pCells[i]);
        MemoryManager::Free(m_pCells);
        m_pCells = nullptr;
    }
    m_Width = width;
    m_Height = height;
    if (width < 1 || height < 1) return;
    const int64_t n = int64_t(width) * height;
    m_pCells = static_cast<RValue*>(MemoryManager::Alloc(uint64_t(n) * sizeof(RValue), __FILE__, __LINE__, true));   // all bits zero: the number 0
}

void CDS_Grid::ResizeKeep(int width, int height)
{
    RValue* old = m_pCells;
    const int ow = m_Width, oh = m_Height;
    m_pCells = nullptr;
    Resize(width, height);
    if (!old) return;
    const int kw = m_pCells ? std::min(ow, width) : 0, kh = m_pCells ? std::min(oh, height) : 0;
    for (int x = 0; x < ow; ++x)
        for (int y = 0; y < oh; ++y) {
            RValue* c = &old[int64_t(x) + int64_t(y) * ow];
            if (x < kw && y < kh) std::memcpy(static_cast<void*>(Cell(x, y)), c, sizeof(RValue));   // moved
            else RValue_FreeIfRef(c);
        }
    MemoryManager::Free(old);
}

void CDS_Grid::Copy(CDS_Grid* source)
{
    if (!source || source == this) return;
    Resize(source->m_Width, source->m_Height);
    if (source->m_pProxy && !m_pProxy) m_pProxy = new DS_GCProxy(DS_KIND_GRID, this);
    if (!m_pCells) return;
    const int64_t n = int64_t(m_Width) * m_Height;
    for (int64_t i = 0; i < n; ++i) StoreAssign(&m_pCells[i], &source->m_pCells[i], m_pProxy);
}

void CDS_Grid::Clear(const RValue* value)
{
    if (!m_pCells) return;
    NeedProxy(m_pProxy, DS_KIND_GRID, this, value);
    RValue held;
    RValue_Copy(&held, value);
    const int64_t n = int64_t(m_Width) * m_Height;
    for (int64_t i = 0; i < n; ++i) StoreAssign(&m_pCells[i], &held, m_pProxy);
    RValue_FreeIfRef(&held);
}

void CDS_Grid::CellOp(int op, RValue* cell, const RValue* value)
{
    const bool cs = IsString(cell), vs = IsString(value);
    if (op == OP_ADD) {
        if (cs && vs) {
            char text[1024];
            std::snprintf(text, sizeof text, "%s%s", cell->str && cell->str->m_text ? cell->str->m_text : "",
                          value->str && value->str->m_text ? value->str->m_text : "");
            RValue_SetString(cell, text);
            return;
        }
        if (!cs && !vs && RValue_GetKind(cell) != RVK_OBJECT && RValue_GetKind(value) != RVK_OBJECT) {
            const double sum = NumberOf(cell) + NumberOf(value);
            RValue_FreeIfRef(cell);
            SetNumber(cell, sum);
            return;
        }
        op = OP_SET;
    }
    if (op == OP_MULTIPLY) {
        if (cs || vs) return;
        const double product = NumberOf(cell) * NumberOf(value);
        RValue_FreeIfRef(cell);
        SetNumber(cell, product);
        return;
    }
    NeedProxy(m_pProxy, DS_KIND_GRID, this, value);
    StoreAssign(cell, value, m_pProxy);
}

void CDS_Grid::CellOpChecked(int index, int op, int x, int y, const RValue* value)
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height || !m_pCells) {
        g_DebugConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y, m_Width, m_Height);
        return;
    }
    CellOp(op, Cell(x, y), value);
}

void CDS_Grid::RegionOp(int op, int x1, int y1, int x2, int y2, const RValue* value)
{
    RValue held;   // the value may be a cell of this grid
    RValue_Copy(&held, value);
    VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), [&](int, int, RValue* c) { CellOp(op, c, &held); return true; });
    RValue_FreeIfRef(&held);
}

void CDS_Grid::DiskOp(int op, double xm, double ym, double r, const RValue* value)
{
    RValue held;
    RValue_Copy(&held, value);
    VisitDisk(this, xm, ym, r, [&](int, int, RValue* c) { CellOp(op, c, &held); return true; });
    RValue_FreeIfRef(&held);
}

void CDS_Grid::GridRegionOp(int op, CDS_Grid* source, int x1, int y1, int x2, int y2, int xpos, int ypos)
{
    if (!source || !source->m_pCells || !m_pCells) return;
    if (source->m_pProxy && !m_pProxy) m_pProxy = new DS_GCProxy(DS_KIND_GRID, this);
    const Span s = RegionSpan(source, x1, y1, x2, y2);
    if (s.x0 > s.x1 || s.y0 > s.y1) return;
    const int64_t ox = int64_t(xpos) - s.x0, oy = int64_t(ypos) - s.y0;
    // Within one grid the cells are visited away from the destination, so each is read before
    // it is overwritten.
    const bool xDown = source == this && ox > 0, yDown = source == this && oy > 0;
    for (int i = 0; i <= s.x1 - s.x0; ++i) {
        const int sx = xDown ? s.x1 - i : s.x0 + i;
        const int64_t dx = sx + ox;
        if (dx < 0 || dx >= m_Width) continue;
        for (int j = 0; j <= s.y1 - s.y0; ++j) {
            const int sy = yDown ? s.y1 - j : s.y0 + j;
            const int64_t dy = sy + oy;
            if (dy < 0 || dy >= m_Height) continue;
            CellOp(op, Cell(int(dx), int(dy)), source->Cell(sx, sy));
        }
    }
}

void CDS_Grid::GetMax(RValue* result, int x1, int y1, int x2, int y2)
{
    Extreme(result, 1, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n",
            [&](auto f) { VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), f); });
}

void CDS_Grid::GetMin(RValue* result, int x1, int y1, int x2, int y2)
{
    Extreme(result, -1, "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n",
            [&](auto f) { VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), f); });
}

void CDS_Grid::GetDiskMax(RValue* result, double xm, double ym, double r)
{
    Extreme(result, 1, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n",
            [&](auto f) { VisitDisk(this, xm, ym, r, f); });
}

void CDS_Grid::GetDiskMin(RValue* result, double xm, double ym, double r)
{
    Extreme(result, -1, "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n",
            [&](auto f) { VisitDisk(this, xm, ym, r, f); });
}

namespace {
template <typename Visit>
void MeanOf(RValue* result, bool divide, Visit visit)
{
    double sum = 0;
    int count = 0;
    visit([&](int, int, RValue* c) {
        if (c->kind == RVK_NUMBER) {
            sum += c->real;
            ++count;
        }
        return true;
    });
    RValue_FreeIfRef(result);
    SetNumber(result, divide && count > 0 ? sum / count : sum);
}
} // namespace

void CDS_Grid::GetMean(RValue* result, int x1, int y1, int x2, int y2)
{
    MeanOf(result, true, [&](auto f) { VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), f); });
}

void CDS_Grid::GetDiskMean(RValue* result, double xm, double ym, double r)
{
    MeanOf(result, true, [&](auto f) { VisitDisk(this, xm, ym, r, f); });
}

void CDS_Grid::GetDiskSum(RValue* result, double xm, double ym, double r)
{
    MeanOf(result, false, [&](auto f) { VisitDisk(this, xm, ym, r, f); });
}

void CDS_Grid::GetSum(RValue* result, int x1, int y1, int x2, int y2)
{
    double sum = 0;
    VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), [&](int, int, RValue* c) { sum += KKGR(c, 0); return true; });
    RValue_FreeIfRef(result);
    SetNumber(result, sum);
}

namespace {
// what: 0 exists, 1 x, 2 y.
template <typename Visit>
void Search(RValue* result, int what, const RValue* value, Visit visit)
{
    double found = what == 0 ? 0 : -1;
    visit([&](int x, int y, RValue* c) {
        if (DsCompare(c, value) != 0) return true;
        found = what == 0 ? 1 : what == 1 ? x : y;
        return false;
    });
    RValue_FreeIfRef(result);
    SetNumber(result, found);
}
} // namespace

void CDS_Grid::ValueExists(RValue* result, int x1, int y1, int x2, int y2, const RValue* value)
{
    Search(result, 0, value, [&](auto f) { VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), f); });
}
void CDS_Grid::ValueX(RValue* result, int x1, int y1, int x2, int y2, const RValue* value)
{
    Search(result, 1, value, [&](auto f) { VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), f); });
}
void CDS_Grid::ValueY(RValue* result, int x1, int y1, int x2, int y2, const RValue* value)
{
    Search(result, 2, value, [&](auto f) { VisitRegion(this, RegionSpan(this, x1, y1, x2, y2), f); });
}
void CDS_Grid::ValueDiskExists(RValue* result, double xm, double ym, double r, const RValue* value)
{
    Search(result, 0, value, [&](auto f) { VisitDisk(this, xm, ym, r, f); });
}
void CDS_Grid::ValueDiskX(RValue* result, double xm, double ym, double r, const RValue* value)
{
    Search(result, 1, value, [&](auto f) { VisitDisk(this, xm, ym, r, f); });
}
void CDS_Grid::ValueDiskY(RValue* result, double xm, double ym, double r, const RValue* value)
{
    Search(result, 2, value, [&](auto f) { VisitDisk(this, xm, ym, r, f); });
}

void CDS_Grid::Sort(int column, int sign)
{
    if (column < 0 || column >= m_Width || !m_pCells || m_Height < 2) return;
    const std::vector<int> order = SortedOrder(m_Height, sign, [&](int row) { return Cell(column, row); });
    const int64_t n = int64_t(m_Width) * m_Height;
    auto* cells = static_cast<RValue*>(MemoryManager::Alloc(uint64_t(n) * sizeof(RValue), __FILE__, __LINE__, false));
    for (int j = 0; j < m_Height; ++j)
        std::memcpy(static_cast<void*>(&cells[int64_t(j) * m_Width]), Cell(0, order[size_t(j)]), size_t(m_Width) * sizeof(RValue));
    MemoryManager::Free(m_pCells);
    m_pCells = cells;
}

void CDS_Grid::Shuffle()
{
    if (!m_pCells) return;
    const int64_t rounds = int64_t(m_Width) * m_Height * 8;
    for (int64_t k = 0; k < rounds; ++k) {
        const int x1 = int(Random_Int(m_Width)), x2 = int(Random_Int(m_Width));
        const int y1 = int(Random_Int(m_Height)), y2 = int(Random_Int(m_Height));
        if (x1 != x2 || y1 != y2) SwapRaw(Cell(x1, y1), Cell(x2, y2));
    }
}

void CDS_Grid::Write(RValue* result)
{
    CStream s;
    std::vector<const void*> open;
    s.WriteInteger(kStructGrid * 100 + 3);
    s.WriteInteger(m_Width);
    s.WriteInteger(m_Height);
    if (m_pCells)
        for (int x = 0; x < m_Width; ++x)
            for (int y = 0; y < m_Height; ++y) WriteValue(s, Cell(x, y), open);
    FinishText(s, result);
}

bool CDS_Grid::Read(const char* text, bool legacy)
{
    TextReader r;
    if (!OpenText(r, text, kStructGrid, legacy)) return false;
    const int32_t w = r.stream.ReadInteger();
    const int32_t h = r.stream.ReadInteger();
    RValue* cells = nullptr;
    int32_t n = 0;
    if (w >= 1 && h >= 1) {
        if (int64_t(w) * h > INT32_MAX || !r.Count(int64_t(w) * h, &n)) r.damaged = true;
        else cells = ReadValues(r, n);   // column-major
    }
    if (r.damaged) {
        ReportDamaged("ds_grid_read");
        return false;
    }
    Resize(w, h);
    if (cells) {
        int i = 0;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) std::memcpy(static_cast<void*>(Cell(x, y)), &cells[i++], sizeof(RValue));
        MemoryManager::Free(cells);
        if (!m_pProxy && AnyCollectable(m_pCells, n)) m_pProxy = new DS_GCProxy(DS_KIND_GRID, this);
    }
    return true;
}

int DsGrid_Create(int width, int height) { return g_DsGrids.Add(new CDS_Grid(width, height)); }

CDS_Grid** DsGrid_GetTable(int* count)
{
    if (count) *count = g_DsGrids.count;
    return g_DsGrids.slots;
}

CDS_Grid* DsGrid_Get(int index) { return g_DsGrids.Get(index); }
void DsGrid_Destroy(int index) { g_DsGrids.Destroy(index); }

// ---- CDS_Stack ---------------------------------------------------------------------------------

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* value)
{
    if (m_Count >= m_Capacity) {
        m_pItems = ReallocSlots(m_pItems, m_Capacity, m_Count + 16, RVK_UNDEFINED);
        m_Capacity = m_Count + 16;
    }
    NeedProxy(m_pProxy, DS_KIND_STACK, this, value);
    StoreAssign(&m_pItems[m_Count], value, m_pProxy);
    ++m_Count;
}

bool CDS_Stack::Pop(RValue* out)
{
    if (m_Count == 0) return false;
    --m_Count;
    RValue_FreeIfRef(out);
    std::memcpy(static_cast<void*>(out), &m_pItems[m_Count], sizeof(RValue));
    SetUndefined(&m_pItems[m_Count]);
    return true;
}

RValue* CDS_Stack::Top() { return m_Count > 0 ? &m_pItems[m_Count - 1] : nullptr; }

void CDS_Stack::Clear()
{
    for (int i = 0; i < m_Capacity; ++i) RValue_FreeIfRef(&m_pItems[i]);
    MemoryManager::Free(m_pItems);
    m_pItems = nullptr;
    m_Count = m_Capacity = 0;
    DetachProxy(m_pProxy);
}

void CDS_Stack::Copy(CDS_Stack* source)
{
    if (!source || source == this) return;
    for (int i = 0; i < m_Capacity; ++i) Release(&m_pItems[i]);
    m_pItems = ReallocSlots(m_pItems, m_Capacity, source->m_Capacity, RVK_UNDEFINED);
    m_Capacity = source->m_Capacity;
    m_Count = source->m_Count;
    if (source->m_pProxy && !m_pProxy) m_pProxy = new DS_GCProxy(DS_KIND_STACK, this);
    for (int i = 0; i < m_Capacity; ++i) StoreCopy(&m_pItems[i], &source->m_pItems[i], m_pProxy);
}

void CDS_Stack::Write(RValue* result) { WriteItemsText(kStructStack, m_pItems, m_Count, result); }

bool CDS_Stack::Read(const char* text, bool legacy)
{
    RValue* items = nullptr;
    int32_t count = 0;
    if (!ReadItemsText(text, legacy, kStructStack, "ds_stack_read", &items, &count)) return false;
    Clear();
    m_pItems = items;
    m_Count = m_Capacity = count;
    if (AnyCollectable(items, count)) m_pProxy = new DS_GCProxy(DS_KIND_STACK, this);
    return true;
}

// ---- CDS_Queue ---------------------------------------------------------------------------------

CDS_Queue::~CDS_Queue()
{
    Clear();
    MemoryManager::Free(m_pItems);
}

void CDS_Queue::Enqueue(const RValue* value)
{
    if (m_Tail >= m_Capacity) {
        m_pItems = ReallocSlots(m_pItems, m_Capacity, m_Tail + 16, RVK_UNDEFINED);
        m_Capacity = m_Tail + 16;
    }
    NeedProxy(m_pProxy, DS_KIND_QUEUE, this, value);
    StoreAssign(&m_pItems[m_Tail], value, m_pProxy);
    ++m_Tail;
}

bool CDS_Queue::Dequeue(RValue* out)
{
    if (m_Head == m_Tail) return false;
    RValue_FreeIfRef(out);
    std::memcpy(static_cast<void*>(out), &m_pItems[m_Head], sizeof(RValue));
    SetUndefined(&m_pItems[m_Head]);
    ++m_Head;
    if (m_Head > 16 && m_Head > m_Tail / 2) {
        const int n = m_Tail - m_Head;
        std::memmove(static_cast<void*>(m_pItems), &m_pItems[m_Head], size_t(n) * sizeof(RValue));
        for (int i = n; i < m_Tail; ++i) SetUndefined(&m_pItems[i]);   // moved-from duplicates
        m_Tail = n;
        m_Head = 0;
    }
    return true;
}

RValue* CDS_Queue::Head() { return m_Head != m_Tail ? &m_pItems[m_Head] : nullptr; }
RValue* CDS_Queue::Tail() { return m_Head != m_Tail ? &m_pItems[m_Tail - 1] : nullptr; }

void CDS_Queue::Clear()
{
    for (int i = 0; i < m_Capacity; ++i) Release(&m_pItems[i]);
    m_Head = m_Tail = m_Capacity = 0;   // the storage stays for the next enqueue
    DetachProxy(m_pProxy);
}

void CDS_Queue::Copy(CDS_Queue* source)
{
    if (!source || source == this) return;
    for (int i = 0; i < m_Capacity; ++i) Release(&m_pItems[i]);
    m_pItems = ReallocSlots(m_pItems, 0, source->m_Capacity, RVK_UNDEFINED);
    m_Capacity = source->m_Capacity;
    m_Head = source->m_Head;
    m_Tail = source->m_Tail;
    if (source->m_pProxy && !m_pProxy) m_pProxy = new DS_GCProxy(DS_KIND_QUEUE, this);
    for (int i = 0; i < m_Capacity; ++i) StoreCopy(&m_pItems[i], &source->m_pItems[i], m_pProxy);
}

void CDS_Queue::Write(RValue* result)
{
    CStream s;
    std::vector<const void*> open;
    s.WriteInteger(kStructQueue * 100 + 3);
    s.WriteInteger(m_Tail);
    s.WriteInteger(m_Head);
    s.WriteInteger(m_Capacity);
    for (int i = 0; i < m_Capacity; ++i) WriteValue(s, &m_pItems[i], open);
    FinishText(s, result);
}

bool CDS_Queue::Read(const char* text, bool legacy)
{
    TextReader r;
    if (!OpenText(r, text, kStructQueue, legacy)) return false;
    const int32_t tail = r.stream.ReadInteger();
    const int32_t head = r.stream.ReadInteger();
    int32_t capacity = 0;
    RValue* items = nullptr;
    // head and tail index the storage: a text whose fields disagree would reach outside it.
    if (!r.Count(r.stream.ReadInteger(), &capacity) || head < 0 || head > tail || tail > capacity) r.damaged = true;
    else items = ReadValues(r, capacity);
    if (r.damaged) {
        ReportDamaged("ds_queue_read");
        return false;
    }
    Clear();
    MemoryManager::Free(m_pItems);
    m_pItems = items;
    m_Capacity = capacity;
    m_Tail = tail;
    m_Head = head;
    if (AnyCollectable(items, capacity)) m_pProxy = new DS_GCProxy(DS_KIND_QUEUE, this);
    return true;
}

// ---- CDS_Priority ------------------------------------------------------------------------------

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    if (m_Count >= m_ValueCapacity || m_Count >= m_PriorityCapacity) {
        const int grown = m_Count + 16;
        m_pValues = ReallocSlots(m_pValues, m_ValueCapacity, grown, RVK_UNDEFINED);
        m_pPriorities = ReallocSlots(m_pPriorities, m_PriorityCapacity, grown, RVK_UNDEFINED);
        m_ValueCapacity = m_PriorityCapacity = grown;
    }
    NeedProxy(m_pProxy, DS_KIND_PRIORITY, this, value);
    NeedProxy(m_pProxy, DS_KIND_PRIORITY, this, priority);
    StoreAssign(&m_pValues[m_Count], value, m_pProxy);
    StoreAssign(&m_pPriorities[m_Count], priority, m_pProxy);
    ++m_Count;
}

int CDS_Priority::Find(const RValue* value)
{
    for (int i = 0; i < m_Count; ++i)
        if (DsCompare(&m_pValues[i], value) == 0) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int i = Find(value);
    if (i < 0) return;
    NeedProxy(m_pProxy, DS_KIND_PRIORITY, this, priority);
    StoreAssign(&m_pPriorities[i], priority, m_pProxy);
}

void CDS_Priority::RemoveAt(int i, RValue* out)
{
    if (out) RValue_Assign(out, &m_pValues[i]);
    RValue_FreeIfRef(&m_pValues[i]);
    RValue_FreeIfRef(&m_pPriorities[i]);
    const int last = m_Count - 1;
    if (i != last) {
        std::memcpy(static_cast<void*>(&m_pValues[i]), &m_pValues[last], sizeof(RValue));
        std::memcpy(static_cast<void*>(&m_pPriorities[i]), &m_pPriorities[last], sizeof(RValue));
    }
    SetUndefined(&m_pValues[last]);
    SetUndefined(&m_pPriorities[last]);
    --m_Count;
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    const int i = Find(value);
    if (i >= 0) RemoveAt(i, nullptr);
}

RValue* CDS_Priority::FindPriority(const RValue* value)
{
    const int i = Find(value);
    return i >= 0 ? &m_pPriorities[i] : nullptr;
}

int CDS_Priority::Extreme(int sign)
{
    if (m_Count == 0) return -1;
    int b = 0;
    for (int i = 1; i < m_Count; ++i) {
        const int r = DsCompare(&m_pPriorities[i], &m_pPriorities[b]);
        if ((sign > 0 && r > 0) || (sign < 0 && r < 0)) b = i;
    }
    return b;
}

RValue* CDS_Priority::FindMax()
{
    const int b = Extreme(1);
    return b >= 0 ? &m_pValues[b] : nullptr;
}

RValue* CDS_Priority::FindMin()
{
    const int b = Extreme(-1);
    return b >= 0 ? &m_pValues[b] : nullptr;
}

void CDS_Priority::DeleteMax(RValue* out)
{
    const int b = Extreme(1);
    if (b >= 0) RemoveAt(b, out);
    else if (out) {
        RValue_FreeIfRef(out);
        SetNumber(out, 0.0);
    }
}

void CDS_Priority::DeleteMin(RValue* out)
{
    const int b = Extreme(-1);
    if (b >= 0) RemoveAt(b, out);
    else if (out) {
        RValue_FreeIfRef(out);
        SetNumber(out, 0.0);
    }
}

void CDS_Priority::Clear()
{
    for (int i = 0; i < m_ValueCapacity; ++i) RValue_FreeIfRef(&m_pValues[i]);
    for (int i = 0; i < m_PriorityCapacity; ++i) RValue_FreeIfRef(&m_pPriorities[i]);
    MemoryManager::Free(m_pValues);
    MemoryManager::Free(m_pPriorities);
    m_pValues = m_pPriorities = nullptr;
    m_Count = m_ValueCapacity = m_PriorityCapacity = 0;
    DetachProxy(m_pProxy);
}

void CDS_Priority::Copy(CDS_Priority* source)
{
    if (!source || source == this) return;
    for (int i = 0; i < m_ValueCapacity; ++i) Release(&m_pValues[i]);
    for (int i = 0; i < m_PriorityCapacity; ++i) Release(&m_pPriorities[i]);
    m_pValues = ReallocSlots(m_pValues, 0, source->m_ValueCapacity, RVK_UNDEFINED);
    m_pPriorities = ReallocSlots(m_pPriorities, 0, source->m_PriorityCapacity, RVK_UNDEFINED);
    m_ValueCapacity = source->m_ValueCapacity;
    m_PriorityCapacity = source->m_PriorityCapacity;
    m_Count = source->m_Count;
    if (source->m_pProxy && !m_pProxy) m_pProxy = new DS_GCProxy(DS_KIND_PRIORITY, this);
    for (int i = 0; i < m_ValueCapacity; ++i) StoreCopy(&m_pValues[i], &source->m_pValues[i], m_pProxy);
    for (int i = 0; i < m_PriorityCapacity; ++i) StoreCopy(&m_pPriorities[i], &source->m_pPriorities[i], m_pProxy);
}

void CDS_Priority::Write(RValue* result)
{
    CStream s;
    std::vector<const void*> open;
    s.WriteInteger(kStructPriority * 100 + 3);
    s.WriteInteger(m_Count);
    for (int i = 0; i < m_Count; ++i) WriteValue(s, &m_pPriorities[i], open);
    for (int i = 0; i < m_Count; ++i) WriteValue(s, &m_pValues[i], open);
    FinishText(s, result);
}

bool CDS_Priority::Read(const char* text, bool legacy)
{
    TextReader r;
    if (!OpenText(r, text, kStructPriority, legacy)) return false;
    int32_t count = 0;
    RValue* priorities = r.Count(r.stream.ReadInteger(), &count) ? ReadValues(r, count) : nullptr;
    RValue* values = r.damaged ? nullptr : ReadValues(r, count);
    if (r.damaged) {
        for (int i = 0; priorities && i < count; ++i) RValue_FreeIfRef(&priorities[i]);
        MemoryManager::Free(priorities);
        ReportDamaged("ds_priority_read");
        return false;
    }
    Clear();
    m_pPriorities = priorities;
    m_pValues = values;
    m_Count = m_ValueCapacity = m_PriorityCapacity = count;
    if (AnyCollectable(values, count) || AnyCollectable(priorities, count)) m_pProxy = new DS_GCProxy(DS_KIND_PRIORITY, this);
    return true;
}
