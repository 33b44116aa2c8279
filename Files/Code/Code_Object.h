// The collected object model.
//
// Every object a script can hold (structs, methods, instances, arrays, weak references, property
// accessors, root containers and the script-facing objects of other subsystems) is a KKObjectBase.
// The base gives each object:
//   - member slots addressed by variable id: a member map (id -> pooled 16-byte cell), or, for
//     array-like objects, a flat array indexed by id;
//   - a prototype link searched for members the object lacks, and a class name;
//   - the collector's bookkeeping (registry slot, generation, epochs) and an OBJECT_KIND code.
//
// Life of an object: made (fresh, or recycled from its kind's free list by KKObjectBase_Alloc),
// registered with the collector, alive while reachable, found dead by a sweep, destroyed
// (KKObjectBase::Destroy: finaliser, members released), then either parked on its kind's free list
// (plain structs, accessor pairs and "Property" accessors, the short-lived kinds) or deleted.
//
// Invariants:
//   1. A member cell belongs to exactly one map; releasing the map returns every cell to the pool.
//   2. An object with weak references lists each of them once; a weak reference's target is null
//      or an object whose list holds it. Clearing either side keeps both in step.
//   3. Objects on a free list have no members, no prototype, no registry slot.
//   4. Native state keeps an object alive only through the root container (ObjectContainer_Add).
#pragma once

#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_VarMap.h"

#include <cstdint>

class KKObjectBase;
class CWeakRef;
class CInstance;
struct GCDeferredList;

// Built-in calling shape as objects see it: (result, self, other, argument count, arguments).
using TBuiltinEntry = void (*)(RValue& result, KKObjectBase* self, KKObjectBase* other, int argc, RValue* args);
// Compiled-script shape (getters and setters of "Property" accessors).
using PFUNC_PROPERTY = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

// Property hooks of the script object semantics.
using PFN_GetOwnProperty = void (*)(KKObjectBase* object, RValue* result, const char* name);
using PFN_DeleteProperty = bool (*)(KKObjectBase* object, RValue* result, const char* name, bool strict);
using PFN_DefineOwnProperty = bool (*)(KKObjectBase* object, const char* name, RValue* value, bool strict);

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
};

// ---- OBJECT_KIND ------------------------------------------------------------------------------
//   code  class                                         recycled   destroyed by
enum : int32_t {
    OBJECT_KIND_STRUCT = 0,              // plain struct                 yes    base Free
    OBJECT_KIND_INSTANCE = 1,            // CInstance                    no     Free deletes
    OBJECT_KIND_ACCESSOR = 2,            // accessor pair                yes    base Free
    OBJECT_KIND_METHOD = 3,              // CScriptRef                   no     deleted at once
    OBJECT_KIND_PROPERTY = 4,            // "Property" accessor          yes    base Free
    OBJECT_KIND_ARRAY = 5,               // RefDynamicArrayOfRValue      no     Free deletes
    OBJECT_KIND_WEAKREF = 6,             // CWeakRef                     no     Free deletes
    OBJECT_KIND_CONTAINER = 7,           // GCObjectContainer, GC proxies no    Free deletes
    OBJECT_KIND_SEQUENCE = 8,            // 8-18: sequence objects
    OBJECT_KIND_SEQUENCE_INSTANCE = 9,
    OBJECT_KIND_SEQUENCE_TRACK = 10,
    OBJECT_KIND_ANIMCURVE = 11,
    OBJECT_KIND_ANIMCURVE_CHANNEL = 12,
    OBJECT_KIND_ANIMCURVE_POINT = 13,
    OBJECT_KIND_KEYFRAME_STORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_TRACK_KEY = 16,
    OBJECT_KIND_TRACK_EVAL_NODE = 18,
    OBJECT_KIND_NINESLICE = 20,          // CNineSliceData
    OBJECT_KIND_FILTERHOST = 21,         // FilterHost
    OBJECT_KIND_EFFECT_INSTANCE = 22,    // EffectInstance
    OBJECT_KIND_SKELETON_SKIN = 23,      // CSkeletonSkin
    OBJECT_KIND_AUDIO_BUS = 24,          // AudioBus
    OBJECT_KIND_AUDIO_EFFECT = 25,       // audio effect structs
    OBJECT_KIND_COUNT = 26,
};

