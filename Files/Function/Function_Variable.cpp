/*
 * Gives scripts access to variables whose names are known only at run time. A struct or instance
 * call resolves its first argument to objects through Targets, turns the name into a slot id
 * through SlotId, and then reads or writes by that id; the global calls start from g_pGlobal
 * instead. Built-in and named variables share one range of ids, and comparing an id with
 * g_BuiltinInstanceVariableCount or kVariableSlotBase picks the path. Lookups never add a slot,
 * while setters may. The static pair works on the prototype link rather than on a slot.
 */
#include "Files/Function/Function_Variable.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_WriteGuard.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_InstanceIterator.h"

#include <cstring>
#include <vector>

namespace {

// Unset is not the same as undefined: a variable that holds undefined still counts as set.
bool IsSet(const RValue* v) { return RValue_GetKind(v) != RVK_UNSET; }

// The objects the target names: the struct itself, or the instances the iterator walks (all of
// them when `all`, else the first).
std::vector<KKObjectBase*> Targets(RValue* target, CInstance* self, CInstance* other, bool all)
{
    std::vector<KKObjectBase*> out;
    // An object value can also refer to an instance, and it too is taken directly without
    // iteration. A null object gives an empty list, which callers treat as no target.
    if (RValue_GetKind(target) == RVK_OBJECT) {
        if (target->obj) out.push_back(target->obj);
        return out;
    }
    const int32_t id = KKGI32(target, 0);
    // The global object is not an instance, so its id is answered here before the iterator, which
    // yields only instances.
    if (id == -5) {
        if (g_pGlobal) out.push_back(g_pGlobal);
        return out;
    }
    InstanceIterator it;
    it.Init(id, self, other, false);
    for (CInstance* i = it.Current(); i != nullptr; it.Advance(), i = it.Current()) {
        out.push_back(i);
        if (!all) break;
    }
    return out;
}

KKObjectBase* FirstTarget(RValue* target, CInstance* self, CInstance* other)
{
    std::vector<KKObjectBase*> t = Targets(target, self, other, false);
    return t.empty() ? nullptr : t.front();
}

// The slot id of a name: its built-in index, else the object's named slot (-1 when unknown,
// unless `add`).
int32_t SlotId(KKObjectBase* object, const char* name, bool add)
{
    // Built-in names win on any object, structs included, so a member can't be reached through
    // here under a built-in's name.
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    return add ? Variable_FindOrAddSlot(object, name) : Variable_FindSlotInObject(object, name);
}

bool IsInstance(KKObjectBase* o) { return o->m_objectKind == OBJECT_KIND_INSTANCE; }

// A true return does not promise a value; callers also test IsSet on what came back.
bool Read(KKObjectBase* object, int32_t id, RValue* out)
{
    if (!Variable_GetBySlot(object, id, ARRAY_INDEX_NONE, out, false, false)) return false;
    return true;
}

bool Exists(KKObjectBase* object, const char* name)
{
    const int32_t id = SlotId(object, name, false);
    if (id < 0) return false;
    if (IsInstance(object)) {
        const int32_t flags = static_cast<CInstance*>(object)->flags;
        // An instance that is destroyed or deactivated has no variables as far as this test goes,
        // not even built-in ones.
        if (flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) return false;
    }
    // For a non-instance, having the slot anywhere along the prototype chain is enough; the value
    // is not looked at.
    if (!IsInstance(object) && id >= kVariableSlotBase) {
        for (KKObjectBase* o = object; o != nullptr; o = o->m_prototype)
            if (o->FindVar(id) != nullptr) return true;
        return false;
    }
    RValue v;
    // Starting from unset makes a read that stores nothing count as missing.
    v.kind = RVK_UNSET;
    const bool ok = Read(object, id, &v) && IsSet(&v);
    RValue_FreeIfRef(&v);
    return ok;
}

bool InternalName(const char* name)
{
    // The second character is looked at only after a first '@', so an empty name is fine. "@@x" is
    // refused and "@x" passes.
    if (name[0] == '@' && name[1] == '@') {
        RaiseRuntimeError("illegal to use internal names (names that start with @@)");
        return true;
    }
    return false;
}

void Write(KKObjectBase* object, const char* name, RValue* value)
{
    const int32_t id = SlotId(object, name, true);
    if (id >= 0) Variable_SetBySlot(object, id, ARRAY_INDEX_NONE, value);
}

// The set with a result: `post` gives the value held before, otherwise the new value. A member
// (not of the global object, not a built-in instance variable) is the target's own cell, made when
// missing: a member only its prototype has is not read, and `post` gives the new cell's value.
void SetWithResult(RValue& result, CInstance* self, CInstance* other, RValue* args, bool post)
{
    const char* name = KKGS(args, 1);
    if (InternalName(name)) return;
    KKObjectBase* object = FirstTarget(&args[0], self, other);
    if (object == nullptr) return;
    const int32_t id = SlotId(object, name, true);
    if (id < 0) return;
    if (post) {
        // Cleared up front, so that in the post form a write refused by the guard still returns
        // undefined. In the other form a refusal leaves the result untouched.
        RValue_FreeIfRef(&result);
        result.kind = RVK_UNDEFINED;
    }
    if (object != g_pGlobal && id > g_BuiltinInstanceVariableCount) {
        if (g_VariableWriteGuard && g_VariableWriteGuard(object, id, &args[2])) return;   // refused, reported
        RValue* cell = object->GetVarSlot(id);
        // The old value has to be copied before the assignment below overwrites the cell. For a
        // member holding 10 that is set to 15, post returns 10 and the other form 15.
        if (post && IsSet(cell)) RValue_Copy(&result, cell);
        // The object is registered as owner for the length of the assignment; the pop must match
        // this one push.
        GC_PushOwner(object);
        RValue_Assign(cell, &args[2]);
        GC_PopOwner(1);
    } else {
        if (post) {
            Read(object, id, &result);
            if (!IsSet(&result)) result.kind = RVK_UNDEFINED;
        }
        Variable_SetBySlot(object, id, ARRAY_INDEX_NONE, &args[2]);
    }
    if (!post) {
        RValue_FreeIfRef(&result);
        // This is the argument as passed, not a value read back from the variable.
        RValue_Copy(&result, &args[2]);
    }
}

} // namespace

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetBool(result, g_pGlobal != nullptr && Exists(g_pGlobal, KKGS(args, 0)));
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KKGS(args, 0);
    const int32_t builtin = Variable_BuiltIn_Find(name);
    // Built-ins below the count belong to instances and are not read from the global object; the
    // result stays as it was. With a count of 100, index 40 returns here and index 120 goes on to
    // be read.
    if ((builtin >= 0 && builtin < g_BuiltinInstanceVariableCount) || g_pGlobal == nullptr) return;
    const int32_t id = builtin >= 0 ? builtin : Variable_FindSlotInObject(g_pGlobal, name);
    if (id < 0) return;
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    if (!Read(g_pGlobal, id, &result) || !IsSet(&result)) {
        // Drops whatever a failed read may have left, so the script sees plain undefined.
        RValue_FreeIfRef(&result);
        result.kind = RVK_UNDEFINED;
    }
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KKGS(args, 0);
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) {
        // Instance built-ins are silently ignored and the rest are set without an instance. Either
        // way the call ends, so no global slot is made under a built-in's name.
        if (builtin >= g_BuiltinInstanceVariableCount) Variable_BuiltIn_Set(nullptr, builtin, ARRAY_INDEX_NONE, &args[1]);
        return;
    }
    if (g_pGlobal == nullptr) return;
    RValue* cell = g_pGlobal->GetOwnVar(Variable_FindOrAddSlot(g_pGlobal, name));
    if (cell == nullptr) return;
    // Both facts are taken before the assignment changes the cell: an existing variable gets its
    // old flags back, a new one starts with 7.
    const bool wasUnset = !IsSet(cell);
    const uint32_t flags = cell->flags;
    RValue_Assign(cell, &args[1]);
    cell->flags = wasUnset ? 7 : flags;
}

