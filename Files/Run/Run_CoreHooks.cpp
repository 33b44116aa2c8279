/*
 * Connects the core to the running game: it fills the core's tables of name and world functions
 * and gives the collector a source of extra roots. Run_InstallCoreHooks does the wiring, and the
 * core then reaches instances through the small adapters here, which resolve targets with
 * InstanceIterator.
 */
#include "Files/Run/Run_CoreHooks.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Object/Object_Class.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_InstanceIterator.h"
#include "Files/Run/Run_VariableTarget.h"
#include "Files/Run/Run_With.h"

namespace {

// self and other may be structs: the iterator takes them as instances only for the targets that name them.
KKObjectBase* FirstOfTarget(KKObjectBase* self, KKObjectBase* other, int32_t target)
{
    InstanceIterator it;
    it.Init(target, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other), false);
    return it.Current();
}

bool SetOfTargets(int32_t target, CInstance* self, CInstance* other, int32_t id, int32_t index, RValue* value)
{
    bool ok = true;
    InstanceIterator it;
    it.Init(target, self, other, false);
    // The write stands left of &&, so a failure on one instance does not keep the later ones from
    // being set.
    for (CInstance* i; (i = it.Current()); it.Advance()) ok = Variable_SetBySlot(i, id, index, value) && ok;
    return ok;
}

const char* ObjectOf(KKObjectBase* instance) { return Object_Name(static_cast<CInstance*>(instance)->objectIndex); }

} // namespace

void Run_AddRuntimeRoots()
{
    // Without a current room the script instances are not added as roots.
    if (!Run_CurrentRoom) return;
    GCGeneration::AddRoot(Layer_ScriptInstance, true);
    GCGeneration::AddRoot(Camera_ScriptInstance, true);
    GCGeneration::AddRoot(Debug_EvalInstance, true);
}

void Run_InstallCoreHooks()
{
    g_ErrorNames = ErrorNames{
        Object_Name, Room_Name, TimeLine_Name, Event_NameForError, ObjectOf, Shader_CompilingFragment, Shader_CurrentName,
    };
    // Filled by position, so the order must match the members of WorldHooks.
    g_WorldHooks = WorldHooks{WithIterator_Gather, FirstOfTarget, SetOfTargets, Variable_GetOfTarget, Instance_GetId};
    GC_AddRootSource(Run_AddRuntimeRoots);
}
