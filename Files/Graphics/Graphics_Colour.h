// Colour helpers: pure functions on colour values.
//
// Colours are 32-bit integers with red in bits 0-7, green in 8-15, blue in 16-23 and, where one
// is carried, alpha in 24-31 (0xAABBGGRR). HSV triples use the scale 0..255 for every component
// (hue 255 stands for 360 degrees).
#pragma once

#include <cstdint>

struct ColourHSV {
    float h, s, v;   // each 0..255
};

struct ColourRGB {
    uint8_t b, g, r;   // memory order blue, green, red
};

int Alpha_ToByte(float alpha);                           // clamp 0..1, x 255, truncated
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte);       // alpha << 24 | colour & 0xFFFFFF
uint32_t Colour_WithAlphaByte(uint32_t colour, uint32_t alphaByte);   // the same
uint32_t Colour_MakeRGB(int r, int g, int b);
uint32_t Colour_Merge(uint32_t a, uint32_t b, float t);  // per channel a(1 - t) + b t, ties to even
uint32_t Colour_Lerp(uint32_t a, uint32_t b, float t);   // the same as Colour_Merge
ColourHSV ColourRGB_ToHSV(uint32_t colour);
ColourHSV ColourHSV_Set(float h, float s, float v);      // each clamped to 0..255
uint32_t ColourHSV_ToRGB(const ColourHSV& hsv);
void ColourRGB_Set(ColourRGB* record, int r, int g, int b);
uint32_t ColourRGB_ToColour(const ColourRGB& record);
