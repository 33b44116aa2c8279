// What sprite fonts need of a sprite: its size, origin and frames (their texture-page entries), and
// a frame drawn whole or in part.
#pragma once

#include "Files/Graphics/Graphics_Texture.h"

#include <cstdint>
#include <vector>

struct FontSpriteInfo {
    const char* name;
    int32_t width, height, xorigin, yorigin;
    int32_t frameCount;
    bool vector;                        // a vector sprite: frame bounds from its own boxes
};
// false: no such sprite. The frame count is 0 for a bitmap sprite without texture-page entries.
bool FontSprite_Info(int32_t sprite, FontSpriteInfo* out);
TPageEntry* FontSprite_FrameEntry(int32_t sprite, int32_t frame);  // null when it has none
// The frame's left and right edge inside the sprite: its page entry's trimmed image, or a vector
// frame's own box; false without either.
bool FontSprite_FrameSpan(int32_t sprite, int32_t frame, float* left, float* right);
// Frame `frame` about the sprite's origin at (x, y), scaled and rotated (degrees).
void FontSprite_DrawExt(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha);
// The part (left, top, width, height) of the frame with its top-left at (x, y), four colours.
void FontSprite_DrawGeneral(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