void F_VariableStructExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const char* name = KKGS(args, 1);
    bool found = false;
    // One match among the targets is enough, and Exists is not called again after it. With no
    // targets the answer is false.
    for (KKObjectBase* o : Targets(&args[0], self, other, true))
        if (!found && Exists(o, name)) found = true;
    Result_SetBool(result, found);
}

void F_VariableStructGet(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    KKObjectBase* object = FirstTarget(&args[0], self, other);
    if (object == nullptr) return;
    const int32_t id = SlotId(object, KKGS(args, 1), false);
    // An unknown name leaves the result as it came in, while a known slot without a value gives
    // undefined.
    if (id < 0) return;
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    if (!Read(object, id, &result) || !IsSet(&result)) {
        RValue_FreeIfRef(&result);
        result.kind = RVK_UNDEFINED;
    }
}

void F_VariableStructSet(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const char* name = KKGS(args, 1);
    if (InternalName(name)) return;
    if (KKObjectBase* object = FirstTarget(&args[0], self, other)) Write(object, name, &args[2]);
}

void F_VariableStructSetPre(RValue& r, CInstance* s, CInstance* o, int, RValue* a) { SetWithResult(r, s, o, a, false); }
void F_VariableStructSetPost(RValue& r, CInstance* s, CInstance* o, int, RValue* a) { SetWithResult(r, s, o, a, true); }

