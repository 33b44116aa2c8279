// Minimal stand-in for the host's debug overlay, to be replaced by the overlay.
#include "Files/Sound/DebugOverlay_StandIn.h"

#include <cstring>

namespace {
uint32_t g_flags = 0;
// Grows with each draw and is never emptied here; whoever reads it through
// DebugOverlay_DrawsStandIn can clear it through the returned reference.
std::vector<DebugOverlayDraw> g_draws;
} // namespace

uint32_t& DebugOverlay_Flags() { return g_flags; }

void DebugOverlay_PrintShadowed(float x, float y, const char* text, uint32_t colour, uint32_t)
{
    // Text has no second corner, so its position is stored twice; null text is recorded as empty.
    g_draws.push_back({true, x, y, x, y, text ? text : "", colour});
}

void DebugOverlay_DrawRect(float x1, float y1, float x2, float y2, uint32_t colour)
{
    g_draws.push_back({false, x1, y1, x2, y2, "", colour});
}

// Counts bytes, not characters: "abc" gives 24, while a two-byte UTF-8 letter gives 16.
int DebugOverlay_TextWidth(const char* text) { return text ? int(std::strlen(text)) * 8 : 0; }
int DebugOverlay_LineHeight() { return 16; }
std::vector<DebugOverlayDraw>& DebugOverlay_DrawsStandIn() { return g_draws; }
