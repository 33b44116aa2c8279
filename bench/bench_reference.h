// What the benchmarks that measure programs against a reference interpreter share: reading their
// sources, process CPU time, and running the reference as a child that reports its own time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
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

// Registers <group>/ours and its references <group>/lua (lua5.4) and, when luajit is installed,
// <group>/luajit_interp (luajit -joff), all timed by their own figures; `reference` runs one
// iteration set under the interpreter command it is given.
inline void Bench_RegisterAgainstLua(const std::string& group, std::function<void(benchmark::State&)> ours,
                                     std::function<void(benchmark::State&, const char*)> reference)
{
    static const bool luajit = std::system("command -v luajit >/dev/null 2>&1") == 0;
    benchmark::RegisterBenchmark((group + "/ours").c_str(), ours)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((group + "/lua").c_str(), [reference](benchmark::State& s) { reference(s, "lua5.4"); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (luajit)
        benchmark::RegisterBenchmark((group + "/luajit_interp").c_str(),
                                     [reference](benchmark::State& s) { reference(s, "luajit -joff"); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}
