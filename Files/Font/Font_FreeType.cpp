// Run-time fonts and the glyph cache (design note in the header).
#include "Files/Font/Font_FreeType.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Font/Font_Class.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

// Turns a font file into glyph records at load time, and into pixels only when a glyph is first
// needed. CreateFreeType fills the font's fields and calls Load, which opens a face, records
// metrics and kerning, makes the texture and has Layout cut it into cells. Touch then has
// RenderGlyph draw a glyph that is not cached into the tail cell and upload that block.
// GlyphCacheState holds raw pointers between cells, list and glyphs, so Evict must run before the
// cells are replaced. Font_BeginSDF and Font_EndSDF bracket the drawing of distance-field text.
bool g_FontAddAntialias = true;

struct GlyphCacheState {
    GlyphCacheCell* head = nullptr;     // most recently used
    GlyphCacheCell* tail = nullptr;     // least recently used
    D3DTexture* texture = nullptr;
    FT_Face face = nullptr;
    int32_t textureId = -1;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t paddingX = 2, paddingY = 2;
    bool sdf = false;
    bool sdfOutline = false;            // never set: SDF from the first render
    // The list and cellOf point into this vector, so it may be resized only after Evict, and the
    // list must then be linked again.
    std::vector<GlyphCacheCell> cells;
    std::vector<GlyphCacheCell*> cellOf; // per glyph index (the font's sorted order)
};

int32_t Font_TexturePageSize = 1024;

