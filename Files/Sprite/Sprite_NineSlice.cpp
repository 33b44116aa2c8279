// Nine-slice settings, the "NineSlice" struct and nine-slice drawing (design note in the header).
#include "Files/Sprite/Sprite_NineSlice.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

namespace {

// One slot shared by all nine-slice structs: the constructor passes its address to
// InitBuiltinStruct on every construction.
KKObjectBase* g_NineSlicePrototype = nullptr;

// Property hooks receive the struct itself as self.
CNineSliceData* Self(CInstance* self) { return reinterpret_cast<CNineSliceData*>(self); }

// Getters receive the index as their one argument, setters after the value.
int64_t IndexArg(int, RValue** args, int at)
{
    // The argument count is ignored, so args must have a readable slot at this position; a null
    // slot, or a value of another kind such as a real, counts as no index.
    return args[at] && RValue_GetKind(args[at]) == RVK_INT64 ? args[at]->i64 : ARRAY_INDEX_NONE;
}

// Returns true when the access has to be dropped, so callers must skip their read or write on
// true. The error is raised here, once, for the properties that hold a single value.
bool RefuseIndex(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return false;
    RaiseRuntimeError("trying to index a property which is not an array");
    return true;
}

// Instantiated once per inset through a pointer to member, so the four insets share one body and
// the property table picks the field.
template <int32_t CNineSliceData::*Field>
RValue& GetInset(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (!RefuseIndex(IndexArg(argc, args, 0))) Result_SetReal(result, Self(self)->*Field);
    return result;
}

template <int32_t CNineSliceData::*Field>
RValue& SetInset(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (RefuseIndex(IndexArg(argc, args, 1))) return result;
    Self(self)->*Field = RValue_ToInt32(args[0]);
    // The cached vertices were cut with the old inset; without this mark Draw would go on using
    // them for the same size, frame and sprite.
    Self(self)->geometry.dirty = 1;
    return result;
}

RValue& GetEnabled(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    if (!RefuseIndex(IndexArg(argc, args, 0))) Result_SetReal(result, Self(self)->enabled ? 1 : 0);
    return result;
}

RValue& SetEnabled(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // Unlike the other setters this leaves the geometry clean, because BuildGeometry does not read
    // the flag.
    if (!RefuseIndex(IndexArg(argc, args, 1))) Self(self)->enabled = RValue_ToBool(args[0]);
    return result;
}

bool ModeIndexOk(int64_t index)
{
    // The unsigned cast rejects negative indices in the same test: -2 becomes a huge value and
    // fails, while 0 to 4 pass.
    if (uint64_t(index) < 5) return true;
    RaiseRuntimeError("trying to access index %d from an array with %d elements", int(index), 5);
    return false;
}

RValue& GetTileMode(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    const CNineSliceData* ns = Self(self);
    const int64_t index = IndexArg(argc, args, 0);
    if (index == ARRAY_INDEX_NONE) {
        // Without an index the script gets an array built from the five values, so writing to that
        // array does not change the settings; that takes a set of the property.
        RValue_CreateArrayOfReals(&result, 5, double(ns->tileMode[0]), double(ns->tileMode[1]), double(ns->tileMode[2]),
                                  double(ns->tileMode[3]), double(ns->tileMode[4]));
    } else if (ModeIndexOk(index)) {
        Result_SetReal(result, ns->tileMode[index]);
    }
    return result;
}

// With an index one mode is replaced; without one the value must be an array whose first five
// elements replace all modes. The array checks come before the first write, so a missing or short
// array leaves the old modes as they were.
RValue& SetTileMode(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CNineSliceData* ns = Self(self);
    const int64_t index = IndexArg(argc, args, 1);
    if (index != ARRAY_INDEX_NONE) {
        if (ModeIndexOk(index)) {
            ns->tileMode[index] = RValue_ToInt32(args[0]);
            ns->geometry.dirty = 1;
        }
        return result;
    }
    if (RValue_GetKind(args[0]) != RVK_ARRAY) return result;
    RefDynamicArrayOfRValue* a = args[0]->arr;
    if (!a) return result;
    // A length with no storage behind it would make the element reads below fail. An empty array
    // gets past this test and is refused by the size test that follows.
    if (a->Length() >= 1 && !a->m_items) {
        RaiseRuntimeError("Invalid array passed to tilemode property");
        return result;
    }
    if (a->Length() < 5) {
        RaiseRuntimeError("Array passed to tilemode property is too small - should have %d elements", 5);
        return result;
    }
    for (int i = 0; i < 5; ++i) {
        int32_t mode = RValue_ToInt32(a->ElementAt(i));
        // The cast catches negatives too: -1 turns into 4294967295 and is replaced by 0. A bad
        // element is reported but does not stop the rest from being stored; elements past the
        // fifth are ignored.
        if (uint32_t(mode) > 4) {
            g_ErrorConsole.Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n", mode);
            mode = 0;
        }
        ns->tileMode[i] = mode;
    }
    ns->geometry.dirty = 1;
    return result;
}

// Each row pairs a script name with its getter and setter. The constructor derives the count from
// the array size, so a new row needs no other edit there.
const KKObjectBase::PropertyRecord kProperties[] = {
    {"left", GetInset<&CNineSliceData::left>, SetInset<&CNineSliceData::left>},
    {"top", GetInset<&CNineSliceData::top>, SetInset<&CNineSliceData::top>},
    {"right", GetInset<&CNineSliceData::right>, SetInset<&CNineSliceData::right>},
    {"bottom", GetInset<&CNineSliceData::bottom>, SetInset<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

// Replaces the top byte of the colour with the alpha and keeps the low 24 bits. The product is
// truncated and then held to a byte: 0xFF102030 with alpha 0.5 gives int(127.5) = 127, hence
// 0x7F102030.
uint32_t VertexColour(uint32_t colour, float alpha)
{
    const int a = int(alpha * 255.0f);
    const uint32_t top = a >= 256 ? 0xFF000000u : a < 0 ? 0u : uint32_t(a) << 24;
    return top | (colour & 0xFFFFFFu);
}

// Where a frame lies on its texture: the page entry's fields, or the whole run-time texture.
struct FrameSource {
    TextureEntry* texture = nullptr;
    float sourceX = 0, sourceY = 0, targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
};

// Fills in the texture and the frame's place on it, and returns false when there is no texture or
// it has no area. Callers divide by the texture size, so they must stop on false.
bool FrameSourceOf(CSprite* sprite, int frame, FrameSource* out)
{
    if (const TPageEntry* e = sprite->GetPageEntry(frame)) {
        out->texture = GR_Texture_Get(e->texturePage);
        out->sourceX = e->sourceX;
        out->sourceY = e->sourceY;
        out->targetX = e->targetX;
        out->targetY = e->targetY;
        out->targetWidth = e->targetWidth;
        out->targetHeight = e->targetHeight;
    } else {
        // The offsets keep their zero defaults and the target covers the whole sprite, so the
        // trimming and coordinate formulas of the callers need no special case here.
        out->texture = GR_Texture_Get(sprite->GetTextureId(frame));
        out->targetWidth = float(sprite->width);
        out->targetHeight = float(sprite->height);
    }
    return out->texture && out->texture->width > 0 && out->texture->height > 0;
}

// Rotation about the origin, then translation: the matrix translate(-o) . rotate-z(a) . translate(p).
struct Placement {
    float x, y, ox, oy, c, s;
    bool rotated;
    // A zero angle skips the trigonometry and leaves c = 1 and s = 0, so unrotated drawing gets
    // plain additions.
    Placement(float px, float py, float ox_, float oy_, float angleDegrees)
        : x(px), y(py), ox(ox_), oy(oy_), c(1), s(0), rotated(angleDegrees != 0)
    {
        if (rotated) {
            const float a = angleDegrees * 3.1415927f / 180.0f;
            c = std::cos(a);
            s = std::sin(a);
        }
    }
    // The origin is subtracted first, so it lands exactly on (x, y) at any angle. At 90 degrees c
    // is 0 and s is 1, and a point 10 to the right of the origin ends up at y - 10.
    void Place(float px, float py, float* outX, float* outY) const
    {
        const float dx = px - ox, dy = py - oy;
        if (!rotated) {
            *outX = dx + x;
            *outY = dy + y;
        } else {
            *outX = dx * c + dy * s + x;
            *outY = -dx * s + dy * c + y;
        }
    }
};

// Maps a cell of the 3 by 3 grid to its mode: entries 0 to 3 are the left, top, right and bottom
// edges, entry 4 the centre. Corners must be handled first, since the later tests on a column or
// row alone would otherwise catch them.
int ModeOfSlice(const CNineSliceData& ns, int column, int row)
{
    if (column != 1 && row != 1) return 0;                  // corners always stretch
    if (column == 0) return ns.tileMode[0];
    if (row == 0 && column == 1) return ns.tileMode[1];
    if (column == 2) return ns.tileMode[2];
    if (row == 2) return ns.tileMode[3];
    return ns.tileMode[4];
}

}  // namespace

// Gives the factor by which the centre grows once the two borders keep their size. Source 100 with
// borders 20 and 30, drawn at 200, gives 150 / 50 = 3.
float NineSlice_CentreScale(float drawn, float source, float a, float b)
{
    const float centreSource = source - a - b, centreDrawn = drawn - a - b;
    // The tests are negated so that NaN also yields 0. Insets that cover the source would
    // otherwise lead to a division by zero or a negative scale.
    if (!(centreSource > 0) || !(centreDrawn >= 0)) return 0;
    return centreDrawn / centreSource;
}

// Positions and texture coordinates grow in step, two floats per vertex in both lists, so one
// offset serves both when DrawGeometry reads them.
void NineSliceGeometry::AddVertex(float x, float y, float u, float v)
{
    positions.push_back(x);
    positions.push_back(y);
    uvs.push_back(u);
    uvs.push_back(v);
}

CNineSliceData::CNineSliceData() : KKObjectBase(0, RVK_UNSET)
{
    m_objectKind = OBJECT_KIND_NINESLICE;
    if (GC_IsOn()) GC_RegisterObject(this);
    InitBuiltinStruct(&g_NineSlicePrototype, "NineSlice", "NineSlicePrototype", kProperties,
                      int(sizeof kProperties / sizeof kProperties[0]));
}

CNineSliceData::~CNineSliceData() = default;

// Ends the object's life, so it must come from new and must not be touched after this call. The
// base cleanup has to run before the delete.
void CNineSliceData::Free(bool keepMap)
{
    KKObjectBase::Free(keepMap);
    delete this;
}

// Copies the settings but not the cached geometry, which belongs to one particular size, frame and
// sprite. The result is not yet held by a sprite; Sprite_SetNineSlice attaches it.
CNineSliceData* CNineSliceData::CopyOf(const CNineSliceData& other)
{
    auto* ns = new CNineSliceData();
    ns->left = other.left;
    ns->top = other.top;
    ns->right = other.right;
    ns->bottom = other.bottom;
    ns->enabled = other.enabled;
    std::copy(other.tileMode, other.tileMode + 5, ns->tileMode);
    return ns;
}

// While the collector runs the settings are a script object: the sprite keeps them in the root
// set while it holds them and leaves them to the collector when it lets go. Without the collector
// the sprite owns and deletes them.
namespace {

// Whether a sprite other than `except` holds the settings (a script may hand one struct to many).
bool HeldByAnotherSprite(const CNineSliceData* data, const CSprite* except)
{
    for (int32_t i = 0; i < Sprite_TableSize(); ++i)
        if (const CSprite* s = Sprite_GetByIndex(i); s && s != except && s->nineSlice == data) return true;
    return false;
}

}  // namespace

// The settings are kept alive (and registered as a root once) while any sprite holds them.
void Sprite_SetNineSlice(CSprite* sprite, CNineSliceData* data)
{
    // Setting the same pointer again must stop here: the release step below could otherwise delete
    // the very object that is about to be stored.
    if (!sprite || sprite->nineSlice == data) return;
    if (CNineSliceData* old = sprite->nineSlice) {
        sprite->nineSlice = nullptr;
        if (!HeldByAnotherSprite(old, sprite)) {
            // Reached when the last holder lets go. This undoes the single ObjectContainer_Add
            // made for the first holder; settings that were not added there are deleted directly.
            if (GC_IsOn() && old->m_registrySlot >= 0) ObjectContainer_Remove(old);
            else delete old;
        }
    }
    // A struct that another sprite holds is already in the container, and a second add would not
    // be matched by the single removal above.
    const bool shared = data && HeldByAnotherSprite(data, sprite);
    sprite->nineSlice = data;
    if (data && !shared && GC_IsOn() && data->m_registrySlot >= 0) ObjectContainer_Add(data);
}

// ---- Drawing ---------------------------------------------------------------------------------------
void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                          int frame, CSprite* sprite, bool ignoreOrigin)
{
    // Sprites of other types, or without frames, draw nothing, which also means WrapFrame is
    // called with at least one frame present.
    if (!sprite || sprite->type != SPRITE_BITMAP || sprite->frameCount <= 0) return;
    const int f = sprite->WrapFrame(frame);
    // One mode other than 0 sends the whole sprite through the cached geometry. When all five are
    // 0 the nine quads are computed afresh below and nothing is cached.
    for (int mode : tileMode)
        if (mode != 0) {
            // These are the values the cached vertices depend on. Position, angle, colour and
            // alpha are left out because DrawGeometry applies them per draw, so a moving or fading
            // sprite needs no rebuild. One struct shared by two sprites rebuilds when drawing
            // switches between them.
            if (geometry.dirty || geometry.width != width || geometry.height != height || geometry.frame != f ||
                geometry.spriteIndex != sprite->index)
                BuildGeometry(width, height, f, sprite);
            DrawGeometry(x, y, angle, colour, alpha, sprite, ignoreOrigin);
            return;
        }
    FrameSource src;
    if (!FrameSourceOf(sprite, f, &src)) return;
    const float sw = float(sprite->width), sh = float(sprite->height);
    const float L = float(left), T = float(top), R = float(right), B = float(bottom);
    const float signX = width < 0 ? -1.0f : 1.0f, aw = std::fabs(width);
    const float signY = height < 0 ? -1.0f : 1.0f, ah = std::fabs(height);
    float fx = NineSlice_CentreScale(aw, sw, L, R), lw = L, rw = R;
    // Too little room squeezes the centre to nothing, then shortens the right border, then the
    // left. With L = 20 and R = 30, a width of 40 leaves 20 and 20, and a width of 15 leaves 15
    // and 0.
    if (L > aw) fx = 0, lw = aw, rw = 0;
    else if (aw < R + L) fx = 0, rw = aw - L;
    float fy = NineSlice_CentreScale(ah, sh, T, B), th = T, bh = B;
    if (ah < T) fy = 0, th = ah, bh = 0;
    else if (ah < B + T) fy = 0, bh = ah - T;
    // Source edges in frame pixels; a centre the insets cover has no width.
    float X[4] = {0, lw, std::max(0.0f, sw - R - L) + lw, 0};
    X[3] = X[2] + rw;
    float Y[4] = {0, th, std::max(0.0f, sh - B - T) + th, 0};
    Y[3] = Y[2] + bh;
    // Pulls the edges into the part of the frame that is stored on the texture. With offset 5 and
    // size 90 in a frame of 100, edges 0, 20, 70, 100 become 5, 20, 70, 95, so the trimmed margins
    // stay undrawn.
    auto clampTrim = [](float* E, float frameSize, float offset, float size) {
        if (offset > 0) {
            E[0] = offset;
            for (int i = 1; i < 4; ++i) E[i] = std::max(E[i], offset);
        }
        if (frameSize > size + offset)
            for (int i = 0; i < 4; ++i) E[i] = std::min(E[i], size + offset);
    };
    clampTrim(X, sw, src.targetX, src.targetWidth);
    clampTrim(Y, sh, src.targetY, src.targetHeight);
    float U[4], V[4], D[4], E[4];
    for (int i = 0; i < 4; ++i) {
        // Frame pixels become page pixels, then a fraction of the texture. The edges must be
        // clamped before this, or the coordinates would reach into neighbouring images on the
        // page.
        U[i] = (X[i] - src.targetX + src.sourceX) / float(src.texture->width);
        V[i] = (Y[i] - src.targetY + src.sourceY) / float(src.texture->height);
    }
    // Borders keep their source size and the middle span is multiplied by fx. Untrimmed edges 0,
    // 20, 70, 100 with fx = 3 give 0, 20, 170, 200; a negative width mirrors them to the other
    // side of zero.
    D[0] = X[0] * signX;
    D[1] = X[1] * signX;
    D[2] = (X[1] + (X[2] - X[1]) * fx) * signX;
    D[3] = (X[3] - X[2] + X[1] + (X[2] - X[1]) * fx) * signX;
    E[0] = Y[0] * signY;
    E[1] = Y[1] * signY;
    E[2] = (Y[1] + (Y[2] - Y[1]) * fy) * signY;
    E[3] = (Y[3] - Y[2] + Y[1] + (Y[2] - Y[1]) * fy) * signY;
    const float ox = ignoreOrigin ? 0 : float(sprite->xOrigin), oy = ignoreOrigin ? 0 : float(sprite->yOrigin);
    // The origin is scaled and signed like the edges so that it stays on the same spot of the
    // picture: origin 50 in a sprite of 100 drawn at 200 becomes 100.
    const Placement place(x, y, aw / sw * ox * signX, ah / sh * oy * signY, angle);
    float PX[4][4], PY[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) place.Place(D[c], E[r], &PX[r][c], &PY[r][c]);
    // Nine slices of two triangles take 54 vertices. A slice without area is still written, as
    // degenerate triangles, so the count requested here matches what the loop fills.
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, src.texture->texture, VF_DEFAULT_2D, 54));
    const uint32_t col = VertexColour(colour, alpha);
    const float z = GR_GetDepth();
    // Mirroring one axis reverses the winding of the triangles, while mirroring both cancels out.
    // The second index order lists each triangle backwards to restore the winding.
    const bool sameSign = (signX > 0) == (signY > 0);
    int n = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int corners[4][2] = {{c, r}, {c + 1, r}, {c, r + 1}, {c + 1, r + 1}};   // TL TR BL BR
            static const int kSame[6] = {0, 1, 2, 2, 1, 3}, kMirrored[6] = {2, 1, 0, 3, 1, 2};
            const int* order = sameSign ? kSame : kMirrored;
            for (int k = 0; k < 6; ++k) {
                const int cx = corners[order[k]][0], cy = corners[order[k]][1];
                v[n++] = {U[cx], V[cy], col, PX[cy][cx], PY[cy][cx], z};
            }
        }
}

