// Drawing of layer elements (design note in the header).
//
// Tilemaps. A tileset is a grid of tiles on one image, each tile surrounded by a border; tile
// index t at frame f shows image tile K = frame table[t][f], at column K mod columns and row K div
// columns. The direct path writes six default 2D vertices per tile straight into the batch, in
// allocations of at most 2730 quads (the batch's largest request), for the cells the culling
// rectangle touches; it needs the image as a texture of its own or as an untrimmed page entry. A
// trimmed page entry takes the part path, one part drawing per tile.
#include "Files/Run/Room_LayerDraw.h"

#include "Files/Background/Background_Main.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Run/Sequence_Draw.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <algorithm>
#include <cmath>

// Draws the elements of a room's layers. Layer_DrawElement picks the routine for an element's
// type, and the sprite and tile routines add the layer's offset to the position. Tilemaps and
// single tiles share their helpers: ImageTile turns a tile word into an image tile, TilesetUV says
// whether the texture can be cut directly, and TileQuad or TilePart draws the result. Matrices,
// render states and sprite origins changed on the way are put back before returning. While
// Layer_ForceDepth is set, Layer_ForcedDepth replaces the layer's own depth in Layer_DrawDepth.
bool Layer_ForceDepth = false;
float Layer_ForcedDepth = 0;

// The layer list is in ascending depth, so starting at the tail and following prev draws the
// deepest layer first and nearer ones over it. Null ends the walk.
CLayer* Room_FirstLayerToDraw(CRoom* room) { return room ? room->layerTail : nullptr; }
CLayer* Room_NextLayerToDraw(CLayer* layer) { return layer ? layer->prev : nullptr; }

float Layer_DrawDepth(const CLayer* layer)
{
    return Layer_ForceDepth ? Layer_ForcedDepth : layer ? float(layer->depth) : 0.0f;
}

