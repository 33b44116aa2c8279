/*
 * Holds the objects of the script language: their members, lifetime, marking for the collector,
 * property accessors, weak references and the root set. Members fill a few inline cells and then
 * pooled ones; as long as a struct has no map, its layout id tells which cell holds which member.
 * Layout, map, used cells, member bits and the spilled mark describe the same members and must
 * change together. KKObjectBase_Alloc reuses objects that Destroy put on the free lists. Shared
 * prototypes are kept in the root container, and ObjectContainer_Drop resets the pointers to them.
 */
#include "Files/Code/Code_Object.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_FrameArena.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GCThread.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_ObjectHeap.h"
#include "Files/Code/Code_RValuePool.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_RunState.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

static_assert(sizeof(KKObjectBase) == 192, "a plain object takes three cache lines");

bool g_FinalisersOn = true;
GCObjectContainer* g_pObjectContainer = nullptr;

namespace {

// ---- Per-kind free lists ------------------------------------------------------------------------
struct FreeList {
    KKObjectBase* head = nullptr;
    int count = 0;
};
FreeList g_freeLists[OBJECT_KIND_COUNT];

// Overwrites both links, so the object must already be off any other list that uses them. Its kind
// picks the list and has to be a valid index.
void FreeList_Push(KKObjectBase* o)
{
    FreeList& l = g_freeLists[o->m_objectKind];
    o->m_prev = nullptr;
    o->m_next = l.head;
    if (l.head) l.head->m_prev = o;
    l.head = o;
    ++l.count;
}

KKObjectBase* FreeList_Pop(int32_t kind)
{
    FreeList& l = g_freeLists[kind];
    KKObjectBase* o = l.head;
    if (!o) return nullptr;
    l.head = o->m_next;
    if (l.head) l.head->m_prev = nullptr;
    o->m_next = o->m_prev = nullptr;
    --l.count;
    return o;
}

CInstance* AsInstance(KKObjectBase* o) { return reinterpret_cast<CInstance*>(o); }   // CInstance derives from KKObjectBase

// The kind is reset so that a later pass over the same cell finds no stale reference.
void ReleaseCell(RValue* cell)
{
    RValue_FreeIfRef(cell);
    cell->kind = RVK_UNDEFINED;
}

// Member lookup along the prototype chain without making anything.
RValue* FindInChain(KKObjectBase* o, int32_t id)
{
    // The nearest object that has the member wins. The walk ends at a null prototype, so a chain
    // must not lead back to itself: a search for a missing member would not end.
    for (; o; o = o->m_prototype)
        if (RValue* r = o->FindVar(id)) return r;
    return nullptr;
}

// Clears the flags too, so attributes have to be set after the call, as AddPointer does.
void SetPointer(RValue* cell, void* p)
{
    RValue_FreeIfRef(cell);
    cell->kind = RVK_PTR;
    cell->flags = 0;
    cell->ptr = p;
}

// The getter of a weak reference's "ref": the target while it lives, undefined once it is gone.
RValue& WeakRef_GetRef(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    auto* ref = reinterpret_cast<CWeakRef*>(self);
    // A getter gets the index as its argument, and a plain read passes ARRAY_INDEX_NONE. Reading
    // ref[0] passes 0 and raises the error.
    if (argc > 0 && args[0]->i64 != int64_t(ARRAY_INDEX_NONE)) {
        RaiseRuntimeError("trying to index a property which is not an array");
        return result;
    }
    RValue_FreeIfRef(&result);
    result.flags = 0;
    if (ref && ref->LiveTarget()) {
        result.kind = RVK_OBJECT;
        result.obj = ref->m_target;
    } else {
        result.kind = RVK_UNDEFINED;
        result.i64 = 0;
    }
    return result;
}

} // namespace

// ---- Layouts ---------------------------------------------------------------------------------------
// Layout n's transitions: its first member entered (nearly every layout has one, as constructors
// add their members in one order) packed in one word read without a lock, the others in a map.
namespace {

constexpr int32_t kFirstMapCapacity = 8;         // a member map's capacity when made (a power of two)
constexpr uint32_t kLayoutLimit = kLayoutNone;   // ids 1 .. kLayoutLimit - 1
constexpr int32_t kLayoutMaxMembers = 48;        // a bigger map is a dictionary: no layout
// Word of a transition: the member id in the high half, the next layout and a set bit in the low.
std::atomic<uint64_t> g_layoutFirst[kLayoutLimit];
// The next id to hand out. It changes under the lock in Layout_AddSlow.
std::atomic<uint32_t> g_layoutCount{kLayoutEmpty + 1};
// Where layout n came from: its member count in the top byte, the layout it extends in the next 16
// bits, the member it added in the low 32. Written before n is handed out, never changed.
std::atomic<uint64_t> g_layoutWhence[kLayoutLimit];
// The slot order of the map of first capacity holding layout n's members, for layouts of at most
// kInlineCells members: inline cell of each slot in turn, two bits each from the low end, under a
// set top bit; 0 until first asked for (LayoutSlotOrder).
std::atomic<uint8_t> g_layoutOrder[kLayoutLimit];

struct LayoutMore {
    std::mutex lock;
    std::unordered_map<uint64_t, uint16_t> next;   // (layout << 32 | id) -> next layout
};
// A static inside the function is made on first use, so it does not depend on the order in which
// other files' globals are set up.
LayoutMore& MoreLayouts()
{
    static LayoutMore more;
    return more;
}

// The transitions of the map, each also kept in a word read without the lock: the layout, the
// member id and the next layout, at a place picked by the first two (a later transition there
// takes the place). The empty map's transitions are one per kind of struct: each constructor's
// first member is one of them.
constexpr uint32_t kLayoutMemoBits = 10;
std::atomic<uint64_t> g_layoutMemo[1u << kLayoutMemoBits];
// Layout 3 with member 5 gives 0x300000005, a key of at most 48 bits.
inline uint64_t LayoutKey(uint16_t layout, int32_t id) { return uint64_t(layout) << 32 | uint32_t(id); }
// The top 10 bits of the product pick one of the 1024 words. Different keys can share a word, so a
// reader has to compare the key stored in it.
inline std::atomic<uint64_t>& LayoutMemo(uint64_t key) { return g_layoutMemo[(key * 0x9E3779B97F4A7C15ull) >> (64 - kLayoutMemoBits)]; }

// Reached when the layout's first transition is not the one wanted. It tries the memo, then takes
// the lock and looks in the first word, in the map, and at last makes a new layout. Because making
// happens under the lock, two threads adding the same member to the same layout get the same id.
__attribute__((noinline)) uint16_t Layout_AddSlow(uint16_t layout, int32_t id)
{
    const uint64_t key = LayoutKey(layout, id);
    const uint64_t memo = LayoutMemo(key).load(std::memory_order_acquire);
    if (memo >> 16 == key) return uint16_t(memo);   // no layout is 0: an empty word matches no key
    LayoutMore& more = MoreLayouts();
    std::lock_guard<std::mutex> hold(more.lock);
    // Read again under the lock: another thread may have filled the word since Layout_Add looked
    // at it.
    const uint64_t first = g_layoutFirst[layout].load(std::memory_order_relaxed);
    if (first && uint32_t(first >> 32) == uint32_t(id)) return uint16_t(first >> 1);
    uint16_t next;
    // The map gets transitions when the first word is already taken, so without a first one there
    // is nothing to find.
    auto it = first ? more.next.find(key) : more.next.end();
    if (it != more.next.end()) {
        next = it->second;
    } else {
        const uint32_t n = g_layoutCount.load(std::memory_order_relaxed);
        // When the ids run out nothing is stored and the member gets no layout; NewMapCell then
        // works with a map alone.
        if (n >= kLayoutLimit) return kLayoutNone;
        g_layoutCount.store(n + 1, std::memory_order_relaxed);
        // The empty layout has no word of its own to read a count from, so its depth of 0 is given
        // here.
        const uint64_t depth = layout == kLayoutEmpty ? 0 : g_layoutWhence[layout].load(std::memory_order_relaxed) >> 48;
        // Has to be stored before n appears in a transition below, because a reader that finds n
        // may follow its origin at once.
        g_layoutWhence[n].store((depth + 1) << 48 | uint64_t(layout) << 32 | uint32_t(id), std::memory_order_release);
        if (!first) {
            // Member 5 leading to layout 9 is stored as 0x0000000500000013: 5 in the high half, 9
            // shifted left by one with the low bit set. The set bit keeps the word from being 0,
            // which stands for no transition, even for member 0.
            g_layoutFirst[layout].store(uint64_t(uint32_t(id)) << 32 | uint64_t(n) << 1 | 1u, std::memory_order_release);
            return uint16_t(n);
        }
        next = uint16_t(n);
        more.next.emplace(key, next);
    }
    // The key fits in 48 bits, so the shift loses nothing: layout 3, member 5 and next layout 9
    // give 0x0003000000050009. One word holds key and answer, so a reader cannot see one without
    // the other.
    LayoutMemo(key).store(key << 16 | next, std::memory_order_release);
    return next;
}

} // namespace

