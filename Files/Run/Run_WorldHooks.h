// The frame and the systems built on the live room. The particle systems sit above the rooms and
// instances they live in; the frame reaches them at its fixed points through this table, which
// their area fills from start-up (Particle_InstallWorldHooks). Every slot starts as a no-op, so a
// program that installs nothing runs its rooms without them.
//
// The other way, the frame installs its own listeners in the layers below it (Run_InstallWorldHooks:
// a sprite replaced at run time gives the instances showing it new boxes).
#pragma once

#include <cstdint>

struct ParticleWorldHooks {
    void (*updateAll)();                                // the frame's particle step
    void (*flushDepthChanges)();                        // the depth changes queued during the step
    void (*roomStart)();
    void (*roomEnd)();
    void (*reset)();                                    // the game is over: every system goes
    void (*drawIfAutomatic)(int32_t system);            // a particle element of a layer
    // A room without layers draws the systems between its instances: the deepest system's depth
    // (-1e9 for none), then the systems deeper than each depth from *next down.
    float (*maxDepth)();
    void (*drawDeeperThan)(float* next, float depth);
};
extern ParticleWorldHooks g_ParticleHooks;

void Run_ResetWorldHooks();     // every slot back to its no-op, every listener of the frame removed
void Run_InstallWorldHooks();   // the frame's listeners in the layers below it
