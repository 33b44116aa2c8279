// A guard on writes of variables by id, consulted first by Variable_SetBySlot: it answers true
// when the write is refused (after reporting why), and the variable keeps its value. A higher layer
// installs it: the rollback layer's managed-object checks, only while a game runs in managed mode,
// so outside one a store's whole question is the null test.
#pragma once

#include <cstdint>

class KKObjectBase;
struct RValue;

using VariableWriteGuard = bool (*)(KKObjectBase* object, int32_t id, const RValue* value);
extern VariableWriteGuard g_VariableWriteGuard;   // null: every write goes ahead
