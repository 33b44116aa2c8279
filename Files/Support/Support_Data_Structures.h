// The script data structures: maps, lists, grids, stacks, queues and priority queues.
//
// Scripts name a structure by a small integer, its slot in the index table of its kind. Each
// table is {count, capacity, slots}: count is one more than the highest slot ever used and never
// shrinks; a destroyed structure leaves a null slot, and creation takes the lowest null slot below
// count before it appends (the array grows by 16 slots, by an eighth once it holds 128). Invariants:
//   1. Every stored value is a counted copy; a replaced or removed value is released by its record.
//   2. A record that holds a collectable value (array, struct or method, accessor) has a DS_GCProxy,
//      and every store into such a record runs with the proxy as the collector's current owner.
//   3. A list item or map value may carry a mark in the top bits of its kind word (bit 31 map,
//      bit 30 list): the container owns the structure whose index it holds, and the clear pass of
//      the container (clear, destroy, read) destroys it. A structure whose clear pass is running is
//      never destroyed by a mark that leads back to it, so cyclic marks cannot free a record twice.
//      A pass takes the structures it owns out of their slots; the outermost pass then destroys
//      them one after another, so nesting of any depth is freed on a bounded native stack.
//   4. Every comparison of stored values uses RValue_Compare with the one compare precision.
//
// Locking: DsMutex (re-entrant) guards the map table and every map operation reached from scripts,
// the list and map clear passes, ds_exists, ds_list_create and ds_list_clear. Grids, stacks, queues,
// priority queues and the other list operations run on the main thread without it.
//
// The text form (Write/Read) is the upper-case hexadecimal image of a little-endian stream: an int32
// header (structure number x 100 + version 1..3), the structure's layout and its values. Readers
// trust nothing: counts are bounded by the bytes that remain, nesting is bounded, and a damaged
// text is refused with a line on the error console and leaves the structure as it was.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Platform/CRobinHoodMap.h"
#include "Platform/Hash.h"

#include <cstdint>

// ---- Kinds, marks, messages -------------------------------------------------------------------
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

constexpr uint32_t DS_MARK_MAP = 0x80000000u;    // the value is the index of an owned map
constexpr uint32_t DS_MARK_LIST = 0x40000000u;   // the value is the index of an owned list
constexpr uint32_t DS_MARK_BYTE = 0xFF000000u;   // cleared in copies handed to scripts

extern const char* const g_DsBadIndexMessage;    // "Data structure with index does not exist."

// ---- Lock and precision -----------------------------------------------------------------------
class DsMutexLock {   // enters "DsMutex" (made on first use) for its scope
public:
    DsMutexLock();
    ~DsMutexLock();
    DsMutexLock(const DsMutexLock&) = delete;
    DsMutexLock& operator=(const DsMutexLock&) = delete;
};

double DsCompare_SetPrecision(double precision);   // stores |precision|; returns it
double DsCompare_Precision();                      // 1e-08 at start
int DsCompare(const RValue* a, const RValue* b);   // RValue_Compare with the precision, no reports

// ---- Collector proxy --------------------------------------------------------------------------
constexpr int OBJECT_KIND_DS_PROXY = 7;

// A record's stand-in in the collector's world: registered like every collectable object and
// kept in the root container while attached, its Mark queues every value the record holds, so an
// array or struct stored only inside a structure stays alive. Detaching (clear, destroy) leaves
// the root set; the collector frees the proxy later.
class DS_GCProxy : public KKObjectBase {
public:
    DS_GCProxy(int structureKind, void* record);
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;
    int32_t m_Kind;      // DsKind, -1 once detached
    void* m_pRecord;      // the structure whose values it keeps alive
};

// ---- Records ----------------------------------------------------------------------------------
class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value);                      // appends a copy
    void Insert(int position, const RValue* value);     // before position, 0..size
    RValue* Set(int position, const RValue* value, RValue* out);   // extends; raises for position < 0
    void Replace(int position, const RValue* value);    // 0..size-1 only
    void Delete(int position);                          // 0..size-1 only
    RValue* GetValue(int position);                     // null out of range
    int FindIndex(const RValue* value);                 // -1 when absent
    bool IsEmpty() const { return m_Size == 0; }
    void Clear();                                       // clear pass; storage kept
    void Copy(CDS_List* source);
    void Sort(bool ascending);
    void Shuffle();
    void Write(RValue* result);                         // the text form as a string value
    bool Read(const char* text, bool legacy);

    int32_t m_Size = 0;
    int32_t m_Capacity = 0;
    RValue* m_pItems = nullptr;
    uint32_t m_Stamp = 0;
    DS_GCProxy* m_pProxy = nullptr;
    bool m_Clearing = false;     // clear pass running: marks leading back here are skipped

private:
    void Reserve(int slots);     // storage of exactly `slots` slots, new ones the number 0
};

