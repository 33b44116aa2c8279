// The frame profiler as every layer below it sees it: the flag that says a frame is being
// profiled, the scopes the interpreter opens for code-entry runs and built-in calls, the named
// engine phases the frame, drawing and the world systems measure, and the main loop's frame
// brackets. The profiler itself (Files/Debug, CProfiler) sets the flag and fills the hooks; callers
// open and close scopes only while the flag is set, so the flag is read once and the hooks are
// reached only while profiling (the brackets once a frame).
#pragma once

#include <cstdint>

constexpr int kProfileBuiltin = 0;
constexpr int kProfileCode = 1;
constexpr int kProfileNamed = 6;

extern bool g_ProfilerActive;   // this frame is profiled

struct ProfilerHooks {
    void (*push)(int kind, int index);  // opens a scope
    int (*pop)();                       // closes the innermost scope
    void (*pause)(bool on);             // a held game is not profiled
    void (*beginFrame)();               // decides whether the frame is profiled (sets the flag)
    void (*endFrame)();
    void (*beginStep)();                // the frame body, while the flag is set
    void (*endStep)();
    int64_t (*publishedOverhead)();     // what measuring the last profiled frame cost, in microseconds
};
extern ProfilerHooks g_ProfilerHooks;
void ProfilerHooks_Reset();

inline void Profiler_Push(int kind, int index) { g_ProfilerHooks.push(kind, index); }
inline void Profiler_Pop() { g_ProfilerHooks.pop(); }
inline void Profiler_PopIfActive()
{
    if (g_ProfilerActive) g_ProfilerHooks.pop();
}
inline void Profiler_Pause(bool on) { g_ProfilerHooks.pause(on); }

// A scope of one kind, opened while the profiler is active: a run of a code entry (scripts, events
// and methods) by its code index, or a named engine phase by its index into the table of names.
template <int Kind>
struct ProfilerScopeOf {
    bool open = g_ProfilerActive;
    explicit ProfilerScopeOf(int index) { if (open) Profiler_Push(Kind, index); }
    ~ProfilerScopeOf() { if (open && g_ProfilerActive) Profiler_Pop(); }
    ProfilerScopeOf(const ProfilerScopeOf&) = delete;
    ProfilerScopeOf& operator=(const ProfilerScopeOf&) = delete;
};
using ProfilerCodeScope = ProfilerScopeOf<kProfileCode>;
using ProfilerNamed = ProfilerScopeOf<kProfileNamed>;

enum ProfilerPhase {
    kPhaseHandleCollision = 0, kPhaseCollisionInstance = 1, kPhaseComputeBoundingBox = 2, kPhasePreciseCollision = 3,
    kPhaseHandleStep = 4, kPhaseInstanceMovement = 5, kPhasePhysicsWorldUpdate = 6, kPhaseUpdateActiveLists = 7,
    kPhaseHandleAlarm = 8, kPhaseHandleMouse = 9, kPhaseHandleOther = 10, kPhaseParticlesUpdateAll = 11, kPhaseDrawRoom = 12,
    kPhaseDrawTheRoom = 13, kPhaseSpriteDraw = 15, kPhaseSpriteDrawSimple = 16, kPhaseRoomSpeedSync = 20, kPhaseDoAStep = 21,
    kPhaseStartFrame = 25, kPhaseEndFrame = 26,
};
const char* Profiler_NamedScope(int index);   // "<?>" outside the table

// The main loop's brackets: the frame (profiler frame, then the debugger link's service at its
// end, whichever way the frame is left) and the frame body.
struct ProfilerFrameScope {
    ProfilerFrameScope() { g_ProfilerHooks.beginFrame(); }
    ~ProfilerFrameScope();
    ProfilerFrameScope(const ProfilerFrameScope&) = delete;
    ProfilerFrameScope& operator=(const ProfilerFrameScope&) = delete;
};
struct ProfilerStepScope {
    bool open = g_ProfilerActive;
    ProfilerStepScope() { if (open) g_ProfilerHooks.beginStep(); }
    ~ProfilerStepScope() { if (open && g_ProfilerActive) g_ProfilerHooks.endStep(); }
    ProfilerStepScope(const ProfilerStepScope&) = delete;
    ProfilerStepScope& operator=(const ProfilerStepScope&) = delete;
};
