// Minimal stand-in for the draw-state and colour helpers of the primitive drawing module, to be replaced.
#pragma once

#include <cstdint>

struct QuadColours { uint32_t tl, tr, br, bl; };
QuadColours GR_Draw_QuadColours(uint32_t colour, float alpha);   // alpha byte truncated, clamped
float GR_Draw_GetAlpha();
void GR_Draw_SetAlpha(float alpha);
uint32_t GR_Draw_GetColour();                                    // current draw colour, 0xFFFFFF at start
void GR_Draw_SetColour(uint32_t colour);