inline bool ObjectKind_IsRecycled(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

// Object flags.
constexpr uint32_t KKOF_EXTENSIBLE = 0x1;       // members may be added
constexpr uint32_t KKOF_FINALISED = 0x2;        // the "@@Dispose@@" finaliser has run
constexpr uint32_t KKOF_CONSTRUCTOR = 0x4;      // methods: a constructor
constexpr uint32_t KKOF_MARK_QUEUED = 0x10;     // on the collector's mark stack
// Entered in some root set of the collector since the block was made: kept through recycling and
// the flag resets, so a clear bit proves the object in no root set and its removals can be skipped.
constexpr uint32_t KKOF_IN_ROOTS = 0x20;
// What an object's flags go back to when it is made again or parked: extensible, the sticky bits kept.
inline uint32_t KKObjectFlags_Reset(uint32_t flags) { return KKOF_EXTENSIBLE | (flags & KKOF_IN_ROOTS); }

// Member attribute bits (in a member value's flags word).
constexpr uint32_t KKMF_ENUMERABLE = 1, KKMF_CONFIGURABLE = 2, KKMF_WRITABLE = 4;

// ---- Layouts ------------------------------------------------------------------------------------
// A layout names the members a plain struct's map holds and the order they were entered in, from
// the empty map of first capacity on. The map's arrangement (each member's bucket, and which
// inline cell holds it) follows from that order alone, so an instruction that remembers where it
// found a member in a struct of one layout finds it there again in every struct of that layout
// after a single compare. Layouts are process-wide, never freed and never reused; a map that
// lost a member, has too many, or outgrew the table has none (kLayoutNone), and its members are
// found by lookup.
constexpr uint16_t kLayoutNone = 0xFFFF;   // no layout; never stored by an instruction
constexpr uint16_t kLayoutEmpty = 1;       // the empty map of first capacity (0 names no layout)
// The layout after entering member `id` into a map of `layout` (kLayoutNone stays so).
uint16_t Layout_Add(uint16_t layout, int32_t id);
// How many members `layout` names (kLayoutEmpty: none); with `ids`, its first `max` members are
// written there in the order they were entered.
int Layout_Members(uint16_t layout, int32_t* ids, int max);

// Aligned to a cache line: the header is one line, the inline cells start the next.
class alignas(64) KKObjectBase : public CInstanceBase {
public:
    KKObjectBase() : KKObjectBase(0, RVK_UNSET) {}
    KKObjectBase(int slotCount, uint32_t defaultKind);
    KKObjectBase(const KKObjectBase&) = delete;
    KKObjectBase& operator=(const KKObjectBase&) = delete;

    // Objects made with new live in the object heap (Code_ObjectHeap), whose pages carry the mark
    // loop's side bits.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // ---- Virtual operations, in slot order -----------------------------------------------------
    ~KKObjectBase() override;                            // releases members, map, flat array, weak list
    virtual RValue* GetVar(int32_t id);                  // the member to read (prototype chain, getters)
    virtual RValue* GetOwnVar(int32_t id);               // the member in the own map, made when missing
    virtual bool Mark(uint32_t* bitmap, int bitCount);   // collector's mark step
    virtual bool MarkSelf(uint32_t* bitmap, int bitCount);
    virtual void MarkMembers();
    virtual void Free(bool keepMap);                     // releases the members now
    virtual void FreeDeferred(bool keepMap, GCDeferredList* deferred);
    virtual void ClearWeakRefs();
    virtual RValue* GetDisposeMethod();                  // "@@Dispose@@" while the main loop runs

    // ---- Members -------------------------------------------------------------------------------
    RValue* GetVarSlot(int32_t id);          // flat slot, or the map cell (made with the default kind)
    RValue* FindVar(int32_t id);             // own member cell or null; nothing is made
    // The member map, made from the layout for a struct in the map-less form (see m_varMap); null
    // for an object without members. Whoever walks or changes the map itself asks for it here.
    KKVarMap* MemberMap() { return m_varMap || !m_inlineUsed ? m_varMap : MakeMemberMap(); }
    // Calls f(id, cell) for every member in the map's slot order (the order of the text forms and
    // of member names), a map-less struct's in the order its map would hold them; makes no map.
    template <typename F>
    void ForEachMember(F&& f)
    {
        if (m_varMap) {
            m_varMap->ForEach(f);
        } else if (m_inlineUsed) {
            int32_t ids[kInlineCells];
            uint8_t order[kInlineCells];
            for (int j = 0, n = MaplessOrder(ids, order); j < n; ++j) f(ids[order[j]], &m_inlineCells[order[j]]);
        }
    }
    int32_t MemberCount() const { return m_varMap ? m_varMap->Count() : __builtin_popcount(m_inlineUsed); }
    RValue* GetVarSlotByName(const char* name);
    RValue* FindVarSlotByName(const char* name);   // null for an unknown name
    bool HasVar(const char* name);           // known name, own member set
    bool IsExtensible() const { return (m_flags & KKOF_EXTENSIBLE) != 0; }
    bool IsMethod() const { return m_objectKind == OBJECT_KIND_METHOD; }

    // Adders: only on an extensible object; the named member is released and set, with the given
    // attribute bits in its flags word.
    void AddString(const char* name, const char* text, uint32_t attributes);
    void AddValue(const char* name, const RValue* value, uint32_t attributes);
    void AddInt(const char* name, int value, uint32_t attributes);
    void AddReal(const char* name, double value, uint32_t attributes);
    void AddObject(const char* name, KKObjectBase* object, uint32_t attributes);
    void AddPointer(const char* name, void* pointer, uint32_t attributes);
    void AddInt64(const char* name, int64_t value, uint32_t attributes);
    void AddBool(const char* name, bool value, uint32_t attributes);

    void FreeVars(bool keepMap, GCDeferredList* deferred);
    void AddWeakRef(CWeakRef* ref);          // appends to this object's weak-reference list
    void RemoveWeakRef(CWeakRef* ref);       // the last entry takes its place
    void SetDefaultHooks();                  // the default own-property, delete and define hooks

    // Built-in struct types: property records of the type's prototype.
    struct PropertyRecord {
        const char* name;
        PFUNC_PROPERTY getter;
        PFUNC_PROPERTY setter;
    };
    void InitBuiltinStruct(KKObjectBase** prototypeCache, const char* className, const char* prototypeName,
                           const PropertyRecord* properties, int count);

    // Collector's sweep (without its thread) and the interpreter's frame drop.
    static void Destroy(KKObjectBase* object, bool keepMap);

    // Members of small objects live in the object itself: the first kInlineCells member cells are
    // these inline ones, later members spill to pool cells. The map indexes both alike.
    static constexpr int kInlineCells = 3;
    bool IsInlineCell(const RValue* cell) const { return cell >= m_inlineCells && cell < m_inlineCells + kInlineCells; }
    // False only when the own map certainly has no member `id` (see m_memberBits).
    bool MayHaveMember(int32_t id) const { return (m_memberBits >> (uint32_t(id) & 15u)) & 1u; }
    // Removes an own member: the map entry goes, its value is released and its cell freed.
    bool RemoveVar(int32_t id);

    // ---- Fields --------------------------------------------------------------------------------
    // What marking reads comes first, in the object's first cache line behind the vtable pointer,
    // and the inline member cells open the second line: marking a small struct touches two lines.
    // The rest fills the second and third lines, so an object takes three lines in all.
    KKObjectBase* m_prototype = nullptr;
    RValue* m_slots = nullptr;                 // flat member array, or null
    CWeakRef** m_weakRefs = nullptr;           // weak references pointing at this object
    uint32_t m_weakRefCount = 0;
    uint32_t m_flags = KKOF_EXTENSIBLE;
    int32_t m_markEpoch = 0;
    int32_t m_generation = 0;
    int32_t m_registrySlot = -1;
    int32_t m_objectKind = OBJECT_KIND_STRUCT;
    int32_t m_slotCapacity = 0;
    uint8_t m_inlineUsed = 0;                  // bit k: inline cell k holds a member
    uint8_t m_spilled = 0;                     // 1: some member lives in a pool cell
    // Bit (id & 15) is set for every member entered in the map since it was last emptied (a
    // removal keeps it): a clear bit proves the member absent without probing the map.
    uint16_t m_memberBits = 0;
    RValue m_inlineCells[kInlineCells];
    // Made on first use, capacity 8. A plain struct with a layout whose members all sit in its
    // inline cells has none: member k entered is inline cell k, found through the layout. The map
    // is made (MemberMap) when the struct leaves that form: a member past the inline cells, a
    // removal, no layout, or a caller that walks the map. So: no map and some inline cell used
    // means a map-less struct, and then m_layout names its members and no member is spilled.
    KKVarMap* m_varMap = nullptr;
    KKObjectBase* m_next = nullptr;            // free-list links
    KKObjectBase* m_prev = nullptr;
    const char* m_className = nullptr;         // constant text
    PFN_GetOwnProperty m_getOwnProperty = nullptr;
    PFN_DeleteProperty m_deleteProperty = nullptr;
    PFN_DefineOwnProperty m_defineOwnProperty = nullptr;
    int32_t m_slotCount = 0;
    int32_t m_toStringMark = 0;                // copied to prototypes by the struct text form
    int32_t m_birthEpoch = 0;
    uint32_t m_defaultKind = RVK_UNSET;        // kind of member cells made on demand
    int32_t m_mapReserved = 0;
    // The layout of a plain struct's member map (see Layout_Add), kLayoutNone for any other object
    // and for a map that lost a member: two structs of one layout hold their members in the same
    // buckets and the same inline cells.
    uint16_t m_layout = kLayoutNone;

protected:
    explicit KKObjectBase(int32_t objectKind) : KKObjectBase(0, RVK_UNSET) { m_objectKind = objectKind; }
    RValue* NewMapCell(int32_t id);            // a new member cell of the default kind
    KKVarMap* MakeMemberMap();                 // the map of a map-less struct, from its layout
    // A map-less struct's member ids in entry order (ids[k] is inline cell k) and, in `order`, the
    // inline cells in the slot order of its map; returns the member count.
    int MaplessOrder(int32_t* ids, uint8_t* order) const;
};

// A recycled or new object: slot count, default member kind, object kind, with flat slots.
KKObjectBase* KKObjectBase_Alloc(int slotCount, uint32_t defaultKind, int32_t objectKind, bool flatSlots);

// Deletes every object parked on the per-kind free lists (game restart); the frame loop's wait
// deletes up to `budget` of them (0: all) and returns how many it deleted.
void GC_FreeDeferredObjects();
int ObjectFreeList_DeleteSome(int budget);
int ObjectFreeList_Count(int32_t objectKind);
// Puts a chain head..tail of `count` objects (linked through next) in front of a kind's free list.
void ObjectFreeList_SpliceFront(int32_t kind, KKObjectBase* head, KKObjectBase* tail, int count);

// Finalisers ("dispose" of plain structs on destruction): a process-wide switch, on.
extern bool g_FinalisersOn;

// ---- Plain structs and accessors ----------------------------------------------------------------
// Makes the object in `value` a plain struct: "Object", extensible, the shared plain prototype.
void Struct_InitPlainObject(RValue* value);
KKObjectBase* Struct_PlainPrototype();

// A "Property" accessor {target, getter, setter}: reading a member or element that holds one calls
// the getter with the index; storing calls the setter.
KKObjectBase* Property_Create(KKObjectBase* target, PFUNC_PROPERTY getter, PFUNC_PROPERTY setter);
inline bool RValue_IsProperty(const RValue* v)
{
    return RValue_GetKind(v) == RVK_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_PROPERTY;
}
// Calls the getter with one int64 argument (the index) into result; false when the call raised.
bool Property_CallGetter(KKObjectBase* property, KKObjectBase* self, RValue* result, int64_t index);
// Calls the setter with the value and, in the next argument slot, the index; the result is dropped.
void Property_CallSetter(KKObjectBase* property, KKObjectBase* self, const RValue* value, int64_t index);

// ---- Weak references ---------------------------------------------------------------------------
class CWeakRef : public KKObjectBase {
public:
    CWeakRef();
    ~CWeakRef() override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;
    void ClearWeakRefs() override;

    void SetTarget(KKObjectBase* target);   // leaves the previous target's list; does not join the new one
    // The target as scripts see it: null once it is gone, and while the collector has found it dead.
    KKObjectBase* LiveTarget() const;
    KKObjectBase* m_target = nullptr;
};

// ---- Root container ----------------------------------------------------------------------------
// A pointer set of the objects native state keeps alive.
class GCObjectContainer : public KKObjectBase {
public:
    GCObjectContainer();
    ~GCObjectContainer() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    bool Insert(KKObjectBase* object);    // false when already present
    bool Remove(KKObjectBase* object);
    bool Contains(KKObjectBase* object) const;
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

    static uint32_t HashOf(const KKObjectBase* object);

private:
    void Rebuild(int32_t capacity);
    KKObjectBase** m_set = nullptr;   // open addressing, null = empty
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

extern GCObjectContainer* g_pObjectContainer;   // the root container (made on first use)
GCObjectContainer* ObjectContainer_Get();
void ObjectContainer_Add(KKObjectBase* object);
void ObjectContainer_Remove(KKObjectBase* object);
