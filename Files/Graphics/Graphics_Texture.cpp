// Residency through the texture groups and the textured-quad routines (design note in the header).
#include "Files/Graphics/Graphics_Texture.h"

#include "Files/Code/Code_Console.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TextureQuadM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using texture_quad::EmitQuad;
using texture_quad::QuadVerts;
using texture_quad::WriteQuadVerts;
using texture_quad::WriteRectVerts;

// Turns an opacity into a byte by truncation, so 0.5 gives 127.5 and then 127. The range tests
// come before the cast because converting an out-of-range float to an unsigned integer is
// undefined.
uint32_t AlphaByte(float alpha) {
    const float a = alpha * 255.0f;
    return a <= 0.0f ? 0u : a >= 255.0f ? 255u : uint32_t(a);
}

// Corners of the rectangle (left, top)-(right, bottom) relative to (x, y), rotated by angle.
[[gnu::always_inline]] inline void Corners(float x, float y, float left, float top, float right, float bottom, float angle, float threshold,
             float xs[4], float ys[4]) {
    // The order is top-left, top-right, bottom-right, bottom-left. The colour and texture
    // coordinates of the callers' quads follow the same order, so it cannot be changed here alone.
    const float px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
    // Angles are in radians. Below the caller's threshold the turn is dropped altogether, which
    // spares the sine and cosine and keeps the edges exactly on the axes.
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) { xs[i] = x + px[i]; ys[i] = y + py[i]; }
        return;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        // With y growing downwards a positive angle turns counter-clockwise on screen: the offset
        // (10, 0) at a quarter turn has c = 0 and s = 1 and lands at (x, y - 10).
        xs[i] = x + c * px[i] + s * py[i];
        ys[i] = y - s * px[i] + c * py[i];
    }
}

// Clips a part given in untrimmed-frame pixels to the trimmed image: the part becomes relative to
// the trimmed image and the drawing point moves by what was cut off on the left and top (turned by
// the angle). False when nothing of the part is left.
bool ClipToTrim(const TPageEntry& tpe, float angle, float xscale, float yscale, float* left, float* top, float* width,
                float* height, float* x, float* y) {
    const float c = std::cos(angle), s = std::sin(angle);
    // A part that begins left of the trimmed image loses the empty strip and its drawing point
    // moves to match. With targetX 4, left 1, width 10, xscale 2 and no angle, d is 3: the width
    // becomes 7, x moves by 6 and left becomes 0.
    if (*left < tpe.targetX) {
        const float d = float(tpe.targetX) - *left;
        *width -= d;
        *x += d * c * xscale;
        *y -= d * s * yscale;
        *left = 0;
    } else {
        *left -= float(tpe.targetX);
    }
    if (*top < tpe.targetY) {
        const float d = float(tpe.targetY) - *top;
        *height -= d;
        *x += d * s * xscale;
        *y += d * c * yscale;
        *top = 0;
    } else {
        *top -= float(tpe.targetY);
    }
    *width = std::min(*width, float(tpe.targetWidth) - *left);
    *height = std::min(*height, float(tpe.targetHeight) - *top);
    // A part wholly outside the trimmed image ends with a size of zero or less: left 40 in an
    // image 32 wide leaves a width of at most -8. Callers must draw nothing then, and the outputs
    // have already been changed by that time.
    return *width > 0 && *height > 0;
}

// GR_Texture_Get(id) for a page that is in use and holds its own texture object, when the load
// manager (if any) asks for nothing: the entry, as GR_Texture_Get would return it, without its
// calls. Null otherwise (GR_Texture_Get then decides).
inline TextureEntry* ResidentEntry(int id) {
    // These tests mirror the early exits of GR_Texture_EnsureLoaded. A new condition there for
    // requesting a load has to be repeated here, or resident pages would skip it when drawn
    // through a page entry.
    TextureEntry* e = GR_Texture_GetEntry(id);
    if (!e || !e->texture || e->borrowed) return nullptr;
    const TextureLoadManager* m = TextureLoadManager_Get();
    // Without a manager, or with implicit loading off for a page outside the internal groups, an
    // owned texture object is all that counts.
    if (!m || (!e->internalGroup && !m->implicitLoading)) return e;
    // A page of a group loaded as a whole asks for its group until the group is all present.
    const TextureGroup* g = TextureGroup_Get(e->group);
    return !g || g->loadType != 1 || g->allPresent ? e : nullptr;
}

