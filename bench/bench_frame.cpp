// The frame loop's cost. frame_overhead: one main-loop turn of a started game whose room holds no
// instances (input copy, the paced frame on the headless host's virtual clock, input step, update
// passes, flushes, collection step, the host frame end and the message drain), against a loop that
// only polls the host. The graphics device is shut down after start-up, so the frame bracket
// returns at once: composing and presenting the screen is the device layer's cost, measured by
// its own benchmarks.
#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "tools/datafile/Datafile_Builder.h"

#include "bench/bench_game.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kFrames = 10000;

void DrainHost()
{
    HostMsg m;
    while (Host_PeekMessage(&m, nullptr, true))
        if (m.message != WM_QUIT) Host_DispatchMessage(m);
}

// Starts a builder-made game of one empty room on the headless host, once per process.
void StartEmptyGame()
{
    static bool started = false;
    if (started) return;
    started = true;
    datafile::DataDesc desc;
    desc.header.gameName = "Frame Bench";
    desc.header.fps = 60;
    desc.rooms = {{true, "rm_empty"}};
    desc.roomOrder = {0};
    BenchGame_Start(desc, "/tmp/kk_bench_frame.win");
}

void BM_FrameOurs(benchmark::State& state)
{
    StartEmptyGame();
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            IO_CopyInputBlock();
            Run_Frame();
            Host_EndFrame();
            DrainHost();
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_FramePoll(benchmark::State& state)
{
    StartEmptyGame();
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            Host_EndFrame();
            DrainHost();
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

BENCHMARK(BM_FrameOurs)->Name("frame_overhead/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePoll)->Name("frame_overhead/poll")->Unit(benchmark::kMillisecond);

KK_BENCHMARK_MAIN()
