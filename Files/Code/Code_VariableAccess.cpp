/*
 * Reads and writes script variables by numeric id, for instances, structs and the one global
 * object. A member access tries the built-in table when the object is an instance, then the
 * object's own cell, then its prototypes, and hands the cell it finds to RValue_GetIndexed or
 * RValue_SetIndexed with the array index. Reads publish the object that holds the cell for as long
 * as they last, and writes push the owning object for the collector. The global accessors work on
 * g_pGlobal, so Variable_Global_CreateObject has to come first. Saving and restoring walk the
 * globals by index and translate each index to a member id.
 */
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_WriteGuard.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueBinary.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_ValueStream.h"
#include "Files/Code/VM_Exec.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <vector>

KKObjectBase* g_VariableReadOwner = nullptr;
bool g_VariableNotFound = false;

namespace {

uint8_t* g_globalFlags = nullptr;
int32_t g_globalFlagCount = 0;

CInstance* AsInstance(KKObjectBase* o) { return reinterpret_cast<CInstance*>(o); }   // CInstance derives from KKObjectBase

bool IsInstance(const KKObjectBase* o) { return o->m_objectKind == OBJECT_KIND_INSTANCE; }

bool IsBuiltinInstanceId(const KKObjectBase* o, int32_t id)
{
    return IsInstance(o) && id >= 0 && id <= kVariableBuiltinLimit && id < g_BuiltinInstanceVariableCount;
}

// The object's own member for id, made nowhere.
RValue* OwnSlot(KKObjectBase* o, int32_t id)
{
    // With a flat slot array the id is itself the index, and an id outside the capacity is a miss;
    // FindVar is consulted only for objects that have no such array.
    if (o->m_slots) return (id >= 0 && id < o->m_slotCapacity) ? &o->m_slots[id] : nullptr;
    return o->FindVar(id);
}

// Publishes the object being read and puts the previous pair back on destruction, so a read nested
// inside another leaves the outer one's values intact, even when an exception passes through.
struct ReadOwnerScope {
    explicit ReadOwnerScope(KKObjectBase* o) : saved(g_VariableReadOwner), holder(g_CurrentVariableHolder)
    {
        g_VariableReadOwner = o;
        g_CurrentVariableHolder = o;
    }
    ~ReadOwnerScope()
    {
        g_VariableReadOwner = saved;
        g_CurrentVariableHolder = holder;
    }
    KKObjectBase* saved;
    KKObjectBase* holder;
};

// Ties the pop to the end of the scope, so that each return after the push in the setters below
// leaves the owner stack balanced.
struct OwnerScope {
    explicit OwnerScope(KKObjectBase* o) { GC_PushOwner(o); }
    ~OwnerScope() { GC_PopOwner(1); }
};

// Replaces whatever the slot holds with a new array owned by the given object. The old reference
// is released before kind and pointer are overwritten, since nothing here could find it
// afterwards, and the barrier comes last, once the owner really refers to the array. The slot's
// flags are reset to 0.
void MakeEmptyArray(RValue* slot, KKObjectBase* owner)
{
    RValue_FreeIfRef(slot);
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    a->m_owner = owner;
    slot->kind = RVK_ARRAY;
    slot->flags = 0;
    slot->arr = a;
    GC_WriteBarrier(owner, a);
}

// One test covers both a missing global object and one without slots, so callers may use g_pGlobal
// once it is true.
bool GlobalHasSlots() { return g_pGlobal && g_pGlobal->m_slotCount > 0; }

} // namespace

// ---- Instances and structs -------------------------------------------------------------------------