// The texture entry of a page entry's page for drawing: GR_Texture_Get's.
inline TextureEntry* PageTexture(int id) {
    // The slow path may hand back an entry with a borrowed texture object, so the page-entry
    // routines can draw a fallback image while the real page is still missing.
    TextureEntry* e = ResidentEntry(id);
    return e ? e : GR_Texture_Get(id);
}

// Unlike PageTexture this never borrows: when the page is not loaded the draw call returns false,
// though the check may have queued the load so that a later frame succeeds.
TextureEntry* EntryForDraw(int id) {
    if (!GR_Texture_EnsureLoaded(id, false, false, false, true)) return nullptr;
    return GR_Texture_GetEntry(id);
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------
int GR_Texture_CreateFromBitmap(IBitmap* bitmap)
{
    if (!bitmap || bitmap->GetFormat() != kBitmap32) return -1;
    const int width = bitmap->GetWidth(), height = bitmap->GetHeight();
    if (width <= 0 || height <= 0) return -1;
    // Rows are packed without gaps here because the bitmap's own stride may be wider than width *
    // 4. The vector starts zeroed, so a row whose lock yields no data stays transparent black.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int row = 0; row < height; ++row) {
        void* data = nullptr;
        int stride = 0;
        bitmap->Lock(row, &data, &stride);
        if (data) std::memcpy(&pixels[size_t(row) * size_t(width) * 4], data, size_t(width) * 4);
        bitmap->Unlock();
    }
    return GR_Texture_CreateFromPixels(width, height, pixels.data(), uint32_t(pixels.size()));
}

// ---- Residency ---------------------------------------------------------------------------------
// Makes a page resident or queues its loading through the texture load manager. Without a
// manager only pages that own a texture object count as loaded.
bool GR_Texture_EnsureLoaded(int id, bool reportReady, bool force, bool synchronous, bool viaGroup)
{
    // The answer and the request are separate matters. With reportReady an existing page is
    // reported as ready even while its load is merely queued, so a true result then does not prove
    // that e->texture is set; force requests the load even when implicit loading is off.
    TextureEntry* e = GR_Texture_GetEntry(id);
    if (!e) return false;
    // A borrowed object belongs to another page, so it does not count as loaded and the page's own
    // load is still requested.
    bool loaded = e->texture && !e->borrowed;
    TextureLoadManager* m = TextureLoadManager_Get();
    if (!m) return reportReady || loaded;
    if (!force && !e->internalGroup && !m->implicitLoading) return reportReady || loaded;
    const TextureGroup* g = viaGroup ? TextureGroup_Get(e->group) : nullptr;
    if (g && g->loadType == 1) {
        // The group flag is taken at its word, without looking at this entry. It therefore has to
        // be cleared whenever a page of the group goes, as GR_Texture_Free does.
        if (g->allPresent) return true;
        // Asking first whether a request exists keeps repeated draws of a waiting page from
        // queuing its group again each time.
        if (!m->HasGroupRequest(e->group, true)) m->RequestGroup(e->group, true, synchronous);
        // Read again because the request may have been carried out during the call; otherwise a
        // load that has just finished would be reported as missing.
        loaded = e->texture && !e->borrowed;
        return reportReady || loaded;
    }
    if (!loaded) {
        if (!m->HasTextureRequest(id, true)) m->RequestTexture(id, true, synchronous);
        loaded = e->texture && !e->borrowed;
    }
    return reportReady || loaded;
}

namespace {
// Lends `e` the texture object of page `lender` when that page can be had.
bool Borrow(TextureEntry* e, int lender, bool reportReady)
{
    // The lender is requested with force, so it loads even when implicit loading is off, and
    // without viaGroup, so that one page is asked for and not its whole group.
    if (lender < 0 || !GR_Texture_EnsureLoaded(lender, reportReady, true, false, false)) return false;
    const TextureEntry* from = GR_Texture_GetEntry(lender);
    // EnsureLoaded can report ready before there is a texture, hence the second look. Refusing
    // borrowed lenders and the page itself means that a lent object always comes straight from its
    // owner.
    if (!from || from == e || !from->texture || from->borrowed) return false;
    // Just the pointer is shared and the lender remains the owner. The borrowed flag must be set
    // with it, since that flag is what tells the two cases apart everywhere else.
    e->texture = from->texture;
    e->borrowed = true;
    return true;
}
}  // namespace

