// buffer_create as a script calls it, 200,000 times with every buffer kept (as a flood of network
// messages keeps each one's buffer until its event has run), against eight rounds of 25,000 that
// are deleted after each round: the same calls on a table eight times smaller. A creation that
// costs the same whatever the table holds gives a ratio near 1; one that scans the table, 8.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "bench/bench_main.h"

#include <vector>

namespace {

constexpr int kMany = 200000;
constexpr int kRounds = 8;

int BuiltinId(const char* name)
{
    int id = -1;
    BuiltinTable_Find(name, &id);
    return id;
}

// Creates `count` one-byte fixed buffers through the built-in, then deletes them.
bool Round(int count)
{
    static const int create = BuiltinId("buffer_create"), destroy = BuiltinId("buffer_delete");
    std::vector<RValue> made;
    made.resize(size_t(count));
    RValue args[3] = {RValue(1.0), RValue(double(eBuffer_Fixed)), RValue(1.0)};
    for (RValue& r : made) {
        r.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(create, r, nullptr, nullptr, 3, args);
    }
    const bool all = Buffer_GetStats(nullptr, nullptr) == count;
    for (RValue& r : made) {
        RValue none;
        none.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(destroy, none, nullptr, nullptr, 1, &r);
    }
    return all;
}

void CreateMany(benchmark::State& state)
{
    InitFunctions_Buffers();
    bool ok = true;
    for (auto _ : state) ok = Round(kMany) && ok;
    Buffer_DeleteAll();
    if (!ok) state.SkipWithError("a buffer was not made");
}

void CreateInRounds(benchmark::State& state)
{
    InitFunctions_Buffers();
    bool ok = true;
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round) ok = Round(kMany / kRounds) && ok;
    Buffer_DeleteAll();
    if (!ok) state.SkipWithError("a buffer was not made");
}

} // namespace

BENCHMARK(CreateMany)->Name("buffer_create_200k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CreateInRounds)->Name("buffer_create_200k/8x25k")->Unit(benchmark::kMillisecond);

KK_BENCHMARK_MAIN();