bool Variable_GetBySlot(KKObjectBase* object, int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag)
{
    // Set before the first return so that a failed read leaves an unset value and not a stale one.
    // Nothing is released here, so the caller passes a result that holds no reference.
    result->kind = RVK_UNSET;
    if (!object) return false;
    // Built-in ids are answered before any member lookup, so on an instance a member cell under
    // such an id is not reached.
    if (IsBuiltinInstanceId(object, id)) return Variable_BuiltIn_Get(AsInstance(object), id, arrayIndex, result);
    KKObjectBase* holder = object;
    RValue* slot = OwnSlot(object, id);
    if (!slot) {
        KKObjectBase* p = object->m_prototype;
        if (!p)
            if (CCode* running = VM_CurrentCode()) p = running->GetStaticStruct();
        // The guard bounds the walk to 100000 steps, so a prototype chain that loops back on
        // itself ends as a miss and does not hang.
        for (int guard = 0; p && guard < 100000; p = p->m_prototype, ++guard)
            if ((slot = OwnSlot(p, id)) != nullptr) {
                holder = p;
                break;
            }
    }
    if (!slot) {
        if (!forWrite) return false;
        // Reached only when neither the object nor the chain has the id. The new member goes into
        // the object, so the holder is the object again.
        holder = object;
        slot = object->GetVarSlot(id);
        MakeEmptyArray(slot, object);
    }
    // For an inherited member the holder is the prototype, while the object the read started from
    // is still what RValue_GetIndexed receives.
    ReadOwnerScope scope(holder);
    return RValue_GetIndexed(result, slot, object, arrayIndex, forWrite, flag);
}

RValue* Variable_OwnSlot(KKObjectBase* object, int32_t id) { return OwnSlot(object, id); }

VariableWriteGuard g_VariableWriteGuard = nullptr;

// Tries the write guard, the built-in setter, the object's own cell, an inherited property and at
// last a new cell, in that order. True does not prove that the value was stored, since a write
// refused by the guard also returns true.
bool Variable_SetBySlot(KKObjectBase* object, int32_t id, int arrayIndex, RValue* value)
{
    if (!object) return false;
    if (g_VariableWriteGuard && g_VariableWriteGuard(object, id, value)) return true;   // refused, reported
    // An id in the built-in range ends in this block whatever happens: without a setter it raises
    // an error and never becomes an ordinary member of the instance.
    if (IsInstance(object) && id >= 0 && id < g_BuiltinInstanceVariableCount) {
        const BuiltinVariable* b = Variable_BuiltIn_Record(id);
        if (b && b->setter) return b->setter(AsInstance(object), arrayIndex, value);
        RaiseRuntimeError("unable to set built in variable %s\n", Variable_BuiltIn_GetName(id));
        return false;
    }
    OwnerScope owner(object);
    RValue* slot = OwnSlot(object, id);
    if (!slot && object->m_prototype) {
        RValue* inherited = nullptr;
        // The nearest prototype that has the id decides. If its cell is a property, the write goes
        // to that property on behalf of the object. A plain value is shadowed instead: with x = 1
        // in the prototype, setting x = 5 makes a new cell in the object and the prototype keeps
        // 1.
        for (KKObjectBase* p = object->m_prototype; p && !inherited; p = p->m_prototype) inherited = OwnSlot(p, id);
        if (inherited && RValue_IsProperty(inherited)) {
            RValue_SetIndexed(inherited, value, object, arrayIndex);
            return true;
        }
    }
    if (!slot) slot = object->GetVarSlot(id);
    RValue_SetIndexed(slot, value, object, arrayIndex);
    return true;
}

// A null object or an unsupported kind leaves result as the caller set it, whereas an object
// without the member sets it to unset.
void Variable_GetBySlotOfTarget(RValue* target, int32_t id, int arrayIndex, RValue* result)
{
    const uint32_t k = RValue_GetKind(target);
    if (k == RVK_OBJECT && target->obj) Variable_GetBySlot(target->obj, id, arrayIndex, result, false, false);
    else if (k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL || k == RVK_REF)
        g_WorldHooks.getOfTarget(RValue_ToInt32(target), id, arrayIndex, result, false, false);
}

// ---- Globals ----------------------------------------------------------------------------------------

void Variable_Global_FreeFlags()
{
    // Pointer and count are reset together, because the count is the only thing that keeps
    // Variable_IsGlobalFlagged from reading a freed block.
    MemoryManager::Free(g_globalFlags);
    g_globalFlags = nullptr;
    g_globalFlagCount = 0;
}

void Variable_Global_Init()
{
    Variable_Global_FreeFlags();
    g_globalFlags = static_cast<uint8_t*>(MemoryManager::Alloc(10000, __FILE__, __LINE__, true));
    g_globalFlagCount = 10000;
}

int32_t Variable_Global_FlagCount() { return g_globalFlagCount; }