uint16_t Layout_Add(uint16_t layout, int32_t id)
{
    // Once without a layout, adding members does not bring one back. The test must also come first
    // because kLayoutNone lies just past the end of the tables.
    if (layout == kLayoutNone) return kLayoutNone;
    const uint64_t first = g_layoutFirst[layout].load(std::memory_order_acquire);
    if (__builtin_expect(first && uint32_t(first >> 32) == uint32_t(id), 1)) return uint16_t(first >> 1);
    return Layout_AddSlow(layout, id);
}

// Follows the origins from the last member back to the first, filling ids from its end: for member
// 7 and then 4, it writes 4 to ids[1] and then 7 to ids[0]. The return value is the full count
// even when max is smaller, in which case ids holds the first max members.
int Layout_Members(uint16_t layout, int32_t* ids, int max)
{
    if (layout == kLayoutNone || layout == kLayoutEmpty) return 0;
    uint64_t w = g_layoutWhence[layout].load(std::memory_order_acquire);
    const int count = int(w >> 48);
    for (int k = count - 1; k >= 0; --k) {
        if (k < max) ids[k] = int32_t(uint32_t(w));
        // Stops at the first member, whose origin is the empty layout and has no word to follow.
        if (k > 0) w = g_layoutWhence[uint16_t(w >> 32)].load(std::memory_order_acquire);
    }
    return count;
}

namespace {
uint8_t LayoutSlotOrder(uint16_t layout, const int32_t* ids, int count)
{
    // count must not exceed kInlineCells, since cells below has one entry for each of them.
    static_assert(KKObjectBase::kInlineCells <= 3, "an order packs its cells in two bits each under its set bit");
    uint8_t packed = g_layoutOrder[layout].load(std::memory_order_relaxed);
    if (packed) return packed;
    // Worked out once per layout: the map its members make, entered in order, read slot by slot.
    RValue cells[KKObjectBase::kInlineCells];
    KKVarMap map;
    map.Init(kFirstMapCapacity);
    for (int k = 0; k < count; ++k) map.Insert(ids[k], &cells[k]);
    // The set bit marks the order as worked out, even when all cell numbers are 0. If the map's
    // walk meets cell 1 and then cell 0, the result is 0x80 | 1 | 0 << 2 = 0x81.
    packed = 0x80;
    int j = 0;
    map.ForEach([&](int32_t, RValue* cell) { packed = uint8_t(packed | (cell - cells) << (2 * j++)); });
    // Two threads may both work out the order, but they reach the same value, so a relaxed store
    // is enough.
    g_layoutOrder[layout].store(packed, std::memory_order_relaxed);
    return packed;
}

// The inline cell of member `id` in a map-less struct of `layout`, or -1 when the layout lacks it.
int Layout_InlineCell(uint16_t layout, int32_t id)
{
    // Members take inline cells in the order they were entered, so a member's depth less one is
    // its cell. With members A, B, C, a search for B steps back once from C, finds depth 2 and
    // gives cell 1. The layout must not be kLayoutNone, which has no table entry.
    while (layout != kLayoutEmpty) {
        const uint64_t w = g_layoutWhence[layout].load(std::memory_order_acquire);
        if (int32_t(uint32_t(w)) == id) return int(w >> 48) - 1;
        layout = uint16_t(w >> 32);
    }
    return -1;
}
} // namespace

// ---- Construction and destruction ----------------------------------------------------------------

KKObjectBase::KKObjectBase(int slotCount, uint32_t defaultKind)
    : m_slotCapacity(slotCount), m_slotCount(slotCount), m_birthEpoch(int32_t(GC_CurrentEpoch())),
      m_defaultKind(defaultKind)
{
}

void* KKObjectBase::operator new(size_t size) { return ObjectHeap_Alloc(size); }
// The destructor is virtual, so delete passes the size of the derived class, the same size that
// operator new was asked for.
void KKObjectBase::operator delete(void* block, size_t size) { ObjectHeap_Free(block, size); }

