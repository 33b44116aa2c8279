// The font record: a set of glyphs on one texture, and the operations that find, measure and draw
// them.
//
// A font's glyphs are 16-byte `FontGlyph` records, each followed by its kerning pairs, kept in an
// array of pointers sorted by character code (look-up is a binary search). Where they live depends
// on the kind of font:
//   - data-file fonts: the records are used in place inside the loaded game data, drawn from the
//     font's texture-page entry (also in the data);
//   - built-in fonts ("debug", "builtin"): records allocated by the font, drawn from an owned
//     page entry over a texture made from the runtime's embedded font image;
//   - run-time fonts (font files, Font_FreeType.cpp): records allocated by the font; glyphs are
//     rasterised on first use into the cells of a glyph-cache texture, and a glyph's x and y are
//     its cell's position (0xFFFF both while it is not cached);
//   - sprite fonts: one sprite frame per glyph (the glyph's w field holds the frame index).
// Every character missing from a font falls back to the font's U+25AF glyph, when it has one.
//
// The first 256 characters skip the search: a direct table gives each one's glyph and index, and
// which preceding characters below 128 have a kerning pair with it (so the walk searches the pairs
// only when there is one to find). The table is built with the glyph array (IndexGlyphs) and
// emptied with it (Free), so it never outlives the records it points at.
#pragma once

#include "Files/Graphics/Graphics_Texture.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <vector>

struct DataBlock;
struct GlyphCacheCell;
struct GlyphCacheState;

#pragma pack(push, 1)
// A kerning pair: `amount` is added (times the x scale) to the pen before the glyph it belongs to
// when `character` directly precedes it.
struct FontKerning {
    int16_t character;
    int16_t amount;
};
// One glyph; `kerningCount` pairs follow the record in memory, sorted by character.
struct FontGlyph {
    uint16_t character;
    uint16_t x, y;              // top-left in the page entry (or the cache texture); 0xFFFF: not cached
    uint16_t w;                 // width; a sprite font's frame index
    uint16_t h;                 // height (data-file and sprite fonts: the full cell height)
    int16_t shift;              // advance
    int16_t offset;             // horizontal offset from the pen
    int16_t kerningCount;
    FontKerning* Pairs() { return reinterpret_cast<FontKerning*>(this + 1); }
    const FontKerning* Pairs() const { return reinterpret_cast<const FontKerning*>(this + 1); }
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16 && sizeof(FontKerning) == 4);

constexpr uint16_t kGlyphNotCached = 0xFFFF;
constexpr uint32_t kMissingGlyphCharacter = 0x25AF;

class CFontPF {
public:
    CFontPF() { ClearLowTable(); }
    virtual ~CFontPF();
    CFontPF(const CFontPF&) = delete;
    CFontPF& operator=(const CFontPF&) = delete;

    // ---- Building (each leaves `valid` telling whether it worked) ---------------------------
    // A FONT entry at `entry`; false (with the reason complained) when it does not fit the block.
    bool LoadFromChunk(const DataBlock& block, uint64_t entry, int32_t bytecodeVersion);
    // The "debug" bitmap font: cells {x, y, w, h} of characters first.. on the texture, 256 x 128.
    void CreateFromBitmapData(const uint8_t (*cells)[4], int count, int first, int textureId);
    // A compiled-in description: name, metrics and glyph records (with their pairs) copied.
    struct Description {
        const char* name;
        float size;
        bool bold, italic;
        int first, last, charset, antialias;
        int textureWidth, textureHeight;
        const FontGlyph* const* glyphs;   // each followed by its pairs
        int glyphCount;
    };
    void CreateFromDescription(const Description& d, int textureId);
    // A sprite font: one glyph per character of the code-point map, frame j for map[j].
    void CreateFromSprite(int32_t sprite, const std::vector<uint32_t>& map, bool proportional, int32_t separation);
    // A run-time font from a font file (Font_FreeType.cpp).
    void CreateFreeType(const char* fileName, float size, bool bold, bool italic, int first, int last, bool antialias);
    void Free();                        // releases everything the record owns; scales back to 1

