// The runtime's embedded font: a glyph image (PNG, 256 x 128) and a glyph table ("glyph code x y w
// h shift offset" lines, NUL-terminated), compiled in by the build from assets/embedded. The debug
// overlay draws its text with it; the built-in fonts (Font_Builtin.h) are made from it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

extern const unsigned char kFontEmbeddedImage[];
extern const unsigned kFontEmbeddedImageSize;
extern const unsigned char kFontEmbeddedGlyphs[];

struct EmbeddedGlyph {
    int code, x, y, w, h, shift, offset;
};
std::vector<EmbeddedGlyph> Font_EmbeddedGlyphs();   // the table's rows, in its order

// The table's cells {x, y, w, h} of the character codes first..last, by code (a code the table
// lacks has a zero cell), and a new texture of the embedded image (-1 when none was made).
std::vector<std::array<uint8_t, 4>> Font_EmbeddedCells(int first, int last);
int Font_EmbeddedTexture();
