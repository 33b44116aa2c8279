// The path table: paths by index with their names.
//
// Slot index = path index; an empty slot (null path) is a deleted or never-created path. The
// table keeps a count of slots in use and a capacity, grown by Path_Add as capacity * 3 / 2 (or
// the old count + 11 when that is still too small), so run-time paths do not regrow the arrays on
// every addition.
//
// PATH chunk, read by Path_Load (all numbers little-endian, offsets from the block's first byte):
//   u32 count, count x u32 entry offset (0 = empty slot; position = path index)
//   path entry: +0  u32 name (offset of NUL-terminated UTF-8 text)
//               +4  u32 kind (1 smooth, any other value straight)
//               +8  u32 closed (non-zero = closed)
//               +12 u32 precision (clamped to 0..8 on load)
//               +16 u32 point count n
//               +20 n x {f32 x, f32 y, f32 speed}
#pragma once

#include "Files/Data/Data_Block.h"
#include "Files/Path/Path_Class.h"

#include <cstdint>

// Replaces the table with the chunk's paths. A damaged chunk (a count, offset, name or point list
// outside the block) leaves the table empty, reports one line on the error console and returns false.
bool Path_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
void Path_InitEmpty();                          // early start-up: no arrays, capacity 0
void Path_FreeAll();                            // destroys every path; count and capacity 0

CPath* Path_Data(int32_t index);                // null for no path
bool Path_Exists(int32_t index);
const char* Path_Name(int32_t index);           // "<undefined>" for no path
int32_t Path_Count();                           // slots holding a path
int32_t Path_Number();                          // slots in use, empty ones included
int32_t Path_Capacity();
int32_t Path_FindByName(const char* name);      // lowest index of an exact match, -1 when none

int32_t Path_Add();                             // new empty path "__newpath<index>"; its index
int32_t Path_Duplicate(int32_t index);          // copy as "__newpath<index>"; -1 for no path
// Copies source into destination (creating the destination's path in an empty slot). False for a
// missing source or a destination outside the table; a path assigned to itself raises
// "ERROR: Can not assign a path to itself!" and changes nothing.
bool Path_Assign(int32_t destination, int32_t source);
bool Path_Delete(int32_t index);                // false when there is no such path
