// array_sort of 1,000,000 numbers, in the default order and with a native comparator, against
// std::sort of the same doubles.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Method.h"
#include "Files/Function/Function_Math.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 1000000;

const std::vector<double>& Input()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 gen(12345);
        std::uniform_real_distribution<double> dist(-1e6, 1e6);
        std::vector<double> v(kCount);
        for (double& d : v) d = dist(gen);
        return v;
    }();
    return values;
}

// A comparator in the shape of a compiled script function.
RValue& Ascending(CInstance*, CInstance*, RValue& result, int, RValue** args)
{
    const double a = args[0]->real, b = args[1]->real;
    result.kind = RVK_NUMBER;
    result.flags = 0;
    result.real = a < b ? -1.0 : (a > b ? 1.0 : 0.0);
    return result;
}

void SortOurs(benchmark::State& state, bool native)
{
    InitFunctions_Math();
    int sortIndex = -1;
    BuiltinTable_Find("array_sort", &sortIndex);
    const std::vector<double>& input = Input();
    RValue array;
    array.kind = RVK_ARRAY;
    array.flags = 0;
    array.arr = RefDynamicArrayOfRValue::Create();
    array.arr->Grow(kCount);
    RValue order[2];
    std::memcpy(static_cast<void*>(&order[0]), &array, sizeof(RValue));
    if (native) Method_Create(&order[1], Ascending, nullptr);
    else order[1] = RValue(true);
    const auto sort = [&] {
        RValue result;
        result.kind = RVK_UNDEFINED;
        BuiltinTable_CallByIndex(sortIndex, result, nullptr, nullptr, 2, order);
        benchmark::DoNotOptimize(array.arr->m_items[0].real);
    };
    // One untimed sort first: the reference's buffers are made and touched before its timing, and
    // a sort's scratch memory is too, so that a run of one iteration (a sort takes longer than the
    // minimum time) does not count the first touch of fresh pages.
    for (int i = 0; i < kCount; ++i) array.arr->m_items[i] = RValue(input[size_t(i)]);
    sort();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kCount; ++i) array.arr->m_items[i] = RValue(input[size_t(i)]);
        state.ResumeTiming();
        sort();
    }
}

void SortStd(benchmark::State& state)
{
    const std::vector<double>& input = Input();
    std::vector<double> v(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        v = input;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v[0]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    MemoryManager::EnablePools();
    benchmark::RegisterBenchmark("array_sort_default/ours", [](benchmark::State& s) { SortOurs(s, false); })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("array_sort_default/std", SortStd)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("array_sort_native/ours", [](benchmark::State& s) { SortOurs(s, true); })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("array_sort_native/std", SortStd)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
