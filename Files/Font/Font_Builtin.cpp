// The built-in fonts (design note in the header).
#include "Files/Font/Font_Builtin.h"

#include "Files/Font/Font_Class.h"
#include "Files/Graphics/Graphics_Texture.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {
struct Row {
    int code, x, y, w, h, shift, offset;
};

std::vector<Row> GlyphTable()
{
    std::vector<Row> rows;
    std::istringstream in(reinterpret_cast<const char*>(kFontEmbeddedGlyphs));
    std::string line;
    while (std::getline(in, line)) {
        Row r;
        if (std::sscanf(line.c_str(), "glyph %d %d %d %d %d %d %d", &r.code, &r.x, &r.y, &r.w, &r.h, &r.shift, &r.offset) == 7)
            rows.push_back(r);
    }
    return rows;
}

int ImageTexture() { return GR_Texture_CreateFromFileData(kFontEmbeddedImage, kFontEmbeddedImageSize); }
} // namespace

CFontPF* Font_CreateDebugFont()
{
    std::vector<uint8_t> cells;
    int first = -1;
    for (const Row& r : GlyphTable()) {
        if (r.code < 32 || r.code > 136) continue;
        if (first < 0) first = r.code;
        for (int v : {r.x, r.y, r.w, r.h}) cells.push_back(uint8_t(v));
    }
    auto* font = new CFontPF;
    font->CreateFromBitmapData(reinterpret_cast<const uint8_t(*)[4]>(cells.data()), int(cells.size() / 4), first < 0 ? 32 : first,
                               ImageTexture());
    return font;
}

CFontPF* Font_CreateBuiltinFont()
{
    std::vector<FontGlyph> records;
    for (const Row& r : GlyphTable())
        if (r.code >= 32 && r.code <= 127)
            records.push_back({uint16_t(r.code), uint16_t(r.x), uint16_t(r.y), uint16_t(r.w), uint16_t(r.h), int16_t(r.shift),
                               int16_t(r.offset), 0});
    std::vector<const FontGlyph*> glyphs;
    for (const FontGlyph& g : records) glyphs.push_back(&g);
    const CFontPF::Description d{"Roboto Mono", 11, true, false, 32, 127, 1, 2, 256, 128, glyphs.data(), int(glyphs.size())};
    auto* font = new CFontPF;
    font->CreateFromDescription(d, ImageTexture());
    return font;
}

std::vector<std::array<uint8_t, 4>> Font_EmbeddedCells(int first, int last)
{
    std::vector<std::array<uint8_t, 4>> cells(size_t(last - first + 1), std::array<uint8_t, 4>{});
    for (const Row& r : GlyphTable())
        if (r.code >= first && r.code <= last) cells[size_t(r.code - first)] = {uint8_t(r.x), uint8_t(r.y), uint8_t(r.w), uint8_t(r.h)};
    return cells;
}

int Font_EmbeddedTexture() { return ImageTexture(); }
