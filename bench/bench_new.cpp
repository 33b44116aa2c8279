// Making and collecting small objects through the interpreter, against Lua 5.4:
//   struct_new/ours   kCount `new Pair(i, i)` of a two-member struct whose constructor is a script
//                     in the shape a game's compiler emits (the static check, then the member
//                     stores), each struct dropped at the next; the run ends with the collection a
//                     frame's end would make. Process CPU time (the collector's thread counts).
//   array_new/ours    kCount `array_create(4)`, the same way.
//   struct_new/lua, array_new/lua
//                     the same loops in bench/new_reference.lua (a table with a metatable made by
//                     a constructor function; the literal {0, 0, 0, 0}) under lua5.4, a separate
//                     process that reports the CPU time of its run alone, a full collection
//                     included.
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Script_Class.h"
#include "Files/Code/Script_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Platform/MemoryManager.h"
#include "bench/bench_bytecode.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

constexpr int kCount = 1000000;

const char* const kPrograms = R"(
.constructor Pair
.args 2
    break isstaticok
    bt L1
    break setstatic
L1:
    push.v arg.argument0
    pop.v.v self.a
    push.v arg.argument1
    pop.v.v self.b
    exit.i

.script struct_new
.args 1
.local i, p
    push.d 0.0
    pop.v.d local.i
L2:
    push.v local.i
    push.v arg.argument0
    set.v.v lt
    bf L3
    push.v local.i
    push.v local.i
    push.i Pair
    call.i @@NewPFLObject@@ 3
    pop.v.v local.p
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L2
L3:
    push.v local.p
    push.v stacktop.a
    push.v local.p
    push.v stacktop.b
    add.v.v
    ret.v
    exit.i

.script array_new
.args 1
.local i, a
    push.d 0.0
    pop.v.d local.i
L4:
    push.v local.i
    push.v arg.argument0
    set.v.v lt
    bf L5
    push.d 4.0
    call.i array_create 1
    pop.v.v local.a
    push.v local.i
    pushi 1
    add.i.v
    pop.v.v local.i
    b L4
L5:
    push.v local.a
    call.i array_length 1
    ret.v
    exit.i
)";

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs `program`(kCount), then collects what it left; false when its result is not `expected`.
bool RunOurs(const char* program, double expected)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    RValue count(static_cast<double>(kCount));
    CScript* s = Script_GetByIndex(Script_FindIndex(program));
    if (!s || !VM_ExecCode(nullptr, nullptr, s->GetCode(), &result, &count, 1, 0)) return false;
    const bool ok = RValue_ToReal(&result) == expected;
    RValue_FreeIfRef(&result);
    GC_CollectAll();
    return ok;
}

void Ours(benchmark::State& state, const char* program, double expected)
{
    if (!Bench_LoadBytecode(kPrograms, "bench_new")) {
        state.SkipWithError("the programs did not load");
        return;
    }
    for (auto _ : state) {
        const double start = ProcessSeconds();
        if (!RunOurs(program, expected)) {
            state.SkipWithError("wrong result");
            return;
        }
        state.SetIterationTime(ProcessSeconds() - start);
    }
}

// Runs one loop of new_reference.lua under lua5.4; it reports the CPU seconds of its run and its
// check value.
void Lua(benchmark::State& state, const char* program, double expected)
{
    const std::string command = std::string("lua5.4 ") + KK_BENCH_DIR + "/new_reference.lua " + program + " " + std::to_string(kCount);
    for (auto _ : state) {
        FILE* f = popen(command.c_str(), "r");
        double seconds = 0, check = 0;
        const bool read = f && std::fscanf(f, "%lf %lf", &seconds, &check) == 2;
        if (f) pclose(f);
        if (!read || check != expected) {
            state.SkipWithError("lua5.4 did not report a checked run");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

constexpr double kStructCheck = 2.0 * (kCount - 1);   // p.a + p.b of the last struct
constexpr double kArrayCheck = 4.0;

} // namespace

BENCHMARK_CAPTURE(Ours, struct, "struct_new", kStructCheck)->Name("struct_new/ours")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, struct, "struct", kStructCheck)->Name("struct_new/lua")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, array, "array_new", kArrayCheck)->Name("array_new/ours")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, array, "array", kArrayCheck)->Name("array_new/lua")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    MemoryManager::EnablePools();   // as the runtime's start-up does
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
