/*
 * Holds the steps the image decoders share: a size check made before pixels are allocated, a box
 * filter that shrinks an image inside its own block, and the start of a decode job. The scale is
 * atomic because jobs may read it on other threads while it is being set.
 */
#include "Files/Image/Image_Decode.h"

#include "Platform/MemoryManager_JobPool.h"

std::atomic<int> g_TextureGlobalScale{1};

bool Image_SizeAllowed(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide) return false;
    // Both limits count: 16384 x 4096 is exactly the pixel cap and passes, 16384 x 4097 does not.
    return uint64_t(width) * uint64_t(height) <= kImageMaxPixels;
}

// Steps in 16.16 fixed point; output rows are produced top to bottom, left to right, and each
// reads only source rows at or below its own position times two, so dst may alias src.
void Image_HalveBox(int newWidth, int newHeight, void* dst, int width, int height, const void* src)
{
    if (newWidth <= 0 || newHeight <= 0 || width <= 0 || height <= 0 || !dst || !src) return;
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);
    // Going from 5 columns to 2 gives a step of 2.5, so the outputs read columns 0 and 1, then 2
    // and 3; the last column is dropped.
    const uint64_t sx = (uint64_t(width) << 16) / uint64_t(newWidth);
    const uint64_t sy = (uint64_t(height) << 16) / uint64_t(newHeight);
    const size_t rowBytes = size_t(width) * 4;
    for (int y = 0; y < newHeight; ++y) {
        uint64_t y0 = (uint64_t(y) * sy) >> 16;
        uint64_t y1 = y0 + 1 < uint64_t(height) ? y0 + 1 : y0;   // never past the last row
        const uint8_t* r0 = in + y0 * rowBytes;
        const uint8_t* r1 = in + y1 * rowBytes;
        uint8_t* o = out + size_t(y) * newWidth * 4;
        for (int x = 0; x < newWidth; ++x, o += 4) {
            uint64_t x0 = (uint64_t(x) * sx) >> 16;
            uint64_t x1 = x0 + 1 < uint64_t(width) ? x0 + 1 : x0;
            for (int c = 0; c < 4; ++c)
                o[c] = uint8_t((r0[x0 * 4 + c] + r0[x1 * 4 + c] + r1[x0 * 4 + c] + r1[x1 * 4 + c]) / 4);
        }
    }
}

void Image_DownscaleByGlobalScale(void* pixels, int& width, int& height, bool allowDownscale)
{
    int factor = allowDownscale ? g_TextureGlobalScale.load(std::memory_order_relaxed) : 1;
    // A factor of 4 turns 1024 x 512 into 256 x 128. Halving stops early once a side is 1, and the
    // block keeps its first allocated size.
    while (factor >= 2 && width >= 2 && height >= 2) {
        int newWidth = width / 2, newHeight = height / 2;
        Image_HalveBox(newWidth, newHeight, pixels, width, height, pixels);
        width = newWidth;
        height = newHeight;
        factor /= 2;
    }
}

bool Image_PostJob(void (*job)(void*), void* argument)
{
    if (!job) return false;
    // On false the job has not been taken, so the caller still owns the argument.
    if (g_pJobManager) return g_pJobManager->AddJob(job, nullptr, argument) >= 0;
    job(argument);
    return true;
}
