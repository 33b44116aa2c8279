// Native entry points through which compiled code draws without the built-in table's calling
// shape: plain native arguments, no argument count, no result value, no argument kinds checked.
// Each does the work of its built-in with these differences: a missing sprite raises
// "Unable to render sprite %d\n" (Graphics_DrawSelf: "Trying to draw non-existing sprite."); a
// subimage below 0 becomes the instance's image index truncated toward zero; the part form does
// not refuse vector or skeleton sprites; the extended form masks the colour to 24 bits.
// Graphics_SurfaceSetTarget, the seventh, is declared with the surfaces (Graphics_Surface.h).
#pragma once

#include <cstdint>

class CInstance;

void Graphics_DrawSelf(CInstance* instance);
void Graphics_DrawSetFont(int32_t font);
void Graphics_DrawSetHAlign(int32_t alignment);
void Graphics_DrawSprite(CInstance* instance, int32_t sprite, float subimg, float x, float y);
void Graphics_DrawSpriteExt(CInstance* instance, int32_t sprite, float subimg, float x, float y, float xscale, float yscale,
                            float angle, int32_t colour, float alpha);
void Graphics_DrawSpritePart(CInstance* instance, int32_t sprite, int32_t subimg, float left, float top, float width,
                             float height, float x, float y);
