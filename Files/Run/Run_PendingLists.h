// The frame's pending instance lists, flushed by UpdateActiveLists after every step: instances
// whose object type changed and instances whose activation changed during the step. Target walks
// read them after an object type's own list.
#pragma once

#include <cstdint>

class CInstance;

struct InstancePendingList {
    CInstance** data = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};

enum : int {
    PENDING_TYPE_CHANGED = 0,   // instances whose object type was changed during the step
    PENDING_ACTIVATION = 1,     // instances queued for activation during the step
};

extern InstancePendingList Run_PendingLists[2];

void Run_PendingAdd(int list, CInstance* instance);     // appends; the array doubles when full
void Run_PendingRemove(CInstance* instance);            // from both lists, order kept
void Run_PendingClear();                                // both lists empty (end of the step)
