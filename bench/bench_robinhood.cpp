// Integer-key map lookups and inserts: CRobinHoodMap against std::unordered_map and
// absl::flat_hash_map, on the same distinct random 31-bit keys (the variable-id shape).
#include "Platform/CRobinHoodMap.h"
#include "Platform/MemoryManager.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Runs three workloads (hits, misses and filling an empty map) on three map types. Thin wrappers
// give each map the same Insert and Find, so the benchmark templates run identical loops over
// them. Keys are drawn once per size and shared, which gives the maps the same data in the same
// order. main registers all combinations before the library parses its flags and runs them.
struct Keys {
    std::vector<int32_t> insertOrder;
    std::vector<int32_t> lookupOrder;
};

// The seed depends only on n, so a size gets the same keys in each run. The returned reference
// stays valid when other sizes are added, because unordered_map doesn't move its elements on a
// rehash.
const Keys& KeysFor(int n)
{
    static std::unordered_map<int, Keys> cache;
    Keys& k = cache[n];
    if (k.insertOrder.empty()) {
        std::mt19937 rng(uint32_t(n) * 7919u + 1u);
        std::unordered_set<int32_t> seen;
        while (int(k.insertOrder.size()) < n) {
            const int32_t key = int32_t(rng() & 0x7FFFFFFF);
            // A repeated draw is dropped and the loop goes on until n distinct keys exist.
            if (seen.insert(key).second) k.insertOrder.push_back(key);
        }
        k.lookupOrder = k.insertOrder;
        // Without the shuffle, lookups would follow insertion order, which favours maps whose
        // nodes were allocated one after another.
        std::shuffle(k.lookupOrder.begin(), k.lookupOrder.end(), rng);
    }
    return k;
}

struct Ours {
    CRobinHoodMap<int32_t, intptr_t> map{8};
    void Insert(int32_t k, intptr_t v) { map.Insert(k, v); }
    intptr_t Find(int32_t k) const
    {
        const intptr_t* v = map.FindElement(k);
        return v ? *v : 0;
    }
};
struct Std {
    std::unordered_map<int32_t, intptr_t> map;
    void Insert(int32_t k, intptr_t v) { map[k] = v; }
    intptr_t Find(int32_t k) const
    {
        auto it = map.find(k);
        return it == map.end() ? 0 : it->second;
    }
};
struct Absl {
    absl::flat_hash_map<int32_t, intptr_t> map;
    void Insert(int32_t k, intptr_t v) { map[k] = v; }
    intptr_t Find(int32_t k) const
    {
        auto it = map.find(k);
        return it == map.end() ? 0 : it->second;
    }
};

template <typename M>
void Lookup(benchmark::State& state)
{
    const Keys& keys = KeysFor(int(state.range(0)));
    M m;
    // Filled outside the timed loop. Keys are never negative, so stored values are at least 1 and
    // can't be confused with the 0 that Find returns for an absent key.
    for (int32_t k : keys.insertOrder) m.Insert(k, intptr_t(k) + 1);
    for (auto _ : state) {
        intptr_t sum = 0;
        for (int32_t k : keys.lookupOrder) sum += m.Find(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.lookupOrder.size()));
}

template <typename M>
void LookupMiss(benchmark::State& state)
{
    const Keys& keys = KeysFor(int(state.range(0)));
    M m;
    for (int32_t k : keys.insertOrder) m.Insert(k, intptr_t(k) + 1);
    for (auto _ : state) {
        intptr_t sum = 0;
        // Flips bits 30 and 0, so 5 becomes 1073741828. The result stays non-negative like the
        // stored keys, and is rarely one of them.
        for (int32_t k : keys.lookupOrder) sum += m.Find(k ^ int32_t(0x40000001));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.lookupOrder.size()));
}

template <typename M>
void Insert(benchmark::State& state)
{
    const Keys& keys = KeysFor(int(state.range(0)));
    for (auto _ : state) {
        // Built and destroyed within the timed loop, so both costs count along with the inserts.
        M m;
        for (int32_t k : keys.insertOrder) m.Insert(k, intptr_t(k));
        benchmark::DoNotOptimize(m.Find(keys.insertOrder[0]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.insertOrder.size()));
}

template <typename M>
void Register(const char* impl)
{
    // 1024, 65536 and 1048576 keys; the size is appended to the name, as in rh_lookup/ours/1024.
    for (int n : {1 << 10, 1 << 16, 1 << 20}) {
        benchmark::RegisterBenchmark((std::string("rh_lookup/") + impl).c_str(), Lookup<M>)->Arg(n);
        benchmark::RegisterBenchmark((std::string("rh_lookup_miss/") + impl).c_str(), LookupMiss<M>)->Arg(n);
        benchmark::RegisterBenchmark((std::string("rh_insert/") + impl).c_str(), Insert<M>)->Arg(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any map is created.
    MemoryManager::EnablePools();
    Register<Ours>("ours");
    Register<Std>("std");
    Register<Absl>("absl");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