namespace {

// A request of 16384 vertices holds 2730 whole quads of six, 16380 vertices; rounding down keeps a
// quad from being split between two requests.
constexpr int kMaxQuadsPerAllocation = 16384 / 6;

// Texture coordinates of one tileset, or none when its image cannot be drawn directly.
struct TileUV {
    D3DTexture* texture = nullptr;
    float uTile = 0, vTile = 0, uStride = 0, vStride = 0, uOrigin = 0, vOrigin = 0;
    bool direct = false;                        // false: part path (trimmed entry)
    float sx = 1, sy = 1;
    bool usable = false;
};

// Three outcomes: not usable, when nothing is drawn; usable and direct, when the coordinates are
// filled in; usable but not direct, when just the texture, sx and sy are set and TilePart does the
// drawing.
TileUV TilesetUV(const CBackground* ts)
{
    TileUV uv;
    if (!ts) return uv;
    const BackgroundTexture image = ts->GetTexture();
    const float tw = float(ts->GetTileWidth()), th = float(ts->GetTileHeight());
    const float bx = float(ts->GetTileHorizontalSeparator()), by = float(ts->GetTileVerticalSeparator());
    if (!image.entry) {
        TextureEntry* te = image.textureId >= 0 ? GR_Texture_Get(image.textureId) : nullptr;
        if (!te || !te->texture || ts->GetWidth() <= 0 || ts->GetHeight() <= 0) return uv;
        const float w = float(ts->GetWidth()), h = float(ts->GetHeight());
        uv.texture = te->texture;
        uv.uTile = tw / w, uv.vTile = th / h;
        const float ub = bx / w, vb = by / h;
        // A stride is one tile with its border on both sides. For 16-pixel tiles with a border of
        // 2 on an image 160 wide, uTile is 0.1, ub 0.0125 and uStride 0.125; column 3 starts at
        // 0.0125 + 0.375 = 0.3875, which is pixel 62.
        uv.uStride = 2 * ub + uv.uTile, uv.vStride = 2 * vb + uv.vTile;
        uv.uOrigin = ub, uv.vOrigin = vb;
        uv.direct = uv.usable = true;
        return uv;
    }
    const TPageEntry* e = image.entry;
    TextureEntry* te = GR_Texture_Get(e->texturePage);
    if (!te || !te->texture || e->boundingWidth <= 0 || e->boundingHeight <= 0) return uv;
    uv.texture = te->texture;
    // The page may hold the image at another size than the original: 256 page pixels for a
    // 512-pixel image give 0.5, which scales tile and border sizes before they become page
    // coordinates.
    uv.sx = float(e->sourceWidth) / float(e->boundingWidth);
    uv.sy = float(e->sourceHeight) / float(e->boundingHeight);
    uv.usable = true;
    // With trimmed edges the stored pixels no longer cover the whole image, so the even grid below
    // would not fit; such an entry stays usable but not direct.
    const bool untrimmed = e->targetX == 0 && e->targetY == 0 && e->targetWidth == e->boundingWidth && e->targetHeight == e->boundingHeight;
    if (!untrimmed) return uv;
    const float du = te->texelWidth, dv = te->texelHeight;
    uv.uTile = tw * du * uv.sx, uv.vTile = th * dv * uv.sy;
    const float ub = bx * du * uv.sx, vb = by * dv * uv.sy;
    uv.uStride = 2 * ub + uv.uTile, uv.vStride = 2 * vb + uv.vTile;
    uv.uOrigin = float(e->sourceX) * du + ub, uv.vOrigin = float(e->sourceY) * dv + vb;
    uv.direct = true;
    return uv;
}

// The image tile a tile word shows at a frame, 0 for nothing: the index is checked against the
// tile count and the frame brought into 0 .. frames - 1, so a bad word never reads outside the table.
uint32_t ImageTile(const CBackground* ts, uint32_t word, int32_t frame)
{
    const int32_t index = int32_t(word & kTileIndexMask);
    if (index == 0 || index >= ts->GetTileCount()) return 0;
    // At least one frame, so the remainder never divides by 0. It keeps a negative frame's sign:
    // with 4 frames, -1 stays -1 and then becomes 3.
    const int32_t frames = ts->GetFrameCount() > 0 ? ts->GetFrameCount() : 1;
    frame %= frames;
    if (frame < 0) frame += frames;
    return ts->GetFrame(index, frame);
}

// Writes one quad of image tile K at (x, y) with the word's transforms.
void TileQuad(SVertex* v, const TileUV& uv, int32_t columns, uint32_t k, uint32_t word, float x, float y, float w, float h, float z,
              uint32_t colour)
{
    // Callers make sure that `columns` is above 0. With 8 columns, tile 13 is in column 5 of row
    // 1.
    const uint32_t column = k % uint32_t(columns), row = k / uint32_t(columns);
    float uL = float(column) * uv.uStride + uv.uOrigin, uR = uL + uv.uTile;
    float vT = float(row) * uv.vStride + uv.vOrigin, vB = vT + uv.vTile;
    // Swapping the texture edges turns the picture over while the quad stays in place. This comes
    // before the rotation, which then turns the mirrored or flipped picture.
    if (word & kTileMirror) std::swap(uL, uR);
    if (word & kTileFlip) std::swap(vT, vB);
    float tl[2] = {uL, vT}, tr[2] = {uR, vT}, bl[2] = {uL, vB}, br[2] = {uR, vB};
    if (word & kTileRotate) {                   // a quarter turn clockwise
        // The cell's top left shows the picture's bottom left, and its top right the picture's top
        // left.
        tl[0] = uL, tl[1] = vB;
        tr[0] = uL, tr[1] = vT;
        bl[0] = uR, bl[1] = vB;
        br[0] = uR, br[1] = vT;
    }
    const struct { float px, py; const float* t; } corners[6] = {
        {x, y, tl}, {x + w, y, tr}, {x, y + h, bl}, {x, y + h, bl}, {x + w, y, tr}, {x + w, y + h, br}};
    for (int i = 0; i < 6; ++i) v[i] = {corners[i].t[0], corners[i].t[1], colour, corners[i].px, corners[i].py, z};
}

// The part path for one tile: the tile's rectangle of the image, kept inside its cell.
void TilePart(const CBackground* ts, const TileUV& uv, uint32_t k, uint32_t word, float x, float y, uint32_t colour, float alpha)
{
    const int32_t columns = ts->GetTileColumns();
    const float tw = float(ts->GetTileWidth()), th = float(ts->GetTileHeight());
    const float bx = float(ts->GetTileHorizontalSeparator()), by = float(ts->GetTileVerticalSeparator());
    const float left = float(int32_t(k % uint32_t(columns))) * (tw + 2 * bx) + bx;
    const float top = float(int32_t(k / uint32_t(columns))) * (th + 2 * by) + by;
    const bool mirror = word & kTileMirror, flip = word & kTileFlip, rotate = word & kTileRotate;
    // A negative scale draws back from the origin, so a mirrored tile starts at the cell's right
    // edge and a flipped one at its bottom edge.
    float ox = mirror ? tw : 0, oy = flip ? th : 0;
    if (rotate) {
        // A clockwise quarter turn takes (px, py) to (-py, px), so an unflipped tile lands at -th
        // .. 0 across and is moved right by th. A flipped one already lands at 0 .. th. A mirrored
        // one lands at -tw .. 0 downwards and is moved down by tw.
        ox = flip ? 0 : th;
        oy = mirror ? tw : 0;
    }
    ts->DrawGeneral(left, top, tw, th, x + ox, y + oy, (mirror ? -1.0f : 1.0f) / uv.sx, (flip ? -1.0f : 1.0f) / uv.sy,
                    rotate ? -90.0f : 0.0f, colour, colour, colour, colour, alpha);
}

// Draws the cells of `t` with its top-left corner at (x, y); with `cull` only those `rect` touches.
void DrawCells(const CLayerElement* t, float fx, float fy, float z, const LayerDrawRect* cull)
{
    const CBackground* ts = Background_Data(t->tileset);
    if (!ts || t->cells.empty() || t->width <= 0 || t->height <= 0) return;
    const int32_t tw = ts->GetTileWidth(), th = ts->GetTileHeight(), columns = ts->GetTileColumns();
    if (tw <= 0 || th <= 0 || columns <= 0) return;    // nothing to cut tiles from
    const TileUV uv = TilesetUV(ts);
    if (!uv.usable) return;
    // The loops index up to width * height - 1, so a map with fewer cells than its size is not
    // drawn at all.
    if (size_t(t->width) * size_t(t->height) > t->cells.size()) return;
    const float x = std::trunc(fx), y = std::trunc(fy);
    const uint32_t mask = t->mask & Layer_GlobalTileMask;
    const int32_t frame = int32_t(t->frame);
    int32_t c0 = 0, c1 = t->width, r0 = 0, r1 = t->height;
    if (cull && uv.direct) {
        // Clamped as a double before the cast, so a rectangle far from the map cannot overflow the
        // integer.
        auto clampCell = [](double v, int32_t hi) { return int32_t(std::clamp(std::trunc(v), 0.0, double(hi))); };
        c0 = clampCell((double(cull->left) - x) / tw, t->width);
        // The end column is exclusive, and one tile is added so that a partly covered column is
        // kept: with 16-pixel tiles at x = 0, a rectangle from 40 to 100 gives 40 / 16 = 2 and 116
        // / 16 = 7, so columns 2 to 6.
        c1 = clampCell((double(cull->right) - x + tw) / tw, t->width);
        r0 = clampCell((double(cull->top) - y) / th, t->height);
        r1 = clampCell((double(cull->bottom) - y + th) / th, t->height);
    }
    if (!uv.direct) {
        for (int32_t r = 0; r < t->height; ++r)
            for (int32_t c = 0; c < t->width; ++c) {
                const uint32_t word = t->cells[size_t(r) * size_t(t->width) + size_t(c)] & mask;
                if (const uint32_t k = ImageTile(ts, word, frame))
                    TilePart(ts, uv, k, word, x + float(c * tw), y + float(r * th), 0xFFFFFF, 1.0f);
            }
        return;
    }
    // Cells not yet visited, the current one included; empty cells count down too. It bounds each
    // request: 6000 filled cells ask for 2730, 2730 and 540 quads.
    int64_t left = int64_t(c1 - c0) * int64_t(std::max(0, r1 - r0));
    SVertex* v = nullptr;
    int32_t room = 0, used = 0;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c, --left) {
            const uint32_t word = t->cells[size_t(r) * size_t(t->width) + size_t(c)] & mask;
            const uint32_t k = ImageTile(ts, word, frame);
            if (!k) continue;
            if (used == room) {
                room = int32_t(std::min<int64_t>(left, kMaxQuadsPerAllocation));
                v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, uv.texture, VF_DEFAULT_2D, room * 6));
                used = 0;
                if (!v) return;
            }
            TileQuad(v + used * 6, uv, columns, k, word, x + float(c * tw), y + float(r * th), float(tw), float(th), z, 0xFFFFFFFF);
            ++used;
        }
    // Empty cells met after the last request leave quads unwritten, and these go back: 540 asked
    // and 500 used returns 40 * 6 = 240 vertices. Earlier requests were filled before a new one
    // was made.
    if (v && used < room) VertexBuilder_ReturnVerts((room - used) * 6);
}

