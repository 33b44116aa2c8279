#include "Files/Code/Code_Profiler.h"

#include "Files/Code/Code_Hooks.h"

namespace {

// By ProfilerPhase; the gaps are phases this runtime does not measure, kept so the indices the
// debugger and the dump show stay the same.
const char* const kNamedScopes[] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};
constexpr int kNamedCount = int(sizeof kNamedScopes / sizeof kNamedScopes[0]);

} // namespace

const char* Profiler_NamedScope(int index) { return index >= 0 && index < kNamedCount ? kNamedScopes[index] : "<?>"; }

ProfilerFrameScope::~ProfilerFrameScope()
{
    g_ProfilerHooks.endFrame();
    g_DebugHooks.tick();
}
