// Run-time fonts: font files rasterised on demand with FreeType into a glyph cache.
//
// The glyph cache is one texture with a CPU copy of its pixels, divided into equal cells (one
// glyph each) kept in a most-recently-used list. Invariants:
//   1. A glyph is cached exactly when its x and y are not both 0xFFFF; its cell then holds it.
//   2. A cell is reclaimed from the tail (least recently used); when it was used in the current
//      frame the vertex batch is flushed first, since quads of this frame may still sample it.
//   3. Only the block of the reclaimed cell is cleared and uploaded.
// Moves: CreateFreeType (file found, face opened, every mapped character below U+10000 gets a
// record with its metrics and kerning, cache texture sized and laid out) -> FindGlyph (Touch:
// render when not cached, stamp the cell) -> SetSDF (layout again, the cache emptied) -> Free.
#pragma once

#include <cstddef>
#include <cstdint>

class CFontPF;
struct FontGlyph;

// One cell of the cache texture.
struct GlyphCacheCell {
    GlyphCacheCell* next = nullptr;
    GlyphCacheCell* prev = nullptr;
    FontGlyph* glyph = nullptr;
    size_t index = 0;                   // the glyph's index while it holds one
    int32_t x = 0, y = 0;
    int32_t lastUse = -1;               // the frame that last drew the glyph
};

// The side of a run-time font's glyph-cache texture (font_texture_page_size); 1024 at start.
extern int32_t Font_TexturePageSize;

// Initialises the FreeType library once; false (with the console line) when it fails.
bool FontFreeType_Init();
// Puts the switches a game may change (page size, font-add antialias, the SDF shader found) back to
// their start values.
void FontFreeType_ResetSettings();

struct FontFreeType {
    static void Release(CFontPF* font);                 // face, cells and cache texture
    static void Touch(CFontPF* font, size_t index);     // glyph `index`: rendered when not cached, cell stamped
    // The cell of each glyph index (null: not cached), for a line's walk to stamp the cells of
    // cached glyphs itself; null when the cache has no cells (Touch then does nothing).
    static GlyphCacheCell* const* CellsByGlyph(const CFontPF* font);
    static bool IsSDF(const CFontPF* font);
    static void SetSDF(CFontPF* font, bool on);
    static int CellCount(const CFontPF* font);
    static void ReleaseTexture(CFontPF* font);
    static bool Load(CFontPF* font);                    // steps of CFontPF::CreateFreeType after the fields
};

// Whether the font-add antialias switch is on (font_add_enable_aa; on at start).
extern bool g_FontAddAntialias;

// The system font folders: a plain file name (no separators, not "." or ".."), found directly in a
// folder or one level below it, as given or with ".ttf" appended.
bool SysFont_Exists(const char* name);
uint8_t* SysFont_Load(const char* name, uint32_t* size);   // MemoryManager block, or null

// The SDF shader bracket around a line drawn with an SDF font. Font_FindSDFShader runs after the
// shader table is loaded: it keeps the index of "__kk_sdf_shader" (-1 without one). Begin does
// nothing under a user shader, without the SDF shader or inside an open bracket; else it makes the
// SDF shader current and sets linear filtering on the shader's texture stage. End undoes both.
void Font_FindSDFShader();
void Font_BeginSDF();
void Font_EndSDF();
bool Font_SDFActive();