float LayerX(const CLayer* layer) { return layer ? layer->x : 0.0f; }
float LayerY(const CLayer* layer) { return layer ? layer->y : 0.0f; }

} // namespace

void Layer_DrawTilemapElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* element, float z)
{
    if (!element || element->type != kLayerElement_Tilemap) return;
    DrawCells(element, element->x + LayerX(layer), element->y + LayerY(layer), z, &rect);
}

void Layer_DrawTilemapAt(const CLayerElement* element, float x, float y, float z)
{
    if (!element || element->type != kLayerElement_Tilemap) return;
    DrawCells(element, x, y, z, nullptr);
}

void Tile_Draw(int32_t tileset, uint32_t word, int32_t frame, float x, float y, float z)
{
    const CBackground* ts = Background_Data(tileset);
    if (!ts || ts->GetTileWidth() <= 0 || ts->GetTileHeight() <= 0 || ts->GetTileColumns() <= 0) return;
    word &= Layer_GlobalTileMask;
    const uint32_t k = ImageTile(ts, word, frame);
    if (!k) return;
    const TileUV uv = TilesetUV(ts);
    if (!uv.usable) return;
    const uint32_t colour = GR_Draw_GetColour();
    if (!uv.direct) {
        // Colour and alpha are passed apart here, while the direct path writes the whole word,
        // alpha in its top byte, into the vertices. This path does not use z.
        TilePart(ts, uv, k, word, x, y, colour & 0xFFFFFF, float(colour >> 24) / 255.0f);
        return;
    }
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, uv.texture, VF_DEFAULT_2D, 6));
    if (v) TileQuad(v, uv, ts->GetTileColumns(), k, word, x, y, float(ts->GetTileWidth()), float(ts->GetTileHeight()), z, colour);
}

