// The "Are We Fast Yet" suite (Bounce, List, Mandelbrot, NBody, Permute, Queens, Richards, Sieve,
// Storage, Towers, DeltaBlue, Havlak, Json, CD) on the bytecode interpreter against Lua 5.4 and
// LuaJIT's interpreter:
//   awfy_<name>/ours            the program of bench/awfy/<name>.asm (translated from <name>.src by
//                               bench/awfy/awfyc.py as a game's compiler would emit it), assembled
//                               with the others (common.asm and the collection classes of som.asm
//                               first) and run through VM_ExecCode; every run checks its
//                               result as the suite does, and the collection that a frame's end
//                               would make is part of the run. Process CPU time (the collector's
//                               thread counts), measured by the program itself.
//   awfy_<name>/lua             bench/awfy/<name>.lua under lua5.4, a separate process that reports
//                               the CPU time of the run alone (no process start)
//   awfy_<name>/luajit_interp   the same under luajit -joff; left out when luajit is not installed
//   awfy_<name>_peak_rss/ours   the peak resident size of one run of the program in one call (one
//   awfy_<name>_peak_rss/lua    long event, no collection between), against lua5.4 running its
//                               .lua; DeltaBlue and Havlak. Each side is a fresh child process (this
//                               program again, or lua5.4) and its size is the child's ru_maxrss
//                               as wait4 reports it to a small starter process (ChildPeakKB): the
//                               whole process, its start-up included.
//                               The figure is the counter peak_rss_kb, which ratios.py compares;
//                               ours also gives start_rss_kb, its size before the call.
// bench/ratios.py adds the geometric means (awfy_geomean_vs_lua, awfy_geomean_vs_luajit_interp).
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "Platform/MemoryManager.h"
#include "bench/bench_bytecode.h"
#include "bench/bench_reference.h"

#include "Platform/Thread.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    int inner;   // the suite's inner iterations (the problem size for Mandelbrot and NBody)
};
constexpr Program kSuite[] = {
    {"bounce", 1500}, {"list", 1500}, {"mandelbrot", 500}, {"nbody", 250000}, {"permute", 1000},
    {"queens", 1000}, {"richards", 100}, {"sieve", 3000}, {"storage", 1000}, {"towers", 600},
    {"deltablue", 12000}, {"havlak", 1500}, {"json", 100}, {"cd", 250},
};

bool Load()
{
    std::string source = Bench_ReadFile(std::string(KK_BENCH_DIR) + "/awfy/common.asm") + Bench_ReadFile(std::string(KK_BENCH_DIR) + "/awfy/som.asm");
    for (const Program& p : kSuite) source += Bench_ReadFile(std::string(KK_BENCH_DIR) + "/awfy/" + p.name + ".asm");
    return Bench_LoadBytecode(source, "awfy");
}

// Runs awfy_<name>(inner) in one call; true when its result verified.
bool RunProgram(const Program& p)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    RValue inner(double(p.inner));
    CScript* s = Script_GetByIndex(Script_FindIndex((std::string("awfy_") + p.name).c_str()));
    if (!s || !VM_ExecCode(nullptr, nullptr, s->GetCode(), &result, &inner, 1, 0)) return false;
    const bool ok = RValue_ToReal(&result) == 1.0;
    RValue_FreeIfRef(&result);
    return ok;
}

// The program and the collection of what it left, as the end of the frame that ran it would make.
bool RunOurs(const Program& p)
{
    const bool ok = RunProgram(p);
    GC_CollectAll();
    return ok;
}

void Ours(benchmark::State& state, const Program& p)
{
    if (!Load()) {
        state.SkipWithError("the programs did not load");
        return;
    }
    for (auto _ : state) {
        const double start = Bench_ProcessSeconds();
        if (!RunOurs(p)) {
            state.SkipWithError("wrong result");
            return;
        }
        state.SetIterationTime(Bench_ProcessSeconds() - start);
    }
}

