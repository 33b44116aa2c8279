// Minimal stand-in for the debug overlay's text and rectangle drawing, to be replaced.
#include "Files/Sound/StandIn_OverlayText.h"

#include <cstring>

namespace {
std::vector<OverlayTextDraw> g_draws;
} // namespace

void OverlayText_PrintShadowed(float x, float y, const char* text, uint32_t colour, uint32_t)
{
    g_draws.push_back({true, x, y, x, y, text ? text : "", colour});
}

void OverlayText_DrawRect(float x1, float y1, float x2, float y2, uint32_t colour)
{
    g_draws.push_back({false, x1, y1, x2, y2, "", colour});
}

int OverlayText_Width(const char* text) { return text ? int(std::strlen(text)) * 8 : 0; }
int OverlayText_LineHeight() { return 16; }
std::vector<OverlayTextDraw>& OverlayText_DrawsStandIn() { return g_draws; }
