// Minimal stand-in for the debug overlay's text and rectangle drawing of the audio views, to be
// replaced when the overlay draws text: draws are kept in a list that tests read. The views' flags
// are the overlay's own (DebugOverlay_Flags: 16 the mixer's audio view, 32 the sync-group view).
#pragma once

#include "Files/Debug/DebugOverlay.h"

#include <cstdint>
#include <string>
#include <vector>

void OverlayText_PrintShadowed(float x, float y, const char* text, uint32_t colour, uint32_t outline);
void OverlayText_DrawRect(float x1, float y1, float x2, float y2, uint32_t colour);
int OverlayText_Width(const char* text);     // 8 pixels per byte
int OverlayText_LineHeight();                    // 16 pixels

struct OverlayTextDraw {
    bool text;
    float x, y, x2, y2;
    std::string content;
    uint32_t colour;
};
std::vector<OverlayTextDraw>& OverlayText_DrawsStandIn();
