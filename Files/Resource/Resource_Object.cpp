// Object type and timeline built-ins. Argument 0 is the object type or timeline index; a getter
// of a missing resource gives its default (-1, 0 or "<undefined>"), a setter of one does nothing.
//
// object_set_parent keeps the parent relation and everything derived from it consistent:
//   1. the new parent is validated (exists, no cycle) before anything changes, so a refused
//      change leaves the type exactly as it was;
//   2. the type leaves the children map of its old parent and enters the new parent's, and its
//      instances (own and descendants') leave the old ancestors' instance lists and join the new
//      ancestors';
//   3. the inherited handlers of the type and of all its descendants are dropped and inherited
//      again from the new ancestors, then the per-event object lists are rebuilt.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_Method.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Run/Run_Instance.h"

#include <iterator>
#include <vector>

namespace {

#define RESOURCE_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, int, [[maybe_unused]] RValue* args)

CObject* ObjectArg(RValue* args) { return Object_Find(KKGI32(args, 0)); }

template <typename F>
void GetObject(RValue& result, RValue* args, double missing, F attribute)
{
    const CObject* o = ObjectArg(args);
    Result_SetReal(result, o ? double(attribute(o)) : missing);
}

void SetFlag(RValue* args, uint32_t bit)
{
    if (CObject* o = ObjectArg(args)) {
        if (KKGB(args, 1)) o->flags |= bit;
        else o->flags &= ~bit;
    }
}

// ---- Object type queries ------------------------------------------------------------------------

RESOURCE_BUILTIN(F_ObjectExists) { Result_SetReal(result, Object_Exists(KKGI32(args, 0)) ? 1 : 0); }
RESOURCE_BUILTIN(F_ObjectGetName) { RValue_SetString(&result, Object_Name(KKGI32(args, 0))); }
RESOURCE_BUILTIN(F_ObjectGetSprite) { GetObject(result, args, -1, [](const CObject* o) { return o->spriteIndex; }); }
RESOURCE_BUILTIN(F_ObjectGetSolid)
{
    GetObject(result, args, 0, [](const CObject* o) { return (o->flags & OBJECT_SOLID) ? 1 : 0; });
}
RESOURCE_BUILTIN(F_ObjectGetVisible)
{
    GetObject(result, args, 0, [](const CObject* o) { return (o->flags & OBJECT_VISIBLE) ? 1 : 0; });
}
RESOURCE_BUILTIN(F_ObjectGetPersistent)
{
    GetObject(result, args, 0, [](const CObject* o) { return (o->flags & OBJECT_PERSISTENT) ? 1 : 0; });
}
RESOURCE_BUILTIN(F_ObjectGetMask) { GetObject(result, args, -1, [](const CObject* o) { return o->maskIndex; }); }
RESOURCE_BUILTIN(F_ObjectGetParent) { GetObject(result, args, -1, [](const CObject* o) { return o->parentIndex; }); }
RESOURCE_BUILTIN(F_ObjectGetPhysics)
{
    GetObject(result, args, 0, [](const CObject* o) { return o->usesPhysics ? 1 : 0; });
}

// Walks the parent indices of o (o itself is not compared); a parent index that names no type
// ends the walk.
RESOURCE_BUILTIN(F_ObjectIsAncestor)
{
    const CObject* o = ObjectArg(args);
    const int32_t ancestor = KKGI32(args, 1);
    bool found = false;
    if (o) {
        for (const CObject* a = Object_Find(o->parentIndex); a && !found; a = Object_Find(a->parentIndex))
            found = a->index == ancestor;
    }
    Result_SetReal(result, found ? 1 : 0);
}

// ---- Object type changes ------------------------------------------------------------------------

RESOURCE_BUILTIN(F_ObjectSetSprite)
{
    if (CObject* o = ObjectArg(args)) o->spriteIndex = KKGI32(args, 1);
}
RESOURCE_BUILTIN(F_ObjectSetSolid) { SetFlag(args, OBJECT_SOLID); }
RESOURCE_BUILTIN(F_ObjectSetVisible) { SetFlag(args, OBJECT_VISIBLE); }
RESOURCE_BUILTIN(F_ObjectSetPersistent) { SetFlag(args, OBJECT_PERSISTENT); }
RESOURCE_BUILTIN(F_ObjectSetMask)
{
    if (CObject* o = ObjectArg(args)) o->maskIndex = KKGI32(args, 1);
}

// The instances of o and its descendants, in o's all-instances list.
std::vector<CInstance*> InstancesOf(const CObject* o)
{
    std::vector<CInstance*> out;
    for (const ObjectInstanceNode* n = o->allInstances.head; n; n = n->next) out.push_back(n->instance);
    return out;
}

// o and its descendants, parents before children.
std::vector<CObject*> Subtree(CObject* o)
{
    std::vector<CObject*> out{o};
    for (size_t i = 0; i < out.size(); ++i)
        out[i]->children.ForEach([&](int32_t, CObject* k) { out.push_back(k); });
    return out;
}

RESOURCE_BUILTIN(F_ObjectSetParent)
{
    const int32_t index = KKGI32(args, 0);
    const int32_t parentIndex = KKGI32(args, 1);
    CObject* o = Object_Find(index);
    if (index == parentIndex || !o) return;
    CObject* parent = nullptr;
    if (parentIndex >= 0) {
        parent = Object_Find(parentIndex);
        if (!parent) {
            RaiseRuntimeError("Setting a non-existing parent.");
            return;
        }
        if (parent->IsDescendantOf(index)) {
            RaiseRuntimeError("Creating a cycle in the parent relation.");
            return;
        }
    }

    const std::vector<CInstance*> instances = InstancesOf(o);
    if (CObject* old = o->parent) {
        old->children.Remove(index);
        for (CInstance* i : instances)
            for (CObject* a = old; a; a = a->parent) a->allInstances.RemoveFirst(i);
    }
    o->parent = parent;
    o->parentIndex = parent ? parentIndex : -1;
    if (parent) {
        if (!parent->children.Find(index)) parent->children.Insert(index, o);
        for (CInstance* i : instances)
            for (CObject* a = parent; a; a = a->parent) a->allInstances.Append(i, (i->flags & INSTANCE_SKIP_MASK) != 0);
    }

    const std::vector<CObject*> subtree = Subtree(o);
    for (CObject* t : subtree) t->RemoveInheritedEvents();
    for (CObject* t : subtree) t->InheritEvents();
    ObjectLists();
}

RESOURCE_BUILTIN(F_ObjectAdd) { Result_SetReal(result, Object_Add()); }

RESOURCE_BUILTIN(F_ObjectDelete)
{
    const int32_t index = KKGI32(args, 0);
    if (!Object_Exists(index)) {
        RaiseRuntimeError("Trying to delete non-existing object.");
        Result_SetReal(result, 0);
        return;
    }
    Object_Delete(index);
    Result_SetReal(result, 1);
}

// Only an own handler counts; the handler stays, the dispatch lists are rebuilt.
RESOURCE_BUILTIN(F_ObjectEventClear)
{
    const CObject* o = ObjectArg(args);
    if (o && o->GetOwnEvent(KKGI32(args, 1), KKGI32(args, 2))) ObjectLists();
}

RESOURCE_BUILTIN(F_ObjectEventAdd) { g_ErrorConsole.Output("object_event_add :: deprecated function\n"); }

// ---- Timelines -----------------------------------------------------------------------------------

CTimeLine* TimeLineArg(RValue* args) { return TimeLine_Data(KKGI32(args, 0)); }

RESOURCE_BUILTIN(F_TimeLineExists) { Result_SetReal(result, TimeLine_Exists(KKGI32(args, 0)) ? 1 : 0); }
RESOURCE_BUILTIN(F_TimeLineGetName) { RValue_SetString(&result, TimeLine_Name(KKGI32(args, 0))); }
RESOURCE_BUILTIN(F_TimeLineAdd) { Result_SetReal(result, TimeLine_Add()); }

RESOURCE_BUILTIN(F_TimeLineDelete)
{
    const bool deleted = TimeLine_Delete(KKGI32(args, 0));
    if (!deleted) RaiseRuntimeError("Trying to delete non-existing timeline.");
    Result_SetReal(result, deleted ? 1 : 0);
}

RESOURCE_BUILTIN(F_TimeLineMomentClear)
{
    if (CTimeLine* t = TimeLineArg(args)) t->ClearMoment(KKGI32(args, 1));
}
RESOURCE_BUILTIN(F_TimeLineClear)
{
    if (CTimeLine* t = TimeLineArg(args)) t->Clear();
}
RESOURCE_BUILTIN(F_TimeLineMomentAdd) { g_ErrorConsole.Output("timeline_moment_add :: deprecated function\n"); }

// The script is a method (taken as its function id) or a function id. A moment holds one entry:
// a script attached at a step that already has a moment replaces its entry.
RESOURCE_BUILTIN(F_TimeLineMomentAddScript)
{
    CTimeLine* t = TimeLineArg(args);
    if (!t) return;
    const int32_t step = KKGI32(args, 1);
    const RValue* s = &args[2];
    const int32_t function = RValue_GetKind(s) == RVK_OBJECT && s->obj && s->obj->IsMethod()
                                 ? Method_GetFunctionIndex(s->obj)
                                 : KKGI32(args, 2);
    t->SetOrAddMomentScript(step, function);
}

RESOURCE_BUILTIN(F_TimeLineSize)
{
    const CTimeLine* t = TimeLineArg(args);
    Result_SetReal(result, t ? t->MomentCount() : -1);
}

RESOURCE_BUILTIN(F_TimeLineMaxMoment)
{
    const CTimeLine* t = TimeLineArg(args);
    Result_SetReal(result, !t ? -1 : t->times.empty() ? 0 : t->times.back());
}

const BuiltinRow kTimeLineFamily[] = {
    {"timeline_exists", F_TimeLineExists, 1},
    {"timeline_get_name", F_TimeLineGetName, 1},
    {"timeline_add", F_TimeLineAdd, 0},
    {"timeline_delete", F_TimeLineDelete, 1},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2},
    {"timeline_clear", F_TimeLineClear, 1},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3},
    {"timeline_size", F_TimeLineSize, 1},
    {"timeline_max_moment", F_TimeLineMaxMoment, 1},
};

const BuiltinRow kObjectFamily[] = {
    {"object_exists", F_ObjectExists, 1},
    {"object_get_name", F_ObjectGetName, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1},
    {"object_get_solid", F_ObjectGetSolid, 1},
    {"object_get_visible", F_ObjectGetVisible, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1},
    {"object_get_mask", F_ObjectGetMask, 1},
    {"object_get_parent", F_ObjectGetParent, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2},
    {"object_set_solid", F_ObjectSetSolid, 2},
    {"object_set_visible", F_ObjectSetVisible, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2},
    {"object_set_mask", F_ObjectSetMask, 2},
    {"object_set_parent", F_ObjectSetParent, 2},
    {"object_add", F_ObjectAdd, 0},
    {"object_delete", F_ObjectDelete, 1},
    {"object_event_clear", F_ObjectEventClear, 3},
    {"object_event_add", F_ObjectEventAdd, 4},
};

} // namespace

const BuiltinRow* Resource_TimeLineFamily(int* count)
{
    *count = int(std::size(kTimeLineFamily));
    return kTimeLineFamily;
}

const BuiltinRow* Resource_ObjectFamily(int* count)
{
    *count = int(std::size(kObjectFamily));
    return kObjectFamily;
}