KKObjectBase::~KKObjectBase()
{
    // Weak references are told first, so none is left pointing at a deleted object.
    if (m_weakRefs) {
        for (uint32_t i = 0; i < m_weakRefCount; ++i) m_weakRefs[i]->m_target = nullptr;
        MemoryManager::Free(m_weakRefs);
        m_weakRefs = nullptr;
        m_weakRefCount = 0;
    }
    if (m_varMap) {
        for (int32_t i = 0; i < m_varMap->Capacity(); ++i) {
            KKVarMap::Slot& s = m_varMap->Slots()[i];
            // A slot whose hash is 0 is empty.
            if (!s.hash) continue;
            ReleaseCell(s.value);
            // Inline cells are part of the object's own memory; just the pooled ones go back to
            // the pool.
            if (!IsInlineCell(s.value)) RValuePool_FreeCell(s.value, nullptr);
        }
        m_varMap->FreeElements();
        delete m_varMap;
        m_varMap = nullptr;
        m_inlineUsed = m_spilled = 0;
        m_memberBits = 0;
        m_layout = kLayoutNone;
    } else if (m_inlineUsed) {
        for (uint32_t used = m_inlineUsed; used; used &= used - 1) ReleaseCell(&m_inlineCells[__builtin_ctz(used)]);
        m_inlineUsed = 0;
        m_memberBits = 0;
        m_layout = kLayoutNone;
    }
    if (m_slots) {
        for (int32_t i = 0; i < m_slotCapacity; ++i) ReleaseCell(&m_slots[i]);
        MemoryManager::Free(m_slots);
        m_slots = nullptr;
    }
    m_prototype = nullptr;
    // Destroy frees the registry slot itself and sets it to -1, so it is not freed a second time
    // here.
    if (m_registrySlot >= 0) GCObjectRegistry::Free(m_registrySlot);
}

KKObjectBase* KKObjectBase_Alloc(int slotCount, uint32_t defaultKind, int32_t objectKind, bool flatSlots)
{
    // The kind is an index into the free lists, so one out of range goes straight to a new object.
    KKObjectBase* o = (objectKind >= 0 && objectKind < OBJECT_KIND_COUNT) ? FreeList_Pop(objectKind) : nullptr;
    if (o) {
        if (o->m_slotCapacity < slotCount) {
            if (flatSlots && o->m_slots) {
                o->m_slots = static_cast<RValue*>(
                    MemoryManager::Realloc(o->m_slots, uint64_t(slotCount) * sizeof(RValue), __FILE__, __LINE__));
                // Realloc leaves the added tail with undefined contents. It is cleared from the
                // old capacity on, so m_slotCapacity must not be raised before this.
                std::memset(static_cast<void*>(o->m_slots + o->m_slotCapacity), 0,
                            size_t(slotCount - o->m_slotCapacity) * sizeof(RValue));
            }
            o->m_slotCapacity = slotCount;
        }
        o->m_slotCount = slotCount;
        o->m_defaultKind = defaultKind;
        o->m_objectKind = objectKind;
        o->m_prototype = nullptr;
        if (o->m_slots && defaultKind != RVK_UNDEFINED)
            for (int i = 0; i < slotCount; ++i) o->m_slots[i].kind = defaultKind;
    } else {
        o = new KKObjectBase(slotCount, defaultKind);
        o->m_objectKind = objectKind;
    }
    if (flatSlots && !o->m_slots && slotCount > 0) {
        o->m_slots = static_cast<RValue*>(MemoryManager::Alloc(uint64_t(slotCount) * sizeof(RValue), __FILE__, __LINE__, true));
        o->m_slotCapacity = slotCount;
        if (defaultKind != RVK_UNDEFINED)
            for (int i = 0; i < slotCount; ++i) o->m_slots[i].kind = defaultKind;
    }
    // A plain struct starts with the empty layout (a memberless struct's reads then find its
    // prototype's members through the cache too); its map, when kept from a recycled life, is empty.
    const bool plain = objectKind == OBJECT_KIND_STRUCT && !o->m_slots;
    // A kept map of another capacity gets no layout, because its slots would not follow the order
    // that LayoutSlotOrder works out for a map of 8.
    o->m_layout = plain && (!o->m_varMap || o->m_varMap->Capacity() == kFirstMapCapacity) ? kLayoutEmpty : kLayoutNone;
    GC_RegisterObject(o);
    o->m_flags = KKObjectFlags_Reset(o->m_flags);
    return o;
}

void GC_FreeDeferredObjects()
{
    for (int k = 0; k < OBJECT_KIND_COUNT; ++k)
        while (KKObjectBase* o = FreeList_Pop(k)) delete o;
}

// A budget of 0 or less means no limit. With a budget of 3 and lists of 2 and 5 objects, the first
// list is emptied and one object of the second is deleted.
int ObjectFreeList_DeleteSome(int budget)
{
    int deleted = 0;
    for (int k = 0; k < OBJECT_KIND_COUNT; ++k)
        while ((budget <= 0 || deleted < budget) && g_freeLists[k].head) {
            delete FreeList_Pop(k);
            ++deleted;
        }
    return deleted;
}

// Joins a whole chain at once by linking its two ends. The links inside must already be right, and
// count must be the number of objects from head to tail.
void ObjectFreeList_SpliceFront(int32_t kind, KKObjectBase* head, KKObjectBase* tail, int count)
{
    if (!head || kind < 0 || kind >= OBJECT_KIND_COUNT) return;
    FreeList& l = g_freeLists[kind];
    tail->m_next = l.head;
    if (l.head) l.head->m_prev = tail;
    head->m_prev = nullptr;
    l.head = head;
    l.count += count;
}

int ObjectFreeList_Count(int32_t objectKind)
{
    return (objectKind >= 0 && objectKind < OBJECT_KIND_COUNT) ? g_freeLists[objectKind].count : 0;
}

// Takes the object out of the collector's records first, then runs its finaliser with the members
// still in place, then tears it down. Afterwards a recycled kind waits on its free list and any
// other kind is deleted.
void KKObjectBase::Destroy(KKObjectBase* object, bool keepMap)
{
    if (!object) return;
    GC_ForgetQueued(object);
    GC_RemoveFromGenerations(object);
    GCObjectRegistry::Free(object->m_registrySlot);
    if (object->m_objectKind == OBJECT_KIND_METHOD) {
        // Set to -1 because the delete below runs the base destructor, which frees any slot that
        // is still named.
        object->m_registrySlot = -1;
        object->ClearWeakRefs();
        delete object;
        return;
    }
    object->m_registrySlot = -1;
    object->m_generation = 0;

    // A finaliser that throws still lets the object be torn down; the exception goes on afterwards.
    std::exception_ptr pending;
    if (object->m_objectKind == OBJECT_KIND_STRUCT && !object->m_slots && g_FinalisersOn) {
        static VariableSlotCache s_dispose;
        const int32_t id = Variable_CachedSlot(&s_dispose, "dispose");
        // FindInChain is used because GetVar would enter the member in a struct that lacks it.
        RValue* dispose = id >= 0 ? FindInChain(object, id) : nullptr;
        if (dispose && JS_IsCallable(dispose)) {
            RValue result;
            result.kind = RVK_UNDEFINED;
            try {
                // The finaliser gets the object as both self and other. It has to run before the
                // class name and prototype are cleared, as dispose is often inherited.
                Method_Invoke(object, object, &result, dispose->obj, 0, nullptr);
            } catch (...) {
                pending = std::current_exception();
            }
            RValue_FreeIfRef(&result);
        }
    }
    object->m_className = nullptr;
    object->m_prototype = nullptr;
    object->m_flags = KKObjectFlags_Reset(object->m_flags);
    if (ObjectKind_IsRecycled(object->m_objectKind)) {
        // For recycled kinds Free must leave the object itself alive, because it goes onto the
        // list next.
        object->Free(keepMap);
        FreeList_Push(object);
    } else {
        object->Free(keepMap);   // frees and deletes
    }
    // Rethrown last, when the object is fully torn down and on its list or deleted.
    if (pending) std::rethrow_exception(pending);
}

