// The frame profiler as the core sees it: the flag that says a frame is being profiled, and the
// scopes the interpreter opens for code-entry runs and built-in calls. The profiler itself
// (Files/Debug, CProfiler) sets the flag and fills the hooks; callers open and close scopes only
// while the flag is set, so the flag is read once and the hooks are reached only while profiling.
#pragma once

constexpr int kProfileBuiltin = 0;
constexpr int kProfileCode = 1;
constexpr int kProfileNamed = 6;

extern bool g_ProfilerActive;   // this frame is profiled

struct ProfilerHooks {
    void (*push)(int kind, int index);  // opens a scope
    int (*pop)();                       // closes the innermost scope
    void (*pause)(bool on);             // a held game is not profiled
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

// A run of a code entry (scripts, events and methods), by its code index.
struct ProfilerCodeScope {
    bool open = g_ProfilerActive;
    explicit ProfilerCodeScope(int codeIndex) { if (open) Profiler_Push(kProfileCode, codeIndex); }
    ~ProfilerCodeScope() { if (open && g_ProfilerActive) Profiler_Pop(); }
    ProfilerCodeScope(const ProfilerCodeScope&) = delete;
    ProfilerCodeScope& operator=(const ProfilerCodeScope&) = delete;
};