    // ---- Queries ----------------------------------------------------------------------------
    bool IsValid() const { return m_valid; }
    bool IsBold() const { return m_bold; }
    bool IsItalic() const { return m_italic; }
    int GetFirst() const { return m_first; }
    int GetLast() const { return m_last; }
    float GetSize() const { return m_size; }
    const char* GetName() const { return m_name; }
    int GetSprite() const { return m_sprite; }
    int GetAscender() const { return m_ascender; }
    int GetAscenderOffset() const { return m_ascenderOffset; }
    int GetLineHeightUnscaled() const { return m_lineHeight; }
    int GetGlyphCount() const { return int(m_glyphs.size()); }
    FontGlyph* GetGlyph(int index) const { return m_glyphs[size_t(index)]; }
    TPageEntry* GetPageEntry() const { return m_pageEntry; }
    int GetCacheTexture() const { return m_cacheTexture; }
    // The texture value: the page entry when there is one, else the cache texture id.
    intptr_t GetTexture() const { return m_pageEntry ? reinterpret_cast<intptr_t>(m_pageEntry) : intptr_t(m_cacheTexture); }
    bool IsRuntimeFont() const { return m_cache != nullptr; }
    bool IsSDF() const;
    void SetSDF(bool on);
    float ScaleX() const { return m_scaleX; }
    float ScaleY() const { return m_scaleY; }
    float TexelInset() const { return m_texelInset; }
    int CacheCellCount() const;         // 0 for fonts without a cache

    // The glyph of the character, else that of U+25AF, else null; a run-time font renders it
    // into the cache and stamps its cell with the current frame.
    FontGlyph* FindGlyph(uint32_t character);
    const FontKerning* FindKerning(uint32_t preceding, const FontGlyph* glyph) const;
    int32_t GlyphAdvance(uint32_t character);               // shift, 0 without a glyph
    int32_t LineHeight(const uint32_t* text) const;         // trunc(lineHeight x scaleY)
    int32_t TextWidth(const uint32_t* codes, float spacing);
    float TextWidthN(const uint32_t* codes, int n, float spacing);

    // ---- Drawing one line of code points, ended by 0 (Font_Draw.cpp) ----------------------
    void DrawLine(const uint32_t* codes, float x, float y, uint32_t colour, float alpha);
    void DrawLineColour(const uint32_t* codes, float x, float y, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawLineSpaced(const uint32_t* codes, float x, float y, uint32_t colour, float alpha, float charSpacing,
                        float spaceGap);
    void DrawLineTransformed(const uint32_t* codes, float x, float y, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha);
    void DrawLineTransformedColour(const uint32_t* codes, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    void ReleaseCacheTexture();

private:
    friend struct FontFreeType;
    FontGlyph* NewGlyph(int pairs);     // an owned, zeroed record with room for its pairs
    void SortGlyphs();                  // by character, then IndexGlyphs
    void IndexGlyphs();
    void ClearLowTable();
    FontGlyph* Search(uint32_t character) const;
    int SearchIndex(uint32_t character) const;
    D3DTexture* DrawTexture(float* texelW, float* texelH, float* pageX, float* pageY);
    class LineLookup;                   // the glyph and kerning look-up of one line's walk (Font_Draw.cpp)
    void WalkLine(const uint32_t* codes, float px, float py, uint32_t colour, float alpha, float charSpacing,
                  float spaceGap);

    char* m_name = nullptr;             // owned copy
    TPageEntry* m_pageEntry = nullptr;  // into the game data, or owned (m_ownsPageEntry)
    bool m_ownsPageEntry = false;
    std::vector<FontGlyph*> m_glyphs;   // sorted by character
    std::vector<uint8_t*> m_owned;      // records this font allocated
    static constexpr uint32_t kLowCharacters = 256;
    static constexpr uint32_t kLowKerning = 128;   // preceding characters the table's kerning bits cover
    struct LowGlyph {
        FontGlyph* glyph;               // the character's own glyph, null without one
        int32_t index;                  // its index in m_glyphs, -1 none
        uint64_t kerns[kLowKerning / 64]; // bit p: a pair with preceding character p exists
        bool Kerns(uint32_t p) const { return (kerns[p / 64] >> (p % 64)) & 1; }
    };
    LowGlyph m_low[kLowCharacters];
    uint8_t* m_fileData = nullptr;      // run-time fonts: the font file
    uint32_t m_fileSize = 0;
    GlyphCacheState* m_cache = nullptr; // run-time fonts: face and cells
    float m_size = 0;
    int32_t m_ascenderOffset = 0;
    int32_t m_ascender = 0;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    int32_t m_first = 0, m_last = 0;
    int32_t m_sprite = -1;
    int32_t m_textureWidth = 0, m_textureHeight = 0;
    int32_t m_lineHeight = 0;
    int32_t m_cacheTexture = -1;
    int32_t m_ownedTexture = -1;        // built-in fonts: the texture made for them
    float m_scaleX = 1, m_scaleY = 1;
    float m_texelInset = 0;
    bool m_bold = false, m_italic = false;
    bool m_valid = false;
};

// The frame number glyph-cache cells are stamped with: the count of presented frames, advanced by
// the frame loop's present.
int32_t Font_CurrentFrame();
void Font_AdvanceFrame();