namespace {
FT_Library g_library = nullptr;
// Transparent white rather than black: glyph pixels are white too, so filtering across an edge
// changes alpha alone.
constexpr uint32_t kEmptyPixel = 0x00FFFFFFu;

// Rounds 26.6 fixed point up to whole pixels: 65 gives 128 >> 6 = 2, 64 gives 127 >> 6 = 1.
int32_t Ceil64(FT_Pos v) { return int32_t((v + 63) >> 6); }

// ---- Cells ---------------------------------------------------------------------------------------
void Unlink(GlyphCacheState* c, GlyphCacheCell* cell)
{
    (cell->prev ? cell->prev->next : c->head) = cell->next;
    (cell->next ? cell->next->prev : c->tail) = cell->prev;
    cell->next = cell->prev = nullptr;
}

// The cell must already be out of the list; in an empty list it becomes the tail as well.
void PushFront(GlyphCacheState* c, GlyphCacheCell* cell)
{
    cell->next = c->head;
    cell->prev = nullptr;
    (c->head ? c->head->prev : c->tail) = cell;
    c->head = cell;
}

void Evict(GlyphCacheState* c)
{
    for (GlyphCacheCell& cell : c->cells)
        if (cell.glyph) cell.glyph->x = cell.glyph->y = kGlyphNotCached;
    std::fill(c->cellOf.begin(), c->cellOf.end(), nullptr);
    c->cells.clear();
    c->head = c->tail = nullptr;
}

// Needs the face's size and the texture's dimensions to be set. Leaves every glyph uncached, so
// Touch renders each again into the new grid.
void Layout(GlyphCacheState* c)
{
    // Batched quads may still sample the old cells, which later renders overwrite.
    VertexBuilder_Flush();
    Evict(c);
    // A distance field reaches beyond the outline by the spread on each side, hence twice the
    // spread in both cell dimensions; 8 stands when the query fails.
    FT_Int spread = 0;
    if (c->sdf || c->sdfOutline) {
        spread = 8;
        FT_Int value = 0;
        if (FT_Property_Get(g_library, "bsdf", "spread", &value) == 0) spread = value;
    }
    const FT_Size_Metrics& m = c->face->size->metrics;
    c->cellWidth = Ceil64(m.max_advance) + 2 * spread;
    // An eighth more than the line height: 32 pixels are 2048 units, 2304 with the extra, so 36
    // pixels, and 52 with a spread of 8.
    c->cellHeight = Ceil64(m.height * 9 / 8) + 2 * spread;
    const int32_t rows = (c->textureHeight - 2 * c->paddingY) / (c->paddingY + c->cellHeight);
    const int32_t columns = (c->textureWidth - 2 * c->paddingX) / (c->paddingX + c->cellWidth);
    // At least one cell even when none fits, because RenderGlyph takes the tail without a null
    // check.
    const int32_t count = std::max(rows * columns, 1);
    c->cells.resize(size_t(count));
    int32_t x = c->paddingX, y = c->paddingY;
    for (GlyphCacheCell& cell : c->cells) {
        cell.x = x;
        cell.y = y;
        x += c->cellWidth + c->paddingX;
        // A cell may end exactly at the right edge: with width 256 and cells of 30, x = 226 stays
        // in the row and 258 starts the next.
        if (c->textureWidth - c->cellWidth < x) {
            x = c->paddingX;
            y += c->paddingY + c->cellHeight;
        }
    }
    // Links in grid order once the vector has its final size, so the last cell is the first to be
    // handed out.
    for (GlyphCacheCell& cell : c->cells) {
        cell.prev = c->tail;
        (c->tail ? c->tail->next : c->head) = &cell;
        c->tail = &cell;
    }
}

// Alpha of bitmap pixel (column x) of a row in the bitmap's pixel mode; -1 for colour bitmaps.
int Coverage(const FT_Bitmap& b, const uint8_t* row, unsigned x)
{
    switch (b.pixel_mode) {
    // Eight pixels a byte, leftmost in the top bit: x = 10 reads byte 1 shifted by 5.
    case FT_PIXEL_MODE_MONO: return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2: return ((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85;
    case FT_PIXEL_MODE_GRAY4: return ((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: return row[x];
    default: return -1;
    }
}

// Takes the tail cell whether free or occupied; rendered cells go to the front, so unused ones run
// out before any glyph is displaced. When FreeType fails, the glyph keeps a blank cell and counts
// as cached, so it is not tried again on each Touch.
void RenderGlyph(GlyphCacheState* c, size_t index, FontGlyph* glyph, int32_t frame, bool antialiased)
{
    GlyphCacheCell* cell = c->tail;
    Unlink(c, cell);
    PushFront(c, cell);
    if (cell->glyph) {
        if (cell->lastUse == frame) VertexBuilder_Flush();
        cell->glyph->x = cell->glyph->y = kGlyphNotCached;
        c->cellOf[cell->index] = nullptr;
    }
    cell->glyph = glyph;
    cell->index = index;
    c->cellOf[index] = cell;
    // Load limits the texture side to 16384, so a cell position fits 16 bits and cannot equal the
    // uncached mark.
    glyph->x = uint16_t(cell->x);
    glyph->y = uint16_t(cell->y);

    // The cell and the padding before it, clipped to the texture.
    const int32_t bx = std::max(cell->x - c->paddingX, 0), by = std::max(cell->y - c->paddingY, 0);
    const int32_t bw = std::min(cell->x + c->cellWidth, c->textureWidth) - bx;
    const int32_t bh = std::min(cell->y + c->cellHeight, c->textureHeight) - by;
    uint32_t* px = c->texture && c->texture->pixels ? reinterpret_cast<uint32_t*>(c->texture->pixels) : nullptr;
    const int32_t stride = c->texture ? c->texture->width : 0;
    if (px)
        for (int32_t y = 0; y < bh; ++y) std::fill_n(px + size_t(by + y) * size_t(stride) + size_t(bx), size_t(std::max(bw, 0)), kEmptyPixel);

    FT_Face face = c->face;
    const FT_Render_Mode first = c->sdfOutline ? FT_RENDER_MODE_SDF : antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, glyph->character), FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, first) == 0) {
        FT_GlyphSlot slot = face->glyph;
        // The SDF render replaces these in the slot, so they are kept to measure how far the
        // bitmap grew.
        const int32_t oldLeft = slot->bitmap_left, oldTop = slot->bitmap_top;
        int32_t dx = 0, dy = 0;
        if (c->sdf && FT_Render_Glyph(slot, FT_RENDER_MODE_SDF) == 0) {
            // If left goes from 1 to -7, dx is 8: the bitmap is drawn from the cell's own x, but
            // the glyph's x steps over the added border, keeping the ink where it was without SDF.
            dx = oldLeft - slot->bitmap_left;
            dy = slot->bitmap_top - oldTop;
            glyph->x = uint16_t(glyph->x + dx);
            glyph->y = uint16_t(glyph->y + dy);
        }
        const FT_Bitmap& b = slot->bitmap;
        // Blank rows from the ascender line down to the glyph's top, which keep glyphs on a common
        // baseline: ascender 20 and bearing 14 give 6. A glyph rising above the ascender starts at
        // 0.
        const int32_t top = std::max(0, Ceil64(face->size->metrics.ascender - slot->metrics.horiBearingY));
        const int32_t w = std::max(0, std::min(int32_t(b.width), c->cellWidth - dx));
        const int32_t h = std::max(0, std::min(top + int32_t(b.rows), c->cellHeight - dy));
        glyph->w = uint16_t(w);
        glyph->h = uint16_t(h);
        glyph->shift = int16_t(Ceil64(slot->advance.x));
        glyph->offset = int16_t(Ceil64(slot->metrics.horiBearingX));
        const int32_t rows = std::min(int32_t(b.rows), c->cellHeight - top);
        const int32_t columns = std::min(int32_t(b.width), c->cellWidth);
        for (int32_t r = 0; px && r < rows; ++r) {
            const int32_t ty = cell->y + top + r;
            if (ty < 0 || ty >= c->textureHeight) continue;
            // A negative pitch means the bottom row is stored first: with 10 rows and pitch -4,
            // row 0 starts at byte 36.
            const uint8_t* row = b.pitch >= 0 ? b.buffer + size_t(r) * size_t(b.pitch)
                                              : b.buffer + size_t(int32_t(b.rows) - 1 - r) * size_t(-b.pitch);
            for (int32_t col = 0; col < columns; ++col) {
                const int32_t tx = cell->x + col;
                const int a = Coverage(b, row, unsigned(col));
                if (a < 0 || tx >= c->textureWidth) break;
                // Coverage 128 becomes 0x80FFFFFF, white with the alpha in the top byte.
                px[size_t(ty) * size_t(stride) + size_t(tx)] = 0x00FFFFFFu | uint32_t(a) << 24;
            }
        }
    }
    // Uploaded even after a failed render, since the block was cleared of the former glyph.
    if (c->texture) D3DTexture_UpdateRect(c->texture, bx, by, bw, bh);
}

// ---- Finding the file ----------------------------------------------------------------------------
bool PlainName(const char* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strpbrk(name, "/\\");
}

const char* const kSystemFontFolders[] = {"/usr/share/fonts/truetype/", "/usr/share/fonts/opentype/", "/usr/share/fonts/"};

// The first existing system font file for the name (as given, then with ".ttf"); "" for none.
std::string SysFontPath(const char* name)
{
    // The 5 leaves room for ".ttf" and a terminator: 2043 characters pass, 2044 do not.
    if (!PlainName(name) || std::strlen(name) + 5 > 2048) return {};
    namespace fs = std::filesystem;
    const std::string forms[2] = {name, std::string(name) + ".ttf"};
    // Folders are the inner loop, so the exact name in the last folder wins over the ".ttf" form
    // in the first.
    for (const std::string& form : forms)
        for (const char* folder : kSystemFontFolders) {
            std::error_code ec;
            const fs::path direct = fs::path(folder) / form;
            if (fs::is_regular_file(direct, ec)) return direct.string();
            // A missing folder sets ec, which ends this loop without an exception, and the search
            // goes on to the next folder.
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path below = it->path() / form;
                if (it->is_directory(ec) && fs::is_regular_file(below, ec)) return below.string();
            }
        }
    return {};
}
} // namespace

