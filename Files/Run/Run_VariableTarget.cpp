/*
 * Resolves a numeric target to instances and passes them to Variable_GetBySlot or
 * Variable_SetBySlot. Object targets go through one shared walk over the type's instance list and
 * the pending lists; a read stops that walk at its first hit, while a write copies the targets
 * into a vector before it touches them. Variable_TargetName stands apart and resolves its target
 * with an InstanceIterator.
 */
#include "Files/Run/Run_VariableTarget.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_InstanceIterator.h"
#include "Files/Run/Run_PendingLists.h"

#include <cstring>
#include <vector>

namespace {
bool Live(const CInstance* i) { return !(i->flags & INSTANCE_SKIP_MASK); }

// Every live instance of the object type (its list holds the descendants' too), then those of the
// two pending lists whose type is the object or descends from it.
template <typename F>
void ForObject(int32_t object, F&& f)
{
    // The callback returns false to stop, which ends the whole walk, pending lists included. The
    // next node is read before the call, so the callback may unlink the node it is given.
    if (CObject* o = Object_Find(object))
        for (ObjectInstanceNode* n = o->allInstances.head; n;) {
            ObjectInstanceNode* next = n->next;
            if (Live(n->instance) && !f(n->instance)) return;
            n = next;
        }
    for (const InstancePendingList& list : Run_PendingLists)
        for (int32_t k = 0; k < list.count; ++k) {
            CInstance* i = list.data[k];
            if (Live(i) && Object_InstanceIsOf(i, object) && !f(i)) return;
        }
}

CInstance* ById(int32_t target)
{
    // Tests the gone mask, not the skip mask of Live, so a deactivated instance is still found by
    // its id.
    CInstance* i = Instance_FindById(target);
    return i && !(i->flags & INSTANCE_GONE_MASK) ? i : nullptr;
}
} // namespace

// Sets g_VariableNotFound on a miss but does not clear it on success. Variable_GetOfTarget clears
// it before delegating here; a direct caller that reads the flag has to do the same.
bool Variable_GetOfObject(int32_t object, int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag)
{
    CInstance* found = nullptr;
    ForObject(object, [&](CInstance* i) {
        found = i;
        return false;
    });
    if (!found) {
        g_VariableNotFound = true;
        return false;
    }
    return Variable_GetBySlot(found, id, arrayIndex, result, forWrite, flag);
}

bool Variable_GetOfTarget(int32_t target, int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag)
{
    g_VariableNotFound = false;
    CInstance* found = nullptr;
    if (target == -3) {
        for (CInstance* i = Run_CurrentRoom ? Run_CurrentRoom->activeHead : nullptr; i && !found; i = i->next)
            if (Live(i)) found = i;
    } else if (target >= 0 && target < 100000) {
        return Variable_GetOfObject(target, id, arrayIndex, result, forWrite, flag);
    } else if (target >= 100000) {
        found = ById(target);
    }
    if (!found) {
        g_VariableNotFound = true;
        return false;
    }
    return Variable_GetBySlot(found, id, arrayIndex, result, forWrite, flag);
}

// Returns the result of the last write: true, true, false over three instances gives false. The
// targets are gathered before the first write, so a write that changes the instance lists cannot
// disturb the walk.
bool Variable_SetOfTarget(int32_t target, int32_t id, int arrayIndex, RValue* value)
{
    bool result = false, any = false;
    if (target == -3) {
        if (!Run_CurrentRoom) return false;
        std::vector<CInstance*> targets;
        for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next)
            if (Live(i)) targets.push_back(i);
        for (CInstance* i : targets) result = Variable_SetBySlot(i, id, arrayIndex, value), any = true;
        if (!any) RaiseRuntimeError("Unable to find any instance for object index '%d'", target);
        return result;
    }
    if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        if (!i) {
            RaiseRuntimeError("Unable to find any instance for object index '%d'", target);
            return false;
        }
        // An id that still resolves to a destroyed instance fails without an error; an unknown id
        // raises one.
        if (i->flags & INSTANCE_GONE_MASK) return false;
        return Variable_SetBySlot(i, id, arrayIndex, value);
    }
    if (target < 0) return false;
    std::vector<CInstance*> targets;
    ForObject(target, [&](CInstance* i) {
        targets.push_back(i);
        return true;
    });
    // `any` records that a target existed, not that its write succeeded, so a refused write raises
    // nothing here.
    for (CInstance* i : targets) result = Variable_SetBySlot(i, id, arrayIndex, value), any = true;
    if (!any) {
        const CObject* o = Object_Find(target);
        RaiseRuntimeError("Unable to find any instance for object index '%d' name '%s'", target, o && o->Name() ? o->Name() : "(null)");
    }
    return result;
}

const char* Variable_TargetName(CInstance* self, CInstance* other, int32_t target)
{
    InstanceIterator it;
    it.Init(target, self, other, false);
    CInstance* first = it.Current();
    if (!first) {
        g_VariableNotFound = true;
        return "<unknown_object>";
    }
    // The iterator may yield an accessor, method or struct, so the kind is checked before the
    // instance field `object` is read.
    KKObjectBase* o = first;
    if (o->m_objectKind == OBJECT_KIND_INSTANCE) {
        const char* name = first->object ? first->object->Name() : nullptr;
        return name ? name : "<unknown_object>";
    }
    if (o->m_objectKind == OBJECT_KIND_ACCESSOR) return "accessor";
    if (o->m_objectKind == OBJECT_KIND_METHOD) return "function";
    const char* name = o->m_className;
    if (!name) {
        g_VariableNotFound = true;
        return "<unknown_object>";
    }
    // The lengths 12 and 11 are those of the prefixes: pfl_Script_move yields move. That pointer
    // lies inside m_className and lives no longer than it.
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    if (std::strncmp(name, "pfl_Script_", 11) == 0) return name + 11;
    return name;
}
