// Rasteriser internals shared by the device's source files (not for callers).
#pragma once

#include "Compat/Graphics/Gfx_Shaders.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Depth 0..1 to the 24-bit unsigned normalised value (clamped; NaN reads as 0).
inline uint32_t GfxDepthTo24(double z) {
    if (!(z > 0.0)) return 0;
    if (z >= 1.0) return 0xFFFFFFu;
    return uint32_t(std::lrint(z * 16777215.0));
}

// Spans use 256-bit vectors where the processor has them (the default); off keeps them to 128 bits
// (used by tests to check both give the same pixels).
void GfxSetWideVectors(bool on);

// Scratch storage of one context's draws, kept between draws so drawing does not allocate.
struct GfxRaster {
    std::vector<GfxVertexOut> vertices;   // vertex-program outputs of the current draw
    std::vector<int> same;                // per vertex: the first vertex of the draw it repeats
    std::vector<int> columns;             // quad fast path: texel column (and weight) per pixel column
    std::vector<int> rows;
    std::vector<int> pointColumns;        // quad fast path: texel column per pixel column (point)
    std::vector<GfxRaster> bands;         // the tables of each band of a draw drawn in bands
    std::vector<int32_t> triangleRows;    // banded triangle lists: rows each triangle may touch (lo, hi)
};

// Drawing in bands of rows on the job workers.
// How many bands a draw of `vertices` vertices over a clip rectangle of `width` x `height` pixels
// is worth (1: draw it whole on this thread).
int GfxRasterBandsFor(uint32_t vertices, int height, int width);
// Runs fn(arg, b) for every band b < n, on the job workers and this thread, and returns when all
// are done. The bands must touch disjoint rows. This form uses only workers already awake.
void GfxRunBands(int n, void (*fn)(void* arg, int band), void* arg);
// The same, after a first step of `pre` runs preFn(arg, r), shared out alike: every run is done
// before the first band starts; workers that sleep are woken for it with `wake`.
void GfxRunBands(int pre, void (*preFn)(void* arg, int run), int n, void (*fn)(void* arg, int band), void* arg,
                 bool wake);
