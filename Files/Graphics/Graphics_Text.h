// Minimal stand-in for text drawing and measuring (8 pixels per byte), to be replaced by
// Graphics_Text: drawn texts are kept so that tests can read them.
#pragma once

#include <string>
#include <vector>

void GR_Text_Draw(float x, float y, const char* text, int separation, int width);   // -1: defaults
int  GR_Text_Width(const char* text, int separation, int width);

struct TextDrawnStandIn { float x, y; std::string text; };
const std::vector<TextDrawnStandIn>& GR_Text_DrawnStandIn();