namespace {

// Fills the whole render target with the colour: one quad in device coordinates, drawn with the
// matrices set to identity and culling and fog off, textured with the white texture only when a
// user shader is active (its vertex layout wants texture coordinates).
void FillTarget(uint32_t colour, float alpha)
{
    Matrix44 saved[3], identity;
    GR_D3D_GetMatrix(MATRIX_WORLD, saved[0]);
    GR_D3D_GetMatrix(MATRIX_VIEW, saved[1]);
    GR_D3D_GetMatrix(MATRIX_PROJECTION, saved[2]);
    Matrix_Identity(identity);
    // Vertices already batched were meant for the old matrices and states, so they are drawn
    // before either changes.
    VertexBuilder_Flush();
    GR_D3D_SetMatrices(&identity, &identity, &identity);
    g_RenderStateManager.PushStates();
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 0);   // cull_noculling
    g_RenderStateManager.SetRenderState(RS_FOGENABLE, 0);
    const uint32_t a = uint32_t(std::min(255.0f, std::max(0.0f, alpha * 255.0f)));
    const uint32_t c = (colour & 0xFFFFFFu) | a << 24;
    const float corners[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
    if (g_CurrentShader) {
        D3DTexture* white = whiteTexture >= 0 ? GR_Texture_GetGPUTexture(whiteTexture) : nullptr;
        if (auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, white, VF_DEFAULT_2D, 4)))
            for (int k = 0; k < 4; ++k) v[k] = {corners[k][2], corners[k][3], c, corners[k][0], corners[k][1], 0};
    } else if (auto* v = static_cast<SColourVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, VF_COLOUR, 4))) {
        for (int k = 0; k < 4; ++k) v[k] = {corners[k][0], corners[k][1], 0, c};
    }
    // The quad has to be drawn while the identity matrices and its own states still apply, so this
    // flush comes before they are put back.
    VertexBuilder_Flush();
    GR_D3D_SetMatrices(&saved[0], &saved[1], &saved[2]);
    g_RenderStateManager.PopStates();
}

}  // namespace

