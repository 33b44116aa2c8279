// Entry of the benchmark programs that measure the runtime: the allocator's pools are turned on
// first, as the runtime's early start-up turns them on before any module runs, so the code runs
// on the allocator it has in the programs. Then Google Benchmark's own steps.
#pragma once

#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#define KK_BENCHMARK_MAIN()                                                 \
    int main(int argc, char** argv)                                         \
    {                                                                       \
        MemoryManager::EnablePools();                                       \
        benchmark::Initialize(&argc, argv);                                 \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;   \
        benchmark::RunSpecifiedBenchmarks();                                \
        benchmark::Shutdown();                                              \
        return 0;                                                           \
    }
