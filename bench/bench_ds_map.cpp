// A ds_map of 1,000,000 string keys built through the built-in table, as a script builds it
// (ds_map_create, one ds_map_add per key, ds_map_destroy), against std::unordered_map doing the
// same inserts of the same texts and numbers, made and freed the same way.
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/Support_Data_Structures.h"
#include "bench/bench_main.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kCount = 1000000;

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        t.reserve(kCount);
        for (int i = 0; i < kCount; ++i) t.push_back("key" + std::to_string(i));
        return t;
    }();
    return texts;
}

int BuiltinId(const char* name)
{
    int id = -1;
    BuiltinTable_Find(name, &id);
    return id;
}

void AddOurs(benchmark::State& state)
{
    InitFunctions_DS();
    const int create = BuiltinId("ds_map_create"), add = BuiltinId("ds_map_add"), destroy = BuiltinId("ds_map_destroy");
    // The keys are string values made once, as a script's constants are; each add takes its own
    // counted reference, as the std map copies its text.
    std::vector<RValue> keys(kCount);
    for (int i = 0; i < kCount; ++i) RValue_InitString(&keys[size_t(i)], Texts()[size_t(i)].c_str());
    int64_t size = 0;
    for (auto _ : state) {
        RValue map;
        map.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(create, map, nullptr, nullptr, 0, nullptr);
        RValue args[3] = {map, RValue(0.0), RValue(0.0)};
        for (int i = 0; i < kCount; ++i) {
            std::memcpy(static_cast<void*>(&args[1]), &keys[size_t(i)], sizeof(RValue));   // borrowed for the call
            args[2].real = double(i);
            RValue added;
            added.kind = RVK_UNDEFINED;
            BuiltinTable_CallByIndex(add, added, nullptr, nullptr, 3, args);
        }
        size = DsMap_Get(int(map.real))->Size();
        RValue none;
        none.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(destroy, none, nullptr, nullptr, 1, &map);
    }
    if (size != kCount) state.SkipWithError("the map lost keys");
    for (RValue& k : keys) RValue_FreeIfRef(&k);
}

void AddStd(benchmark::State& state)
{
    const std::vector<std::string>& texts = Texts();
    int64_t size = 0;
    for (auto _ : state) {
        std::unordered_map<std::string, double> map;
        for (int i = 0; i < kCount; ++i) map.emplace(texts[size_t(i)], double(i));
        size = int64_t(map.size());
    }
    if (size != kCount) state.SkipWithError("the map lost keys");
}

} // namespace

BENCHMARK(AddOurs)->Name("ds_map_add_1m/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(AddStd)->Name("ds_map_add_1m/std")->Unit(benchmark::kMillisecond);

KK_BENCHMARK_MAIN();