void Layer_DrawBackgroundElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* element)
{
    const LayerBackground* b = element ? element->background : nullptr;
    if (!b || !b->visible) return;
    CSprite* s = Sprite_GetByIndex(b->sprite);
    // Without a sprite the background is a plain colour over the whole target; layer offset, scale
    // and view rectangle play no part.
    if (!s) return FillTarget(b->blend, b->alpha);
    if (s->nineSlice && s->nineSlice->enabled)
        return RaiseRuntimeError("Background can't draw sprites that have nine-slice drawing enabled\n");
    const CRoom* room = Run_CurrentRoom;
    float xscale = b->xscale, yscale = b->yscale;
    // A 320-pixel sprite in a 640-pixel room is drawn at scale 2, and the element's own scale is
    // ignored. With no current room that scale is kept.
    if (b->stretch && room) {
        xscale = float(room->width) / float(s->width);
        yscale = float(room->height) / float(s->height);
    }
    // A background is placed by its top-left corner whatever the sprite's origin.
    struct Origin {
        CSprite* s;
        // Read when the guard is built, before the origin is set to 0 below. The destructor writes
        // it back on return, as the sprite is not this element's own.
        int32_t x = s->xOrigin, y = s->yOrigin;
        ~Origin() { s->xOrigin = x, s->yOrigin = y; }
    } origin{s};
    s->xOrigin = s->yOrigin = 0;
    s->DrawTiled(int(std::floor(b->imageIndex)), LayerX(layer), LayerY(layer), xscale, yscale, b->htiled, b->vtiled,
                 rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, b->blend & 0xFFFFFF, b->alpha);
}

void Layer_SetShader(int32_t shader)
{
    if (shader != -1) Shader_Set(shader);
}

void Layer_ResetShader(int32_t shader)
{
    if (shader != -1) Shader_Reset();
}

void Layer_DrawSpriteElement(const CLayer* layer, const CLayerElement* e)
{
    CSprite* s = e ? Sprite_GetByIndex(e->spriteIndex) : nullptr;
    if (!s) return;
    s->DrawExt(e->imageIndex, e->x + LayerX(layer), e->y + LayerY(layer), e->xscale, e->yscale, e->angle, e->blend & 0xFFFFFF, e->alpha);
}

bool Tile_Overlaps(float x, float y, float width, float height, float xscale, float yscale, const LayerDrawRect& r)
{
    // A negative scale puts x2 left of x, so the smaller and the larger are sorted out below: x =
    // 100, width 32 and scale -1 span 68 to 100. Touching an edge counts as overlapping.
    const float x2 = x + width * xscale, y2 = y + height * yscale;
    return std::max(x, x2) >= r.left && std::min(x, x2) <= r.right && std::max(y, y2) >= r.top && std::min(y, y2) <= r.bottom;
}

void Layer_DrawTileElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* e)
{
    const CBackground* b = e ? Background_Data(e->tileset) : nullptr;
    if (!b || !e->visible) return;
    const float x = e->x + LayerX(layer), y = e->y + LayerY(layer);
    if (!Tile_Overlaps(x, y, float(e->width), float(e->height), e->xscale, e->yscale, rect)) return;
    b->DrawPart(float(e->sourceX), float(e->sourceY), float(e->width), float(e->height), x, y, e->xscale, e->yscale,
                e->blend & 0xFFFFFF, e->alpha);
}

void Layer_DrawOldTilesElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* e)
{
    if (!e) return;
    // Tiles are hidden and culled one by one. The element's own x and y are not added, just the
    // layer's offset.
    for (const RoomTile& t : e->tiles) {
        const CBackground* b = Background_Data(t.background);
        if (!b || !t.visible) continue;
        const float x = t.x + LayerX(layer), y = t.y + LayerY(layer);
        if (!Tile_Overlaps(x, y, float(t.width), float(t.height), t.xscale, t.yscale, rect)) continue;
        b->DrawPart(float(t.sourceX), float(t.sourceY), float(t.width), float(t.height), x, y, t.xscale, t.yscale, t.blend, t.alpha);
    }
}

bool Layer_DrawElement(const LayerDrawRect& rect, const CLayer* layer, const CLayerElement* e, float z)
{
    // False tells the caller that nothing was handled: the element is not live, or its type, such
    // as an instance, has no case below. True means a routine was called, even if it drew nothing.
    if (!e || !e->live) return false;
    switch (e->type) {
    case kLayerElement_Background: Layer_DrawBackgroundElement(rect, layer, e); return true;
    case kLayerElement_Sprite: Layer_DrawSpriteElement(layer, e); return true;
    case kLayerElement_Tilemap: Layer_DrawTilemapElement(rect, layer, e, z); return true;
    case kLayerElement_Tile: Layer_DrawTileElement(rect, layer, e); return true;
    case kLayerElement_OldTiles: Layer_DrawOldTilesElement(rect, layer, e); return true;
    case kLayerElement_Particle: g_ParticleHooks.drawIfAutomatic(e->particleSystem); return true;
    case kLayerElement_Sequence: Layer_DrawSequenceElement(layer, e); return true;
    default: return false;
    }
}
