// Built-ins of the data structures (ds_*); the entry points other subsystems and extension
// libraries use to build maps and lists are Support_DsNative.h.
#pragma once

#include <cstdint>

class CDS_Grid;
class CDS_Priority;
class CDS_Queue;
class CDS_Stack;

void InitFunctions_DS();   // registers the data-structure built-ins in their fixed order

// ---- Grids and tables ------------------------------------------------------------------------
void DsGrid_SelectAccessors(bool boundsChecked);   // swaps ds_grid_get / ds_grid_set
CDS_Priority** DsPriority_GetTable(int* count);
CDS_Queue** DsQueue_GetTable(int* count);
CDS_Stack** DsStack_GetTable(int* count);

// ---- Secure map saves ------------------------------------------------------------------------
constexpr int kDsMachineKeyLength = 80;
void DsSecure_BuildMachineKey(char out[kDsMachineKeyLength + 1]);   // lower-case hex, NUL-terminated
bool DsSecure_CheckMachineKey(const char* data, int length);        // the first 80 bytes are this machine's key