// Tries in turn the page's own texture, an object lent earlier, the manager's fallback page and
// the embedded fallback image. Null means that the id is unknown or that none of these could be
// had.
TextureEntry* GR_Texture_Get(int id, bool reportReady, bool force, bool synchronous, bool viaGroup)
{
    TextureEntry* e = GR_Texture_GetEntry(id);
    if (!e) return nullptr;
    if (GR_Texture_EnsureLoaded(id, reportReady, force, synchronous, viaGroup)) return e;
    // EnsureLoaded reports true on every path for a page that owns its texture, so arriving here
    // means the state contradicts itself. The entry is logged and still used.
    if (e->texture && !e->borrowed) {
        g_DebugConsole.Output("State error for texture %d\n", id);
        return e;
    }
    // An earlier loan is kept, which spares looking for a lender again at each draw while the
    // page's own load is pending.
    if (e->texture && e->borrowed) return e;
    if (Borrow(e, TextureLoadManager_FallbackSpriteTexture(), true)) return e;
    if (const TPageEntry* fallback = EmbeddedImage_FindFallback())
        if (Borrow(e, fallback->texturePage, false)) return e;
    return nullptr;
}

// Borrowed objects are withheld because callers use the result as the page's own pixels:
// Surface_FromBuffer, for one, would otherwise write over the lender's image.
D3DTexture* GR_Texture_GetGPUTexture(int id) {
    TextureEntry* e = GR_Texture_Get(id);
    return e && !e->borrowed ? e->texture : nullptr;
}

// The share of the texture object that the image covers: a page 100 wide with a texelWidth of
// 1/128 gives 0.78125. An unavailable page counts as filling its texture, 1.0.
float GR_Texture_GetUVWidth(int id) {
    TextureEntry* e = GR_Texture_Get(id);
    return e ? float(e->width) * e->texelWidth : 1.0f;
}
float GR_Texture_GetUVHeight(int id) {
    TextureEntry* e = GR_Texture_Get(id);
    return e ? float(e->height) * e->texelHeight : 1.0f;
}

// The first call respects the implicit-loading switch. When it reports the page loaded, the forced
// call can still request the rest of a group that is loaded as a whole, which the switch may have
// held back.
void GR_Texture_Preload(int id) {
    if (GR_Texture_EnsureLoaded(id, false, false, false, true)) GR_Texture_Get(id, false, true, false, true);
}
void GR_Texture_SetPriority(int id, int) { GR_Texture_Get(id); }

// ---- Release -----------------------------------------------------------------------------------
// The group's flags after the release: the device's residency listener, told as the texture
// object goes, has the group's status counted again from its entries.
void GR_Texture_Free(int id) {
    const TextureEntry* e = GR_Texture_GetEntry(id);
    if (!e) return;
    GR_Texture_Release(id);
    // With allPresent cleared, the next permitted EnsureLoaded through a group that is loaded as a
    // whole requests it again instead of returning true at once.
    if (TextureGroup* g = TextureGroup_Get(e->group)) g->allPresent = g->allOnGPU = false;
}

void GR_Texture_UpdateGroupStatus(int id)
{
    if (const TextureEntry* e = GR_Texture_GetEntry(id)) TextureGroup_UpdateStatus(e->group);
}

