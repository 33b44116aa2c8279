// What a lower layer's debug view draws with. The debug overlay (drawing) shows the views of the
// layers below it by handing each its pen: text and rectangles in window pixels, in the overlay's
// font, so a view needs nothing of drawing.
#pragma once

#include <cstdint>

struct DebugPen {
    // The text in `colour` over itself in `outline` one pixel off on each diagonal; the advance.
    int (*shadowed)(float x, float y, uint32_t outline, uint32_t colour, const char* text);
    void (*rect)(float x, float y, float w, float h, uint32_t colour);     // filled
    int (*textWidth)(const char* text, int maxChars);
    float (*lineHeight)();
};
