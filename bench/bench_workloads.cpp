// Game-shaped workloads: a started game (headless host, virtual clock, graphics device shut down)
// whose instances run bytecode events written as a game's compiler would emit them
// (bench/workloads/<name>.asm, translated from <name>.src by bench/awfy/awfyc.py), against the
// same work in Lua (bench/workloads/<name>.lua under bench/workloads/run.lua):
//   game_swarm_2000/ours     2,000 movers; a frame's Step moves and bounces each, keeps a ds_list
//                            trail, builds a label string, and a twentieth of them call
//                            instance_nearest over all the movers
//   game_brains_2000/ours    2,000 agents whose Step asks a brain struct to think: a state machine
//                            over small vector structs, two or three new ones a think
//   .../lua, .../luajit_interp  the same frames as tables under lua5.4 and luajit -joff
// Ours is 60 whole frames (Run_Frame: the update, the draw pass, the frame end's collection step),
// process CPU time; the references report the CPU time of their 60 frames of Step alone.
#include "Compat/Host/Host.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "tools/assembler/Asm_Assembler.h"
#include "tools/datafile/Datafile_Builder.h"

#include "bench/bench_game.h"
#include "bench/bench_reference.h"

#include "Platform/MemoryManager.h"
#include "Platform/Thread.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 60;

struct Workload {
    const char* name;   // bench/workloads/<name>.asm and .lua
    int object;         // the object index of its instances in the game
    int count;
};
constexpr Workload kWorkloads[] = {{"swarm", 0, 2000}, {"brains", 1, 2000}};

void DrainHost()
{
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true))
        if (m.message != WM_QUIT) Host_DispatchMessage(m);
}

void Frame()
{
    IO_CopyInputBlock();
    Run_Frame();
    Host_EndFrame();
    DrainHost();
}

// Starts the game of both workloads' objects (obj_mover 0, obj_agent 1) in one empty room, once
// per process; false when its code does not assemble.
bool StartGame()
{
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    const std::string dir = std::string(KK_BENCH_DIR) + "/workloads/";
    datafile::BytecodeDesc b;
    std::string error;
    if (!kkasm::Assemble(Bench_ReadFile(dir + "swarm.asm") + Bench_ReadFile(dir + "brains.asm"), "workloads", &b, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    datafile::DataDesc desc;
    desc.header.gameName = "Workloads Bench";
    desc.header.fps = 60;
    desc.rooms = {{true, "rm_world"}};
    desc.roomOrder = {0};
    datafile::DataDesc_AddBytecode(&desc, b);
    auto code = [&](const char* name) {
        for (size_t i = 0; i < desc.code.size(); ++i)
            if (desc.code[i].name == name) return int32_t(i);
        return int32_t(-1);
    };
    datafile::ObjectDesc mover;
    mover.name = "obj_mover";
    mover.events = {{EVENT_CREATE, 0, code("swarm_create")}, {EVENT_STEP, 0, code("swarm_step")},
                    {EVENT_DESTROY, 0, code("swarm_destroy")}};
    datafile::ObjectDesc agent;
    agent.name = "obj_agent";
    agent.events = {{EVENT_CREATE, 0, code("brain_create")}, {EVENT_STEP, 0, code("brain_step")}};
    desc.objects = {mover, agent};
    BenchGame_Start(desc, "/tmp/kk_bench_workloads.win");
    state = 1;
    return true;
}

void Ours(benchmark::State& state, const Workload& w)
{
    if (!StartGame()) {
        state.SkipWithError("the workloads did not assemble");
        return;
    }
    std::vector<CInstance*> made;
    for (int i = 0; i < w.count; ++i) made.push_back(Command_Create(w.object, float(i % 80) * 16, float(i / 80) * 16, 0, nullptr, nullptr));
    const float startX = made.back()->x, startY = made.back()->y;
    for (auto _ : state) {
        const double start = Bench_ProcessSeconds();
        for (int f = 0; f < kFrames; ++f) Frame();
        state.SetIterationTime(Bench_ProcessSeconds() - start);
    }
    const bool moved = made.back()->x != startX || made.back()->y != startY;
    // The room goes back to empty for the next workload: the frame's flush destroys them.
    for (CInstance* i : made) Command_Destroy(i);
    Frame();
    if (!moved) state.SkipWithError("the Step events did not move the instances");
}

void Reference(benchmark::State& state, const char* interpreter, const Workload& w)
{
    const std::string dir = std::string(KK_BENCH_DIR) + "/workloads";
    const std::string command = std::string(interpreter) + " " + dir + "/run.lua " + dir + " " + w.name + " " +
                                std::to_string(w.count) + " " + std::to_string(kFrames);
    Bench_RunReference(state, command, interpreter);
}

} // namespace

int main(int argc, char** argv)
{
    MemoryManager::EnablePools();   // as the runtime's start-up does
    Thread_MarkMainThread();        // and marks its main thread (strings release without atomics there)
    for (const Workload& w : kWorkloads)
        Bench_RegisterAgainstLua(std::string("game_") + w.name + "_" + std::to_string(w.count),
                                 [&w](benchmark::State& s) { Ours(s, w); },
                                 [&w](benchmark::State& s, const char* interpreter) { Reference(s, interpreter, w); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
