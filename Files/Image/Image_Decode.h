// What the image decoders share: size limits, 2 x 2 downscaling, the global texture scale and the
// hand-over of decode jobs.
//
// Every decoder returns width x height x 4 bytes of pixels in memory order red, green, blue,
// alpha, rows top first, no padding, allocated from MemoryManager. Images come from outside (the
// data file, files a script names), so before any pixel block is allocated a decoder checks the
// size against Image_SizeAllowed (64-bit arithmetic) and against what its input can encode.
#pragma once

#include <atomic>
#include <cstdint>

// The largest image any reader decodes: a side as long as the largest texture, and at most 8192 x
// 8192 pixels in all (256 MiB of pixels), so a small file claiming a huge flat image is refused
// before its pixels are allocated, whatever its compression can reach.
constexpr int kImageMaxSide = 16384;                                   // widest / tallest image
constexpr uint64_t kImageMaxPixels = uint64_t(8192) * 8192;

// True when a width x height image may be decoded (both sides 1..kImageMaxSide, pixels capped).
bool Image_SizeAllowed(int64_t width, int64_t height);

// Texture scale set by texture_global_scale (a power of two, 1 = full size); read by the decode jobs.
extern std::atomic<int> g_TextureGlobalScale;

// 2 x 2 box filter from width x height to newWidth x newHeight; dst may be src.
void Image_HalveBox(int newWidth, int newHeight, void* dst, int width, int height, const void* src);

// Halves the pixels in place while the global scale allows it (when allowDownscale is set).
void Image_DownscaleByGlobalScale(void* pixels, int& width, int& height, bool allowDownscale);

// Runs a decode job. The job pool of the memory core takes these once it exists; until then the
// job runs at once on the calling thread. Returns false when the job could not be posted.
bool Image_PostJob(void (*job)(void*), void* argument);

// Completion of a PNG decode job: pixels (owned by the completion) or null with -1 x -1.
using ImageJobDone = void (*)(void* pixels, int width, int height, void* user);
// Completion of a texture-page decode job, which also receives the allow-downscale flag.
using ImageJobDoneQOI = void (*)(void* pixels, int width, int height, void* user, bool allowDownscale);
