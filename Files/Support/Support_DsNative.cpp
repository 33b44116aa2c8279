/*
 * Fills the maps and lists that scripts address by integer index. A call looks the index up in
 * g_DsMaps or g_DsLists, wraps its argument in an RValue and passes that to the container; the
 * string and int64 map adders leave both lookup and insertion to DsMap_AddValueLocked. A nested
 * container is stored as its index in a double, with a mark bit in the kind telling it from a
 * plain number. DsList_AllocIndex and DsList_AddInt64 take no lock themselves.
 */
#include "Files/Support/Support_DsNative.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Support/Support_Data_Structures.h"

namespace {
void BadIndex() { RaiseRuntimeError("%s", g_DsBadIndexMessage); }
} // namespace

int32_t DsMap_AllocIndex()
{
    DsMutexLock lock;
    return g_DsMaps.Alloc();
}

bool DsMap_AddStringLocked(int map, const char* key, const char* value)
{
    RValue v;
    RValue_InitString(&v, value ? value : "");
    const bool added = DsMap_AddValueLocked(map, key, v);
    // The temporary string is released whether or not the add succeeded, so the result is saved
    // first.
    RValue_FreeIfRef(&v);
    return added;
}


bool DsMap_AddInt64Locked(int map, const char* key, int64_t value)
{
    RValue v;
    v.flags = 0;
    v.kind = RVK_INT64;
    v.i64 = value;
    return DsMap_AddValueLocked(map, key, v);
}

void DsMap_AddListLocked(int map, const char* key, int list)
{
    DsMutexLock lock;
    CDS_Map* m = g_DsMaps.Get(map);
    if (!m) {
        BadIndex();
        return;
    }
    // The list must be live before its index is stored; otherwise the map is left unchanged.
    if (!g_DsLists.Get(list)) {
        RaiseRuntimeError("Invalid list index for value");
        return;
    }
    RValue k, v(static_cast<double>(list));
    RValue_InitString(&k, key ? key : "");
    // List 3 is stored as 3.0 with DS_MARK_LIST set in its kind. The mark is set before Add, and
    // only the key holds a string to release.
    v.kind |= DS_MARK_LIST;
    m->Add(&k, &v);
    RValue_FreeIfRef(&k);
}

void DsMap_ClearLocked(int map)
{
    DsMutexLock lock;
    if (CDS_Map* m = g_DsMaps.Get(map)) m->Clear();
    else BadIndex();
}

// An index below the table count names a slot; an empty slot is ignored.
void DsMap_DestroyIndex(int map)
{
    DsMutexLock lock;
    // With a count of 5, indices 0 to 4 pass and -1 or 5 raise the error.
    if (map < 0 || map >= g_DsMaps.count) {
        BadIndex();
        return;
    }
    g_DsMaps.Destroy(map);
}

int32_t DsList_AllocIndex() { return g_DsLists.Alloc(); }

int32_t DsList_CreateIndex()
{
    DsMutexLock lock;
    return g_DsLists.Add(new CDS_List);
}

void DsList_AddInt64(int list, int64_t value)
{
    CDS_List* l = g_DsLists.Get(list);
    if (!l) {
        BadIndex();
        return;
    }
    RValue v;
    v.flags = 0;
    v.kind = RVK_INT64;
    v.i64 = value;
    l->Add(&v);
}

void DsList_AddMapLocked(int list, int map)
{
    DsMutexLock lock;
    CDS_List* l = g_DsLists.Get(list);
    if (!l) {
        BadIndex();
        return;
    }
    RValue v(static_cast<double>(map));
    l->Add(&v);
    // The mark goes on the stored element, which is the last one right after Add; the lock is held
    // over both steps.
    l->GetValue(l->m_Size - 1)->kind |= DS_MARK_MAP;
}

void DsList_ClearLocked(int list)
{
    DsMutexLock lock;
    if (CDS_List* l = g_DsLists.Get(list)) l->Clear();
    else BadIndex();
}
