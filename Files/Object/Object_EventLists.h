// Per-event object lists: for every event key, the object types that handle it (own or inherited
// handler), in ascending index order. Event dispatch over all instances walks the list of its key
// instead of asking every object type. The lists hold indices, so a deleted object type leaves
// nothing dangling (Object_Find gives null for it).
#pragma once

#include <cstdint>

// Rebuilds every list from the object table. Called at the end of loading the OBJT chunk and by
// the object built-ins after a parent change or a cleared handler.
void ObjectLists();
// The object types handling (type, subtype); *count receives their number (0: null).
const int32_t* ObjectLists_ForEvent(int32_t type, int32_t subtype, int32_t* count);
