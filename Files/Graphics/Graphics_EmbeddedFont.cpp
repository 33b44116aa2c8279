// The embedded font's table and image (design note in the header).
#include "Files/Graphics/Graphics_EmbeddedFont.h"

#include "Files/Graphics/Graphics_Texture.h"

#include <cstdio>
#include <sstream>
#include <string>

// Parses the embedded glyph text anew on every call and, from those rows, builds an array of cells
// indexed by character code. The texture is made separately from the image bytes, so neither has
// to come first.
std::vector<EmbeddedGlyph> Font_EmbeddedGlyphs()
{
    std::vector<EmbeddedGlyph> rows;
    std::istringstream in(reinterpret_cast<const char*>(kFontEmbeddedGlyphs));
    std::string line;
    while (std::getline(in, line)) {
        EmbeddedGlyph r;
        // A line that does not yield all seven numbers is skipped.
        if (std::sscanf(line.c_str(), "glyph %d %d %d %d %d %d %d", &r.code, &r.x, &r.y, &r.w, &r.h, &r.shift, &r.offset) == 7)
            rows.push_back(r);
    }
    return rows;
}

std::vector<std::array<uint8_t, 4>> Font_EmbeddedCells(int first, int last)
{
    // Both ends count: 32..127 gives 96 cells, with code 65 at index 33.
    std::vector<std::array<uint8_t, 4>> cells(size_t(last - first + 1), std::array<uint8_t, 4>{});
    for (const EmbeddedGlyph& r : Font_EmbeddedGlyphs())
        if (r.code >= first && r.code <= last) cells[size_t(r.code - first)] = {uint8_t(r.x), uint8_t(r.y), uint8_t(r.w), uint8_t(r.h)};
    return cells;
}

int Font_EmbeddedTexture() { return GR_Texture_CreateFromFileData(kFontEmbeddedImage, kFontEmbeddedImageSize); }
