// Minimal stand-in for the texture routines backgrounds draw and build with that the texture module
// does not offer yet, to be replaced by the texture module: a texture from a 32-bit bitmap, and
// the general (four-colour) and tiled draws of a texture-page entry.
#pragma once

#include "Files/Graphics/Graphics_Texture.h"

#include <cstdint>

struct IBitmap;

int GR_Texture_CreateFromBitmap(IBitmap* bitmap);   // -1 for null or a bitmap that is not 32-bit
// The part (left, top, width, height) of the entry's uncropped image at (x, y), scaled and rotated
// (radians). This stand-in tints with the first corner colour only.
bool GR_Texture_DrawGeneralTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha);
// The entry repeated from (x, y) across the view area horizontally and/or vertically, stepping by
// its scaled uncropped size.
bool GR_Texture_DrawTiledTPE(TPageEntry* tpe, float xorig, float yorig, float x, float y, float xscale, float yscale,
                             bool tileX, bool tileY, float viewLeft, float viewTop, float viewWidth,
                             float viewHeight, uint32_t colour, float alpha);
