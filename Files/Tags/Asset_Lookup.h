// Minimal stand-in for the asset lookup by name and by kind of the resource built-ins, to be
// replaced by those built-ins' module: it searches only the tables that exist so far
// (backgrounds, paths, scripts, rooms), in the fixed order of the full lookup.
#pragma once

#include <cstdint>

// The index of the first table entry named exactly `name`, with its kind; -1 (kind untouched)
// when none. A script yields its id, 100000 + index.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The asset's name, or null for a kind above 12 or an asset that does not exist.
const char* Asset_GetName(int32_t index, int32_t kind);