// ---- Virtual operations --------------------------------------------------------------------------

RValue* KKObjectBase::GetVar(int32_t id)
{
    // A member found nowhere in the chain is entered in this object and not in a prototype, so a
    // plain read can add one.
    RValue* r = FindInChain(this, id);
    if (!r) r = NewMapCell(id);
    // For a property the getter's value goes into a temporary record, so writing through the
    // returned pointer does not reach the property.
    if (RValue_IsProperty(r)) {
        auto* temp = static_cast<RValue*>(FrameArena_Alloc(sizeof(RValue)));   // valid until the frame ends
        temp->kind = RVK_UNDEFINED;
        temp->flags = 0;
        temp->i64 = 0;
        RValue_GetIndexed(temp, r, this, ARRAY_INDEX_NONE, false, false);
        return temp;
    }
    return r;
}

RValue* KKObjectBase::GetOwnVar(int32_t id)
{
    // Leaves the prototype out, so a write through the result hides an inherited member instead of
    // changing it.
    if (RValue* r = FindVar(id)) return r;
    return NewMapCell(id);
}

bool KKObjectBase::Mark(uint32_t* bitmap, int bitCount)
{
    // The force flag is used up by the first object marked; the objects queued from here go
    // through the generation test again.
    const bool forced = g_GCForceFull;
    g_GCForceFull = false;
    if (!forced && m_generation > g_GCCollectingGeneration) return false;
    // An object already marked in this epoch is not walked again, which also ends cycles.
    if (m_markEpoch == int32_t(g_GCEpoch)) return false;
    m_markEpoch = int32_t(g_GCEpoch);
    ++g_GCMarkedCount;
    m_flags &= ~KKOF_FINALISED;   // reachable again: its finaliser may run again
    if (m_objectKind == OBJECT_KIND_METHOD) RValue_QueueForMark(&static_cast<CScriptRef*>(this)->m_boundSelf);
    // The bitmap has one bit per registry slot: slot 37 is bit 5 of word 1.
    if (bitmap && m_registrySlot >= 0 && m_registrySlot < bitCount)
        bitmap[m_registrySlot >> 5] |= 1u << (m_registrySlot & 31);
    GC_QueueObject(m_prototype, false);
    // With no pooled cells in use the inline ones hold every member, even when a map exists.
    if (!m_spilled) {
        // Every member is inline, in the line after the header: the map is not touched.
        RValue* cells[kInlineCells];
        int count = 0;
        // used & (used - 1) drops the lowest set bit, so a value of 5 visits cell 0, then cell 2.
        for (uint32_t used = m_inlineUsed; used; used &= used - 1) cells[count++] = &m_inlineCells[__builtin_ctz(used)];
        GC_QueueValues(cells, count);
    } else if (m_varMap) {
        // Members in batches: their value cells are fetched together, then the objects the cells
        // hold, so a batch waits on memory twice instead of twice per member.
        KKVarMap::Slot* slots = m_varMap->Slots();
        const int32_t n = m_varMap->Capacity();
        RValue* cells[16];
        for (int32_t i = 0; i < n;) {
            int count = 0;
            for (; i < n && count < 16; ++i) {
                if (!slots[i].hash) continue;
                cells[count++] = slots[i].value;
                __builtin_prefetch(slots[i].value);
            }
            GC_QueueValues(cells, count);
        }
    }
    if (m_slots) {
        RValue* cells[16];
        for (int32_t i = 0; i < m_slotCapacity;) {
            int count = 0;
            for (; i < m_slotCapacity && count < 16; ++i) cells[count++] = &m_slots[i];
            GC_QueueValues(cells, count);
        }
    }
    // m_weakRefs holds plain pointers, so the weak reference objects are kept alive for as long as
    // their target is.
    for (uint32_t i = 0; i < m_weakRefCount; ++i) GC_QueueObject(m_weakRefs[i], false);
    return true;
}

// Marks this object alone and queues nothing. A later Mark in the same epoch returns early, so it
// would not follow the members either.
bool KKObjectBase::MarkSelf(uint32_t* bitmap, int bitCount)
{
    m_markEpoch = int32_t(g_GCEpoch);
    if (bitmap && m_registrySlot >= 0 && m_registrySlot < bitCount)
        bitmap[m_registrySlot >> 5] |= 1u << (m_registrySlot & 31);
    return true;
}

// Goes one level deep: the prototype and the objects held directly get MarkSelf, and their own
// members are not followed.
void KKObjectBase::MarkMembers()
{
    if (m_prototype) m_prototype->MarkSelf(nullptr, 0);
    auto markValue = [](RValue* v) {
        const uint32_t k = RValue_GetKind(v);
        if ((k == RVK_OBJECT || k == RVK_ACCESSOR) && v->obj) v->obj->MarkSelf(nullptr, 0);
    };
    if (m_varMap) {
        KKVarMap::Slot* slots = m_varMap->Slots();
        for (int32_t i = 0, n = m_varMap->Capacity(); i < n; ++i)
            if (slots[i].hash) markValue(slots[i].value);
    } else {
        for (uint32_t used = m_inlineUsed; used; used &= used - 1) markValue(&m_inlineCells[__builtin_ctz(used)]);
    }
    if (m_slots)
        for (int32_t i = 0; i < m_slotCapacity; ++i) markValue(&m_slots[i]);
}

// Empties the object but leaves it alive, as Destroy needs for recycled kinds; the derived classes
// here end their versions with delete this.
void KKObjectBase::Free(bool keepMap)
{
    ClearWeakRefs();
    FreeVars(keepMap, nullptr);
}

void KKObjectBase::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
}

void KKObjectBase::ClearWeakRefs()
{
    if (!m_weakRefs) return;   // none: most objects never had one
    for (uint32_t i = 0; i < m_weakRefCount; ++i) m_weakRefs[i]->m_target = nullptr;
    MemoryManager::Free(m_weakRefs);
    m_weakRefs = nullptr;
    m_weakRefCount = 0;
}

RValue* KKObjectBase::GetDisposeMethod()
{
    // Outside the main loop no method is reported at all.
    if (!MainLoopRunning) return nullptr;
    static VariableSlotCache s_dispose;
    const int32_t id = Variable_CachedSlot(&s_dispose, "@@Dispose@@");
    if (id < 0) return nullptr;
    RValue* r = FindInChain(this, id);
    // The value is known to be of the object kind; whether it can be called is left to the caller.
    return (r && RValue_GetKind(r) == RVK_OBJECT) ? r : nullptr;
}

