// Asset lookup by name and by kind, shared by every asset-related built-in and the tag store.
//
// The tables are searched in one fixed order and the first hit ends the search, so a name used
// by two tables is always found in the earlier one:
//   object types 0, sprites 1, sounds 2, backgrounds 9 (current generation) or 4, paths 5,
//   fonts 7, timelines 8, scripts 6, rooms 3, shaders 10, sequences 11, animation curves 12.
// Within a table the search runs from index 0 upward by exact byte comparison; scripts search
// from the last one down and accept "pfl_Script_" + name (Script_FindId).
#pragma once

#include <cstdint>

// The index of the first table entry named exactly `name`, with its kind; -1 (kind untouched)
// when none. A script yields its id, 100000 + index.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The asset's name, or null for a kind above 12 or an asset that does not exist.
const char* Asset_GetName(int32_t index, int32_t kind);
