// Minimal stand-in for text drawing, to be replaced by Graphics_Text.
#include "Files/Graphics/Graphics_Text.h"

#include <cstring>

namespace {
std::vector<TextDrawnStandIn> g_drawn;
} // namespace

void GR_Text_Draw(float x, float y, const char* text, int, int) { g_drawn.push_back({x, y, text != nullptr ? text : ""}); }
int GR_Text_Width(const char* text, int, int) { return text != nullptr ? 8 * static_cast<int>(std::strlen(text)) : 0; }
const std::vector<TextDrawnStandIn>& GR_Text_DrawnStandIn() { return g_drawn; }
