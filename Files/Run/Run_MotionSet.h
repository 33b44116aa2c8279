// The instances the motion step visits.
//
// Most instances of a room stand still: no speed, friction, gravity or path, and the motion step
// does nothing for them. An image walk at the start of an update, which reads the same fields
// anyway, notes in list order the instances that can move; the motion steps of that update and
// of the following ones visit only those, as long as the room's active list is unchanged and no
// instance that could not move has come to be able to since that image walk began (an instance
// that stopped since is visited for nothing, as the whole walk would). Every writer of the fields that
// decide it tells so: MotionSetWatch around a write that may start an instance moving, or
// MotionSet_Changed after a bulk write (restore, copy, load). Missing such a note would leave an
// instance standing, so a writer that cannot tell cheaply just notes.
#pragma once

#include "Files/Run/Run_Instance.h"

#include <bit>
#include <cstdint>

extern uint64_t g_MotionSetChanges;     // counts the notes; never reset, only compared

// False when the motion step might change the instance (a position that is not a number moves
// by adding nothing, as that never compares equal). Without branches: each of speeds, friction
// and gravity is +0 or -0 when no bit but the sign (shifted out) is set.
inline bool MotionSet_Still(const CInstance* i)
{
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f) << 1; };
    const uint32_t motion = bits(i->hspeed) | bits(i->vspeed) | bits(i->friction) | bits(i->gravity);
    return (motion == 0) & (i->pathState == nullptr) & (i->x == i->x) & (i->y == i->y);
}

inline void MotionSet_Changed() { ++g_MotionSetChanges; }
// An instance's state taken whole (a copy, a load, a restore) or given a sprite: its previous
// position and image are exact as they stand (CInstance::XPrevious), and the next image walk, a
// whole one, finds the sets anew.
inline void MotionSet_TakenWhole(CInstance* instance)
{
    instance->imageStep = kImageExact;
    MotionSet_Changed();
}

// Notes the instance if it stood still when the watch began and can move when it ends.
class MotionSetWatch {
public:
    explicit MotionSetWatch(const CInstance* instance) : m_instance(instance), m_still(MotionSet_Still(instance)) {}
    ~MotionSetWatch()
    {
        if (m_still && !MotionSet_Still(m_instance)) MotionSet_Changed();
    }
    MotionSetWatch(const MotionSetWatch&) = delete;
    MotionSetWatch& operator=(const MotionSetWatch&) = delete;

private:
    const CInstance* m_instance;
    bool m_still;
};
