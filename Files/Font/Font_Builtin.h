// The two built-in fonts, made from the runtime's embedded font image and glyph table: "debug"
// (the debug overlay's bitmap font, characters 32 to 136) and "builtin" (a description of a
// monospaced face, characters 32 to 127), the default fonts of text drawn without a valid font.
// The embedded font itself lives with drawing (Graphics_EmbeddedFont.h).
#pragma once

class CFontPF;

// New fonts owned by the caller; each owns the texture made for it (invalid without one).
CFontPF* Font_CreateDebugFont();
CFontPF* Font_CreateBuiltinFont();

