// Built-ins of the data structures (ds_*) and the entry points other subsystems and extension
// libraries use to build maps and lists.
#pragma once

#include <cstdint>

class CDS_Grid;
class CDS_Priority;
class CDS_Queue;
class CDS_Stack;

void InitFunctions_DS();   // registers the data-structure built-ins in their fixed order

// ---- Maps (all under DsMutex) ----------------------------------------------------------------
int32_t DsMap_AllocIndex();                                           // slot stays empty for the caller
bool DsMap_AddStringLocked(int map, const char* key, const char* value);   // false for a map that is not live
bool DsMap_AddRealLocked(int map, const char* key, double value);
bool DsMap_AddInt64Locked(int map, const char* key, int64_t value);
void DsMap_AddListLocked(int map, const char* key, int list);         // the list index carries the list mark
void DsMap_ClearLocked(int map);
void DsMap_DestroyIndex(int map);                                     // the ds_map_destroy built-in

// ---- Lists -----------------------------------------------------------------------------------
int32_t DsList_AllocIndex();                  // no lock; slot stays empty for the caller
int32_t DsList_CreateIndex();                 // the ds_list_create built-in
void DsList_AddInt64(int list, int64_t value);
void DsList_AddMapLocked(int list, int map);  // appends the map index marked as a map
void DsList_ClearLocked(int list);

// ---- Grids and tables ------------------------------------------------------------------------
void DsGrid_SelectAccessors(bool boundsChecked);   // swaps ds_grid_get / ds_grid_set
CDS_Priority** DsPriority_GetTable(int* count);
CDS_Queue** DsQueue_GetTable(int* count);
CDS_Stack** DsStack_GetTable(int* count);

// ---- Secure map saves ------------------------------------------------------------------------
constexpr int kDsMachineKeyLength = 80;
void DsSecure_BuildMachineKey(char out[kDsMachineKeyLength + 1]);   // lower-case hex, NUL-terminated
bool DsSecure_CheckMachineKey(const char* data, int length);        // the first 80 bytes are this machine's key
