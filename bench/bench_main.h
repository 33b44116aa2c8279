// Entry of the benchmark programs that measure the runtime: the allocator's pools are turned on
// first, as the runtime's early start-up turns them on before any module runs, so the code runs
// on the allocator it has in the programs; the main thread is marked and the frame's hooks are
// installed as start-up does. Then Google Benchmark's own steps.
#pragma once

#include "Files/Particle/Particle_Main.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Shader/EffectsManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Thread.h"

#include <benchmark/benchmark.h>

#define KK_BENCHMARK_MAIN()                                                 \
    int main(int argc, char** argv)                                         \
    {                                                                       \
        MemoryManager::EnablePools();                                       \
        Thread_MarkMainThread();                                            \
        Run_InstallWorldHooks();                                            \
        Particle_InstallWorldHooks();                                       \
        Physics_InstallWorldHooks();                                        \
        Effects_InstallWorldHooks();                                        \
        benchmark::Initialize(&argc, argv);                                 \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;   \
        benchmark::RunSpecifiedBenchmarks();                                \
        benchmark::Shutdown();                                              \
        return 0;                                                           \
    }
