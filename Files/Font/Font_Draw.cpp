// Glyph drawing: one line of code points (ended by 0) at a pen position, as textured quads from
// the font's page entry or glyph cache, or as sprite frames for sprite fonts.
//
// The five variants share one walk: find the glyph (which may render it into the cache, and so
// must come before the batch hands out vertices), apply the kerning of the previous glyph, draw,
// advance by the glyph's shift. Every quad is one texel larger than the glyph on each side (plus
// the font's texel inset), so filtering at the glyph's edge reads the empty border around it.
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Font/Font_SpriteFrames.h"
#include "Files/Graphics/Graphics_Colour.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <cmath>

namespace {

struct Corners {
    float x[4], y[4];                   // TL, TR, BR, BL
};

struct TexelRect {
    float u0, v0, u1, v1;
};

// The glyph's texture rectangle with its one-texel border and the inset, in texture coordinates.
// Inlined: returned through memory, the rectangle costs a store-forwarding stall per glyph.
[[gnu::always_inline]] inline TexelRect GlyphTexels(const FontGlyph* g, float pageX, float pageY, float inset, float texelW, float texelH)
{
    return {(pageX + float(g->x) - 1 - inset) * texelW, (pageY + float(g->y) - 1 - inset) * texelH,
            (pageX + float(g->x) - 1 + float(g->w) + 2 + inset) * texelW, (pageY + float(g->y) - 1 + float(g->h) + 2 + inset) * texelH};
}

// Six vertices (TL, TR, BR, BR, BL, TL) of one glyph; false when the batch cannot give them.
bool Quad(D3DTexture* tex, const Corners& k, const TexelRect& t, const QuadColours& c)
{
    const float u0 = t.u0, v0 = t.v0, u1 = t.u1, v1 = t.v1;
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, tex, VF_DEFAULT_2D, 6));
    if (!v) return false;
    const float z = GR_GetDepth();
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    const uint32_t cs[4] = {c.tl, c.tr, c.br, c.bl};
    static const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int n = order[i];
        v[i] = {us[n], vs[n], cs[n], k.x[n], k.y[n], z};
    }
    return true;
}

// Quad for an unrotated glyph from its edges at depth z, written straight out (the walk's hot path).
inline bool AlignedQuad(D3DTexture* tex, float left, float top, float right, float bottom, float z, const TexelRect& t,
                        const QuadColours& c)
{
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, tex, VF_DEFAULT_2D, 6));
    if (!v) return false;
    // Every vertex from registers: copying v[2] and v[0] back out of the batch would read
    // stores still in flight, each read a store-forwarding stall.
    v[0] = {t.u0, t.v0, c.tl, left, top, z};
    v[1] = {t.u1, t.v0, c.tr, right, top, z};
    v[2] = {t.u1, t.v1, c.br, right, bottom, z};
    v[3] = {t.u1, t.v1, c.br, right, bottom, z};
    v[4] = {t.u0, t.v1, c.bl, left, bottom, z};
    v[5] = {t.u0, t.v0, c.tl, left, top, z};
    return true;
}

// Opens the SDF bracket for a run-time font with SDF on and closes it when the line is done.
class SDFBracket {
public:
    explicit SDFBracket(const CFontPF* font) : m_on(font->IsSDF())
    {
        if (m_on) Font_BeginSDF();
    }
    ~SDFBracket()
    {
        if (m_on) Font_EndSDF();
    }

private:
    bool m_on;
};

// Gradient fractions of a glyph spanning [sum, sum + advance] of a line `width` wide. A line
// whose glyphs all advance by 0 has no width to divide by: each glyph spans the whole gradient.
void Fractions(float sum, float advance, int32_t width, float* fl, float* fr)
{
    if (width == 0) {
        *fl = 0;
        *fr = 1;
        return;
    }
    *fl = sum / float(width);
    *fr = (advance + sum) / float(width);
}

} // namespace

