// Per-event object lists: for every event (type, subtype) that a pass can raise, the object types
// that handle it (own or inherited handler), in ascending index order. Event dispatch over all
// instances walks the list of its event instead of asking every object type. Only these ranges
// have lists (both ends included); every other event has none:
//
//   type  event        subtypes          type  event        subtypes
//    0    Create       0                   7    Other        0-128
//    1    Destroy      0                   8    Draw         0-77
//    2    Alarm        0-12                9    Key Press    0-128
//    3    Step         0-16               10    Key Release  0-128
//    4    Collision    none (pairs)       13    Gesture      0-128
//    5    Keyboard     0-128              14    Pre-Create   0
//    6    Mouse        0-128
//
// Collision events instead make the collision-pair set: one key per pair of object types joined
// by a collision event in either direction, (larger index << 32) | smaller index.
#pragma once

#include <cstdint>
#include <unordered_set>

// Rebuilds every list from the object table. Called at the end of loading the OBJT chunk, by the
// object built-ins after a parent change or a cleared handler, and at game start, which then makes
// the collision pairs (CreateColPairs) and logs their timing.
void ObjectLists();
// The object types handling (type, subtype); *count receives their number (0: null).
const int32_t* ObjectLists_ForEvent(int32_t type, int32_t subtype, int32_t* count);
void ObjectLists_BuildType(int32_t type, int32_t highestSubtype);
void CreateColPairs();
void ObjectLists_Free();
const std::unordered_set<uint64_t>& ObjectLists_CollisionPairs();