// ---- Members -------------------------------------------------------------------------------------

RValue* KKObjectBase::NewMapCell(int32_t id)
{
    // The member must not exist yet: GetVar and GetOwnVar look for it first. With three inline
    // cells kAllInline is 7, and the fourth member is the one that needs a map and a pooled cell.
    constexpr uint8_t kAllInline = (1u << kInlineCells) - 1;
    const bool plain = m_objectKind == OBJECT_KIND_STRUCT && !m_slots;
    // A map-less struct stays so while it has a layout and the member takes the next inline cell.
    const uint16_t mapless = plain && !m_varMap && m_inlineUsed != kAllInline
                                 ? Layout_Add(m_inlineUsed ? m_layout : kLayoutEmpty, id)
                                 : kLayoutNone;
    if (mapless != kLayoutNone) {
        m_layout = mapless;
    } else {
        if (!MemberMap()) {
            m_varMap = new KKVarMap();
            m_varMap->Init(kFirstMapCapacity);
        }
        // A plain struct's layout: from the empty map of first capacity on (a fresh or emptied map,
        // whose cells are all free), one step per member entered.
        if (plain && m_varMap->Count() < kLayoutMaxMembers) {
            const bool empty = m_varMap->Count() == 0 && m_varMap->Capacity() == kFirstMapCapacity;
            // After RemoveVar the layout is kLayoutNone and Layout_Add keeps it so; a map emptied
            // at its first capacity starts again from the empty layout.
            m_layout = Layout_Add(empty ? kLayoutEmpty : m_layout, id);
        } else {
            m_layout = kLayoutNone;
        }
    }
    RValue* cell;
    if (m_inlineUsed != kAllInline) {
        // Takes the lowest free cell: with cells 0 and 2 in use it is cell 1.
        const int k = __builtin_ctz(~uint32_t(m_inlineUsed));
        m_inlineUsed = uint8_t(m_inlineUsed | (1u << k));
        cell = &m_inlineCells[k];
    } else {
        cell = RValuePool_AllocCell();
        m_spilled = 1;
    }
    // The cell may have served another member before, so all its fields are set.
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = m_defaultKind;
    // A filter of 16 bits: id 37 sets bit 5. A clear bit proves that a member is absent, while a
    // set one proves nothing, as id 5 shares the bit. RemoveVar leaves the bits alone for that
    // reason.
    m_memberBits = uint16_t(m_memberBits | (1u << (uint32_t(id) & 15u)));
    if (m_varMap) m_varMap->Insert(id, cell);
    return cell;
}

KKVarMap* KKObjectBase::MakeMemberMap()
{
    // A map-less struct: its members entered in the layout's order, each in its inline cell, give
    // the very map the struct would hold had it had one from the start.
    int32_t ids[kInlineCells];
    const int count = Layout_Members(m_layout, ids, kInlineCells);
    auto* map = new KKVarMap();
    map->Init(kFirstMapCapacity);
    // The map points at the inline cells where they are, so pointers handed out earlier stay
    // valid.
    for (int k = 0; k < count; ++k) map->Insert(ids[k], &m_inlineCells[k]);
    m_varMap = map;
    return map;
}

int KKObjectBase::MaplessOrder(int32_t* ids, uint8_t* order) const
{
    const int count = Layout_Members(m_layout, ids, kInlineCells);
    const uint8_t packed = LayoutSlotOrder(m_layout, ids, count);
    // The two-bit fields are read from the low end: packed 0x81 with two members gives the order
    // 1, 0. ids stays in the order of entry, so the two arrays are not parallel.
    for (int j = 0; j < count; ++j) order[j] = uint8_t(packed >> (2 * j) & 3u);
    return count;
}

bool KKObjectBase::RemoveVar(int32_t id)
{
    // FindVar comes first so that a missing member does not cause a map to be built. A present one
    // needs the map, because a layout alone cannot express a hole among the cells.
    if (!FindVar(id) || !MemberMap()) return false;
    KKVarMap::Slot* s = m_varMap->Find(id);
    if (!s) return false;
    RValue* cell = s->value;
    m_varMap->Remove(id);
    m_layout = kLayoutNone;   // the buckets left are no longer those of an order of entries
    RValue_Free(cell);
    if (IsInlineCell(cell)) {
        m_inlineUsed = uint8_t(m_inlineUsed & ~(1u << (cell - m_inlineCells)));
        cell->kind = RVK_UNDEFINED;
    } else {
        RValuePool_FreeCell(cell, nullptr);
        // When the members left are as many as the inline cells in use, no pooled cell remains and
        // the walks can leave out the map again. With three inline and one pooled member, removing
        // the pooled one gives 3 == 3.
        if (m_varMap->Count() == __builtin_popcount(m_inlineUsed)) m_spilled = 0;
    }
    return true;
}

RValue* KKObjectBase::GetVarSlot(int32_t id)
{
    // With flat slots the id is a plain array index that is not checked, so it must lie below
    // m_slotCapacity.
    if (m_slots) return &m_slots[id];
    return GetOwnVar(id);
}

RValue* KKObjectBase::FindVar(int32_t id)
{
    // The member bits settle most misses that share no bit with a member, before the layout or the
    // map is searched.
    if (!MayHaveMember(id)) return nullptr;
    if (!m_varMap) {
        const int k = m_inlineUsed ? Layout_InlineCell(m_layout, id) : -1;
        return k >= 0 ? &m_inlineCells[k] : nullptr;
    }
    KKVarMap::Slot* s = m_varMap->Find(id);
    return s ? s->value : nullptr;
}

RValue* KKObjectBase::GetVarSlotByName(const char* name) { return GetVarSlot(Variable_FindOrAddSlot(this, name)); }

RValue* KKObjectBase::FindVarSlotByName(const char* name)
{
    const int32_t id = Variable_FindSlot(name);
    // A name known to the variable table but missing in this object is still entered by
    // GetVarSlot, so null means that the name itself is unknown.
    return id < 0 ? nullptr : GetVarSlot(id);
}

bool KKObjectBase::HasVar(const char* name)
{
    const int32_t id = Variable_FindSlot(name);
    if (id < 0) return false;
    RValue* r = FindVar(id);
    // Looks at own members without adding one, and a member that is still unset counts as absent.
    return r && RValue_GetKind(r) != RVK_UNSET;
}

void KKObjectBase::AddString(const char* name, const char* text, uint32_t attributes)
{
    // On an object that is not extensible the call does nothing, even for a member that already
    // exists. The other Add functions keep the same rule.
    if (!IsExtensible()) return;
    RValue* m = GetVarSlotByName(name);
    RValue_FreeIfRef(m);
    RValue_InitString(m, text);
    m->flags = attributes;
}

