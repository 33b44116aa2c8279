// The editor's paint test. place_meeting_4800: place_meeting through the built-in table at each
// of the editor's 80 x 60 cells of 8 pixels, with 10,000 tile instances (8 x 8 sprites, seeded
// random places) in the room; against a brute-force scan that moves self to the cell and tests
// every tile with the same instance test.
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Game.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"
#include "tools/datafile/Datafile_Builder.h"

#include "bench/bench_game.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kTiles = 10000;
constexpr int kColumns = 80, kRows = 60, kCell = 8;
// Object indices, so the order must match desc.objects in StartGame: Cell is 0 and Tile is 1.
enum { Cell, Tile };

// Doubles as the "already started" flag: StartGame returns early once it is set, so both
// benchmarks share one room and one tile layout.
CInstance* g_self = nullptr;
int g_placeMeeting = -1;

void StartGame()
{
    if (g_self) return;
    datafile::DataDesc desc;
    desc.header.gameName = "Collision Bench";
    desc.rooms = {{true, "rm_map"}};
    desc.roomOrder = {0};
    datafile::ObjectDesc cell, tile;
    cell.name = "Cell";
    tile.name = "Tile";
    desc.objects = {cell, tile};
    BenchGame_Start(desc, "/tmp/kk_bench_collision.win");
    const std::vector<uint32_t> pixels(size_t(kCell * kCell), 0xFF808080u);
    const int sprite = Sprite_AddEmpty();
    Sprite_LoadFromPixels(Sprite_GetByIndex(sprite), pixels.data(), kCell, kCell, 1, false, false, false, 0, 0);
    std::mt19937 rng(42);
    // Places are fractional and span 640 x 480 pixels, so tiles rarely line up with the cells. An
    // 8 x 8 tile touches an 8 x 8 cell when its corner falls in a 16 x 16 area, so an inner cell
    // overlaps about 10000 * 256 / 307200, or eight tiles.
    std::uniform_real_distribution<float> x(0, kColumns * kCell), y(0, kRows * kCell);
    for (int i = 0; i < kTiles; ++i) {
        CInstance* t = Command_Create(Tile, x(rng), y(rng), 0, nullptr, nullptr);
        t->SetSpriteIndex(sprite);
    }
    // Parked outside the tiles' range, so self overlaps none of them until a test moves it.
    g_self = Command_Create(Cell, -100, -100, 0, nullptr, nullptr);
    g_self->SetSpriteIndex(sprite);
    // Looked up once here, so the timed loop calls by index and pays for no name search.
    BuiltinTable_Find("place_meeting", &g_placeMeeting);
}

void BM_PlaceMeetingOurs(benchmark::State& state)
{
    StartGame();
    int64_t meetings = 0;
    RValue args[3];
    // The object argument stays the same for the whole run; only x and y are rewritten per cell,
    // up to 632 and 472.
    args[2] = RValue(double(Tile));
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                args[0] = RValue(double(c * kCell));
                args[1] = RValue(double(r * kCell));
                RValue result;
                BuiltinTable_CallByIndex(g_placeMeeting, result, g_self, g_self, 3, args);
                meetings += result.real != 0;
            }
    }
    benchmark::DoNotOptimize(meetings);
    state.counters["cells"] = benchmark::Counter(double(state.iterations()) * kColumns * kRows, benchmark::Counter::kIsRate);
}

void BM_PlaceMeetingScan(benchmark::State& state)
{
    StartGame();
    std::vector<CInstance*> tiles;
    // Gathered before timing starts, so the scan walks a plain vector. The pointers stay usable
    // because the loop creates and destroys no instances.
    for (ObjectInstanceNode* n = Object_Find(Tile)->allInstances.head; n; n = n->next) tiles.push_back(n->instance);
    int64_t meetings = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const float ox = g_self->x, oy = g_self->y;
                // The instance test takes no coordinates, so self itself has to stand on the cell
                // while the tiles are tested.
                g_self->SetPosition(float(c * kCell), float(r * kCell));
                bool met = false;
                for (CInstance* t : tiles)
                    if (!(t->flags & INSTANCE_SKIP_MASK) && t->CollisionInstance(g_self, true)) {
                        // One hit settles the cell; only a cell with no meeting costs all 10,000
                        // steps.
                        met = true;
                        break;
                    }
                // Puts self back before the next cell, so the benchmark leaves the shared room as
                // it found it.
                g_self->SetPosition(ox, oy);
                meetings += met;
            }
    }
    benchmark::DoNotOptimize(meetings);
}

} // namespace

BENCHMARK(BM_PlaceMeetingOurs)->Name("place_meeting_4800/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceMeetingScan)->Name("place_meeting_4800/bruteforce")->Unit(benchmark::kMillisecond);

KK_BENCHMARK_MAIN()
