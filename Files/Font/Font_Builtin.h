// The two built-in fonts, made from the runtime's embedded font image and glyph table: "debug"
// (the debug overlay's bitmap font, characters 32 to 136) and "builtin" (a description of a
// monospaced face, characters 32 to 127), the default fonts of text drawn without a valid font.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CFontPF;

// The embedded image (PNG, 256 x 128) and glyph table ("glyph code x y w h shift offset" lines,
// NUL-terminated), compiled in by the build.
extern const unsigned char kFontEmbeddedImage[];
extern const unsigned kFontEmbeddedImageSize;
extern const unsigned char kFontEmbeddedGlyphs[];

// New fonts owned by the caller; each owns the texture made for it (invalid without one).
CFontPF* Font_CreateDebugFont();
CFontPF* Font_CreateBuiltinFont();

// The embedded table's cells {x, y, w, h} of the character codes first..last, by code (a code the
// table lacks has a zero cell), and a new texture of the embedded image (-1 when none was made):
// the debug overlay draws its text with them.
std::vector<std::array<uint8_t, 4>> Font_EmbeddedCells(int first, int last);
int Font_EmbeddedTexture();