void KKObjectBase::AddValue(const char* name, const RValue* value, uint32_t attributes)
{
    if (!IsExtensible()) return;
    RValue* m = GetVarSlotByName(name);
    GC_PushOwner(this);
    RValue held;
    RValue_Copy(&held, value);   // taken before the member is released: the value may live there
    GC_PopOwner(1);
    RValue_FreeIfRef(m);
    // The member takes over the reference that held has, so held is not released.
    m->i64 = held.i64;
    m->kind = held.kind;
    m->flags = attributes;
}

void KKObjectBase::AddInt(const char* name, int value, uint32_t attributes) { AddReal(name, double(value), attributes); }

void KKObjectBase::AddReal(const char* name, double value, uint32_t attributes)
{
    if (!IsExtensible()) return;
    RValue* m = GetVarSlotByName(name);
    RValue_FreeIfRef(m);
    m->real = value;
    m->kind = RVK_NUMBER;
    m->flags = attributes;
}

void KKObjectBase::AddObject(const char* name, KKObjectBase* object, uint32_t attributes)
{
    if (!IsExtensible()) return;
    RValue* m = GetVarSlotByName(name);
    RValue_FreeIfRef(m);
    m->obj = object;
    m->kind = RVK_OBJECT;
    m->flags = attributes;
    // The collector has to be told of the new link, since this object may be in an older
    // generation that a young collection does not walk.
    GC_WriteBarrier(this, object);
}

void KKObjectBase::AddPointer(const char* name, void* pointer, uint32_t attributes)
{
    if (!IsExtensible()) return;
    RValue* m = GetVarSlotByName(name);
    SetPointer(m, pointer);
    m->flags = attributes;
}

void KKObjectBase::AddInt64(const char* name, int64_t value, uint32_t attributes)
{
    if (!IsExtensible()) return;
    RValue* m = GetVarSlotByName(name);
    RValue_FreeIfRef(m);
    m->i64 = value;
    m->kind = RVK_INT64;
    m->flags = attributes;
}

void KKObjectBase::AddBool(const char* name, bool value, uint32_t attributes)
{
    if (!IsExtensible()) return;
    RValue* m = GetVarSlotByName(name);
    RValue_FreeIfRef(m);
    m->real = value ? 1.0 : 0.0;
    m->kind = RVK_BOOL;
    m->flags = attributes;
}

void KKObjectBase::FreeVars(bool keepMap, GCDeferredList* deferred)
{
    // With a deferred list (the collector's thread) strings and arrays are not released here: the
    // cells holding them are handed to the list and released on the main thread at the drain.
    if (m_slots) {
        bool handedOver = false;
        for (int32_t i = 0; i < m_slotCapacity; ++i) {
            RValue* v = &m_slots[i];
            const uint32_t k = RValue_GetKind(v);
            if (deferred && (k == RVK_STRING || k == RVK_ARRAY)) {
                // The cell itself goes on the list and not a copy, so the array around it has to
                // outlive the drain.
                deferred->AddValue(v, 0);
                handedOver = true;
            } else {
                ReleaseCell(v);
            }
        }
        // Records handed over live in the flat array: it is freed after the drain released them.
        if (handedOver) deferred->AddBlock(m_slots);
        else MemoryManager::Free(m_slots);
        m_slots = nullptr;
        // The capacity is set to 0 with the array, so a recycled object does not claim slots it no
        // longer has.
        m_slotCapacity = m_slotCount = 0;
    }
    if (m_varMap || m_inlineUsed) {
        const auto release = [this, deferred](RValue* cell) {
            const bool inlineCell = IsInlineCell(cell);
            if (deferred) {
                const uint32_t k = RValue_GetKind(cell);
                if (k == RVK_STRING || k == RVK_ARRAY) {
                    // An inline cell dies with its object, which the thread may delete before the
                    // drain: the list keeps a copy of the record instead.
                    if (inlineCell) {
                        deferred->AddValueCopy(*cell);
                        cell->kind = RVK_UNDEFINED;
                    } else {
                        deferred->AddValue(cell, 1);
                    }
                } else {
                    ReleaseCell(cell);
                    // Freed cells are gathered in the list's own store here instead of going to
                    // the pool from the collector's thread.
                    if (!inlineCell) RValuePool_FreeCell(cell, &deferred->cells);
                }
            } else {
                ReleaseCell(cell);
                if (!inlineCell) RValuePool_FreeCell(cell, nullptr);
            }
        };
        if (!m_spilled) {
            // Every member is inline (and there may be no map): the map's slots need not be walked.
            for (uint32_t used = m_inlineUsed; used; used &= used - 1) release(&m_inlineCells[__builtin_ctz(used)]);
        } else {
            KKVarMap::Slot* slots = m_varMap->Slots();
            for (int32_t i = 0; i < m_varMap->Capacity(); ++i)
                if (slots[i].hash) release(slots[i].value);
        }
        m_inlineUsed = m_spilled = 0;
        m_memberBits = 0;
        m_layout = kLayoutNone;
        // A small map is kept, emptied, for the object's next life, where KKObjectBase_Alloc can
        // start it from the empty layout; a larger one is given back.
        if (m_varMap && keepMap && m_varMap->Capacity() < 9) {
            m_varMap->Clear();
        } else if (m_varMap) {
            m_varMap->FreeElements();
            delete m_varMap;
            m_varMap = nullptr;
        }
    }
    m_prototype = nullptr;
}

void KKObjectBase::AddWeakRef(CWeakRef* ref)
{
    if (!ref) return;
    for (uint32_t i = 0; i < m_weakRefCount; ++i)
        if (m_weakRefs[i] == ref) return;   // listed once: removal must leave no stale entry
    m_weakRefs = static_cast<CWeakRef**>(
        MemoryManager::Realloc(m_weakRefs, uint64_t(m_weakRefCount + 1) * sizeof(CWeakRef*), __FILE__, __LINE__));
    m_weakRefs[m_weakRefCount++] = ref;
    GC_WriteBarrier(this, ref);
}

void KKObjectBase::RemoveWeakRef(CWeakRef* ref)
{
    for (uint32_t i = 0; i < m_weakRefCount; ++i) {
        if (m_weakRefs[i] != ref) continue;
        // The last entry fills the gap, so the order is not kept: removing a from a, b, c leaves
        // c, b.
        m_weakRefs[i] = m_weakRefs[--m_weakRefCount];
        if (m_weakRefCount == 0) {
            MemoryManager::Free(m_weakRefs);
            m_weakRefs = nullptr;
        }
        // One match is enough, because AddWeakRef lists a reference once.
        return;
    }
}

void KKObjectBase::SetDefaultHooks()
{
    m_getOwnProperty = JS_DefaultGetOwnProperty;
    m_deleteProperty = JS_DeleteProperty;
    m_defineOwnProperty = JS_DefineOwnProperty;
}

