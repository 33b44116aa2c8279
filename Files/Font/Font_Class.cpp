// The font record: building from the FONT entry and the built-in descriptions, glyph and kerning
// look-up, measuring (design note in the header).
#include "Files/Font/Font_Class.h"

#include "Files/Code/Code_JS.h"
#include "Files/Data/Data_Block.h"
#include "Files/Data/Data_File.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Font/Font_SpriteFrames.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
int32_t g_frame = 0;

// The order for the binary search, which holds only while the glyph array ascends by character.
bool CharacterBefore(const FontGlyph* g, uint32_t c) { return g->character < c; }
} // namespace

int32_t Font_CurrentFrame() { return g_frame; }
void Font_AdvanceFrame() { ++g_frame; }

CFontPF::~CFontPF() { Free(); }

// Each loader calls this first, so a record can be filled again, and a load that stops halfway
// leaves the font invalid.
void CFontPF::Free()
{
    FontFreeType::Release(this);
    MemoryManager::Free(m_name);
    m_name = nullptr;
    MemoryManager::Free(m_fileData);
    m_fileData = nullptr;
    m_fileSize = 0;
    // Only glyphs made by NewGlyph are listed here. Those from the FONT entry point into the data
    // file's memory and must not be freed, and the same goes for a page entry that is not owned.
    for (uint8_t* p : m_owned) MemoryManager::Free(p);
    m_owned.clear();
    m_glyphs.clear();
    ClearLowTable();
    if (m_ownsPageEntry) delete m_pageEntry;
    m_pageEntry = nullptr;
    m_ownsPageEntry = false;
    if (m_ownedTexture >= 0) GR_Texture_Free(m_ownedTexture);
    m_ownedTexture = -1;
    m_cacheTexture = -1;
    m_scaleX = m_scaleY = 1;
    m_texelInset = 0;
    m_sprite = -1;
    m_lineHeight = 0;
    m_textureWidth = m_textureHeight = 0;
    m_valid = false;
}

FontGlyph* CFontPF::NewGlyph(int pairs)
{
    // A glyph and its kerning pairs share one block, the pairs directly behind the record. A
    // negative count is treated as none.
    auto* p = static_cast<uint8_t*>(MemoryManager::Alloc(sizeof(FontGlyph) + sizeof(FontKerning) * size_t(std::max(pairs, 0)),
                                                         __FILE__, __LINE__, true));
    m_owned.push_back(p);
    return reinterpret_cast<FontGlyph*>(p);
}

void CFontPF::SortGlyphs()
{
    // Stable, so of two glyphs for one character the one added first stays in front and is the one
    // found. The index must be rebuilt afterwards because it stores positions.
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
    IndexGlyphs();
}

void CFontPF::ClearLowTable()
{
    // Index -1 is what SearchIndex returns for a character without a glyph.
    for (LowGlyph& low : m_low) low = {nullptr, -1, {0, 0}};
}

// The direct table of the first characters: the first glyph of each, as the search finds it, and
// the preceding characters the pair search finds a pair for.
void CFontPF::IndexGlyphs()
{
    ClearLowTable();
    // Runs backwards so that the first of several equal characters is written last and wins: with
    // 65 at positions 3 and 4, the slot ends up holding 3, as lower_bound would find.
    for (size_t i = m_glyphs.size(); i-- > 0;)
        if (m_glyphs[i]->character < kLowCharacters) m_low[m_glyphs[i]->character] = {m_glyphs[i], int32_t(i), {0, 0}};
    for (LowGlyph& low : m_low) {
        if (!low.glyph) continue;
        const FontKerning* pairs = low.glyph->Pairs();
        for (int k = 0; k < low.glyph->kerningCount; ++k) {
            const int32_t p = pairs[k].character;
            // One bit per preceding character: 70 sets bit 6 of word 1. Asking FindKerning keeps
            // the bits in step with the binary search, which can miss a pair in a list that is out
            // of order.
            if (p >= 0 && uint32_t(p) < kLowKerning && FindKerning(uint32_t(p), low.glyph)) low.kerns[p / 64] |= uint64_t(1) << (p % 64);
        }
    }
}

