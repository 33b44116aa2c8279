// With-block iteration for compiled code.
//
// A `with` block runs its body once for every instance (or struct) a target value names, with
// self set to that target and other to the self around the block; afterwards both are restored.
// The compiled code keeps a WithIterator on its stack:
//
//   WithIterator w;
//   if (WithIterator_Begin(&w, &self, &other, &target) > 0)
//       do { body } while (WithIterator_Next(&w, &self));
//   WithIterator_End(&w, &self, &other);
//
// Begin gathers every target at once into an array [null, t0, ..., t(n-2)] and hands out t(n-1)
// first; Next walks the array backwards, so the body sees the targets in the reverse of gathering
// order and the leading null ends the walk. Instances created by the body are not visited;
// instances destroyed by it are still handed out (destruction only marks them).
//
// An object type's instances are gathered through the with-list, one process-wide list of
// instances linked through the node each instance embeds, so an instance met twice (in the type's
// list and in a pending list) is visited once, at its last place. The with-list is empty between
// gatherings; a body may start another `with`, whose gathering runs after the outer array is built.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

struct WithIterator {
    WithIterator() = default;
    ~WithIterator();                            // frees the array, so an exception does not leak it
    WithIterator(const WithIterator&) = delete;
    WithIterator& operator=(const WithIterator&) = delete;

    CInstance* savedSelf = nullptr;             // self before the block
    CInstance* savedOther = nullptr;            // other before the block
    CInstance** targets = nullptr;              // the gathered targets but the first, after a null
    CInstance** cursor = nullptr;               // one past the next target to hand out
};

// Gathers the targets of `target`, sets self to the first and other to the saved self; returns
// the number of targets, 0 or -1 when there is none (the body runs only for a count above 0).
// Raises "invalid with reference" for a value that cannot name instances.
int WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, const RValue* target);
bool WithIterator_Next(WithIterator* it, CInstance** self);    // false when there is no next target
void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other);

// Gathers the active instances of object type `objectIndex` (with descendants, then the matching
// pending instances) into the iterator; the count as WithIterator_Begin returns it.
int WithIterator_CollectObject(WithIterator* it, CInstance** self, CInstance** other, int32_t objectIndex);

// Links the instance at the tail of the with-list, taking it out of the list first when it is in
// it; the second form tells whether it was linked before.
void WithList_Append(CInstance* instance);
bool WithList_AppendWasLinked(CInstance* instance);
void WithList_Clear();                          // every node unlinked
int WithList_Count();
