// The room table: rooms by index with their names, the room order the game visits them in, and the
// id counters the game data hands to run-time id allocation.
#pragma once

#include "Files/Data/Data_Block.h"
#include "Files/Run/Room_Class.h"

#include <cstdint>

void Room_Init();                               // empties the table and the order; GUI settings to defaults

// Filled by the data-file loader: the ROOM chunk (an entry list at block offset `chunkOffset`) and
// the room order of the header. Room_Load returns false on a damaged chunk; the caller reports it.
bool Room_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
void Room_SetOrder(const int32_t* rooms, int32_t count);
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_LastTileId();

CRoom* Room_Data(int32_t index);                // null for no room
bool Room_Exists(int32_t index);
const char* Room_Name(int32_t index);           // "<undefined>" for no room
int32_t Room_Number();                          // table length
int32_t Room_FindByName(const char* name);      // first exact match, -1 when none

int32_t Room_OrderCount();
int32_t Room_First();                           // order[0]; -1 for an empty order
int32_t Room_Last();                            // order[count - 1]; -1 for an empty order
int32_t Room_Next(int32_t room);                // -1 at the end or when not in the order
int32_t Room_Previous(int32_t room);            // -1 at the start or when not in the order

int32_t Room_Add();                             // "__newroom%d", speed 30
int32_t Room_Duplicate(int32_t index);          // -1 for no such room
bool Room_Assign(int32_t destination, int32_t source);