// ---- The FONT entry ------------------------------------------------------------------------------
bool CFontPF::LoadFromChunk(const DataBlock& block, uint64_t entry, int32_t bytecodeVersion)
{
    Free();
    const bool newer = bytecodeVersion >= 17;
    // Version 17 added two fields of four bytes before the glyph count, which moves it from 40 to
    // 48.
    const uint64_t countAt = entry + (newer ? 48 : 40);
    uint32_t bold, italic, firstWord, last, pageAt, count;
    // This one check covers all fixed fields up to and including the count, so the results of the
    // reads below are not tested. The face name lies elsewhere and has its own check.
    if (!block.Contains(entry, countAt + 4 - entry)) return Data_Complain("a font entry lies outside the file"), false;
    const char* face;
    if (!block.StringField(entry + 4, &face)) return Data_Complain("a font's face name lies outside the file"), false;
    if (newer) {
        block.F32(entry + 8, &m_size);
        m_size = std::fabs(m_size);
    } else {
        int32_t size;
        block.I32(entry + 8, &size);
        m_size = float(size);
    }
    block.U32(entry + 12, &bold);
    block.U32(entry + 16, &italic);
    block.U32(entry + 20, &firstWord);
    block.U32(entry + 24, &last);
    block.U32(entry + 28, &pageAt);
    block.F32(entry + 32, &m_scaleX);
    block.F32(entry + 36, &m_scaleY);
    if (newer) {
        block.I32(entry + 40, &m_ascenderOffset);
        block.I32(entry + 44, &m_ascender);
    }
    block.U32(countAt, &count);
    m_name = String_Duplicate(face ? face : "");
    m_bold = bold != 0;
    m_italic = italic != 0;
    // One word holds three values: 0x02010020 gives first character 32, charset 1 and antialias 1,
    // the last being stored one higher. A zero byte means not given and leaves the field as it is.
    m_first = int32_t(firstWord & 0xFFFF);
    if (const uint32_t charset = (firstWord >> 16) & 0xFF) m_charset = int32_t(charset);
    if (const uint32_t aa = firstWord >> 24) m_antialias = int32_t(aa) - 1;
    m_last = int32_t(last);
    if (pageAt) {
        // The entry is used in place, so its offset must be even for its 16-bit fields, and the
        // file's memory must outlive the font.
        if (!block.Contains(pageAt, sizeof(TPageEntry)) || pageAt % 2)
            return Data_Complain("a font's texture-page entry lies outside the file"), false;
        m_pageEntry = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(block.base) + pageAt);
        m_textureWidth = m_pageEntry->sourceWidth;
        m_textureHeight = m_pageEntry->sourceHeight;
    }
    // Tested before reserve, so a damaged count cannot ask for a huge allocation. Dividing the
    // space left avoids the overflow that multiplying the count could cause.
    if (count > (block.size - countAt - 4) / 4) return Data_Complain("a font's %u glyphs do not fit the file", count), false;
    m_glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        block.U32(countAt + 4 + 4 * uint64_t(i), &at);
        int16_t pairs;
        // The pair count is read first because the size of the whole glyph depends on it. The
        // order of the tests matters: a negative count must be refused before it is used as a
        // size.
        if (!block.I16(uint64_t(at) + 14, &pairs) || at % 2 || pairs < 0 ||
            !block.Contains(at, sizeof(FontGlyph) + sizeof(FontKerning) * uint64_t(pairs)))
            return Data_Complain("glyph %u of a font lies outside the file", i), false;
        FontGlyph* g = reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(block.base) + at);
        m_glyphs.push_back(g);
        m_lineHeight = std::max(m_lineHeight, int32_t(g->h));
    }
    // The glyphs keep the file's order, unsorted, so the binary search relies on the file listing
    // them by ascending character.
    IndexGlyphs();
    m_valid = true;
    return true;
}