// The first object of a class builds the prototype with its accessors, and later ones share it
// through the cache. The accessors are made without a target, so a getter or setter runs on the
// object the property was reached through.
void KKObjectBase::InitBuiltinStruct(KKObjectBase** prototypeCache, const char* className, const char* prototypeName,
                                     const PropertyRecord* properties, int count)
{
    m_flags |= KKOF_EXTENSIBLE;
    SetDefaultHooks();
    m_className = className;
    if (!*prototypeCache) {
        KKObjectBase* p = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
        p->m_className = prototypeName;
        p->SetDefaultHooks();
        p->AddObject("toString", JS_NewBuiltinFunction(BuiltinStruct_ToString, 0, false), KKMF_CONFIGURABLE | KKMF_WRITABLE);
        for (int i = 0; i < count; ++i) {
            KKObjectBase* accessor = Property_Create(nullptr, properties[i].getter, properties[i].setter);
            RValue* m = p->GetVarSlot(Variable_FindOrAddSlot(p, properties[i].name));
            RValue_FreeIfRef(m);
            m->kind = RVK_OBJECT;
            m->flags = 0;
            m->obj = accessor;
            GC_WriteBarrier(p, accessor);
        }
        ObjectContainer_AddCached(prototypeCache, p);
    }
    m_prototype = *prototypeCache;
    GC_WriteBarrier(this, m_prototype);
}

// ---- Plain structs -------------------------------------------------------------------------------

KKObjectBase* Struct_PlainPrototype()
{
    static KKObjectBase* s_prototype = nullptr;
    if (!s_prototype) {
        KKObjectBase* p = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
        p->m_className = "[[Object]]";
        p->SetDefaultHooks();
        p->AddObject("toString", JS_NewBuiltinFunction(Struct_DefaultToString, 0, false), KKMF_CONFIGURABLE | KKMF_WRITABLE);
        ObjectContainer_AddCached(&s_prototype, p);
    }
    return s_prototype;
}

// The kind is not tested, so value must hold an object or a null pointer. The class name is set to
// "Object"; callers wanting another, such as the CWeakRef constructor, set it afterwards.
void Struct_InitPlainObject(RValue* value)
{
    KKObjectBase* o = value->obj;
    if (!o) return;
    o->m_flags |= KKOF_EXTENSIBLE;
    o->m_className = "Object";
    o->SetDefaultHooks();
    o->m_prototype = Struct_PlainPrototype();
    GC_WriteBarrier(o, o->m_prototype);
}

// ---- Property accessors --------------------------------------------------------------------------

KKObjectBase* Property_Create(KKObjectBase* target, PFUNC_PROPERTY getter, PFUNC_PROPERTY setter)
{
    KKObjectBase* p = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_PROPERTY, false);
    // Members 0, 1 and 2 hold the target, getter and setter as raw pointers, and PropertyPartsOf
    // reads them back by the same numbers. A null target means that the property is bound at each
    // call.
    SetPointer(p->GetOwnVar(0), target);
    SetPointer(p->GetOwnVar(1), reinterpret_cast<void*>(getter));
    SetPointer(p->GetOwnVar(2), reinterpret_cast<void*>(setter));
    p->m_className = "Property";
    p->m_flags |= KKOF_EXTENSIBLE;
    p->SetDefaultHooks();
    p->m_prototype = nullptr;
    if (target) GC_WriteBarrier(p, target);
    return p;
}

namespace {
struct PropertyParts {
    KKObjectBase* self;
    PFUNC_PROPERTY getter;
    PFUNC_PROPERTY setter;
};

bool PropertyPartsOf(KKObjectBase* property, KKObjectBase* self, PropertyParts* out)
{
    // FindVar adds nothing, so a missing part simply reads as null.
    RValue* target = property->FindVar(0);
    RValue* getter = property->FindVar(1);
    RValue* setter = property->FindVar(2);
    // A target fixed at creation wins over the self of the call.
    out->self = (target && target->ptr) ? static_cast<KKObjectBase*>(target->ptr) : self;
    out->getter = getter ? reinterpret_cast<PFUNC_PROPERTY>(getter->ptr) : nullptr;
    out->setter = setter ? reinterpret_cast<PFUNC_PROPERTY>(setter->ptr) : nullptr;
    if (!out->self) {
        RaiseRuntimeError("Dynamically bound property called with NULL self");
        return false;
    }
    return true;
}
} // namespace

bool Property_CallGetter(KKObjectBase* property, KKObjectBase* self, RValue* result, int64_t index)
{
    PropertyParts parts;
    if (!PropertyPartsOf(property, self, &parts)) return false;
    if (!parts.getter) {
        RaiseRuntimeError("Unable to get property");
        return false;
    }
    RValue arg;
    arg.kind = RVK_INT64;
    arg.flags = 0;
    arg.i64 = index;
    RValue* args[1] = {&arg};
    // The getter writes to a value of its own, so result keeps its old contents until the getter
    // has returned.
    RValue out;
    out.kind = RVK_UNDEFINED;
    out.i64 = 0;
    parts.getter(AsInstance(parts.self), AsInstance(parts.self), out, 1, args);
    RValue_FreeIfRef(result);
    std::memcpy(static_cast<void*>(result), &out, sizeof(RValue));   // the getter's reference moves over
    return true;
}

void Property_CallSetter(KKObjectBase* property, KKObjectBase* self, const RValue* value, int64_t index)
{
    PropertyParts parts;
    if (!PropertyPartsOf(property, self, &parts)) return;
    if (!parts.setter) {
        RaiseRuntimeError("Unable to set property");
        return;
    }
    RValue args[2];
    // The copy holds its own reference, so the value survives even if the setter overwrites the
    // place it came from.
    RValue_Copy(&args[0], value);
    args[1].kind = RVK_INT64;
    args[1].flags = 0;
    args[1].i64 = index;
    RValue* pointers[2] = {&args[0], &args[1]};
    RValue result;
    result.kind = RVK_UNDEFINED;
    result.i64 = 0;
    struct Release {   // the argument and the discarded result are released also on unwinding
        RValue* a;
        RValue* r;
        ~Release() { RValue_FreeIfRef(a); RValue_FreeIfRef(r); }
    } release{&args[0], &result};
    // The count is 1, for the value alone; the index lies behind it at pointers[1].
    parts.setter(AsInstance(parts.self), AsInstance(parts.self), result, 1, pointers);
}

// ---- Weak references -----------------------------------------------------------------------------

CWeakRef::CWeakRef() : KKObjectBase(OBJECT_KIND_WEAKREF)
{
    GC_RegisterObject(this);
    RValue me;
    me.kind = RVK_OBJECT;
    me.obj = this;
    Struct_InitPlainObject(&me);
    m_className = "WeakRef";
    // The accessor has this object as its fixed target, so the getter receives the weak reference
    // as self. With no setter, assigning to "ref" raises an error.
    AddObject("ref", Property_Create(this, WeakRef_GetRef, nullptr), 0);
}

CWeakRef::~CWeakRef()
{
    // Whichever side goes first cuts the link: a dying target sets m_target to null, and a dying
    // reference takes itself off the target's list.
    if (m_target) m_target->RemoveWeakRef(this);
    m_target = nullptr;
}

