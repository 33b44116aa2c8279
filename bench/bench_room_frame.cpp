// A whole frame of a room shaped like the editor's map against pixman.
//
//   room_frame_4800: one frame body (input, update passes, the room's draw pass with its
//                    application surface, the copy into the window and the GUI pass, the
//                    collection step) of a builder-made game whose room holds 4,800 instances
//                    of an object type without events, drawn from their 8 x 8 sprite frames
//                    (64 frames on one 64 x 64 page), on the software device at 800 x 640.
//
// The workers' figures are wall-clock time, each iteration the median of 15 frames (ours and the
// reference alike), so that the cores other programs take now and then do not decide them.
//
// The reference clears an 800 x 640 surface, composites the same 4,800 8 x 8 rectangles of the
// page onto it with OVER, one call per instance, and copies the surface into an 800 x 640 window
// image.
#include "Compat/Host/Host.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Platform/MemoryManager.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "Win32/Startup.h"
#include "tools/datafile/Datafile_Builder.h"

#include "bench/bench_pixel_art.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace pixelart;

// The page as a "RAW " image of the builder: header {magic, width, height, kind 0}, RGBA words.
std::vector<uint8_t> RawPage()
{
    const std::vector<uint32_t> px = Page();
    std::vector<uint8_t> out(16 + px.size() * 4);
    const uint32_t header[4] = {0x20574152u, 64, 64, 0};
    std::memcpy(out.data(), header, 16);
    std::memcpy(out.data() + 16, px.data(), px.size() * 4);
    return out;
}

// The game: one room, one sprite of 64 frames, one object type drawn from it; started once, with
// the graphics device kept, and the instances placed as the editor's cells are.
void StartGame()
{
    static bool started = false;
    if (started) return;
    started = true;
    datafile::DataDesc desc;
    desc.header.gameName = "Room Frame Bench";
    desc.header.windowWidth = kW;
    desc.header.windowHeight = kH;
    desc.rooms = {{true, "rm_map"}};
    // The room is the window's size, so the sprites are drawn 1:1 as the reference draws them.
    desc.rooms[0].width = kW;
    desc.rooms[0].height = kH;
    desc.roomOrder = {0};
    desc.pages.push_back({RawPage(), 64, 64, 0});
    datafile::SpriteDesc sprite;
    sprite.name = "spr_cell";
    sprite.width = sprite.height = 8;
    sprite.bboxRight = sprite.bboxBottom = 7;
    for (int f = 0; f < kFrames; ++f) {
        desc.textureEntries.push_back({uint16_t(f % 8 * 8), uint16_t(f / 8 * 8), 8, 8, 0, 0, 8, 8, 8, 8, 0});
        sprite.frames.push_back(f);
    }
    desc.sprites = {sprite};
    datafile::ObjectDesc cell;
    cell.name = "Cell";
    cell.sprite = 0;
    desc.objects = {cell};

    HostOptions host;
    host.kind = HostBackendKind::Headless;
    Host_Init(host);
    const std::string path = "/tmp/kk_bench_room_frame.win";
    datafile::DataFile_WriteBytes(path, datafile::DataFile_Build(desc));
    CommandLine_Parse(("-game " + path).c_str());
    Runner_ApplyOptions();
    Runner_EarlyInit();
    Runner_Init();
    for (const Item& it : Items()) {
        CInstance* c = Command_Create(0, float(it.x), float(it.y), 0, nullptr, nullptr);
        c->SetImageIndex(float(it.frame));
        c->SetImageSpeed(0);
    }
}

void BM_Ours(benchmark::State& state)
{
    StartGame();
    GfxSetRasterWorkers(1);   // one core, as the reference
    for (auto _ : state) {
        GR_D3D_StartFrame();
        DoAStep();
        VertexBuilder_EndFrame();
    }
    state.SetItemsProcessed(state.iterations());
    // What the window shows: the share of pixels the room's colour does not fill (the sprites).
    int w = kW, h = kH;
    uint8_t* screen = GR_D3D_ReadScreen(kW, kH, 0, 0, &w, &h);
    int covered = 0;
    for (int i = 0; screen && i < w * h; ++i) covered += std::memcmp(screen + i * 4, screen, 3) != 0;
    MemoryManager::Free(screen);
    state.counters["covered"] = double(covered) / double(kW * kH);
}

// Wall-clock frames on a machine other programs share: a frame during which the scheduler gave a
// thread's core to another process measures that process. Each iteration draws kRun frames and
// counts the median of their times, for ours and the reference alike.
constexpr int kRun = 15;

template <class Frame>
double MedianFrame(Frame&& frame)
{
    double t[kRun];
    for (double& x : t) {
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        x = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::nth_element(t, t + kRun / 2, t + kRun);
    return t[kRun / 2];
}

// The same frame with the software device drawing on the job workers (`workers` threads, 0: every
// worker), in wall-clock time.
void BM_OursWorkers(benchmark::State& state, int workers)
{
    StartGame();
    GfxSetRasterWorkers(workers);
    const int64_t banded = GfxRasterBandedDraws();
    for (auto _ : state) {
        state.SetIterationTime(MedianFrame([] {
            GR_D3D_StartFrame();
            DoAStep();
            VertexBuilder_EndFrame();
        }));
    }
    GfxSetRasterWorkers(0);
    state.counters["banded_draws_per_frame"] = double(GfxRasterBandedDraws() - banded) / double(state.iterations() * kRun);
}

void PixmanFrame(benchmark::State& state, bool manual);
void BM_Pixman(benchmark::State& state) { PixmanFrame(state, false); }
void BM_PixmanWall(benchmark::State& state) { PixmanFrame(state, true); }

void PixmanFrame(benchmark::State& state, bool manual)
{
    std::vector<uint32_t> page = Page(), surface(size_t(kW) * kH), window(size_t(kW) * kH);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, 64, 64, page.data(), 64 * 4);
    pixman_image_t* app = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, surface.data(), kW * 4);
    pixman_image_t* win = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, window.data(), kW * 4);
    const std::vector<Item> items = Items();
    const pixman_color_t clear{0, 0, 0, 0xFFFF};
    const pixman_rectangle16_t all{0, 0, uint16_t(kW), uint16_t(kH)};
    const auto frame = [&] {
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, app, &clear, 1, &all);
        for (const Item& it : items)
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, app, it.frame % 8 * 8, it.frame / 8 * 8, 0, 0, it.x, it.y, 8, 8);
        pixman_image_composite32(PIXMAN_OP_SRC, app, nullptr, win, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(window.data());
    };
    for (auto _ : state) {
        if (manual) state.SetIterationTime(MedianFrame(frame));
        else frame();
    }
    pixman_image_unref(src);
    pixman_image_unref(app);
    pixman_image_unref(win);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("room_frame_4800/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pixman)->Name("room_frame_4800/pixman")->Unit(benchmark::kMicrosecond);
// Wall-clock time: the workers' share of the frame counts as the frame's time.
BENCHMARK_CAPTURE(BM_OursWorkers, all, 0)->Name("room_frame_4800_workers/ours")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanWall)->Name("room_frame_4800_workers/pixman")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OursWorkers, two, 2)->Name("room_frame_4800_workers/ours/2")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanWall)->Name("room_frame_4800_workers/pixman/2")->UseManualTime()->Unit(benchmark::kMicrosecond);
KK_BENCHMARK_MAIN()
