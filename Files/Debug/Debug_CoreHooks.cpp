// The debugger's and the profiler's side of the core's hooks.
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Profiler.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Profiler.h"

void Debug_InstallCoreHooks()
{
    // Entries are matched to the struct's members by position alone, so a hook added or moved
    // there needs the same change here. The first is the link record's address, which lets the
    // core see its current state.
    g_DebugHooks = DebugHooks{
        &g_DebugLink,
        Debug_Tick,
        Debug_PausedLoop,
        Debug_EvaluateCondition,
        Debug_ConditionPauses,
        Debug_IsConnected,
        Debug_ConnectedFlag,
        Debug_AddConsoleText,
        Debug_SetPendingError,
    };
    g_ProfilerHooks = ProfilerHooks{
        CProfiler::Push,
        CProfiler::Pop,
        CProfiler::Pause,
        CProfiler::BeginFrame,
        CProfiler::EndFrame,
        CProfiler::BeginStep,
        CProfiler::EndStep,
        CProfiler::PublishedOverhead,
    };
}
