// One step of 100,000 live particles: the particle module's update against a plain
// struct-of-arrays loop doing the same arithmetic (ageing, compaction check, gravity, wiggle,
// size and alpha), measured in the same run.
#include "Files/Base/Common.h"
#include "Files/Particle/Particle_Main.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kCount = 100000;
constexpr float kPi = 3.1415927f;

// Sets up the particles BM_Ours steps. The reset clears what an earlier run left, and the fixed
// seed makes the random start values repeat.
int32_t MakeSystem()
{
    Particle_Reset();
    Random_SetSeed(1);
    const int32_t sys = ParticleSystem_Create(-1, true), type = ParticleType_Create();
    ParticleType* t = ParticleType_Get(type);
    t->speedMin = 1, t->speedMax = 3, t->dirMin = 0, t->dirMax = 360, t->dirWiggle = 4;
    // A life of 1 << 30 steps, about 1.07 billion, means no particle dies during the run and each
    // step handles the full 100,000.
    t->gravAmount = 0.05f, t->sizeIncr = 0.0001f, t->lifeMin = t->lifeMax = 1 << 30;
    t->alpha1 = 1, t->alpha2 = 0.5f, t->alpha3 = 0;
    ParticleSystem_CreateParticles(sys, 320, 240, type, kCount);
    return sys;
}

void BM_Ours(benchmark::State& state)
{
    const int32_t sys = MakeSystem();
    for (auto _ : state) ParticleSystem_UpdateOne(sys);
    // Read before the reset, while the system still exists; using one result keeps the updates
    // observable.
    benchmark::DoNotOptimize(ParticleSystem_Get(sys)->particles[0].x);
    Particle_Reset();
}

// Parallel arrays in which one index is one particle, so all of them must have the same length.
struct Soa {
    std::vector<int32_t> age, life, seed;
    std::vector<float> x, y, px, py, speed, dir, angle, size, alpha;
};

void BM_Reference(benchmark::State& state)
{
    Soa s;
    Random_SetSeed(1);
    for (int i = 0; i < kCount; ++i) {
        s.age.push_back(0), s.life.push_back(1 << 30), s.seed.push_back(int32_t(Random_Int(100000)));
        s.x.push_back(320), s.y.push_back(240), s.px.push_back(320), s.py.push_back(240);
        s.speed.push_back(float(1 + Random_Real(2))), s.dir.push_back(float(Random_Real(360)));
        s.angle.push_back(0), s.size.push_back(1), s.alpha.push_back(1);
    }
    // 270 degrees in radians: its cosine is nearly 0 and its sine -1, so the pull adds about 0.05
    // to vy, downwards on a y axis that grows down.
    const float g = 0.05f, e = 270 * kPi / 180;
    for (auto _ : state) {
        int live = 0;
        // Ages each particle and counts those still below their life. This stands for the
        // compaction check; nothing is removed.
        for (int i = 0; i < kCount; ++i) live += ++s.age[size_t(i)] < s.life[size_t(i)];
        benchmark::DoNotOptimize(live);
        for (size_t i = 0; i < size_t(kCount); ++i) {
            s.px[i] = s.x[i], s.py[i] = s.y[i];
            const float d = s.dir[i] * kPi / 180;
            const float vx = std::cos(d) * s.speed[i] + std::cos(e) * g;
            const float vy = -(std::sin(d) * s.speed[i]) - std::sin(e) * g;
            const float a = std::atan2(vy, vx) * 180 / kPi;
            // Turns atan2's range of -180 to 180, with y down, into 0 to 360 counter-clockwise: a
            // = -90 (up) gives 90, a = 90 (down) gives 270.
            float dir = a <= 0 ? -a : 360 - a;
            // Brings 360 back to 0, which rounding can produce when a is a tiny positive angle.
            dir -= std::floor(dir / 360) * 360;
            s.dir[i] = dir;
            s.speed[i] = std::sqrt(vx * vx + vy * vy);
            const float w = Particle_Wave(s.age[i], s.seed[i], 24, 3);
            // The wiggle bends only this step's move. The direction was stored without it above,
            // so the deflection does not build up.
            const float m = (dir + w * 4) * kPi / 180;
            s.x[i] += std::cos(m) * s.speed[i];
            s.y[i] -= std::sin(m) * s.speed[i];
        }
        for (size_t i = 0; i < size_t(kCount); ++i) {
            s.size[i] += 0.0001f;
            const float k = 2 * float(s.age[i]) / float(s.life[i]);
            // k runs from 0 to 2 over a life, and alpha goes from 1 through 0.5 to 0 as in
            // MakeSystem: k = 0.5 gives 0.5 + 0.25 = 0.75, k = 1.5 gives 0.25.
            s.alpha[i] = k < 1 ? (1 - k) * 1 + k * 0.5f : (k - 1) * 0 + (2 - k) * 0.5f;
        }
    }
    benchmark::DoNotOptimize(s.x[0]);
}

} // namespace

BENCHMARK(BM_Ours)->Name("particles_100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Name("particles_100k/soa_loop")->Unit(benchmark::kMillisecond);
KK_BENCHMARK_MAIN()
