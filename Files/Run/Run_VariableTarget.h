// Variables of the instances a numeric target names: all instances (-3), an object type (0 to
// 99999, with its descendants) or an instance id (100000 and above). A read takes the first live
// instance the target names; a write goes to every one. An instance is live when it is neither
// destroyed, deactivated nor pending destroy; a lookup by id skips only destroyed and pending
// destroy ones. When nothing matches, reads set g_VariableNotFound and writes raise "Unable to
// find any instance for object index ...".
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

bool Variable_GetOfTarget(int32_t target, int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag);
bool Variable_GetOfObject(int32_t object, int32_t id, int arrayIndex, RValue* result, bool forWrite, bool flag);
bool Variable_SetOfTarget(int32_t target, int32_t id, int arrayIndex, RValue* value);
// The name of the first object the target designates, for error messages.
const char* Variable_TargetName(CInstance* self, CInstance* other, int32_t target);