void F_VariableStructGetNames(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    RValue_FreeIfRef(&result);
    // The empty array is made before the target is resolved, so a missing target still returns an
    // array.
    RValue_CreateArrayOfReals(&result, 0);
    KKObjectBase* object = FirstTarget(&args[0], self, other);
    if (object == nullptr) return;
    object->ForEachMember([&](int32_t id, RValue*) {
        RValue name;
        RValue_InitString(&name, Variable_GetSlotName(0, id));
        result.arr->Append(name);
        RValue_Free(&name);
    });
}

void F_VariableStructNamesCount(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    KKObjectBase* object = FirstTarget(&args[0], self, other);
    // -1 sets a missing target apart from a struct with no members, which gives 0.
    Result_SetReal(result, object == nullptr ? -1 : object->MemberCount());
}

void F_VariableStructRemove(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    KKObjectBase* object = FirstTarget(&args[0], self, other);
    if (object == nullptr) return;
    // Searches the object's named slots only; SlotId would answer with a built-in's index first.
    const int32_t id = Variable_FindSlotInObject(object, KKGS(args, 1));
    if (id < 0) return;
    object->RemoveVar(id);
}

void F_StaticGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    KKObjectBase* found = nullptr;
    // A struct gives its prototype. An instance or a null object matches neither branch and leaves
    // undefined.
    if (RValue_GetKind(&args[0]) == RVK_OBJECT && args[0].obj && !IsInstance(args[0].obj))
        found = args[0].obj->m_prototype;
    else if (RValue_GetKind(&args[0]) != RVK_OBJECT)
        found = Script_GetStaticStruct(KKGI32(args, 0));   // a function id: its static struct
    if (found) {
        result.obj = found;
        result.flags = 0;
        result.kind = RVK_OBJECT;
        // The result is a further holder of the struct, so it is registered once the value is
        // complete.
        RValue_ReferenceObject(found);
    }
}

void F_StaticSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (RValue_GetKind(&args[0]) != RVK_OBJECT || RValue_GetKind(&args[1]) != RVK_OBJECT || !args[0].obj) {
        RaiseRuntimeError("static_set :: argument is not a struct");
        return;
    }
    args[0].obj->m_prototype = args[1].obj;
    // The link was stored as a bare pointer, so the collector has to be told of it separately.
    GC_WriteBarrier(args[0].obj, args[1].obj);
}
