// GPU state built-ins and the "3D.." group of built-ins.
//
// Scripts read and change the render-state cache (StateManagerM) one state or family at a time,
// snapshot every render and sampler state into a ds_map and give such a map back, and push and
// pop the cache's state stack. Setters return -1; argument errors are runtime errors with each
// built-in's own text, after which it returns. InitFunctions_3D registers the whole group: the
// matrix and flush built-ins always, the matrix stack, GPU state and light built-ins only for
// game headers of version 2 or more.
#pragma once

// The keys of gpu_get_state and gpu_set_state, in the order the map is filled.
struct GpuStateKey {
    const char* key;
    int id;               // render-state id, or sampler-state index
    bool isFloat;         // stored as float bits
};
extern const GpuStateKey kGpuRenderStateKeys[18];
extern const GpuStateKey kGpuSamplerStateKeys[10];   // each followed by the stage number

void GpuState_RegisterBuiltins();   // the state built-ins, in the group's order
