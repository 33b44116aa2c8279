// The gathering of with-blocks: the world's half of the with-iteration. The iterator, its walk and
// its end are the core's (Code_With.h); WithIterator_Begin reaches the gathering here through
// WorldHooks::withBegin (Run_InstallCoreHooks).
//
// An object type's instances are gathered through the with-list, one process-wide list of
// instances linked through the node each instance embeds, so an instance met twice (in the type's
// list and in a pending list) is visited once, at its last place. The with-list is empty between
// gatherings; a body may start another `with`, whose gathering runs after the outer array is built.
#pragma once

#include "Files/Code/Code_With.h"

#include <cstdint>

class CInstance;
struct RValue;

// Gathers the targets of `target` (WithIterator_Begin's work): sets self to the first and other
// to the saved self; returns the number of targets, 0 or -1 when there is none. Raises "invalid
// with reference" for a value that cannot name instances.
int WithIterator_Gather(WithIterator* it, CInstance** self, CInstance** other, const RValue* target);

// Gathers the active instances of object type `objectIndex` (with descendants, then the matching
// pending instances) into the iterator; the count as WithIterator_Begin returns it.
int WithIterator_CollectObject(WithIterator* it, CInstance** self, CInstance** other, int32_t objectIndex);

// Links the instance at the tail of the with-list, taking it out of the list first when it is in
// it; the second form tells whether it was linked before.
void WithList_Append(CInstance* instance);
bool WithList_AppendWasLinked(CInstance* instance);
void WithList_Clear();                          // every node unlinked
int WithList_Count();