void CNineSliceData::BuildGeometry(float dw, float dh, int frame, CSprite* sprite)
{
    // The size is stored with its sign, before the absolute values are taken, because Draw
    // compares it with the signed size it is asked for.
    geometry.width = dw;
    geometry.height = dh;
    geometry.frame = frame;
    geometry.spriteIndex = sprite ? sprite->index : -1;
    geometry.positions.clear();
    geometry.uvs.clear();
    geometry.dirty = 0;
    FrameSource src;
    if (!sprite || !FrameSourceOf(sprite, frame, &src)) return;
    const float W = float(sprite->width), H = float(sprite->height);
    const float signX = dw < 0 ? -1.0f : 1.0f, signY = dh < 0 ? -1.0f : 1.0f;
    dw = std::fabs(dw);
    dh = std::fabs(dh);
    // Source and destination edges of the three columns (rows likewise).
    auto edges = [](float drawn, float size, float a, float b, float srcEdge[4], float dstEdge[4]) {
        // Borders are shortened as in Draw. For size 100, insets 20 and 30, a drawn size of 200
        // gives source 0, 20, 70, 100 and destination 0, 20, 170, 200; a drawn size of 40 gives
        // source 0, 20, 70, 90 and destination 0, 20, 20, 40.
        const float first = std::min(a, drawn);
        const float last = a > drawn ? 0 : std::min(b, drawn - first);
        const float scale = drawn >= a + b ? NineSlice_CentreScale(drawn, size, a, b) : 0;
        const float centre = std::max(0.0f, size - a - b);
        srcEdge[0] = 0, srcEdge[1] = first, srcEdge[2] = centre + first, srcEdge[3] = srcEdge[2] + last;
        dstEdge[0] = 0, dstEdge[1] = first, dstEdge[2] = first + centre * scale, dstEdge[3] = dstEdge[2] + last;
    };
    float sx[4], dx[4], sy[4], dy[4];
    edges(dw, W, float(left), float(right), sx, dx);
    edges(dh, H, float(top), float(bottom), sy, dy);
    const float texW = float(src.texture->width), texH = float(src.texture->height);
    const float cropL = src.targetX, cropT = src.targetY;
    const float cropR = src.targetX + src.targetWidth, cropB = src.targetY + src.targetHeight;
    auto emit = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        // The signs are applied last, so all slicing and tiling work with positive sizes. As in
        // Draw, a single mirrored axis also needs the reversed vertex order.
        x0 *= signX, x1 *= signX, y0 *= signY, y1 *= signY;
        if ((signX > 0) == (signY > 0)) {
            geometry.AddVertex(x0, y0, u0, v0), geometry.AddVertex(x1, y0, u1, v0), geometry.AddVertex(x0, y1, u0, v1);
            geometry.AddVertex(x0, y1, u0, v1), geometry.AddVertex(x1, y0, u1, v0), geometry.AddVertex(x1, y1, u1, v1);
        } else {
            geometry.AddVertex(x0, y1, u0, v1), geometry.AddVertex(x1, y0, u1, v0), geometry.AddVertex(x0, y0, u0, v0);
            geometry.AddVertex(x1, y1, u1, v1), geometry.AddVertex(x1, y0, u1, v0), geometry.AddVertex(x0, y1, u0, v1);
        }
    };
    auto U = [&](float s) { return (src.sourceX + s - cropL) / texW; };
    auto V = [&](float s) { return (src.sourceY + s - cropT) / texH; };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const int mode = ModeOfSlice(*this, col, row);
            float s0 = sx[col], s1 = sx[col + 1], t0 = sy[row], t1 = sy[row + 1];
            // Mode 4 leaves the slice out. Skipping slices without source area also protects the
            // divisions by slice width and height further down.
            if (mode == 4 || s1 <= s0 || t1 <= t0 || s1 <= cropL || t1 <= cropT) continue;
            const float d0 = dx[col], d1 = dx[col + 1], e0 = dy[row], e1 = dy[row + 1];
            // The part of the source slice that lies on the page (trimmed margins are empty).
            const float cs0 = std::max(s0, cropL), cs1 = std::min(s1, cropR);
            const float ct0 = std::max(t0, cropT), ct1 = std::min(t1, cropB);
            if (cs1 <= cs0 || ct1 <= ct0) continue;
            if (mode == 0) {
                // The crop offset is stretched along with the slice. If source 20 to 70 covers 20
                // to 170 and the page begins at 25, drawing starts at 20 + 5 * 3 = 35.
                const float fx = (d1 - d0) / (s1 - s0), fy = (e1 - e0) / (t1 - t0);
                emit(d0 + (cs0 - s0) * fx, e0 + (ct0 - t0) * fy, d0 + (cs1 - s0) * fx, e0 + (ct1 - t0) * fy, U(cs0),
                     V(ct0), U(cs1), V(ct1));
                continue;
            }
            // The step between tiles is the full slice, trimmed margin included, so trimming does
            // not change the spacing. A span of 160 with tiles of 50 needs ceil(3.2) = 4 tiles,
            // the last one cut. Mode 3 places one tile at source size and leaves the remaining
            // area empty.
            const float tileW = s1 - s0, tileH = t1 - t0;
            const int across = mode == 3 ? 1 : int(std::ceil((d1 - d0) / tileW));
            const int down = mode == 3 ? 1 : int(std::ceil((e1 - e0) / tileH));
            for (int j = 0; j < down; ++j)
                for (int i = 0; i < across; ++i) {
                    float x0 = d0 + float(i) * tileW + (cs0 - s0), x1 = d0 + float(i) * tileW + (cs1 - s0);
                    float y0 = e0 + float(j) * tileH + (ct0 - t0), y1 = e0 + float(j) * tileH + (ct1 - t0);
                    float u0 = U(cs0), u1 = U(cs1), v0 = V(ct0), v1 = V(ct1);
                    // Drops tiles that begin at or past the far edge, including the single tile of
                    // mode 3 when the span has collapsed to nothing. The cuts below can then rely
                    // on x0 < d1 and y0 < e1.
                    if (x0 >= d1 || y0 >= e1) continue;
                    // The coordinate has to be shortened before x1 is overwritten, since the ratio
                    // uses the old width. A tile of 50 with 10 left keeps a fifth of its texture
                    // span.
                    if (x1 > d1) u1 = u0 + (u1 - u0) * (d1 - x0) / (x1 - x0), x1 = d1;
                    if (y1 > e1) v1 = v0 + (v1 - v0) * (e1 - y0) / (y1 - y0), y1 = e1;
                    if (mode == 2 && (i & 1)) std::swap(u0, u1);
                    if (mode == 2 && (j & 1)) std::swap(v0, v1);
                    emit(x0, y0, x1, y1, u0, v0, u1, v1);
                }
        }
    // By now dw and dh are absolute, so the sign is put back to match the mirrored vertices.
    // DrawGeometry uses this as its rotation centre.
    geometry.xOrigin = W > 0 ? dw / W * float(sprite->xOrigin) * signX : 0;
    geometry.yOrigin = H > 0 ? dh / H * float(sprite->yOrigin) * signY : 0;
}