struct CDS_MapEntry {
    RValue m_Key;
    RValue m_Value;
    Hash<CDS_MapEntry>::Node* m_pSameHash;   // next node of the same key hash (a ring, see CDS_Map)
};

// The buckets of the table give the iteration order: buckets ascending, each in insertion order,
// with a bucket count fixed for the map's life. Lookups do not walk the buckets, whose chains grow
// with the map (a million keys in 256 buckets): an index from each key hash to its nodes finds a
// key at a cost that does not grow with the map. The nodes of one hash, all in one bucket, form a
// ring in insertion order through m_pSameHash; the index holds the ring's last node, whose
// successor is the first.
class CDS_Map {
public:
    using Node = Hash<CDS_MapEntry>::Node;

    explicit CDS_Map(int bucketCount = 256);   // rounded up to a power of two, at least 1
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    static int32_t HashKey(const RValue* key);
    CDS_MapEntry* Find(const RValue* key);
    bool Contains(const RValue* key) { return Find(key) != nullptr; }
    bool Add(const RValue* key, const RValue* value);               // false when present
    void Set(const RValue* key, const RValue* value, RValue* out);  // raises on an illegal key kind
    bool Replace(const RValue* key, const RValue* value);           // true when it was present
    void Delete(const RValue* key);
    CDS_MapEntry* FindFirst();
    CDS_MapEntry* FindLast();
    CDS_MapEntry* FindNext(const RValue* key);
    CDS_MapEntry* FindPrevious(const RValue* key);
    int Size() const { return m_pTable->Count(); }
    bool IsEmpty() const { return m_pTable->Count() == 0; }
    int BucketCount() const { return m_pTable->BucketCount(); }
    void Clear();                                                   // clear pass, then every entry freed
    void Copy(CDS_Map* source);
    void Write(RValue* result);
    bool Read(const char* text);
    bool AddKeyRealOrString(const char* key, double real, const char* text);

    // Calls f(entry) in iteration order: buckets ascending, each bucket in insertion order.
    template <typename F>
    void ForEach(F&& f) const { m_pTable->ForEach([&](int32_t, CDS_MapEntry* e) { f(e); }); }

    Hash<CDS_MapEntry>* m_pTable;
    uint32_t m_Stamp = 0;
    DS_GCProxy* m_pProxy = nullptr;
    bool m_Clearing = false;
    CRobinHoodMap<int32_t, Node*> m_Index;   // key hash -> last node of its ring

    void AppendEntry(const RValue* key, const RValue* value) { AppendHashed(HashKey(key), key, value); }   // no presence check
    void FreeEntries(bool clearPass);

private:
    Node* FindNode(const RValue* key, int32_t hash, Node** before) const;   // first match; before: its ring predecessor
    void AppendHashed(int32_t hash, const RValue* key, const RValue* value);
};

class CDS_Grid {
public:
    CDS_Grid(int width, int height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    enum Op { OP_SET = 1, OP_ADD = 2, OP_MULTIPLY = 3 };

    void Resize(int width, int height);          // every cell the number 0
    void ResizeKeep(int width, int height);
    void Copy(CDS_Grid* source);
    void Clear(const RValue* value);
    RValue* Cell(int x, int y) { return &m_pCells[int64_t(x) + int64_t(y) * m_Width]; }
    bool InBounds(int x, int y) const { return m_pCells && x >= 0 && y >= 0 && x < m_Width && y < m_Height; }
    void CellOp(int op, RValue* cell, const RValue* value);
    void CellOpChecked(int index, int op, int x, int y, const RValue* value);
    void RegionOp(int op, int x1, int y1, int x2, int y2, const RValue* value);
    void DiskOp(int op, double xm, double ym, double r, const RValue* value);
    void GridRegionOp(int op, CDS_Grid* source, int x1, int y1, int x2, int y2, int xpos, int ypos);
    void GetMax(RValue* result, int x1, int y1, int x2, int y2);
    void GetMin(RValue* result, int x1, int y1, int x2, int y2);
    void GetDiskMax(RValue* result, double xm, double ym, double r);
    void GetDiskMin(RValue* result, double xm, double ym, double r);
    void GetMean(RValue* result, int x1, int y1, int x2, int y2);
    void GetDiskMean(RValue* result, double xm, double ym, double r);
    void GetSum(RValue* result, int x1, int y1, int x2, int y2);
    void GetDiskSum(RValue* result, double xm, double ym, double r);
    void ValueExists(RValue* result, int x1, int y1, int x2, int y2, const RValue* value);
    void ValueX(RValue* result, int x1, int y1, int x2, int y2, const RValue* value);
    void ValueY(RValue* result, int x1, int y1, int x2, int y2, const RValue* value);
    void ValueDiskExists(RValue* result, double xm, double ym, double r, const RValue* value);
    void ValueDiskX(RValue* result, double xm, double ym, double r, const RValue* value);
    void ValueDiskY(RValue* result, double xm, double ym, double r, const RValue* value);
    void Sort(int column, int sign);
    void Shuffle();
    void Write(RValue* result);
    bool Read(const char* text, bool legacy);

    RValue* m_pCells = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    DS_GCProxy* m_pProxy = nullptr;
};

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    bool Pop(RValue* out);  // moves the top item into out (released first); false when empty
    RValue* Top();
    void Clear();
    void Copy(CDS_Stack* source);
    void Write(RValue* result);
    bool Read(const char* text, bool legacy);