// Runs bench/awfy/<name>.lua under `interpreter` (a command line); the program reports the CPU
// seconds of its run and whether its result verified.
void Reference(benchmark::State& state, const char* interpreter, const Program& p)
{
    const std::string dir = std::string(KK_BENCH_DIR) + "/awfy";
    const std::string command = std::string(interpreter) + " " + dir + "/run.lua " + dir + " " + p.name + " " + std::to_string(p.inner);
    Bench_RunReference(state, command, interpreter);
}

extern "C" char** environ;

// Runs args as a child process with its standard output into `out`; gives its peak resident size
// in KB, or -1 when it could not run or did not end with status 0. The child is started by a
// fresh copy of this program (--awfy-peak), which forks and waits for it: a process that a large
// one spawns inherits that one's peak as its own (the kernel carries the old memory's high-water
// mark across the exec), one forked from a process just started does not.
long ChildPeakKB(std::vector<std::string> args, std::string* out)
{
    args.insert(args.begin(), {"/proc/self/exe", "--awfy-peak"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    close(pipeFds[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out->append(buffer, size_t(n));
    close(pipeFds[0]);
    if (!spawned) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // The starter's last line is the child's peak.
    const size_t last = out->find_last_of('\n', out->size() - 2);
    return std::atol(out->c_str() + (last == std::string::npos ? 0 : last + 1));
}

// The starter of ChildPeakKB: runs argv as its child and prints the child's ru_maxrss last; exits
// with the child's status.
int StartAndMeasure(char** argv)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return 1;
    std::printf("\n%ld\n", usage.ru_maxrss);
    return WEXITSTATUS(status);
}

// One side of awfy_<name>_peak_rss: the child runs the program once and says "ok" when its result
// verified.
void PeakRss(benchmark::State& state, const Program& p, bool lua)
{
    const std::string dir = std::string(KK_BENCH_DIR) + "/awfy";
    for (auto _ : state) {
        std::string out;
        const long kb = lua ? ChildPeakKB({"lua5.4", dir + "/run.lua", dir, p.name, std::to_string(p.inner)}, &out)
                            : ChildPeakKB({"/proc/self/exe", "--awfy-once", p.name}, &out);
        if (kb < 0 || out.find("ok") == std::string::npos) {
            state.SkipWithError("the child did not report a verified run");
            return;
        }
        state.counters["peak_rss_kb"] = double(kb);
        // Ours also says how large it was before the call (the runtime and the loaded programs).
        if (!lua) state.counters["start_rss_kb"] = std::atof(out.c_str() + out.find("ok") + 2);
    }
}

// The child of PeakRss for our side: loads the programs, runs one once and exits.
int RunOnce(const char* name)
{
    for (const Program& p : kSuite) {
        if (std::string(p.name) != name) continue;
        if (!Load()) return 1;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const bool ok = RunProgram(p);
        std::printf("%s %ld\n", ok ? "ok" : "failed", before.ru_maxrss);
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--awfy-peak") return StartAndMeasure(argv + 2);
    MemoryManager::EnablePools();   // as the runtime's start-up does
    Thread_MarkMainThread();        // and marks its main thread (strings release without atomics there)
    if (argc == 3 && std::string(argv[1]) == "--awfy-once") return RunOnce(argv[2]);
    for (const Program& p : kSuite)
        Bench_RegisterAgainstLua(std::string("awfy_") + p.name, [&p](benchmark::State& s) { Ours(s, p); },
                                 [&p](benchmark::State& s, const char* interpreter) { Reference(s, interpreter, p); });
    for (const Program& p : kSuite) {
        if (std::string(p.name) != "deltablue" && std::string(p.name) != "havlak") continue;
        const std::string group = std::string("awfy_") + p.name + "_peak_rss";
        benchmark::RegisterBenchmark((group + "/ours").c_str(), [&p](benchmark::State& s) { PeakRss(s, p, false); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((group + "/lua").c_str(), [&p](benchmark::State& s) { PeakRss(s, p, true); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