bool SysFont_Exists(const char* name) { return !SysFontPath(name).empty(); }

uint8_t* SysFont_Load(const char* name, uint32_t* size)
{
    *size = 0;
    const std::string path = SysFontPath(name);
    return path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), size);
}

bool FontFreeType_Init()
{
    if (g_library) return true;
    const FT_Error e = FT_Init_FreeType(&g_library);
    if (e != 0) {
        g_ErrorConsole.Output("Error while initialising FreeType %d\n", int(e));
        g_library = nullptr;
        return false;
    }
    return true;
}

// ---- The record's run-time parts -----------------------------------------------------------------
void CFontPF::CreateFreeType(const char* fileName, float size, bool bold, bool italic, int first, int last, bool antialias)
{
    Free();
    // Load limits only kerning to this range; characters outside it get records too.
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    m_charset = 0;
    m_antialias = antialias ? 3 : 0;
    m_name = static_cast<char*>(MemoryManager::Alloc(std::strlen(fileName ? fileName : "") + 1, __FILE__, __LINE__, false));
    std::strcpy(m_name, fileName ? fileName : "");
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_valid = FontFreeType::Load(this);
}

bool FontFreeType::Load(CFontPF* font)
{
    if (!FontFreeType_Init()) return false;
    const char* name = font->m_name;
    uint32_t bytes = 0;
    uint8_t* data = nullptr;
    // A save file hides a bundle file of the same name, and both hide a system font.
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &bytes);
    else if (LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &bytes);
    else if (SysFont_Exists(name)) data = SysFont_Load(name, &bytes);
    if (!data) {
        g_ErrorConsole.Output("FreeType :: unable to find font file %s\n", name);
        return false;
    }
    // FreeType reads from this block without copying it, so it has to outlive the face.
    font->m_fileData = data;
    font->m_fileSize = bytes;

    auto* c = new GlyphCacheState;
    FT_Error e = FT_New_Memory_Face(g_library, data, FT_Long(bytes), 0, &c->face);
    if (e != 0) {
        g_ErrorConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(e), int(e), name);
        delete c;
        return false;
    }
    font->m_cache = c;      // released by Free from here on
    FT_Face face = c->face;
    // Points at 96 dpi: size 12 is passed as 768 and gives 12 * 96 / 72 = 16 pixels per em.
    if ((e = FT_Set_Char_Size(face, 0, FT_F26Dot6(font->m_size * 64.0f), 96, 96)) != 0) {
        g_ErrorConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(e), int(e));
        return false;
    }
    if ((e = FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0) {
        g_ErrorConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", unsigned(e), int(e));
        return false;
    }

    // The mapped characters below U+10000 with their glyph indices, in the face's order.
    std::vector<std::pair<uint32_t, FT_UInt>> mapped;
    FT_UInt gi = 0;
    // Index 0 marks the end of the character map. Higher codes are left out because the record
    // keeps the character in 16 bits.
    for (FT_ULong ch = FT_Get_First_Char(face, &gi); gi != 0; ch = FT_Get_Next_Char(face, ch, &gi))
        if (ch < 0x10000) mapped.emplace_back(uint32_t(ch), gi);
    // Left partners for kerning, kept to the range because each right character in it queries all
    // of them: 96 characters mean 9216 queries.
    std::vector<std::pair<uint32_t, FT_UInt>> kernable;
    for (const auto& m : mapped)
        if (int32_t(m.first) >= font->m_first && int32_t(m.first) <= font->m_last) kernable.push_back(m);
    std::sort(kernable.begin(), kernable.end());

    // Glyph 0: an extra space at (0, 0), which never enters the cache.
    FontGlyph* space = font->NewGlyph(0);
    space->character = 32;
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space->shift = int16_t(Ceil64(face->glyph->advance.x));
    font->m_glyphs.push_back(space);

    const FT_Size_Metrics& sm = face->size->metrics;
    const bool kerning = FT_HAS_KERNING(face);
    std::vector<FontKerning> pairs;
    pairs.reserve(128);
    for (const auto& [ch, index] : mapped) {
        pairs.clear();
        if (kerning && int32_t(ch) >= font->m_first && int32_t(ch) <= font->m_last)
            for (const auto& [left, leftIndex] : kernable) {
                FT_Vector v;
                if (FT_Get_Kerning(face, leftIndex, index, FT_KERNING_DEFAULT, &v) == 0 && v.x != 0)
                    pairs.push_back({int16_t(left), int16_t(Ceil64(v.x))});
            }
        FontGlyph* g = font->NewGlyph(int(pairs.size()));
        g->character = uint16_t(ch);
        g->x = g->y = kGlyphNotCached;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g->w = uint16_t(std::max(0, Ceil64(m.width)));
            g->h = uint16_t(std::max(0, Ceil64(sm.ascender + m.height - m.horiBearingY)));
            g->shift = int16_t(Ceil64(face->glyph->advance.x));
            g->offset = int16_t(Ceil64(m.horiBearingX));
        }
        g->kerningCount = int16_t(pairs.size());
        std::copy(pairs.begin(), pairs.end(), g->Pairs());
        font->m_glyphs.push_back(g);
    }
    // Settles the glyph indices, so it must come before anything is keyed by them, as cellOf is.
    font->SortGlyphs();
    font->m_lineHeight = Ceil64(sm.height);

    // The cache texture: halved while it would hold far more cells than the face has characters.
    int64_t side = Font_TexturePageSize;
    const int64_t a = Ceil64(sm.max_advance) + 4, b = Ceil64(sm.height) + 4;
    while (side > 1 && side * side / std::max<int64_t>(a * b, 1) > 4 * (1 + int64_t(mapped.size()))) side /= 2;
    D3DTexture* t = side > 0 && side <= 16384 ? D3DTexture_Create(int(side), int(side), 0, 0, TEX_FORMAT_RGBA8) : nullptr;
    if (t && t->pixels) {
        std::fill_n(reinterpret_cast<uint32_t*>(t->pixels), size_t(t->width) * size_t(t->height), kEmptyPixel);
        c->textureId = GR_Texture_CreateFromD3DTexture(t, t->width, t->height);
        c->texture = t;
        c->textureWidth = t->width;
        c->textureHeight = t->height;
    } else if (t) {
        GR_D3D_FreeTexture(t);
    }
    if (!c->texture) {
        RaiseRuntimeError("Couldn't initialise glyph cache due to missing texture");
        return false;
    }
    Layout(c);
    c->cellOf.assign(font->m_glyphs.size(), nullptr);
    font->m_cacheTexture = c->textureId;
    font->m_texelInset = 0;
    return true;
}