// FindGlyph and FindKerning for the glyphs of one line, with the same results: a character of the
// direct table whose glyph needs no rendering is taken from the table, its cache cell stamped
// here, and its pairs are searched only when the table's bit says there is one for the preceding
// character. Everything else goes through FindGlyph and FindKerning.
class CFontPF::LineLookup {
public:
    explicit LineLookup(CFontPF* font)
        : m_font(font), m_cells(FontFreeType::CellsByGlyph(font)), m_frame(Font_CurrentFrame()), m_runtime(font->m_cache != nullptr)
    {
    }
    [[gnu::always_inline]] FontGlyph* Find(uint32_t character)
    {
        m_low = character < kLowCharacters && m_font->m_low[character].glyph ? &m_font->m_low[character] : nullptr;
        if (!m_low) return m_font->FindGlyph(character);
        FontGlyph* g = m_low->glyph;
        if (m_runtime && g->x == kGlyphNotCached && g->y == kGlyphNotCached) return m_font->FindGlyph(character);
        if (m_cells)
            if (GlyphCacheCell* cell = m_cells[m_low->index]) cell->lastUse = m_frame;
        return g;
    }
    // The pair of `previous` before `g`, the glyph Find gave last; null without one.
    [[gnu::always_inline]] const FontKerning* Kerning(const FontGlyph* previous, const FontGlyph* g) const
    {
        if (!previous || g->kerningCount <= 0) return nullptr;
        const uint32_t p = previous->character;
        if (m_low && p < kLowKerning && !m_low->Kerns(p)) return nullptr;
        return m_font->FindKerning(p, g);
    }

private:
    CFontPF* m_font;
    GlyphCacheCell* const* m_cells;
    int32_t m_frame;
    bool m_runtime;
    const LowGlyph* m_low = nullptr;
};

// The texture of the glyphs with its texel size and the page entry's source position.
D3DTexture* CFontPF::DrawTexture(float* texelW, float* texelH, float* pageX, float* pageY)
{
    const int id = m_pageEntry ? m_pageEntry->texturePage : m_cacheTexture;
    TextureEntry* e = id >= 0 ? GR_Texture_Get(id) : nullptr;
    if (!e || !e->texture) return nullptr;
    *texelW = e->texelWidth;
    *texelH = e->texelHeight;
    *pageX = m_pageEntry ? float(m_pageEntry->sourceX) : 0.0f;
    *pageY = m_pageEntry ? float(m_pageEntry->sourceY) : 0.0f;
    return e->texture;
}

// ---- Single colour, unrotated --------------------------------------------------------------------
void CFontPF::DrawLine(const uint32_t* codes, float x, float y, uint32_t colour, float alpha)
{
    WalkLine(codes, x, y - float(m_ascenderOffset) * m_scaleY, colour, alpha, 0, 0);
}

void CFontPF::DrawLineSpaced(const uint32_t* codes, float x, float y, uint32_t colour, float alpha, float charSpacing,
                             float spaceGap)
{
    WalkLine(codes, x, y + float(m_lineHeight - m_ascender - m_ascenderOffset) * m_scaleY, colour, alpha, charSpacing,
             spaceGap);
}

// The walk of DrawLine and DrawLineSpaced from the line start (px, py): a character without a
// glyph clears the previous glyph and still advances by the character spacing.
void CFontPF::WalkLine(const uint32_t* codes, float px, float py, uint32_t colour, float alpha, float charSpacing,
                       float spaceGap)
{
    const float s = m_scaleX, t = m_scaleY;
    if (m_sprite >= 0) {
        FontSpriteInfo info;
        if (!FontSprite_Info(m_sprite, &info)) return;
        px += float(info.xorigin) * s;
        py += float(info.yorigin) * t;
        for (const uint32_t* c = codes; *c; ++c) {
            const FontGlyph* g = FindGlyph(*c);
            if (!g) continue;
            if (*c != 32) FontSprite_DrawExt(m_sprite, g->w, float(g->offset) * s + px, py, s, t, 0, colour, alpha);
            px += float(g->shift) * s + charSpacing;
        }
        return;
    }
    float tw, th, pageX, pageY;
    D3DTexture* tex = DrawTexture(&tw, &th, &pageX, &pageY);
    if (!tex) return;
    SDFBracket sdf(this);
    const QuadColours qc = GR_Draw_QuadColours(colour, alpha);
    const float i = m_texelInset;
    const float top = py - 1 - i;
    const float z = GR_GetDepth();
    LineLookup lookup(this);
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = codes; *c; ++c) {
        FontGlyph* g = lookup.Find(*c);
        if (!g) {
            previous = nullptr;
            px += charSpacing;
            continue;
        }
        if (const FontKerning* k = lookup.Kerning(previous, g)) px += float(k->amount) * s;
        const float left = float(g->offset) * s + px - 1 - i;
        const float right = float(g->offset) * s + px - 1 + float(g->w + 2) * s + i;
        const float bottom = py - 1 + float(g->h + 2) * t + i;
        if (!AlignedQuad(tex, left, top, right, bottom, z, GlyphTexels(g, pageX, pageY, i, tw, th), qc)) break;
        px += float(g->shift) * s + charSpacing;
        if (*c == 32) px += spaceGap;
        previous = g;
    }
}