// ---- Quads -------------------------------------------------------------------------------------
bool GR_Texture_DrawTPE(TPageEntry* tpe, float xorig, float yorig, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha) {
    if (!tpe) return false;
    TextureEntry* e = PageTexture(tpe->texturePage);
    if (!e) return false;
    // The batch's room first: no value computed below is then kept across a call.
    float z;
    // The vertices are reserved from here on, so both branches below have to fill all four. That
    // is why the checks that can fail stand above this line.
    SVertex* v = QuadVerts(e->texture, &z);
    const QuadColours q = GR_Draw_QuadColours(colour, alpha);
    // A zero size is replaced by one pixel so the quad does not collapse. The change is written
    // into the page entry itself and lasts beyond this call.
    if (tpe->targetWidth == 0) tpe->targetWidth = 1;
    if (tpe->targetHeight == 0) tpe->targetHeight = 1;
    // The origin is given in the untrimmed frame, so the trim offset is taken off before scaling.
    // With xorig 16, targetX 4, targetWidth 20 and xscale 2, left is -24 and right is 16.
    const float left = -(xorig - float(tpe->targetX)) * xscale;
    const float top = -(yorig - float(tpe->targetY)) * yscale;
    const float right = left + float(tpe->targetWidth) * xscale;
    const float bottom = top + float(tpe->targetHeight) * yscale;
    const uint32_t c[4] = {q.tl, q.tr, q.br, q.bl};
    // Texture coordinates come from the source rectangle and positions from the target one. When
    // their sizes differ, the page's image is stretched to its target size.
    const float u0 = float(tpe->sourceX) * e->texelWidth, v0 = float(tpe->sourceY) * e->texelHeight;
    const float u1 = float(tpe->sourceX + tpe->sourceWidth) * e->texelWidth;
    const float v1 = float(tpe->sourceY + tpe->sourceHeight) * e->texelHeight;
    if (std::fabs(angle) < 0.001f) {   // Corners' unrotated case, without its tables
        WriteRectVerts(v, z, x + left, y + top, x + right, y + bottom, u0, v0, u1, v1, c);
        return true;
    }
    float xs[4], ys[4];
    Corners(x, y, left, top, right, bottom, angle, 0.001f, xs, ys);
    WriteQuadVerts(v, z, xs, ys, u0, v0, u1, v1, c);
    return true;
}

bool GR_Texture_Draw(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha) {
    TextureEntry* e = EntryForDraw(id);
    if (!e) return false;
    // An entry without a size is made 8 x 8 with texels of 1/8, so the quad is visible and its
    // coordinates run from 0 to 1. The values stay in the entry for later calls.
    if (e->width == 0 || e->height == 0) {
        e->width = e->height = 8;
        e->texelWidth = e->texelHeight = 0.125f;
    }
    const float left = -xorig * xscale, top = -yorig * yscale;
    float xs[4], ys[4];
    Corners(x, y, left, top, left + float(e->width) * xscale, top + float(e->height) * yscale, angle, 0.001f, xs, ys);
    // All four corners get the caller's colour and alpha directly, whereas the page-entry version
    // asks GR_Draw_QuadColours for them.
    const uint32_t cc = (colour & 0xFFFFFFu) | AlphaByte(alpha) << 24;
    const uint32_t c[4] = {cc, cc, cc, cc};
    EmitQuad(e->texture, xs, ys, 0, 0, float(e->width) * e->texelWidth, float(e->height) * e->texelHeight, c);
    return true;
}

bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xscale,
                            float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    TextureEntry* e = EntryForDraw(id);
    if (!e) return false;
    float xs[4], ys[4];
    // There is no origin here: (x, y) is the part's top-left corner and also the point it turns
    // about. The finer threshold means that an angle of 0.0005 is applied here but ignored by
    // GR_Texture_DrawPart.
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.0001f, xs, ys);
    const uint32_t a = AlphaByte(alpha) << 24;
    // c1 to c4 belong to the corners clockwise from the top left. Their top bytes are masked off
    // first, or stray bits would mix with the shared alpha.
    const uint32_t c[4] = {(c1 & 0xFFFFFFu) | a, (c2 & 0xFFFFFFu) | a, (c3 & 0xFFFFFFu) | a, (c4 & 0xFFFFFFu) | a};
    EmitQuad(e->texture, xs, ys, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth,
             (top + height) * e->texelHeight, c);
    return true;
}

bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) {
    TextureEntry* e = EntryForDraw(id);
    if (!e) return false;
    float xs[4], ys[4];
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.001f, xs, ys);
    const uint32_t cc = (colour & 0xFFFFFFu) | AlphaByte(alpha) << 24;
    const uint32_t c[4] = {cc, cc, cc, cc};
    // The part is in page pixels and is not clipped to the page, so a rectangle reaching past the
    // edge gives coordinates outside the image.
    EmitQuad(e->texture, xs, ys, left * e->texelWidth, top * e->texelHeight, (left + width) * e->texelWidth,
             (top + height) * e->texelHeight, c);
    return true;
}

