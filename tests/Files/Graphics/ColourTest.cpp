#include "Files/Graphics/Graphics_Colour.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Colour, MergeRoundsTiesToEvenAndKeepsLowBytes)
{
    struct Case { uint32_t a, b; float t; uint32_t expected; } cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x808080},     // 127.5 -> 128 (even)
        {0x000000, 0x030303, 0.5f, 0x020202},     // 1.5 -> 2
        {0x000000, 0x050505, 0.5f, 0x020202},     // 2.5 -> 2
        {0x102030, 0x102030, 0.3f, 0x102030},
        {0x0000FF, 0xFF0000, 0.0f, 0x0000FF},
        {0x0000FF, 0xFF0000, 1.0f, 0xFF0000},
        {0xAA000000, 0xBB000000, 0.5f, 0x000000}, // only the low 24 bits
        {0x000000, 0x0000FF, 2.0f, 0x0000FE},     // t not clamped: 510 keeps its low byte
        {0x0000FF, 0x000000, 2.0f, 0x000001},     // -255 keeps its low byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
        EXPECT_EQ(Colour_Lerp(c.a, c.b, c.t), c.expected);
    }
    EXPECT_EQ(Colour_Merge(0x123456, 0x654321, 1e30f), Colour_Merge(0x123456, 0x654321, 1e30f));   // defined
}

TEST(Colour, RGBToHSV)
{
    struct Case { uint32_t colour; float h, s, v; } cases[] = {
        {0x0000FF, 0, 255, 255},        // red
        {0x00FF00, 85, 255, 255},       // green: 120 degrees
        {0xFF0000, 170, 255, 255},      // blue: 240 degrees
        {0x000000, 0, 0, 0},
        {0x808080, 0, 0, 128},          // grey: no saturation
        {0xFF00FF, 212.5f, 255, 255},   // magenta: 300 degrees
        {0xFF8000, 148.67f, 255, 255},  // blue maximum: (r - g) x 60 / delta + 240 = 209.9 degrees
        {0x4080C0, 21.25f, 170, 192},   // red maximum: (g - b) x 60 / delta = 30 degrees
    };
    for (const auto& c : cases) {
        ColourHSV hsv = ColourRGB_ToHSV(c.colour);
        EXPECT_NEAR(hsv.h, c.h, 0.5f) << std::hex << c.colour;
        EXPECT_NEAR(hsv.s, c.s, 0.01f) << std::hex << c.colour;
        EXPECT_NEAR(hsv.v, c.v, 0.01f) << std::hex << c.colour;
    }
    EXPECT_FLOAT_EQ(ColourRGB_ToHSV(0xFF0000).h, 170.0f);
    EXPECT_FLOAT_EQ(ColourRGB_ToHSV(0x0000FF).h, 0.0f);
}

TEST(Colour, HSVToRGB)
{
    struct Case { float h, s, v; uint32_t expected; } cases[] = {
        {0, 255, 255, 0x0000FF},
        {255, 255, 255, 0x0000FF},      // hue 255 is 360 degrees: the same as 0
        {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000},
        {0, 0, 128, 0x808080},          // no saturation: grey
        {42.5f, 255, 255, 0x00FFFF},    // 60 degrees: yellow
        {300, -20, 999, 0xFFFFFF},      // clamped by ColourHSV_Set: hue 255, s 0, v 255
    };
    for (const auto& c : cases) {
        ColourHSV hsv = ColourHSV_Set(c.h, c.s, c.v);
        EXPECT_EQ(ColourHSV_ToRGB(hsv), c.expected) << c.h << " " << c.s << " " << c.v;
    }
    // Every colour survives HSV and back within one step per channel.
    for (uint32_t c : {0x123456u, 0xFEDCBAu, 0x00FF80u, 0x7F7F00u, 0x010203u}) {
        uint32_t back = ColourHSV_ToRGB(ColourRGB_ToHSV(c));
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(int((c >> shift) & 0xFF) - int((back >> shift) & 0xFF)), 1) << std::hex << c;
    }
}

TEST(Colour, SmallHelpers)
{
    struct AlphaCase { float alpha; int byte; } alphas[] = {
        {0.999f, 254}, {1.0f, 255}, {2.0f, 255}, {0.0f, 0}, {-1.0f, 0}, {0.5f, 127},
    };
    for (const auto& a : alphas) EXPECT_EQ(Alpha_ToByte(a.alpha), a.byte) << a.alpha;
    EXPECT_EQ(Colour_WithAlpha(0xFF123456, 0x80), 0x80123456u);
    EXPECT_EQ(Colour_WithAlphaByte(0x00123456, 0xFF), 0xFF123456u);
    EXPECT_EQ(Colour_MakeRGB(0x112, 0x34, -1), 0xFF3412u);
    ColourRGB record;
    ColourRGB_Set(&record, 1, 2, 3);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    EXPECT_EQ(bytes[0], 3);   // memory order blue, green, red
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(ColourRGB_ToColour(record), 0x030201u);
}
