// Minimal stand-in for the bitmap, general and tiled texture-page routines, to be replaced by the
// texture module.
#include "Files/Graphics/Graphics_TextureStandIn.h"

#include "Files/Graphics/TBitmap.h"

#include <cmath>
#include <cstring>
#include <vector>

// Supplies the bitmap, general and tiled page routines by reducing them to the simpler calls of
// the texture module. Bitmap rows are packed into one tight 32-bit buffer before the upload, the
// general draw passes only its first corner colour on, and the tiled draw repeats an unrotated
// entry until the view is covered.
int GR_Texture_CreateFromBitmap(IBitmap* bitmap)
{
    if (!bitmap || bitmap->GetFormat() != kBitmap32) return -1;
    const int width = bitmap->GetWidth(), height = bitmap->GetHeight();
    if (width <= 0 || height <= 0) return -1;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int row = 0; row < height; ++row) {
        void* data = nullptr;
        int stride = 0;
        bitmap->Lock(row, &data, &stride);
        // The vector starts zeroed, so a row whose lock yields null stays transparent black.
        if (data) std::memcpy(&pixels[size_t(row) * size_t(width) * 4], data, size_t(width) * 4);
        bitmap->Unlock();
    }
    return GR_Texture_CreateFromPixels(width, height, pixels.data(), uint32_t(pixels.size()));
}

bool GR_Texture_DrawGeneralTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t, uint32_t, uint32_t,
                               float alpha)
{
    return GR_Texture_DrawPartTPE(tpe, left, top, width, height, x, y, xscale, yscale, angle, c1, alpha);
}

bool GR_Texture_DrawTiledTPE(TPageEntry* tpe, float xorig, float yorig, float x, float y, float xscale, float yscale,
                             bool tileX, bool tileY, float viewLeft, float viewTop, float viewWidth,
                             float viewHeight, uint32_t colour, float alpha)
{
    if (!tpe) return false;
    const float stepX = float(tpe->boundingWidth) * xscale, stepY = float(tpe->boundingHeight) * yscale;
    // Written as negated comparisons so that NaN is refused too. A step below one, including zero
    // or a negative scale, would stall the loops below or make them run far too long.
    if (!(stepX >= 1.0f) || !(stepY >= 1.0f)) return false;
    // The first copy at or left of (above) the view's start, so that the area is covered.
    auto start = [](float pos, float step, bool tile, float viewMin) {
        if (!tile) return pos;
        // With pos 100, viewMin 0 and step 32, ceil(3.125) is 4 and the start is -28. A pos of
        // -100 gives ceil(-3.125) = -3 and starts at -4.
        return pos - std::ceil((pos - viewMin) / step) * step;
    };
    bool drawn = false;
    for (float cx = start(x, stepX, tileX, viewLeft);; cx += stepX) {
        for (float cy = start(y, stepY, tileY, viewTop);; cy += stepY) {
            drawn |= GR_Texture_DrawTPE(tpe, xorig, yorig, cx, cy, xscale, yscale, 0.0f, colour, alpha);
            // Tested after drawing, so an axis that is not tiled still gets its one copy.
            if (!tileY || cy + stepY >= viewTop + viewHeight) break;
        }
        if (!tileX || cx + stepX >= viewLeft + viewWidth) break;
    }
    return drawn;
}
