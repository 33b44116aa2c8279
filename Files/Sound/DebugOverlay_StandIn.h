// Minimal stand-in for the host's debug overlay (its flags word, shadowed text and filled
// rectangles), to be replaced by the overlay: draws are kept in a list that tests read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

uint32_t& DebugOverlay_Flags();         // 16: the mixer's audio view, 32: the sync-group view
void DebugOverlay_PrintShadowed(float x, float y, const char* text, uint32_t colour, uint32_t outline);
void DebugOverlay_DrawRect(float x1, float y1, float x2, float y2, uint32_t colour);
int DebugOverlay_TextWidth(const char* text);     // 8 pixels per byte
int DebugOverlay_LineHeight();                    // 16 pixels

struct DebugOverlayDraw {
    bool text;
    float x, y, x2, y2;
    std::string content;
    uint32_t colour;
};
std::vector<DebugOverlayDraw>& DebugOverlay_DrawsStandIn();