// ---- Four colours, unrotated ---------------------------------------------------------------------
void CFontPF::DrawLineColour(const uint32_t* codes, float x, float y, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             float alpha)
{
    int32_t width = 0;
    for (const uint32_t* c = codes; *c; ++c) width = int32_t(float(GlyphAdvance(*c)) * m_scaleX + float(width));
    float px = x, sum = 0;
    const float py = y - float(m_ascenderOffset) * m_scaleY;
    if (m_sprite >= 0) {
        FontSpriteInfo info;
        if (!FontSprite_Info(m_sprite, &info)) return;
        for (const uint32_t* c = codes; *c; ++c) {
            const FontGlyph* g = FindGlyph(*c);
            if (!g) continue;
            const float advance = float(g->shift) * m_scaleX;
            float fl, fr;
            Fractions(sum, advance, width, &fl, &fr);
            if (*c != 32)
                FontSprite_DrawGeneral(m_sprite, g->w, 0, 0, float(info.width), float(info.height),
                                       float(g->offset) * m_scaleX + px, py, m_scaleX, m_scaleY, 0, Colour_Merge(c1, c2, fl),
                                       Colour_Merge(c1, c2, fr), Colour_Merge(c4, c3, fr), Colour_Merge(c4, c3, fl), alpha);
            px += advance;
            sum += advance;
        }
        return;
    }
    float tw, th, pageX, pageY;
    if (!DrawTexture(&tw, &th, &pageX, &pageY)) return;
    SDFBracket sdf(this);
    LineLookup lookup(this);
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = codes; *c; ++c) {
        FontGlyph* g = lookup.Find(*c);
        if (!g) continue;
        if (const FontKerning* k = lookup.Kerning(previous, g)) px += float(k->amount) * m_scaleX;
        const float advance = float(g->shift) * m_scaleX;
        float fl, fr;
        Fractions(sum, advance, width, &fl, &fr);
        const int id = m_pageEntry ? m_pageEntry->texturePage : m_cacheTexture;
        GR_Texture_DrawGeneral(id, pageX + float(g->x) - 1, pageY + float(g->y) - 1, float(g->w + 2), float(g->h + 2),
                               float(g->offset) * m_scaleX + px - 1, py - 1, m_scaleX, m_scaleY, 0, Colour_Merge(c1, c2, fl),
                               Colour_Merge(c1, c2, fr), Colour_Merge(c4, c3, fr), Colour_Merge(c4, c3, fl), alpha);
        px += advance;
        sum += advance;
        previous = g;
    }
}

// ---- Scaled and rotated --------------------------------------------------------------------------
void CFontPF::DrawLineTransformed(const uint32_t* codes, float x, float y, float xscale, float yscale, float angle,
                                  uint32_t colour, float alpha)
{
    const float s = xscale, t = yscale;
    const float r = angle * kDegreesToRadians, sn = std::sin(r), cs = std::cos(r);
    const bool flat = std::fabs(angle) < 0.001f;
    // The line start moves up the rotated vertical axis by the ascender offset.
    float px = flat ? x : x - float(m_ascenderOffset) * t * sn;
    float py = flat ? y - float(m_ascenderOffset) * t : y - float(m_ascenderOffset) * t * cs;
    if (m_sprite >= 0) {
        FontSpriteInfo info;
        if (!FontSprite_Info(m_sprite, &info)) return;
        // The origin, rotated with the line (both terms scaled by the x scale).
        px = x + (float(info.xorigin) * cs + float(info.yorigin) * sn) * s;
        py = y + (float(info.yorigin) * cs - float(info.xorigin) * sn) * s;
        for (const uint32_t* c = codes; *c; ++c) {
            const FontGlyph* g = FindGlyph(*c);
            if (!g) continue;
            if (*c != 32)
                FontSprite_DrawExt(m_sprite, g->w, px + float(g->offset) * cs * s, py - float(g->offset) * sn * s, s, t,
                                   angle, colour, alpha);
            px += float(g->shift) * cs * s;
            py -= float(g->shift) * sn * s;
        }
        return;
    }
    float tw, th, pageX, pageY;
    D3DTexture* tex = DrawTexture(&tw, &th, &pageX, &pageY);
    if (!tex) return;
    SDFBracket sdf(this);
    const QuadColours qc = GR_Draw_QuadColours(colour, alpha);
    const float i = m_texelInset;
    LineLookup lookup(this);
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = codes; *c; ++c) {
        FontGlyph* g = lookup.Find(*c);
        if (!g) continue;
        if (const FontKerning* k = lookup.Kerning(previous, g)) {
            px += float(k->amount) * (flat ? s : cs * s);
            if (!flat) py -= float(k->amount) * sn * s;
        }
        Corners k;
        if (flat) {
            const float left = float(g->offset - 1) * s + px - i, top = py - t - i;
            const float right = left + i + float(g->w + 2) * s + i, bottom = top + i + float(g->h + 2) * t + i;
            k = {{left, right, right, left}, {top, top, bottom, bottom}};
        } else {
            const float lx = px + float(g->offset) * cs * s - 1, ty = py - float(g->offset) * sn * s + 1;
            const float wx = float(g->w + 2) * s * cs, wy = -float(g->w + 2) * s * sn;
            const float hx = float(g->h + 2) * t * sn, hy = float(g->h + 2) * t * cs;
            k = {{lx - i, lx + wx - i, lx + wx + hx + i, lx + hx + i}, {ty - i, ty + wy - i, ty + wy + hy + i, ty + hy + i}};
        }
        if (!Quad(tex, k, GlyphTexels(g, pageX, pageY, i, tw, th), qc)) break;
        if (flat) {
            px += float(g->shift) * s;
        } else {
            px += float(g->shift) * cs * s;
            py -= float(g->shift) * sn * s;
        }
        previous = g;
    }
}