bool GR_Texture_DrawPartTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha) {
    if (!tpe) return false;
    TextureEntry* e = PageTexture(tpe->texturePage);
    if (!e) return false;
    // Clipping works in unscaled frame pixels, so it has to come before the size is multiplied by
    // the scale. It alters this function's own copies of the arguments, and the caller's values
    // stay as they were.
    if (!ClipToTrim(*tpe, angle, xscale, yscale, &left, &top, &width, &height, &x, &y)) return false;
    // Converts target pixels to source pixels for pages stored at another size: a source 32 wide
    // for a target of 64 gives 0.5, so a left of 10 starts 5 texels into the source.
    const float sx = tpe->targetWidth ? float(tpe->sourceWidth) / float(tpe->targetWidth) : 1.0f;
    const float sy = tpe->targetHeight ? float(tpe->sourceHeight) / float(tpe->targetHeight) : 1.0f;
    float xs[4], ys[4];
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.001f, xs, ys);
    const QuadColours q = GR_Draw_QuadColours(colour, alpha);
    const uint32_t cs[4] = {q.tl, q.tr, q.br, q.bl};
    const float u0 = (float(tpe->sourceX) + left * sx) * e->texelWidth;
    const float v0 = (float(tpe->sourceY) + top * sy) * e->texelHeight;
    EmitQuad(e->texture, xs, ys, u0, v0, u0 + width * sx * e->texelWidth, v0 + height * sy * e->texelHeight, cs);
    return true;
}

bool GR_Texture_DrawPosTPE(TPageEntry* tpe, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha) {
    if (!tpe) return false;
    TextureEntry* e = PageTexture(tpe->texturePage);
    if (!e) return false;
    // The caller gives the corners clockwise from the top left. The trim offset is not applied, so
    // the trimmed image fills the whole quadrilateral.
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    const QuadColours q = GR_Draw_QuadColours(colour, alpha);
    const uint32_t c[4] = {q.tl, q.tr, q.br, q.bl};
    EmitQuad(e->texture, xs, ys, float(tpe->sourceX) * e->texelWidth, float(tpe->sourceY) * e->texelHeight,
             float(tpe->sourceX + tpe->sourceWidth) * e->texelWidth,
             float(tpe->sourceY + tpe->sourceHeight) * e->texelHeight, c);
    return true;
}

bool GR_Texture_DrawSimple(int id, float x, float y) {
    TextureEntry* e = EntryForDraw(id);
    if (!e) return false;
    const float xs[4] = {x, x + e->width, x + e->width, x}, ys[4] = {y, y, y + e->height, y + e->height};
    const QuadColours q = GR_Draw_QuadColours(0xFFFFFF, GR_Draw_GetAlpha());
    const uint32_t c[4] = {q.tl, q.tr, q.br, q.bl};
    EmitQuad(e->texture, xs, ys, 0, 0, float(e->width) * e->texelWidth, float(e->height) * e->texelHeight, c);
    return true;
}

bool GR_Texture_DrawSimpleTPE(TPageEntry* tpe, float x, float y) {
    if (!tpe) return false;
    TextureEntry* e = PageTexture(tpe->texturePage);
    if (!e) return false;
    float z;
    SVertex* v = QuadVerts(e->texture, &z);   // first: no value computed below is kept across a call
    const QuadColours q = GR_Draw_QuadColours(0xFFFFFF, GR_Draw_GetAlpha());
    if (tpe->targetWidth == 0) tpe->targetWidth = 1;
    if (tpe->targetHeight == 0) tpe->targetHeight = 1;
    // Adding the trim offset puts the trimmed image where it sits inside its full frame, whose
    // top-left corner is at (x, y); the sprite origin plays no part.
    const float l = x + tpe->targetX, t = y + tpe->targetY;
    const uint32_t c[4] = {q.tl, q.tr, q.br, q.bl};
    WriteRectVerts(v, z, l, t, l + tpe->targetWidth, t + tpe->targetHeight, float(tpe->sourceX) * e->texelWidth,
                   float(tpe->sourceY) * e->texelHeight, float(tpe->sourceX + tpe->sourceWidth) * e->texelWidth,
                   float(tpe->sourceY + tpe->sourceHeight) * e->texelHeight, c);
    return true;
}

