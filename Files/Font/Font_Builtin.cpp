// The built-in fonts (design note in the header).
#include "Files/Font/Font_Builtin.h"

#include "Files/Font/Font_Class.h"
#include "Files/Graphics/Graphics_EmbeddedFont.h"

#include <vector>

CFontPF* Font_CreateDebugFont()
{
    // Four bytes per glyph: x, y, width and height. The character code is not passed on;
    // CreateFromBitmapData numbers the cells upwards from the first, so the embedded table must
    // list these characters in order and without gaps.
    std::vector<uint8_t> cells;
    int first = -1;
    for (const EmbeddedGlyph& r : Font_EmbeddedGlyphs()) {
        if (r.code < 32 || r.code > 136) continue;
        if (first < 0) first = r.code;
        for (int v : {r.x, r.y, r.w, r.h}) cells.push_back(uint8_t(v));
    }
    auto* font = new CFontPF;
    font->CreateFromBitmapData(reinterpret_cast<const uint8_t(*)[4]>(cells.data()), int(cells.size() / 4), first < 0 ? 32 : first,
                               Font_EmbeddedTexture());
    return font;
}

CFontPF* Font_CreateBuiltinFont()
{
    std::vector<FontGlyph> records;
    for (const EmbeddedGlyph& r : Font_EmbeddedGlyphs())
        if (r.code >= 32 && r.code <= 127)
            records.push_back({uint16_t(r.code), uint16_t(r.x), uint16_t(r.y), uint16_t(r.w), uint16_t(r.h), int16_t(r.shift),
                               int16_t(r.offset), 0});
    // The pointers are taken after all records are in place, because a growing vector would move
    // them. Both vectors may end with this function, since CreateFromDescription copies each
    // glyph.
    std::vector<const FontGlyph*> glyphs;
    for (const FontGlyph& g : records) glyphs.push_back(&g);
    const CFontPF::Description d{"Roboto Mono", 11, true, false, 32, 127, 1, 2, 256, 128, glyphs.data(), int(glyphs.size())};
    auto* font = new CFontPF;
    font->CreateFromDescription(d, Font_EmbeddedTexture());
    return font;
}