// ---- Built-in fonts ------------------------------------------------------------------------------
void CFontPF::CreateFromBitmapData(const uint8_t (*cells)[4], int count, int first, int textureId)
{
    Free();
    m_name = String_Duplicate("debug");
    m_size = 10;
    m_antialias = 3;
    m_first = first;
    m_last = first + count - 1;
    m_texelInset = 0.5f;
    m_textureWidth = 256;
    m_textureHeight = 128;
    for (int i = 0; i < count; ++i) {
        FontGlyph* g = NewGlyph(0);
        // Characters are consecutive from the first, so the array is already in order and needs no
        // sorting.
        g->character = uint16_t(first + i);
        g->x = cells[i][0];
        g->y = cells[i][1];
        g->w = cells[i][2];
        g->h = cells[i][3];
        // The cell width doubles as the advance.
        g->shift = int16_t(cells[i][2]);
        m_glyphs.push_back(g);
        m_lineHeight = std::max(m_lineHeight, int32_t(g->h));
    }
    IndexGlyphs();
    m_pageEntry = new TPageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(textureId)};
    m_ownsPageEntry = true;
    // The font takes the texture over and Free releases it. A negative id leaves the font built
    // but not valid.
    m_ownedTexture = textureId;
    m_valid = textureId >= 0;
}

void CFontPF::CreateFromDescription(const Description& d, int textureId)
{
    Free();
    m_name = String_Duplicate(d.name);
    m_size = d.size;
    m_bold = d.bold;
    m_italic = d.italic;
    m_first = d.first;
    m_last = d.last;
    m_charset = d.charset;
    m_antialias = d.antialias;
    m_textureWidth = d.textureWidth;
    m_textureHeight = d.textureHeight;
    for (int i = 0; i < d.glyphCount; ++i) {
        const FontGlyph* src = d.glyphs[i];
        FontGlyph* g = NewGlyph(src->kerningCount);
        // Copies the pairs along with the glyph, so a source with a pair count must have its pairs
        // directly behind it in memory.
        std::memcpy(g, src, sizeof(FontGlyph) + sizeof(FontKerning) * size_t(std::max<int16_t>(src->kerningCount, 0)));
        m_glyphs.push_back(g);
        m_lineHeight = std::max(m_lineHeight, int32_t(g->h));
    }
    SortGlyphs();
    const int16_t w = int16_t(d.textureWidth), h = int16_t(d.textureHeight);
    m_pageEntry = new TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, int16_t(textureId)};
    m_ownsPageEntry = true;
    m_ownedTexture = textureId;
    m_valid = textureId >= 0;
}

// ---- Sprite fonts --------------------------------------------------------------------------------
void CFontPF::CreateFromSprite(int32_t sprite, const std::vector<uint32_t>& map, bool proportional, int32_t separation)
{
    Free();
    FontSpriteInfo info;
    if (!FontSprite_Info(sprite, &info) || info.frameCount <= 0 || (!info.vector && !FontSprite_FrameEntry(sprite, 0))) return;
    m_sprite = sprite;
    m_name = String_Duplicate(info.name ? info.name : "");
    m_size = 12;
    // Frames and characters are paired by position, and whichever list is longer has its rest
    // ignored.
    const size_t n = std::min(size_t(info.frameCount), map.size());
    const bool hasSpace = std::find(map.begin(), map.end(), 32u) != map.end();
    int16_t widest = 0;
    for (size_t j = 0; j < n; ++j) {
        float left = 0, right = float(info.width);
        if (proportional && !FontSprite_FrameSpan(sprite, int32_t(j), &left, &right)) left = 0, right = float(info.width);
        FontGlyph* g = NewGlyph(0);
        g->character = uint16_t(map[j]);
        // For a sprite font this field holds the frame number, not a width.
        g->w = uint16_t(j);
        g->h = uint16_t(info.height);
        // With a span from 2 to 10 and separation 1 the advance is 9, and the offset of -2 pulls
        // the frame left over its empty margin.
        g->shift = int16_t(right - left + float(separation));
        g->offset = int16_t(-left);
        if (g->character != 32) widest = std::max(widest, g->shift);
        m_glyphs.push_back(g);
    }
    // Without a space in the map one is added, as wide as the widest advance, with a frame number
    // one past the mapped frames.
    if (!hasSpace) {
        FontGlyph* g = NewGlyph(0);
        g->character = 32;
        g->w = uint16_t(n);
        g->h = uint16_t(info.height);
        g->shift = widest;
        m_glyphs.push_back(g);
    }
    for (const FontGlyph* g : m_glyphs) m_lineHeight = std::max(m_lineHeight, int32_t(g->h));
    SortGlyphs();
    // There is at least one glyph here: an empty map has no space, so one was just added.
    m_first = m_glyphs.front()->character;
    m_last = m_first + int32_t(m_glyphs.size());
    m_valid = true;
}

