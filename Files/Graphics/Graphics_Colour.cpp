/*
 * Builds, blends and converts packed colours without keeping any state between calls. Integer
 * inputs are masked to eight bits per channel, while float inputs are mostly clamped. The merge
 * works on the three colour channels one at a time and drops alpha, as do both HSV directions. RGB
 * to HSV finds the hue from the largest channel, and the way back picks one of six 60 degree
 * sectors.
 */
#include "Files/Graphics/Graphics_Colour.h"

#include <algorithm>
#include <cmath>

namespace {

float Clamp255(float v) { return std::clamp(v, 0.0f, 255.0f); }

// Blend of one channel (selected by shift), rounded to nearest with ties to even, low 8 bits kept.
uint32_t MergeChannel(uint32_t a, uint32_t b, float t, int shift)
{
    float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
    float v = ca * (1.0f - t) + cb * t;
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -1.0e9f, 1.0e9f);   // keeps the conversion defined for any t
    // The mask wraps instead of clamping: blending 0 to 200 with t = 2 gives 400, which is kept as
    // 144.
    return static_cast<uint32_t>(std::lrintf(v)) & 0xFF;
}

} // namespace

int Alpha_ToByte(float alpha)
{
    if (!(alpha > 0.0f)) return 0;   // also NaN
    if (alpha > 1.0f) alpha = 1.0f;
    // Truncation means 0.5 gives 127, and only a full 1.0 reaches 255.
    return static_cast<int>(alpha * 255.0f);
}

uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte) { return alphaByte << 24 | (colour & 0xFFFFFF); }
uint32_t Colour_WithAlphaByte(uint32_t colour, uint32_t alphaByte) { return Colour_WithAlpha(colour, alphaByte); }

uint32_t Colour_MakeRGB(int r, int g, int b)
{
    return (uint32_t(r) & 0xFF) | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF) << 16;
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, float t)
{
    return MergeChannel(a, b, t, 0) | MergeChannel(a, b, t, 8) << 8 | MergeChannel(a, b, t, 16) << 16;
}

uint32_t Colour_Lerp(uint32_t a, uint32_t b, float t) { return Colour_Merge(a, b, t); }

ColourHSV ColourRGB_ToHSV(uint32_t colour)
{
    double r = (colour & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0, b = ((colour >> 16) & 0xFF) / 255.0;
    double max = std::max({r, g, b}), min = std::min({r, g, b});
    double delta = max - min;
    double saturation = 0.0, hue = 0.0;
    if (max != 0.0) {
        saturation = delta / max;
        // A grey has delta 0, so this test also guards the divisions below; its hue stays 0.
        if (saturation != 0.0) {
            if (r == max) hue = (g - b) * 60.0 / delta;
            else if (g == max) hue = (b - r) * 60.0 / delta + 120.0;
            else hue = (r - g) * 60.0 / delta + 240.0;
            // Only the red case can go negative: r = 1, g = 0, b = 0.5 gives -30, which becomes
            // 330.
            if (hue < 0.0) hue += 360.0;
        }
    }
    return {Clamp255(float(hue * 255.0 / 360.0)), Clamp255(float(saturation * 255.0)), Clamp255(float(max * 255.0))};
}

ColourHSV ColourHSV_Set(float h, float s, float v) { return {Clamp255(h), Clamp255(s), Clamp255(v)}; }

uint32_t ColourHSV_ToRGB(const ColourHSV& hsv)
{
    float hue = hsv.h * 360.0f / 255.0f;
    // 360 degrees would be sector 6 and fall into the default case, turning pure red into magenta.
    if (hue == 360.0f) hue = 0.0f;
    float s = hsv.s / 255.0f, v = hsv.v / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0.0f) {
        float sector = hue / 60.0f;
        // Hue 85 is 120 degrees: sector 2 with f = 0, so t equals p and full saturation gives pure
        // green.
        int i = static_cast<int>(sector);
        float f = sector - float(i);
        float p = v * (1.0f - s), q = v * (1.0f - f * s), t = v * (1.0f - (1.0f - f) * s);
        switch (i) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    auto channel = [](float c) -> uint32_t {
        // The added half makes the truncating cast round to nearest; NaN fails the test below and
        // gives 0.
        float scaled = c * 255.0f + 0.5f;
        if (!(scaled > 0.0f)) return 0;
        return static_cast<uint32_t>(std::min(scaled, 255.0f));
    };
    return channel(r) | channel(g) << 8 | channel(b) << 16;
}

void ColourRGB_Set(ColourRGB* record, int r, int g, int b)
{
    if (!record) return;
    record->b = static_cast<uint8_t>(b);
    record->g = static_cast<uint8_t>(g);
    record->r = static_cast<uint8_t>(r);
}

uint32_t ColourRGB_ToColour(const ColourRGB& record)
{
    return uint32_t(record.r) | uint32_t(record.g) << 8 | uint32_t(record.b) << 16;
}
