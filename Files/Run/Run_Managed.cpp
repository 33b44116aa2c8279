/*
 * Lets instance creation through unless the managed-change lock is held and the object carries the
 * managed flag; an index that finds no object passes too, without raising the error.
 */
#include "Files/Run/Run_Managed.h"

#include "Files/Code/Code_Error.h"
#include "Files/Object/Object_Class.h"

int32_t g_ManagedChangeLock = 0;
const char* g_ManagedChangeReason = "No error";
bool g_ManagedObjectMode = false;

bool Managed_MayCreateInstance(int32_t objectIndex)
{
    if (g_ManagedChangeLock <= 0) return true;
    const CObject* o = Object_Find(objectIndex);
    if (!o || !(o->flags & OBJECT_MANAGED)) return true;
    RaiseRuntimeError("Unable to create managed object during draw or destroy event and before the rollback start event. %s",
                      g_ManagedChangeReason);
    return false;
}