    int32_t m_Count = 0;
    int32_t m_Capacity = 0;
    RValue* m_pItems = nullptr;
    DS_GCProxy* m_pProxy = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    bool Dequeue(RValue* out);   // moves the head item into out (released first); false when empty
    RValue* Head();
    RValue* Tail();
    int Size() const { return m_Tail - m_Head; }
    bool IsEmpty() const { return m_Head == m_Tail; }
    void Clear();
    void Copy(CDS_Queue* source);
    void Write(RValue* result);
    bool Read(const char* text, bool legacy);

    int32_t m_Tail = 0;
    int32_t m_Head = 0;
    int32_t m_Capacity = 0;
    RValue* m_pItems = nullptr;
    DS_GCProxy* m_pProxy = nullptr;
};

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    void DeleteValue(const RValue* value);
    RValue* FindPriority(const RValue* value);
    RValue* FindMax();
    RValue* FindMin();
    void DeleteMax(RValue* out);    // out: the removed value, the number 0 when empty
    void DeleteMin(RValue* out);
    void Clear();
    void Copy(CDS_Priority* source);
    void Write(RValue* result);
    bool Read(const char* text, bool legacy);

    int32_t m_Count = 0;
    int32_t m_ValueCapacity = 0;
    RValue* m_pValues = nullptr;
    int32_t m_PriorityCapacity = 0;
    RValue* m_pPriorities = nullptr;
    DS_GCProxy* m_pProxy = nullptr;

private:
    int Find(const RValue* value);
    int Extreme(int sign);          // +1 greatest, -1 smallest; -1 when empty
    void RemoveAt(int i, RValue* out);
};

// ---- Index tables -----------------------------------------------------------------------------
template <typename T>
struct DsTable {
    int32_t count = 0;
    int32_t capacity = 0;
    T** slots = nullptr;
    int32_t lowestFree = 0;     // every slot below it holds a record: Alloc searches from here

    T* Get(int index) const { return index >= 0 && index < count ? slots[index] : nullptr; }
    int Alloc();                // lowest null slot below count, else a new slot at the end
    int Add(T* record) { int i = Alloc(); slots[i] = record; return i; }
    T* Take(int index);         // the record (null when none), its slot set to null; not deleted
    void Destroy(int index);    // deletes the record (slot first set to null)
};

extern DsTable<CDS_Map> g_DsMaps;
extern DsTable<CDS_List> g_DsLists;
extern DsTable<CDS_Stack> g_DsStacks;
extern DsTable<CDS_Queue> g_DsQueues;
extern DsTable<CDS_Grid> g_DsGrids;
extern DsTable<CDS_Priority> g_DsPriorities;

// Live count of a kind; out: highest live index (-1 when none) and the table count.
int DS_GetTableStats(int kind, int* maxIndex, int* tableCount);
bool DS_Exists(int index, int kind);
void DS_FreeAll();   // shutdown sweep: every structure of every kind destroyed

// Lookups. DsMap_Get takes DsMutex and reports nothing; DsList_GetChecked raises the bad-index error.
CDS_Map* DsMap_Get(int index);
CDS_List* DsList_GetChecked(int index);
// Adds a string key with a copy of value under DsMutex; false for a map that is not live or no key.
bool DsMap_AddValueLocked(int index, const char* key, const RValue& value);
bool DsMap_AddRealChecked(int index, const char* key, double value);
bool DsMap_AddBoolChecked(int index, const char* key, bool value);
int DsMap_CreateWithPairs(int n, ...);   // n triples {const char* key, double real, const char* text or null}

// The index held by the async_load variable; the shutdown sweep sets it to -1.
extern int32_t g_AsyncLoadIndex;
// The index held by the event_data variable: the map of the message event being dispatched (a
// broadcast, a gesture, a skeleton animation event), -1 outside.
extern int32_t EventData_Map;

// ---- Grid producers (CSV loader) --------------------------------------------------------------
int DsGrid_Create(int width, int height);      // index of a new grid, every cell the number 0
CDS_Grid** DsGrid_GetTable(int* count);        // the grid table; slots of destroyed grids are null
CDS_Grid* DsGrid_Get(int index);               // null for an index without a grid
void DsGrid_Destroy(int index);                // releases the cells and frees the record

// Grid checking flag: on at start; off makes the grid accessors unchecked and silences warnings.
extern bool g_DsGridChecks;
