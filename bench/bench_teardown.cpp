// A room's end takes every instance out of its object type's list. Ours takes them all out in one
// pass over the list (SLinkedList::RemoveAll, with the set of the instances that go); the
// reference takes them out one at a time (SLinkedList::RemoveFirst in creation order), as each
// release did on its own, every removal searching and closing up the list it leaves.
#include "Files/Object/Object_Class.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <unordered_set>
#include <vector>

namespace {

// Stand-ins for the instances: the lists hold and compare pointers and never read through them.
std::vector<CInstance*> Instances(int n)
{
    static std::vector<char> storage;
    storage.resize(size_t(n));
    std::vector<CInstance*> all;
    for (char& c : storage) all.push_back(reinterpret_cast<CInstance*>(&c));
    return all;
}

// Times `remove` taking every instance out of a list of range(0) instances, made afresh each time.
template <typename Remove>
void Teardown(benchmark::State& state, Remove remove)
{
    const std::vector<CInstance*> all = Instances(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        SLinkedList list;
        for (CInstance* i : all) list.Append(i, false);
        state.ResumeTiming();
        remove(list, all);
        benchmark::DoNotOptimize(list.count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void ListTeardown_Ours(benchmark::State& state)
{
    Teardown(state, [](SLinkedList& list, const std::vector<CInstance*>& all) {
        list.RemoveAll(std::unordered_set<const CInstance*>(all.begin(), all.end()));
    });
}
BENCHMARK(ListTeardown_Ours)->Name("list_teardown/ours")->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

void ListTeardown_OneByOne(benchmark::State& state)
{
    Teardown(state, [](SLinkedList& list, const std::vector<CInstance*>& all) {
        for (CInstance* i : all) list.RemoveFirst(i);
    });
}
BENCHMARK(ListTeardown_OneByOne)->Name("list_teardown/one_by_one")->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

} // namespace

KK_BENCHMARK_MAIN()