bool GR_Texture_DrawTiled(int id, float xorig, float yorig, float x, float y, float xscale, float yscale, bool tileX,
                          bool tileY, float viewLeft, float viewTop, float viewWidth, float viewHeight,
                          uint32_t colour, float alpha) {
    TextureEntry* e = EntryForDraw(id);
    if (!e) return false;
    // Steps are whole pixels while the quads keep their fractional size: a width of 10 at scale
    // 1.25 steps by 12 and draws 12.5, so neighbours overlap by half a pixel.
    const int stepX = int(float(e->width) * xscale), stepY = int(float(e->height) * yscale);
    // A zero step would divide by zero in the remainder below and keep the loops from advancing,
    // so tiny and negative scales draw nothing.
    if (stepX <= 0 || stepY <= 0) return false;
    // Rounded, not truncated as in AlphaByte: an alpha of 0.5 gives 128 here and 127 there.
    float a = std::round(alpha * 255.0f);
    a = std::clamp(a, 0.0f, 255.0f);
    const uint32_t cc = (colour & 0xFFFFFFu) | uint32_t(a) << 24;
    auto start = [](float pos, int step, bool tile, float viewMin) {
        int s = int(std::lround(pos));
        if (!tile) return s;
        // Reduces the position to a copy at or left of zero, then steps forward to the first copy
        // whose far edge reaches the view. For position 70, step 32 and view edge 100 the
        // remainder 6 becomes -26, and the steps 6, 38 and 70 end at 70.
        s %= step;
        if (s >= 1) s -= step;
        while (viewMin > float(s + step)) s += step;
        return s;
    };
    const float w = float(e->width) * xscale, h = float(e->height) * yscale;
    const float u1 = float(e->width) * e->texelWidth, v1 = float(e->height) * e->texelHeight;
    // Both loops test at the bottom, so an axis that is not tiled still draws its one copy. A
    // tiled axis stops once the next copy would begin at or past the view's far edge.
    for (int cx = start(x, stepX, tileX, viewLeft);; cx += stepX) {
        for (int cy = start(y, stepY, tileY, viewTop);; cy += stepY) {
            const float l = float(cx) - xorig * xscale, t = float(cy) - yorig * yscale;
            auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, e->texture, VF_DEFAULT_2D, 4));
            const float z = GR_GetDepth();
            v[0] = {0, 0, cc, l, t, z};
            v[1] = {u1, 0, cc, l + w, t, z};
            v[2] = {u1, v1, cc, l + w, t + h, z};
            v[3] = {0, v1, cc, l, t + h, z};
            if (!tileY || float(cy + stepY) >= viewTop + viewHeight) break;
        }
        if (!tileX || float(cx + stepX) >= viewLeft + viewWidth) break;
    }
    return true;
}

// The part is clipped to the trimmed image as in GR_Texture_DrawPartTPE; its texture rectangle is
// the clipped part itself (no scaling by the page's source size), one alpha byte rounded.
bool GR_Texture_DrawGeneralTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha) {
    if (!tpe) return false;
    TextureEntry* e = PageTexture(tpe->texturePage);
    if (!e) return false;
    if (!ClipToTrim(*tpe, angle, xscale, yscale, &left, &top, &width, &height, &x, &y)) return false;
    float xs[4], ys[4];
    Corners(x, y, 0, 0, width * xscale, height * yscale, angle, 0.0001f, xs, ys);
    const uint32_t a = uint32_t(std::clamp(std::round(alpha * 255.0f), 0.0f, 255.0f)) << 24;
    const float u0 = (float(tpe->sourceX) + left) * e->texelWidth, v0 = (float(tpe->sourceY) + top) * e->texelHeight;
    // The corner colours are placed on the clipped part, so a gradient is squeezed into what
    // remains rather than cut off with the trimmed strip.
    const uint32_t c[4] = {(c1 & 0xFFFFFFu) | a, (c2 & 0xFFFFFFu) | a, (c3 & 0xFFFFFFu) | a, (c4 & 0xFFFFFFu) | a};
    EmitQuad(e->texture, xs, ys, u0, v0, u0 + width * e->texelWidth, v0 + height * e->texelHeight, c);
    return true;
}

