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

// Scratch storage of one context's draws (or of one band of the workers'), kept between draws so
// drawing does not allocate.
struct GfxRaster {
    std::vector<GfxVertexOut> vertices;   // vertex-program outputs of the current draw
    std::vector<int> same;                // per vertex: the first vertex of the draw it repeats
    std::vector<int> columns;             // quad fast path: texel column (and weight) per pixel column
    std::vector<int> rows;
    std::vector<int> pointColumns;        // quad fast path: texel column per pixel column (point)
    std::vector<uint32_t> units;          // a band's pairs of a chunk of a draw another thread sorts
};

// The workers' queue (with job workers, draws and the clears and copies below are recorded and
// done by the workers in bands of rows; see Gfx_Raster.cpp).
class GfxTexture2D;
class GfxResource;
class GfxBuffer;
struct GfxLevel;
// Records a fill of the whole level; false when there are no workers (then fill it at once).
bool GfxRasterQueueFill(GfxTexture2D* t, GfxLevel& lv, uint32_t value);
// Records a copy of rows y0..y1 (the same rows of both levels), `width` texels from column srcX of
// src to column dstX of dst; false when it is to be done at once.
bool GfxRasterQueueCopy(GfxTexture2D* dst, GfxLevel& dl, int dstX, GfxTexture2D* src, const GfxLevel& sl, int srcX,
                        int y0, int y1, int width);
// Waits until every recorded command is done.
void GfxRasterFinish();
// Waits until the recorded commands that use r are done.
void GfxRasterFinishFor(const GfxResource* r);
// A discarding map of b: when recorded draws still read its bytes, b takes other storage (their
// bytes are kept for them) rather than waiting for them.
void GfxRasterDiscard(GfxBuffer* b);

// Retained targets (see GfxRetainedSkips in Gfx_Device.h).
// A clear of the whole of t's only level to `value`: true when it begins retaining t (then the
// clear is recorded, not done).
bool GfxRetainClear(GfxTexture2D* t, uint32_t value);
// The whole of t's only level is to be drawn over (its texels until then do not matter): true
// when it begins retaining t.
bool GfxRetainDiscard(GfxTexture2D* t);
// A copy of the whole of src's level 0 onto the whole of t's (the same size): true when it begins
// retaining t.
bool GfxRetainCopy(GfxTexture2D* t, GfxTexture2D* src);
// Before any other read (`write` false) or write of r: draws what r retains, and for a write,
// what other targets retain that samples r; a write then gives r new contents.
void GfxRetainUse(GfxResource* r, bool write);
// Draws, or leaves as they are, every retained target.
void GfxRetainResolveAll();
