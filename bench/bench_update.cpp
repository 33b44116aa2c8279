// The update of the editor's load. update_4800: Run_Update of a room with 4,800 instances, each
// with a Step event and an Alarm 0 event that sets the alarm to 6 again, the frame wait off;
// against a plain loop that calls the same two handlers through function pointers and counts the
// alarms down itself.
#include "Compat/Host/Host.h"
#include "Files/Code/Code_Link.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Instance.h"
#include "Win32/Startup.h"
#include "Files/Run/Run_Update.h"
#include "tools/datafile/Datafile_Builder.h"

#include "bench/bench_game.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kInstances = 4800;
// Counted up by the Step handler, so that each call has an effect that outlives it.
int64_t g_steps = 0;

void StepHandler(CInstance*, CInstance*) { ++g_steps; }
void AlarmHandler(CInstance* self, CInstance*) { self->SetAlarm(0, 6); }

void StartGame()
{
    // Both benchmarks call this, and the flag lets them share one running game; a second start
    // would add another 4,800 instances.
    static bool started = false;
    if (started) return;
    started = true;
    // The table and the link are static because g_pScriptLink still points to them after this
    // function returns. The names repeat those in desc.code below.
    static CompiledScriptEntry entries[2] = {
        {"pfl_Object_Cell_Step_0", reinterpret_cast<void*>(&StepHandler), nullptr},
        {"pfl_Object_Cell_Alarm_0", reinterpret_cast<void*>(&AlarmHandler), nullptr},
    };
    static ScriptLink link{};
    link.compiledScriptCount = 2;
    link.compiledScripts = entries;
    g_pScriptLink = &link;
    datafile::DataDesc desc;
    desc.header.gameName = "Update Bench";
    desc.rooms = {{true, "rm_map"}};
    desc.roomOrder = {0};
    desc.code = {{"pfl_Object_Cell_Step_0", {}, 0, 0}, {"pfl_Object_Cell_Alarm_0", {}, 0, 0}};
    datafile::ObjectDesc cell;
    cell.name = "Cell";
    // The last number of each event is an index into desc.code: 0 is the Step entry, 1 the Alarm
    // entry.
    cell.events = {{EVENT_STEP, 0, 0}, {EVENT_ALARM, 0, 1}};
    desc.objects = {cell};
    BenchGame_Start(desc, "/tmp/kk_bench_update.win");
    for (int i = 0; i < kInstances; ++i) {
        CInstance* c = Command_Create(0, float(i % 80) * 8, float(i / 80) * 8, 0, nullptr, nullptr);
        // First alarms run from 1 to 6, 800 instances to each value, so they do not all come due
        // in the same update.
        c->SetAlarm(0, 1 + i % 6);
    }
}

void BM_UpdateOurs(benchmark::State& state)
{
    StartGame();
    for (auto _ : state) Run_Update();
    // One item is a whole update of the room, not one instance.
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

std::vector<CInstance*> g_cells;

void BM_UpdatePlain(benchmark::State& state)
{
    StartGame();
    // Gathered once, outside the timed loop, so the plain loop walks a vector and not the room's
    // linked list.
    if (g_cells.empty())
        for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next) g_cells.push_back(i);
    // Volatile pointers are loaded again for each call, which keeps the compiler from inlining the
    // handlers.
    PFUNC_EVENT volatile step = &StepHandler;
    PFUNC_EVENT volatile alarm = &AlarmHandler;
    for (auto _ : state) {
        for (CInstance* c : g_cells) step(c, c);
        for (CInstance* c : g_cells) {
            // An alarm at 1 drops to 0, fires, and is set to 6 by the handler, so it fires again
            // six passes later. A negative alarm is left alone.
            if (c->GetAlarm(0) >= 0) c->SetAlarm(0, c->GetAlarm(0) - 1);
            if (c->GetAlarm(0) == 0) alarm(c, c);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_UpdateOurs)->Name("update_4800/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePlain)->Name("update_4800/plain")->Unit(benchmark::kMicrosecond);

KK_BENCHMARK_MAIN()
