// Small-block churn shared by the allocator benchmarks: 1024 live blocks; each step frees one
// (picked at random) and allocates a new one of a random size in 8..512 bytes, writing its first
// and last byte. The step table is fixed, so every allocator replays the same sequence.
// Each allocator runs in a program of its own, so the two sides never share a moment of the host,
// and what other programs do to the caches meanwhile moves a stretch of churn by a third and more.
// Each side therefore replays the table kPasses times, timing every pass, and reports its median
// pass (manual time): the passes that met a burst of the host's traffic fall to one side of it,
// while work an allocator does only every so many passes still counts.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace churn {

constexpr int kLive = 1024;
constexpr int kSteps = 1 << 16;

struct Step {
    uint16_t slot;
    uint16_t size;
};

inline const std::vector<Step>& Steps()
{
    static const std::vector<Step> steps = [] {
        std::vector<Step> s(kSteps);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (Step& st : s) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            st.slot = uint16_t(x % kLive);
            st.size = uint16_t(8 + (x >> 32) % 505);
        }
        return s;
    }();
    return steps;
}

constexpr int kPasses = 401;

template <typename AllocFn, typename FreeFn>
void Run(benchmark::State& state, AllocFn alloc, FreeFn release)
{
    const std::vector<Step>& steps = Steps();
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i) live[i] = alloc(8 + (i * 37) % 505);
    std::vector<double> passes(kPasses);
    for (auto _ : state) {
        for (double& seconds : passes) {
            const auto t0 = std::chrono::steady_clock::now();
            for (const Step& s : steps) {
                release(live[s.slot]);
                auto* p = static_cast<unsigned char*>(alloc(s.size));
                p[0] = 1;
                p[s.size - 1] = 2;
                live[s.slot] = p;
            }
            benchmark::ClobberMemory();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        std::nth_element(passes.begin(), passes.begin() + kPasses / 2, passes.end());
        state.SetIterationTime(passes[kPasses / 2]);
    }
    for (void* p : live) release(p);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
}

// Registers one side of the churn: one iteration of kPasses passes, reporting the median pass.
template <typename Fn>
void Register(const char* name, Fn fn)
{
    benchmark::RegisterBenchmark(name, fn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
}

} // namespace churn
