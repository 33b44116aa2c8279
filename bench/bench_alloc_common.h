// Small-block churn shared by the allocator benchmarks: 1024 live blocks; each step frees one
// (picked at random) and allocates a new one of a random size in 8..512 bytes, writing its first
// and last byte. The step table is fixed, so every allocator replays the same sequence.
#pragma once

#include <benchmark/benchmark.h>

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

template <typename AllocFn, typename FreeFn>
void Run(benchmark::State& state, AllocFn alloc, FreeFn release)
{
    const std::vector<Step>& steps = Steps();
    std::vector<void*> live(kLive);
    for (int i = 0; i < kLive; ++i) live[i] = alloc(8 + (i * 37) % 505);
    for (auto _ : state) {
        for (const Step& s : steps) {
            release(live[s.slot]);
            auto* p = static_cast<unsigned char*>(alloc(s.size));
            p[0] = 1;
            p[s.size - 1] = 2;
            live[s.slot] = p;
        }
        benchmark::ClobberMemory();
    }
    for (void* p : live) release(p);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
}

} // namespace churn
