// The bytecode interpreter against Lua 5.4 on the same three programs:
//   interp_fib/ours    recursive fib(27), assembled and run through VM_ExecCode
//   interp_loop/ours   a 10-million-iteration loop over locals
//   interp_calls/ours  1 million calls of a method value
//   interp_*/lua       the same programs in bench/interp_reference.lua, run by the lua5.4
//                      interpreter as a separate process in the same run; it reports its own CPU
//                      time, so its figure excludes the process start.
//   interp_*/luajit_interp   the same, run by LuaJIT with its compiler off (luajit -joff): its
//                      interpreter alone. Left out when luajit is not installed.
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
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

#include "Platform/Thread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kPrograms = R"(
.script fib
.args 1
    push.v arg.argument0
    pushi 2
    set.i.v lt
    bf recurse
    push.v arg.argument0
    ret.v
recurse:
    push.v arg.argument0
    pushi 1
    sub.i.v
    call.i fib 1
    push.v arg.argument0
    pushi 2
    sub.i.v
    call.i fib 1
    add.v.v
    ret.v

.script loop
.local i, s
    push.d 0
    pop.v.v local.i
    push.d 0
    pop.v.v local.s
top:
    push.v local.i
    push.d 10000000
    set.d.v lt
    bf done
    push.v local.s
    push.v local.i
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b top
done:
    push.v local.s
    ret.v

.script inc
.args 1
    push.v arg.argument0
    push.d 1
    add.d.v
    ret.v

.script calls
.args 1
.local i, acc
    push.d 0
    pop.v.v local.i
    push.d 0
    pop.v.v local.acc
again:
    push.v local.i
    push.d 1000000
    set.d.v lt
    bf finished
    push.v local.acc
    push.d -1
    conv.d.v
    push.v arg.argument0
    call.v 1
    pop.v.v local.acc
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b again
finished:
    push.v local.acc
    ret.v
)";

bool Load() { return Bench_LoadBytecode(kPrograms, "bench_interp"); }

double RunOurs(const char* name, RValue* args, int argc)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    CScript* s = Script_GetByIndex(Script_FindIndex(name));
    VM_ExecCode(nullptr, nullptr, s->GetCode(), &result, args, argc, 0);
    return RValue_ToReal(&result);
}

void Ours(benchmark::State& state, const char* program, double expected)
{
    if (!Load()) {
        state.SkipWithError("the programs did not load");
        return;
    }
    for (auto _ : state) {
        double r;
        if (std::string(program) == "fib") {
            RValue n(27.0);
            r = RunOurs("fib", &n, 1);
        } else if (std::string(program) == "calls") {
            RValue m;
            Method_CreateFromId(&m, 100000 + Script_FindIndex("inc"));
            r = RunOurs("calls", &m, 1);
            RValue_FreeIfRef(&m);
        } else {
            r = RunOurs(program, nullptr, 0);
        }
        if (r != expected) {
            state.SkipWithError("wrong result");
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}

// Runs one program of interp_reference.lua under `interpreter` (a command line) and takes the CPU
// time it reports as the iteration's time.
void Reference(benchmark::State& state, const char* interpreter, const char* program)
{
    const std::string command = std::string(interpreter) + " " + KK_BENCH_DIR + "/interp_reference.lua " + program;
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) {
            if (p) pclose(p);
            state.SkipWithError((std::string(interpreter) + " did not report a figure").c_str());
            return;
        }
        pclose(p);
        state.SetIterationTime(seconds);
    }
}

void Lua(benchmark::State& state, const char* program) { Reference(state, "lua5.4", program); }

} // namespace

BENCHMARK_CAPTURE(Ours, fib, "fib", 196418.0)->Name("interp_fib/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, fib, "fib")->Name("interp_fib/lua")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, loop, "loop", 49999995000000.0)->Name("interp_loop/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, loop, "loop")->Name("interp_loop/lua")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, calls, "calls", 1000000.0)->Name("interp_calls/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, calls, "calls")->Name("interp_calls/lua")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    MemoryManager::EnablePools();   // as the runtime's start-up does
    Thread_MarkMainThread();        // and marks its main thread (strings release without atomics there)
    // LuaJIT is an optional reference: without it its lines are simply not there.
    if (std::system("command -v luajit >/dev/null 2>&1") == 0)
        for (const char* program : {"fib", "loop", "calls"})
            benchmark::RegisterBenchmark((std::string("interp_") + program + "/luajit_interp").c_str(),
                                         [program](benchmark::State& s) { Reference(s, "luajit -joff", program); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
