// Minimal stand-in for the variable registries and the global-variables object, to be replaced by the variable module.
//
// Named variables get ids from 100000 in the order their names first appear; ids below 100000
// would be built-in variables, of which this stand-in has none.
#pragma once

#include <cstdint>

class KKObjectBase;

constexpr int32_t kVariableSlotBase = 100000;

int32_t Variable_FindOrAddSlot(KKObjectBase* object, const char* name);   // id of the name, added when new
int32_t Variable_FindSlot(const char* name);                              // id, or -1 when unknown
const char* Variable_GetSlotName(int kind, int32_t id);                   // "<unknown variable>" when none

extern KKObjectBase* g_pGlobal;                  // the global-variables object (null before loading)
extern KKObjectBase* g_CurrentVariableHolder;    // the object whose variable is being accessed, or null
