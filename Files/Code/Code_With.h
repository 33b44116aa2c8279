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
// order and the leading null ends the walk. The gathering reads the instances, so it is the world's
// (WorldHooks::withBegin, Files/Run/Run_With.h); the walk and the end are the core's, inline.
#pragma once

#include "Files/Code/Code_Hooks.h"
#include "Platform/MemoryManager.h"

class CInstance;
struct RValue;

struct WithIterator {
    WithIterator() = default;
    ~WithIterator() { MemoryManager::Free(targets); }   // an exception does not leak the array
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
inline int WithIterator_Begin(WithIterator* it, CInstance** self, CInstance** other, const RValue* target)
{
    return g_WorldHooks.withBegin(it, self, other, target);
}

// False when there is no next target.
inline bool WithIterator_Next(WithIterator* it, CInstance** self)
{
    if (!it->targets || it->cursor == it->targets) return false;
    --it->cursor;
    if (!*it->cursor) return false;
    *self = *it->cursor;
    return true;
}

inline void WithIterator_End(WithIterator* it, CInstance** self, CInstance** other)
{
    MemoryManager::Free(it->targets);
    it->targets = it->cursor = nullptr;
    *self = it->savedSelf;
    *other = it->savedOther;
}
