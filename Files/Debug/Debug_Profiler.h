// CProfiler: the one frame profiler. Scopes of built-in calls (kind 0), code-entry runs (kind 1)
// and named engine phases (kind 6) form a call tree per calling context; each node adds up its
// calls and its time. The profiler times its own bookkeeping in Push and takes it out of every
// scope and of the frame, so the figures show the game. It reports either to a dump file at an
// interval (-profiledump FILE SECONDS) or to the debugger with each status poll.
//
// Per frame: BeginFrame decides whether the frame is profiled (enabled and not paused sets the
// active flag, g_ProfilerActive, which the core holds: Code_Profiler.h); callers open and close
// scopes only while g_ProfilerActive is set; EndFrame adds the frame's time and, in dump mode,
// writes the dump when the interval has passed. The layers below reach it through the core's
// profiler hooks (the scopes, the named phases and the frame brackets of Code_Profiler.h), which
// Debug_InstallCoreHooks fills.
#pragma once

#include "Files/Code/Code_Profiler.h"

#include <cstdint>
#include <string>
#include <vector>

struct DebugWriter;

struct ProfileNode {
    uint32_t key;           // kind << 28 | index
    int64_t calls, total;
    int32_t firstChild, nextSibling;
    int32_t frameTime;
};

class CProfiler {
public:
    static void Init(const char* dumpFile, int intervalSeconds);
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
    static void Push(int kind, int index);
    static int Pop();
    static void SetEnabled(bool on);
    static void Pause(bool on);
    static void SendToDebugger(DebugWriter& out);
    static bool DumpToFile();
    static void DumpAtExit();
    static void Shutdown();

    // The names the dump uses: the game's, and resolvers for built-in and code indices.
    static void SetNames(std::string gameName, const char* (*builtinName)(int), const char* (*codeName)(int));
    static int64_t PublishedOverhead();
    static const std::vector<ProfileNode>& Nodes();
    static bool Initialised();
};
