// The 4 x 4 matrix operations behind every camera, sprite batch and transform change.
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

namespace {

// Fills the matrix with distinct but repeatable values: with k = 0.25, element 6 is 1 + 1.5 = 2.5.
// A different k gives each operand its own contents.
Matrix44 Sample(float k)
{
    Matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i] = float(i % 5) + k * float(i);
    m.m[15] = 1.0f;
    return m;
}

void BM_Multiply(benchmark::State& state)
{
    Matrix44 a = Sample(0.25f), b = Sample(0.5f), out;
    for (auto _ : state) {
        // Makes the compiler assume the operand may have changed, so the product cannot be
        // computed once and moved out of the loop.
        benchmark::DoNotOptimize(a);
        Matrix_Multiply(out, a, b);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Multiply);

void BM_TransformVector(benchmark::State& state)
{
    Matrix44 m = Sample(0.125f);
    float out[4];
    float x = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        Matrix_TransformVector(out, m, x, 2.0f, 3.0f, 1.0f);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TransformVector);

void BM_Inverse(benchmark::State& state)
{
    const Matrix44 source = Sample(0.75f);
    for (auto _ : state) {
        // A fresh copy each pass makes every inversion start from the same values, whatever the
        // call does to its argument. The copy is part of the measured time.
        Matrix44 m = source;
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(Matrix_Inverse(m));
    }
}
BENCHMARK(BM_Inverse);

void BM_ViewArea(benchmark::State& state)
{
    for (auto _ : state) {
        Matrix44 view, projection;
        GR_D3D_BuildView2D(view, projection, 0, 0, 640, 480, 30);
        // Both results are marked as used, so the work for neither matrix can be dropped.
        benchmark::DoNotOptimize(view);
        benchmark::DoNotOptimize(projection);
    }
}
BENCHMARK(BM_ViewArea);

}  // namespace

KK_BENCHMARK_MAIN()