// Columns start at the copy at or left of the culling rectangle's left edge and cover it with one
// spare copy each side; a negative scale mirrors each tile about its column position.
bool GR_Texture_DrawTiledTPE(TPageEntry* tpe, float xorig, float yorig, float x, float y, float xscale, float yscale,
                             bool tileX, bool tileY, float, float, float, float, uint32_t colour, float alpha) {
    // The scaled size is used as a divisor further down, so scales close to zero are refused
    // before anything is computed.
    if (std::fabs(xscale) < 0.0001f || std::fabs(yscale) < 0.0001f || !tpe) return false;
    TextureEntry* e = PageTexture(tpe->texturePage);
    if (!e) return false;
    if (!tileX && !tileY) return GR_Texture_DrawTPE(tpe, xorig, yorig, x, y, xscale, yscale, 0, colour, alpha);
    // Copies are spaced by the full frame's size, not the trimmed image's, which keeps the empty
    // margins as gaps between tiles. The absolute value keeps the step positive for mirrored
    // tiles.
    const float w = float(tpe->boundingWidth) * std::fabs(xscale), h = float(tpe->boundingHeight) * std::fabs(yscale);
    // Written as a negated comparison so that NaN is refused too.
    if (!(w > 0) || !(h > 0)) return false;
    const CullRect& r = GR_D3D_GetCullRect();
    // Returns the number of copies along one axis and sets where the first begins. For position
    // 50, a range of 0 to 320 and step 32, fmod gives 18, the start is -14 and the count is
    // trunc(351 / 32 + 2) = 12, reaching 370.
    auto span = [](bool tile, float pos, float lo, float hi, float step, float* start) {
        if (!tile) {
            *start = pos;
            return 1.0f;
        }
        *start = std::fmod(pos - lo, step) + lo - step;
        // fmod keeps the sign of its first argument, so a position before the range can start
        // almost two steps ahead of it; the added 2 makes up for that.
        return std::trunc((hi - lo + step - 1) / step + 2);
    };
    float startX, startY;
    const float columnsF = span(tileX, x, r.left, r.right, w, &startX);
    const float rowsF = span(tileY, y, r.top, r.bottom, h, &startY);
    // Checked while still in floats, because a huge count would overflow the int conversion and
    // the product below.
    if (!(rowsF > 0) || !(columnsF > 0) || columnsF * rowsF > 1e7f) return false;
    const int columns = int(columnsF), rows = int(rowsF);
    const QuadColours q = GR_Draw_QuadColours(colour, alpha);
    const float u0 = float(tpe->sourceX) * e->texelWidth, v0 = float(tpe->sourceY) * e->texelHeight;
    const float u1 = float(tpe->sourceX + tpe->sourceWidth) * e->texelWidth;
    const float v1 = float(tpe->sourceY + tpe->sourceHeight) * e->texelHeight;
    // The size keeps the sign of the scale, so a negative one makes the right edge fall left of l
    // and mirrors the image, while the trim offset below is always added forwards.
    const float tw = float(tpe->targetWidth) * xscale, th = float(tpe->targetHeight) * yscale;
    const float ox = float(tpe->targetX) * std::fabs(xscale), oy = float(tpe->targetY) * std::fabs(yscale);
    const float z = GR_GetDepth();
    // Large fills are split so that one allocation holds at most 2730 tiles, or 16380 vertices,
    // always a whole number of tiles.
    constexpr int kTilesPerAllocation = 16384 / 6;
    int remaining = columns * rows, tile = 0;
    while (remaining > 0) {
        const int n = std::min(remaining, kTilesPerAllocation);
        auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, e->texture, VF_DEFAULT_2D, n * 6));
        for (int k = 0; k < n; ++k, ++tile) {
            // Tiles run down each column in turn: with 4 rows, tile 9 is column 2, row 1. The
            // counter carries on across allocations, so a column may be split between two of them.
            const float l = startX + float(tile / rows) * w + ox, t = startY + float(tile % rows) * h + oy;
            const float xs[4] = {l, l + tw, l + tw, l}, ys[4] = {t, t, t + th, t + th};
            const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
            const uint32_t cs[4] = {q.tl, q.tr, q.br, q.bl};
            // A triangle list shares no vertices, so the quad is written as two triangles, 0-1-2
            // and 2-3-0, with the corners 0 and 2 repeated.
            static const int order[6] = {0, 1, 2, 2, 3, 0};
            for (int i = 0; i < 6; ++i) v[k * 6 + i] = {us[order[i]], vs[order[i]], cs[order[i]], xs[order[i]], ys[order[i]], z};
        }
        remaining -= n;
    }
    return true;
}