bool Variable_IsGlobalFlagged(int32_t id)
{
    // Flags are indexed from kVariableSlotBase: id kVariableSlotBase + 3 looks at byte 3, and
    // kVariableSlotBase - 1 gives -1 and reads as not flagged. The subtraction is done in 64 bits
    // so that a very negative id cannot wrap into the range.
    const int64_t n = int64_t(id) - kVariableSlotBase;
    return n >= 0 && n < g_globalFlagCount && g_globalFlags[n] != 0;
}

KKObjectBase* Variable_Global_CreateObject()
{
    // The larger count wins: 10 globals and 40 instance variables give 40 slots.
    const int32_t slots = g_GlobalVariableCount > g_InstanceVariableCount ? g_GlobalVariableCount : g_InstanceVariableCount;
    KKObjectBase* g = KKObjectBase_Alloc(slots, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    g->m_className = "global";
    g->m_prototype = nullptr;
    // The global object is a root of every generation, like an instance, and holds the root
    // container as its member "ObjectContainer": whatever native state keeps alive through the
    // container lives as long as the game's globals.
    for (int gen = 0; gen < kGCGenerations; ++gen) GCGeneration::AddObject(gen, g);
    g->AddObject("ObjectContainer", ObjectContainer_Get(), 0);
    g_pGlobal = g;
    return g;
}

void Variable_Global_DropObject()
{
    // A root of every generation whatever its own: made outside a load it is younger than the
    // oldest root sets that hold it.
    if (!g_pGlobal) return;
    // Undoes the AddObject loop of Variable_Global_CreateObject, and must run before the pointer
    // is cleared.
    for (int gen = 0; gen < kGCGenerations; ++gen) GCGeneration::RemoveObject(gen, g_pGlobal);
    g_pGlobal = nullptr;
}

// If global 7 has a name whose slot is kVariableSlotBase + 12, that slot id is returned; without a
// name, or with a slot below the base, the answer is 7.
int32_t Variable_Global_IdOf(int32_t index)
{
    const char* name = Variable_GlobalName(index);
    const int32_t id = name ? Variable_FindSlot(name) : -1;
    return id >= kVariableSlotBase ? id : index;
}

bool Variable_Global_Get(int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag)
{
    if (!GlobalHasSlots()) return false;
    RValue* slot = g_pGlobal->GetVarSlot(id);
    // A read for writing needs an array to index into, so any other value in the global, not just
    // an unset one, is released and replaced by an empty array.
    if (forWrite && RValue_GetKind(slot) != RVK_ARRAY) MakeEmptyArray(slot, g_pGlobal);
    bool ok;
    {
        // The inner block ends this scope before the function-name lookup below, which therefore
        // runs with the previous owner restored.
        ReadOwnerScope scope(g_pGlobal);
        ok = RValue_GetIndexed(result, slot, g_pGlobal, arrayIndex, forWrite, flag);
    }
    if (RValue_GetKind(result) == RVK_UNSET) {
        // A global that was never set but carries a built-in function's name reads as that function.
        int fn = -1;
        const char* name = Variable_GetSlotName(-5, id);
        if (name && BuiltinTable_Find(name, &fn) && fn >= 0 && fn < BuiltinTable_Count()) {
            Method_CreateFromId(result, fn);
            return true;
        }
    }
    return ok;
}

void Variable_Global_Set(int32_t id, int arrayIndex, RValue* value)
{
    if (!GlobalHasSlots()) return;
    OwnerScope owner(g_pGlobal);
    RValue* slot = g_pGlobal->GetVarSlot(id);
    // Taken before the store, because afterwards the slot no longer shows whether it was unset.
    // The first write gives the global its default flags; later writes keep the flags it had.
    const bool wasUnset = RValue_GetKind(slot) == RVK_UNSET;
    const uint32_t flags = slot->flags;
    RValue_SetIndexed(slot, value, g_pGlobal, arrayIndex);
    slot->flags = wasUnset ? (KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE) : flags;
}

void Variable_Global_Serialise(ValueStream* buffer)
{
    RValue v;
    v.kind = RVK_NUMBER;
    v.flags = 0;
    v.real = g_GlobalVariableCount;
    buffer->WriteTyped(eBuffer_S32, v);
    for (int32_t i = 0; i < g_GlobalVariableCount; ++i) {
        // A global without a cell is still written, as an unset value, because the reader matches
        // values to globals by position alone.
        RValue* slot = g_pGlobal ? OwnSlot(g_pGlobal, Variable_Global_IdOf(i)) : nullptr;
        RValue unset;
        RValue_Serialise(slot ? slot : &unset, buffer);
    }
    v.real = g_globalFlagCount;
    buffer->WriteTyped(eBuffer_S32, v);
    for (int32_t i = 0; i < g_globalFlagCount; ++i) {
        // Each flag byte is widened to four bytes in the stream, so 10000 flags take 40000 bytes
        // after their count.
        v.real = g_globalFlags[i];
        buffer->WriteTyped(eBuffer_S32, v);
    }
}

namespace {
int64_t Remaining(const ValueStream* b) { return b->Remaining(); }

// Leaves out untouched on failure, which is why both callers start from 0.
bool ReadCount(ValueStream* buffer, int32_t* out)
{
    if (Remaining(buffer) < 4) return false;
    RValue v;
    if (buffer->ReadTyped(eBuffer_S32, &v) != 0) return false;
    *out = RValue_ToInt32(&v);
    return true;
}
} // namespace

bool Variable_Global_DeSerialise(ValueStream* buffer)
{
    int32_t count = 0;
    if (!ReadCount(buffer, &count)) {
        RaiseRuntimeError("Saved globals are damaged: the stream ends before the global count");
        return false;
    }
    if (count != g_GlobalVariableCount) {
        RaiseRuntimeError("Save game format has changed");
        return false;
    }
    // Each value takes at least its 4-byte kind word, so the count must fit in what remains.
    if (int64_t(count) * 4 > Remaining(buffer)) {
        RaiseRuntimeError("Saved globals are damaged: %d globals do not fit in %lld bytes", count,
                          static_cast<long long>(Remaining(buffer)));
        return false;
    }
    std::vector<RValue> values(static_cast<size_t>(count));
    // Releases the scratch values on every way out, the early returns as well as the one after the
    // commit.
    struct Release {
        std::vector<RValue>& v;
        ~Release() { for (RValue& r : v) RValue_FreeIfRef(&r); }
    } release{values};
    for (int32_t i = 0; i < count; ++i) {
        values[size_t(i)].kind = RVK_UNDEFINED;
        if (!RValue_DeSerialise(&values[size_t(i)], buffer)) return false;   // already reported
    }
    int32_t flagCount = 0;
    // The product is computed in 64 bits: a damaged count of 2000000000 needs 8000000000 bytes,
    // which would overflow 32 bits and could slip past the comparison.
    if (!ReadCount(buffer, &flagCount) || flagCount < 0 || int64_t(flagCount) * 4 > Remaining(buffer)) {
        RaiseRuntimeError("Saved globals are damaged: the variable flags do not fit in the stream");
        return false;
    }
    std::vector<uint8_t> flags(static_cast<size_t>(flagCount));
    for (int32_t i = 0; i < flagCount; ++i) {
        RValue v;
        if (buffer->ReadTyped(eBuffer_S32, &v) != 0) {
            RaiseRuntimeError("Saved globals are damaged: the variable flags do not fit in the stream");
            return false;
        }
        // Stored flags are reduced to 0 or 1, so a saved 5 comes back as 1.
        flags[size_t(i)] = RValue_ToBool(&v) ? 1 : 0;
    }
    // The whole stream read cleanly: commit.
    if (GlobalHasSlots()) {
        OwnerScope owner(g_pGlobal);
        for (int32_t i = 0; i < count; ++i) {
            RValue* slot = g_pGlobal->GetVarSlot(Variable_Global_IdOf(i));
            // Only the value is restored; the flags of the live slot survive the assignment.
            const uint32_t keep = slot->flags;
            RValue_Assign(slot, &values[size_t(i)]);
            slot->flags = keep;
        }
    }
    // The flags are replaced even when there was no global object to receive the values. A saved
    // count of 0 leaves a null block with count 0, which reads as nothing flagged.
    Variable_Global_FreeFlags();
    if (flagCount > 0) {
        g_globalFlags = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(flagCount), __FILE__, __LINE__, true));
        std::memcpy(g_globalFlags, flags.data(), size_t(flagCount));
    }
    g_globalFlagCount = flagCount;
    return true;
}
