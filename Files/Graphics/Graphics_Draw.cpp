// Minimal stand-in for the draw-state and colour helpers of the primitive drawing module, to be replaced.
#include "Files/Graphics/Graphics_Draw.h"

namespace { float g_Alpha = 1.0f; }

QuadColours GR_Draw_QuadColours(uint32_t colour, float alpha) {
    float a = alpha * 255.0f;
    const uint32_t ab = a <= 0.0f ? 0u : a >= 255.0f ? 255u : uint32_t(a);
    const uint32_t c = (colour & 0xFFFFFFu) | ab << 24;
    return {c, c, c, c};
}
float GR_Draw_GetAlpha() { return g_Alpha; }
void GR_Draw_SetAlpha(float alpha) { g_Alpha = alpha; }

namespace { uint32_t g_Colour = 0xFFFFFFu; }
uint32_t GR_Draw_GetColour() { return g_Colour; }
void GR_Draw_SetColour(uint32_t colour) { g_Colour = colour; }
