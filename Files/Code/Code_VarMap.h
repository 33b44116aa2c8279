// Member map of collected objects: variable id (signed 32 bits) -> member cell, the runtime's
// robin-hood map with 16-byte narrow slots {cell, id, hash}.
#pragma once

#include "Platform/CRobinHoodMap.h"

struct RValue;

using KKVarMap = CRobinHoodMap<int32_t, RValue*>;