void CFontPF::DrawLineTransformedColour(const uint32_t* codes, float x, float y, float xscale, float yscale, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    int32_t width = 0;
    for (const uint32_t* c = codes; *c; ++c) width = int32_t(float(GlyphAdvance(*c)) * m_scaleX + float(width));
    const float s = xscale, t = yscale;
    const float r = angle * kDegreesToRadians, sn = std::sin(r), cs = std::cos(r);
    float px = x - float(m_ascenderOffset) * t * sn, py = y - float(m_ascenderOffset) * t * cs;
    float sum = 0;
    const FontGlyph* previous = nullptr;
    float tw = 0, th = 0, pageX = 0, pageY = 0;
    FontSpriteInfo info{};
    if (m_sprite >= 0) {
        if (!FontSprite_Info(m_sprite, &info)) return;
        px = x + (float(info.xorigin) * cs + float(info.yorigin) * sn) * s;
        py = y + (float(info.yorigin) * cs - float(info.xorigin) * sn) * s;
    } else if (!DrawTexture(&tw, &th, &pageX, &pageY)) {
        return;
    }
    SDFBracket sdf(this);
    LineLookup lookup(this);
    for (const uint32_t* c = codes; *c; ++c) {
        FontGlyph* g = lookup.Find(*c);
        if (!g) continue;
        if (m_sprite < 0)
            if (const FontKerning* k = lookup.Kerning(previous, g)) {
                px += float(k->amount) * cs * s;
                py -= float(k->amount) * sn * s;
            }
        const float advance = float(g->shift) * m_scaleX;
        float fl, fr;
        Fractions(sum, advance, width, &fl, &fr);
        const uint32_t tl = Colour_Merge(c1, c2, fl), tr = Colour_Merge(c1, c2, fr);
        const uint32_t br = Colour_Merge(c4, c3, fr), bl = Colour_Merge(c4, c3, fl);
        if (m_sprite >= 0) {
            if (*c != 32)
                FontSprite_DrawGeneral(m_sprite, g->w, 0, 0, float(info.width), float(info.height),
                                       px + float(g->offset) * cs * s, py - float(g->offset) * sn * s, s, t, angle, tl, tr, br,
                                       bl, alpha);
        } else {
            const int id = m_pageEntry ? m_pageEntry->texturePage : m_cacheTexture;
            GR_Texture_DrawGeneral(id, pageX + float(g->x) - 1, pageY + float(g->y) - 1, float(g->w + 2), float(g->h + 2),
                                   px + float(g->offset - 1) * cs * s - sn * s, py - cs * s - float(g->offset - 1) * sn * s, s,
                                   t, r, tl, tr, br, bl, alpha);
        }
        px += float(g->shift) * cs * s;
        py -= float(g->shift) * sn * s;
        sum += advance;
        previous = g;
    }
}