// ---- Look-up -------------------------------------------------------------------------------------
// The index of the character's glyph in the sorted array, -1 without one.
int CFontPF::SearchIndex(uint32_t character) const
{
    if (character < kLowCharacters) return m_low[character].index;
    // Glyph records store 16-bit characters, so nothing above can match.
    if (character > 0xFFFF) return -1;
    auto it = std::lower_bound(m_glyphs.begin(), m_glyphs.end(), character, CharacterBefore);
    return it != m_glyphs.end() && (*it)->character == character ? int(it - m_glyphs.begin()) : -1;
}

FontGlyph* CFontPF::Search(uint32_t character) const
{
    const int i = SearchIndex(character);
    return i < 0 ? nullptr : m_glyphs[size_t(i)];
}

FontGlyph* CFontPF::FindGlyph(uint32_t character)
{
    const int i = SearchIndex(character);
    // Falls back to the missing-character glyph. The test stops the recursion when the font lacks
    // that one too, and the result is then null.
    if (i < 0) return character == kMissingGlyphCharacter ? nullptr : FindGlyph(kMissingGlyphCharacter);
    if (m_cache) FontFreeType::Touch(this, size_t(i));
    return m_glyphs[size_t(i)];
}

const FontKerning* CFontPF::FindKerning(uint32_t preceding, const FontGlyph* glyph) const
{
    if (!glyph || glyph->kerningCount <= 0) return nullptr;
    const FontKerning* pairs = glyph->Pairs();
    // The comparison is signed and needs the pairs in ascending order of preceding character.
    const int32_t key = int32_t(preceding);
    int lo = 0, hi = glyph->kerningCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int32_t c = pairs[mid].character;
        if (c == key) return &pairs[mid];
        if (c < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

// Measuring reads the advance without rendering: a run-time font's records hold their advances
// from the start, so only drawing fills the cache.
int32_t CFontPF::GlyphAdvance(uint32_t character)
{
    const FontGlyph* g = Search(character);
    // The same fallback as in FindGlyph, so measured and drawn text agree on unknown characters.
    if (!g && character != kMissingGlyphCharacter) g = Search(kMissingGlyphCharacter);
    return g ? g->shift : 0;
}

int32_t CFontPF::LineHeight(const uint32_t*) const { return int32_t(float(m_lineHeight) * m_scaleY); }

int32_t CFontPF::TextWidth(const uint32_t* codes, float spacing)
{
    int32_t w = 0;
    for (const uint32_t* c = codes; c && *c; ++c) {
        // Cut to a whole number after each step: two advances of 7 at scale 1.5 with spacing 0.5
        // go 10, 10, 20, where TextWidthN gives 21.5.
        w = int32_t(float(GlyphAdvance(*c)) * m_scaleX + float(w));
        if (c[1] != 0) w = int32_t(float(w) + spacing);
    }
    return w;
}

float CFontPF::TextWidthN(const uint32_t* codes, int n, float spacing)
{
    float w = 0;
    for (int i = 0; codes && i < n && codes[i]; ++i) {
        w += float(GlyphAdvance(codes[i])) * m_scaleX;
        // Spacing is added whenever another character follows in the text, even beyond n: the
        // first of two such characters measures 11, not 10.5. This reads codes[n] at most, so the
        // text needs its closing zero or one more element.
        if (codes[i + 1] != 0) w += spacing;
    }
    return w;
}

bool CFontPF::IsSDF() const { return FontFreeType::IsSDF(this); }
void CFontPF::SetSDF(bool on) { FontFreeType::SetSDF(this, on); }
int CFontPF::CacheCellCount() const { return FontFreeType::CellCount(this); }
void CFontPF::ReleaseCacheTexture() { FontFreeType::ReleaseTexture(this); }
