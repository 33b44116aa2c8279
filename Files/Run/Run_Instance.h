// Minimal stand-in for the instance lookups the script runtime needs, to be replaced by the instance module.
#pragma once

#include <cstdint>

class KKObjectBase;

int32_t Instance_GetId(const KKObjectBase* instance);   // the instance id; -1 when unknown
KKObjectBase* Instance_FindById(int32_t id);            // the live instance with that id, or null

// Test support of the stand-in: records an instance under its id.
void Instance_StandInSetId(KKObjectBase* instance, int32_t id);