void CWeakRef::Free(bool keepMap)
{
    ClearWeakRefs();
    FreeVars(keepMap, nullptr);
    delete this;
}

void CWeakRef::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    delete this;
}

// Works in both directions: it leaves the list of its own target, then clears the references that
// point at this object.
void CWeakRef::ClearWeakRefs()
{
    if (m_target) m_target->RemoveWeakRef(this);
    m_target = nullptr;
    KKObjectBase::ClearWeakRefs();
}

// A target that is waiting for the sweep already counts as gone, though its memory still exists.
KKObjectBase* CWeakRef::LiveTarget() const { return GC_AwaitsSweep(m_target) ? nullptr : m_target; }

// Leaves the old target's list but does not enter the new one's. That is the work of AddWeakRef,
// without which the target could not clear this pointer when it dies.
void CWeakRef::SetTarget(KKObjectBase* target)
{
    if (m_target && m_target != target) m_target->RemoveWeakRef(this);
    m_target = target;
}

// ---- Root container ------------------------------------------------------------------------------

GCObjectContainer::GCObjectContainer() : KKObjectBase(OBJECT_KIND_CONTAINER)
{
    // Capacities must be powers of two, because the searches use capacity - 1 as a mask.
    Rebuild(8);
    GC_RegisterObject(this);
}

GCObjectContainer::~GCObjectContainer()
{
    MemoryManager::Free(m_set);
    if (g_pObjectContainer == this) g_pObjectContainer = nullptr;
}

bool GCObjectContainer::Mark(uint32_t* bitmap, int bitCount)
{
    // False means that the container was already marked or is not part of this collection, so its
    // set need not be queued.
    if (!KKObjectBase::Mark(bitmap, bitCount)) return false;
    for (int32_t i = 0; i < m_capacity; ++i)
        if (m_set[i]) GC_QueueObject(m_set[i], false);
    return true;
}

void GCObjectContainer::Free(bool keepMap)
{
    FreeVars(keepMap, nullptr);
    delete this;
}

void GCObjectContainer::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    delete this;
}

// The low six address bits are dropped. Address 0x1000 gives 64 * 7 + 1 = 449, which is place 1 in
// a set of 8. The final mask keeps the value positive as an int32_t.
uint32_t GCObjectContainer::HashOf(const KKObjectBase* object)
{
    const int64_t a = int64_t(reinterpret_cast<intptr_t>(object));
    return (uint32_t(a >> 6) * 7u + 1u) & 0x7FFFFFFFu;
}

void GCObjectContainer::Rebuild(int32_t capacity)
{
    // The old array is kept until its objects are entered again, since their places depend on the
    // capacity. Insert raises m_count anew from 0.
    KKObjectBase** old = m_set;
    const int32_t oldCapacity = m_capacity;
    m_set = static_cast<KKObjectBase**>(MemoryManager::Alloc(uint64_t(capacity) * sizeof(KKObjectBase*), __FILE__, __LINE__, true));
    m_capacity = capacity;
    m_count = 0;
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i]) Insert(old[i]);
    MemoryManager::Free(old);
}

bool GCObjectContainer::Contains(KKObjectBase* object) const
{
    // The search ends at an empty place, which the fill limit in Insert guarantees to exist.
    const int32_t mask = m_capacity - 1;
    for (int32_t i = int32_t(HashOf(object)) & mask;; i = (i + 1) & mask) {
        if (!m_set[i]) return false;
        if (m_set[i] == object) return true;
    }
}

bool GCObjectContainer::Insert(KKObjectBase* object)
{
    if (!object || Contains(object)) return false;
    // Keeps the set at most 60 percent full: with capacity 8 the limit is 4.8, so the fifth object
    // doubles it to 16. The mask is taken afterwards because it depends on the new capacity.
    if (float(m_count + 1) > float(m_capacity) * 0.6f) Rebuild(m_capacity * 2);
    const int32_t mask = m_capacity - 1;
    int32_t i = int32_t(HashOf(object)) & mask;
    while (m_set[i]) i = (i + 1) & mask;
    m_set[i] = object;
    ++m_count;
    return true;
}

bool GCObjectContainer::Remove(KKObjectBase* object)
{
    if (!object) return false;
    const int32_t mask = m_capacity - 1;
    int32_t i = int32_t(HashOf(object)) & mask;
    while (m_set[i] != object) {
        if (!m_set[i]) return false;
        i = (i + 1) & mask;
    }
    // Backward shift: entries after the hole that may move into it do.
    for (int32_t j = (i + 1) & mask; m_set[j]; j = (j + 1) & mask) {
        const int32_t home = int32_t(HashOf(m_set[j])) & mask;
        // An entry may move when its distance from its home place is at least its distance from
        // the hole. With the hole at 2 and an entry at 3, one whose home is 2 moves and one whose
        // home is 3 stays, as a search starting at 3 would miss it at 2.
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_set[i] = m_set[j];
            i = j;
        }
    }
    m_set[i] = nullptr;
    --m_count;
    // Shrinks below a quarter full: at capacity 32 a count of 7 gives want = 10 and a new capacity
    // of 16, which stays below the limit in Insert.
    if (m_count * 4 < m_capacity) {
        int32_t want = int32_t(float(m_count) * 1.6666666f) - 1;
        int32_t capacity = 8;
        while (capacity < want) capacity *= 2;
        if (capacity < m_capacity) Rebuild(capacity);
    }
    return true;
}

GCObjectContainer* ObjectContainer_Get()
{
    if (!g_pObjectContainer) g_pObjectContainer = new GCObjectContainer();
    return g_pObjectContainer;
}

void ObjectContainer_Add(KKObjectBase* object)
{
    if (!object) return;
    GCObjectContainer* c = ObjectContainer_Get();
    c->Insert(object);
    GC_WriteBarrier(c, object);
}

namespace {
std::vector<KKObjectBase**> g_containerCaches;   // filled by ObjectContainer_AddCached
} // namespace

// The address of the cache variable is kept, so the variable must live until ObjectContainer_Drop,
// as the static pointers passed here do.
void ObjectContainer_AddCached(KKObjectBase** cache, KKObjectBase* object)
{
    ObjectContainer_Add(object);
    *cache = object;
    g_containerCaches.push_back(cache);
}

void ObjectContainer_Drop()
{
    // Clearing the caches makes the next use of each prototype build it again in a new container.
    // Nothing is deleted here; just the pointers are forgotten.
    for (KKObjectBase** cache : g_containerCaches) *cache = nullptr;
    g_containerCaches.clear();
    g_pObjectContainer = nullptr;
}

void ObjectContainer_Remove(KKObjectBase* object)
{
    // An instance would first have its physics body destroyed and detached (the physics module's).
    if (object && g_pObjectContainer) g_pObjectContainer->Remove(object);
}