void FontFreeType::Release(CFontPF* font)
{
    GlyphCacheState* c = font->m_cache;
    if (!c) return;
    if (c->face) FT_Done_Face(c->face);
    if (c->textureId >= 0) {
        // Batched quads may still refer to the texture, so they are drawn before it goes.
        VertexBuilder_Flush();
        GR_Texture_Free(c->textureId);
    }
    delete c;
    font->m_cache = nullptr;
}

void FontFreeType::Touch(CFontPF* font, size_t index)
{
    GlyphCacheState* c = font->m_cache;
    // The case after ReleaseTexture, when RenderGlyph would have no tail to take.
    if (c->cells.empty()) return;
    FontGlyph* glyph = font->m_glyphs[index];
    const int32_t frame = Font_CurrentFrame();
    if (glyph->x == kGlyphNotCached && glyph->y == kGlyphNotCached) RenderGlyph(c, index, glyph, frame, font->m_antialias != 0);
    // Null for the extra space, which has coordinates but no cell.
    if (GlyphCacheCell* cell = c->cellOf[index]) cell->lastUse = frame;
}

// The array stays in place through Layout and Evict, which only null its entries; Release frees
// it.
GlyphCacheCell* const* FontFreeType::CellsByGlyph(const CFontPF* font)
{
    const GlyphCacheState* c = font->m_cache;
    return c && !c->cells.empty() ? c->cellOf.data() : nullptr;
}

