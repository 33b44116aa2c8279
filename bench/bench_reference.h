// What the benchmarks that measure programs against a reference interpreter share: reading their
// sources, process CPU time, and running the reference as a child that reports its own time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

inline std::string Bench_ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// CPU seconds of the whole process (threads included).
inline double Bench_ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs `command` once per iteration; it prints "<CPU seconds of its run> ok" when the run verified,
// and those seconds are the iteration's time. `who` names the reference in the error.
inline void Bench_RunReference(benchmark::State& state, const std::string& command, const std::string& who)
{
    for (auto _ : state) {
        FILE* f = popen(command.c_str(), "r");
        double seconds = 0;
        char verdict[16] = {};
        const bool read = f && std::fscanf(f, "%lf %15s", &seconds, verdict) == 2;
        if (f) pclose(f);
        if (!read || std::string(verdict) != "ok") {
            state.SkipWithError((who + " did not report a verified run").c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}
