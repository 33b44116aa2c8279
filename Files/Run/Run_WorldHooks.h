// The frame and the systems built on the live room. The particle systems, the physics worlds and
// the layer effects sit above the rooms and instances they live in; the frame reaches them at its
// fixed points through these tables, which their areas fill from start-up
// (Particle_InstallWorldHooks, Physics_InstallWorldHooks, Effects_InstallWorldHooks). Every slot
// starts as a no-op, so a program that installs nothing runs its rooms without them.
//
// The other way, the frame installs its own listeners in the layers below it (Run_InstallWorldHooks:
// a sprite replaced at run time gives the instances showing it new boxes; a sequence instance
// finds the layer element that plays it; the skeleton glue reaches the instance it poses or draws).
#pragma once

#include <cstdint>

class CInstance;
struct CLayer;
struct CRoom;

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

struct PhysicsWorldHooks {
    // The room's own world: made when a room entry with the physics flag loads, copied with the
    // room, deleted with the room or its reset.
    void (*createRoomWorld)(CRoom* room);
    void (*copyRoomWorld)(CRoom* room, const CRoom* source);
    void (*destroyRoomWorld)(CRoom* room);
    // An instance's body, from its object type's physics data, in the room's world.
    void (*createInstanceBody)(CInstance* instance, CRoom* room);
    void (*recreateInstanceBody)(CInstance* instance, CRoom* room);
    void (*releaseInstance)(CInstance* instance);   // its body, fixtures and joints
    // The frame's physics step; false when the current room has no world (the frame then moves
    // the instances itself).
    bool (*stepCurrentWorld)();
    void (*reset)();                                // the game is over: every fixture goes
};
extern PhysicsWorldHooks g_PhysicsHooks;

struct EffectsWorldHooks {
    void (*gameStart)();
    void (*step)();                                 // the frame's effect step
    void (*gameEnd)();                              // the layer effects of every room go
    // Calls `method` of the effect on each of the room's layers (null: the current room).
    void (*callRoomLayerEffects)(CRoom* room, const char* method, bool visibleOnly);
    void (*layerBegin)(CLayer* layer);              // around everything drawn on the layer
    void (*layerEnd)(CLayer* layer);
};
extern EffectsWorldHooks g_EffectsHooks;

void Run_ResetWorldHooks();     // every slot back to its no-op, every listener of the frame removed
void Run_InstallWorldHooks();   // the frame's listeners in the layers below it
