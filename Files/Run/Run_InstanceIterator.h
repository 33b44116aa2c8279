// Instance iteration over targets.
//
// A target value names the instances an operation acts on: self (-1), other (-2), all (-3), the
// global-variables object (-5), an instance id (100000 and above) or an object type (any other
// value; the type's instances and those of its descendants). InstanceIterator turns a target into
// a resumable walk that reads the lists where they lie, with no allocation. An object-type walk
// moves through these phases:
//
//   phase  walks                                                        entered by
//    -1    the single value, once                                       Init (self, other, global, id)
//    -2    the current room's instance list                             Init (all)
//     0    the type's all-instances list (its own and descendants')     Init (object type)
//     1    pending list of instances whose type changed this step       end of phase 0
//     2    pending list of instances queued for activation that are     end of phase 1
//          still in the room's deactivated list (flag 0x80000)
//     3    the room's deactivated instances; only with include           end of phase 2
//          deactivated
//
// Phases 1 to 3 yield an instance only when its type, or an ancestor of its type, is the target;
// phase 0 yields every instance its list holds. Use:
//
//   InstanceIterator it;
//   it.Init(target, self, other, false);
//   for (CInstance* i; (i = it.Current()); it.Advance()) ...
//
// The walk reads live lists: instances created meanwhile at a list's tail are met, and a list node
// removed meanwhile stays readable until the walk ends (InstanceList_WalkBegin).
#pragma once

#include <cstdint>

class CInstance;
class CObject;
struct ObjectInstanceNode;

struct InstanceIterator {
    InstanceIterator() = default;
    ~InstanceIterator();
    InstanceIterator(const InstanceIterator&) = delete;
    InstanceIterator& operator=(const InstanceIterator&) = delete;

    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* Current();                       // the current match; the same until Advance; null at the end
    void Advance();                             // steps past the current candidate

    ObjectInstanceNode* listNode = nullptr;     // phase 0: node of the type's all-instances list
    CInstance* roomCursor = nullptr;            // phase -2
    CInstance* deactivatedCursor = nullptr;     // phase 3
    CObject* object = nullptr;                  // the object type of an object-type target
    CInstance* single = nullptr;                // phase -1
    int32_t target = 0;
    int32_t phase = -1;
    int32_t position = 0;                       // phases 1 and 2: index into the pending list
    bool includeDeactivated = false;
    bool walking = false;                       // holds an InstanceList_WalkBegin
};
