// The entry points other subsystems and extension libraries use to build maps and lists for
// scripts (asynchronous results, gesture and extension events), beside the tables they fill.
#pragma once

#include <cstdint>

// ---- Maps (all under DsMutex) ----------------------------------------------------------------
int32_t DsMap_AllocIndex();                                           // slot stays empty for the caller
bool DsMap_AddStringLocked(int map, const char* key, const char* value);   // false for a map that is not live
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