// Submits the vertices of the last BuildGeometry, so that must have run for the same sprite. The
// texture is looked up again on each draw instead of being kept with the geometry.
void CNineSliceData::DrawGeometry(float x, float y, float angle, uint32_t colour, float alpha, CSprite* sprite,
                                  bool ignoreOrigin)
{
    FrameSource src;
    if (!sprite || !FrameSourceOf(sprite, geometry.frame, &src)) return;
    const uint32_t col = VertexColour(colour, alpha);
    const float z = GR_GetDepth();
    const Placement place(x, y, ignoreOrigin ? 0 : geometry.xOrigin, ignoreOrigin ? 0 : geometry.yOrigin, angle);
    const int total = geometry.Count();
    // Rounds down to whole triangles, 5461 * 3 = 16383, so that no triangle is split between two
    // batches. With 24000 vertices the loop submits 16383 and then 7617; with none it allocates
    // nothing.
    constexpr int kChunk = 16384 / 3 * 3;
    for (int done = 0; done < total;) {
        const int n = std::min(kChunk, total - done);
        auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, src.texture->texture, VF_DEFAULT_2D, n));
        for (int k = 0; k < n; ++k) {
            // Two floats per vertex, so vertex 10 starts at element 20 in both lists.
            const size_t at = size_t(done + k) * 2;
            float px, py;
            place.Place(geometry.positions[at], geometry.positions[at + 1], &px, &py);
            v[k] = {geometry.uvs[at], geometry.uvs[at + 1], col, px, py, z};
        }
        done += n;
    }
}