bool FontFreeType::IsSDF(const CFontPF* font) { return font->m_cache && font->m_cache->sdf; }

void FontFreeType::SetSDF(CFontPF* font, bool on)
{
    GlyphCacheState* c = font->m_cache;
    if (!c || c->sdf == on) return;
    c->sdf = on;
    // The spread changes the cell size, so switching needs a new grid.
    Layout(c);
}

int FontFreeType::CellCount(const CFontPF* font) { return font->m_cache ? int(font->m_cache->cells.size()) : 0; }

// Drops the texture but keeps the face and the records. With the cells gone, Touch returns at
// once.
void FontFreeType::ReleaseTexture(CFontPF* font)
{
    GlyphCacheState* c = font->m_cache;
    if (!c || c->textureId < 0) return;
    VertexBuilder_Flush();
    Evict(c);
    GR_Texture_Free(c->textureId);
    c->textureId = -1;
    c->texture = nullptr;
    font->m_cacheTexture = -1;
}

// ---- SDF drawing ---------------------------------------------------------------------------------
// Lines of a distance-field font draw through the shader "__kk_sdf_shader" of the shader table,
// sampled with linear filtering; without that shader, or under a user shader, they draw with the
// shader in force (their distance fields then read as soft coverage).
namespace {
int g_sdfShader = -1;                  // index in the shader table
bool g_sdfActive = false;
int32_t g_sdfStage = 0;
int32_t g_sdfSavedFilters[2] = {0, 0};
constexpr const char* kSDFShaderName = "__kk_sdf_shader";
} // namespace

void Font_FindSDFShader()
{
    g_sdfShader = Shader_FindByName(kSDFShaderName);
    g_sdfActive = false;
}

void Font_BeginSDF()
{
    ShaderEntry* shader = g_sdfShader >= 0 ? Shader_Get(g_sdfShader) : nullptr;
    // Opening twice would save the linear filters as the ones to restore.
    if (g_PendingShader || !shader || g_sdfActive) return;
    Shader_SetPending(shader);
    Shader_Commit();
    g_sdfStage = shader->baseTextureSlot;
    for (int k = 0; k < 2; ++k) {
        g_sdfSavedFilters[k] = g_RenderStateManager.GetSamplerState(g_sdfStage, SS_MAGFILTER + k);
        g_RenderStateManager.SetSamplerState(g_sdfStage, SS_MAGFILTER + k, 1);
    }
    g_sdfActive = true;
}

void Font_EndSDF()
{
    if (!g_sdfActive) return;
    // Null restores the earlier state, because Begin opens only when no shader was pending.
    Shader_SetPending(nullptr);
    Shader_Commit();
    for (int k = 0; k < 2; ++k) g_RenderStateManager.SetSamplerState(g_sdfStage, SS_MAGFILTER + k, g_sdfSavedFilters[k]);
    g_sdfActive = false;
}

bool Font_SDFActive() { return g_sdfActive; }

void FontFreeType_ResetSettings()
{
    Font_TexturePageSize = 1024;
    g_FontAddAntialias = true;
    // Font_BeginSDF does nothing until Font_FindSDFShader has run again.
    g_sdfShader = -1;
    g_sdfActive = false;
}
