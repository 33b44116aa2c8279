// Collision masks and the precise (per-pixel) sprite tests.
//
// A mask is one bit per frame pixel, rows of (width + 7) >> 3 bytes, most significant bit first.
// Masks are built from the frames' pixels (kind 0: alpha not 0), or drawn as an ellipse (2) or a
// diamond (3) filling the bounding box; rectangle sprites (kind 1) have none. A sprite with
// `separateMasks` clear uses its first mask for every frame. A missing mask counts as solid
// everywhere inside the sprite's valid area.
//
// Every test maps room pixels into image space: for a point (dx, dy) relative to the instance and
// r = -angle in radians, image x = (dy sin r + dx cos r) / xscale + xorigin, image y = (dy cos r -
// dx sin r) / yscale + yorigin. Sprite against sprite scans pixel centres of the two boxes'
// overlap; in the legacy collision mode (the game's pixel-exact option) it scans whole pixels of
// the inclusive overlap instead and a negative scale moves the image by one pixel. Point,
// rectangle, ellipse and line tests receive whole-pixel positions from the instance code.
// Every test stops at its first hit and allocates nothing.
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Code/Code_Profiler.h"

#include "Files/Code/Code_RValue.h"
#include "Files/Data/Data_Options.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
constexpr float kPi = 3.1415927f;

bool LegacyMode() { return g_Options.boundingBoxEdgeMode; }

// floor and ceil by the +32768 truncation the scan bounds use.
float FloorBiased(float v) { return float(int32_t(v + 32768.0f)) - 32768.0f; }
float CeilBiased(float v) { return -FloorBiased(-v); }

bool MaskBit(const uint8_t* mask, int rowBytes, int x, int y)
{
    return (mask[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

// The turn of room offsets into image space.
struct Turn {
    float s = 0, c = 1;
    explicit Turn(float angle)
    {
        const float r = -angle * kPi / 180.0f;
        s = std::sin(r);
        c = std::cos(r);
    }
};

// Maps one edge of the nine-slice box the way the stretched image maps it.
float NineSliceEdge(float edge, float size, float scale, float inset0, float inset1)
{
    const float extent = size * scale;
    float fixed, centre;
    if (inset0 > extent) {
        fixed = extent;
        centre = 0;
    } else {
        fixed = inset0;
        centre = extent < inset0 + inset1 ? 0 : std::max(0.0f, extent - (inset0 + inset1));
    }
    if (edge <= inset0) return edge;
    if (edge >= size - inset1) return edge - (size - inset1) + fixed + centre;
    const float span = size - inset1 - inset0;
    return span != 0 ? (edge - inset0) / span * centre + fixed : fixed;
}
}  // namespace

// ---- Box --------------------------------------------------------------------------------------------
SpriteRect CSprite::GetScaledBBox(float xscale, float yscale) const
{
    const float a = std::fabs(xscale), b = std::fabs(yscale), m = LegacyMode() ? 1.0f : 0.0f;
    const float R1 = bboxRight + 1, B1 = bboxBottom + 1;
    SpriteRect r;
    if (!nineSlice || !nineSlice->enabled) {
        r = {(bboxLeft - float(xOrigin)) * a, (bboxTop - float(yOrigin)) * b, (R1 - float(xOrigin)) * a,
             (B1 - float(yOrigin)) * b};
    } else {
        const float w = float(width), h = float(height);
        if (bboxLeft == 0 && bboxTop == 0 && int(R1) == int(w - 1 + m) && int(B1) == int(h - 1 + m)) {
            r = {0, 0, R1 * a, B1 * b};
        } else {
            const float l = float(nineSlice->left), t = float(nineSlice->top);
            const float rr = float(nineSlice->right), bm = float(nineSlice->bottom);
            r = {NineSliceEdge(bboxLeft, w, a, l, rr), NineSliceEdge(bboxTop, h, b, t, bm), NineSliceEdge(R1, w, a, l, rr),
                 NineSliceEdge(B1, h, b, t, bm)};
            r.left = std::min(r.left, w * a);
            r.right = std::min(r.right, w * a);
            r.top = std::min(r.top, h * b);
            r.bottom = std::min(r.bottom, h * b);
        }
        r.left -= float(xOrigin) * a;
        r.right -= float(xOrigin) * a;
        r.top -= float(yOrigin) * b;
        r.bottom -= float(yOrigin) * b;
    }
    if (xscale < 0) {
        r.left = -r.left;
        r.right = -r.right;
    }
    if (yscale < 0) {
        r.top = -r.top;
        r.bottom = -r.bottom;
    }
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    r.right -= m;
    r.bottom -= m;
    return r;
}

// ---- Masks ------------------------------------------------------------------------------------------
void CSprite::BuildMask(const uint8_t* previous, SpriteMask* out, const CBitmap32* bitmap, int32_t kind) const
{
    const int rowBytes = (width + 7) >> 3;
    std::memset(out->data, 0, size_t(out->size));
    if (kind == 0) {
        if (bitmap && bitmap->IsValid()) {
            const int w = std::min(width, bitmap->GetWidth()), h = std::min(height, bitmap->GetHeight());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (bitmap->Pixels()[size_t(y) * size_t(bitmap->GetWidth()) + size_t(x)] >> 24)
                        out->data[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    } else if (kind == 2 || kind == 3) {
        const float cx = (bboxLeft + bboxRight) / 2, rx = cx - bboxLeft + 0.5f;
        const float cy = (bboxTop + bboxBottom) / 2, ry = cy - bboxTop + 0.5f;
        if (rx > 0 && ry > 0)
            for (int y = int(bboxTop); y <= int(bboxBottom); ++y)
                for (int x = int(bboxLeft); x <= int(bboxRight); ++x) {
                    const float u = (float(x) - cx) / rx, v = (float(y) - cy) / ry;
                    const bool in = kind == 2 ? u * u + v * v < 1 : std::fabs(u) + std::fabs(v) < 1;
                    const long at = long(y) * rowBytes + (x >> 3);
                    if (in && x >= 0 && y >= 0 && at < out->size) out->data[at] |= uint8_t(0x80 >> (x & 7));
                }
    }
    if (previous)
        for (int k = 0; k < out->size; ++k) out->data[k] |= previous[k];
}

// Each owned frame entry shrinks to its frame's pixels with alpha (a frame without any draws one
// transparent pixel). The entry's place is measured from its untrimmed origin, at its drawing
// scale, so trimming again gives the same entry.
void CSprite::TrimOwnedEntries()
{
    for (int f = 0; f < frameCount && f < bitmapCount; ++f) {
        TPageEntry* e = pageEntries ? pageEntries[f] : nullptr;
        const CBitmap32* bm = bitmaps[f];
        if (!e || !bm || !bm->IsValid()) continue;
        const int sx = e->sourceWidth > 0 ? std::max(1, e->targetWidth / e->sourceWidth) : 1;
        const int sy = e->sourceHeight > 0 ? std::max(1, e->targetHeight / e->sourceHeight) : 1;
        const int originX = e->sourceX - e->targetX / sx, originY = e->sourceY - e->targetY / sy;
        int l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
        for (int y = 0; y < bm->GetHeight(); ++y)
            for (int x = 0; x < bm->GetWidth(); ++x)
                if (bm->Pixels()[size_t(y) * size_t(bm->GetWidth()) + size_t(x)] >> 24) {
                    l = std::min(l, x);
                    r = std::max(r, x);
                    t = std::min(t, y);
                    b = std::max(b, y);
                }
        if (r < 0) {
            e->targetX = e->targetY = 0;
            e->targetWidth = e->targetHeight = 1;
            continue;
        }
        e->sourceX = int16_t(originX + l);
        e->sourceY = int16_t(originY + t);
        e->targetX = int16_t(l * sx);
        e->targetY = int16_t(t * sy);
        e->sourceWidth = int16_t(r - l + 1);
        e->sourceHeight = int16_t(b - t + 1);
        e->targetWidth = int16_t((r - l + 1) * sx);
        e->targetHeight = int16_t((b - t + 1) * sy);
    }
}

void CSprite::SetCollisionMask(bool separate, int32_t mode, SpriteRect rect, int32_t kind, uint32_t tolerance)
{
    if (type != SPRITE_BITMAP) return;
    FreeMasks();
    if (pageEntries && !pageEntriesOwned) return;
    separateMasks = separate;
    bboxMode = mode;
    if (mode == 1) {
        bboxLeft = bboxTop = 0;
        bboxRight = float(width - 1);
        bboxBottom = float(height - 1);
    } else if (mode == 2) {
        auto clamp = [](float v, int size) { return std::clamp(v, 0.0f, float(std::max(0, size - 1))); };
        bboxLeft = clamp(rect.left, width);
        bboxRight = clamp(rect.right, width);
        bboxTop = clamp(rect.top, height);
        bboxBottom = clamp(rect.bottom, height);
    } else if (mode == 0) {
        float l = FLT_MAX, t = FLT_MAX, r = -FLT_MAX, b = -FLT_MAX;
        for (int f = 0; f < bitmapCount; ++f) {
            const CBitmap32* bm = bitmaps[f];
            if (!bm || !bm->IsValid()) continue;
            for (int y = 0; y < bm->GetHeight(); ++y)
                for (int x = 0; x < bm->GetWidth(); ++x)
                    if ((bm->Pixels()[size_t(y) * size_t(bm->GetWidth()) + size_t(x)] & 0xFF000000u) > tolerance) {
                        l = std::min(l, float(x));
                        r = std::max(r, float(x));
                        t = std::min(t, float(y));
                        b = std::max(b, float(y));
                    }
        }
        if (r < l) l = t = r = b = 0;
        bboxLeft = l;
        bboxTop = t;
        bboxRight = r;
        bboxBottom = b;
        if (pageEntriesOwned) TrimOwnedEntries();
    }
    if (kind == 1) return;
    const int frames = std::max(frameCount, 0);
    if (frames == 0) return;
    maskCount = frames;
    masks = new SpriteMask[size_t(frames)];
    masksOwned = 1;
    const int size = ((width + 7) >> 3) * height;
    for (int f = 0; f < frames; ++f) {
        masks[f].size = size;
        masks[f].data = new uint8_t[size_t(size)];
        BuildMask(f > 0 && !separate ? masks[f - 1].data : nullptr, &masks[f], f < bitmapCount ? bitmaps[f] : nullptr,
                  kind);
    }
    // Without separate masks every frame is looked up in the first mask, which must therefore
    // hold the union of all frames (the last one built holds it): OR-ing each frame with the first
    // only would leave the other frames' pixels out of the one mask that is read.
    if (!separate)
        for (int f = 0; f + 1 < frames; ++f) std::memcpy(masks[f].data, masks[frames - 1].data, size_t(size));
}

// ---- Sprite against sprite ------------------------------------------------------------------------
namespace {
// One side of a sprite-against-sprite scan.
struct Side {
    const CSprite* sprite;
    const uint8_t* mask;
    int rowBytes;
    SpritePlacement at;
    float validLeft, validTop, validRight, validBottom;   // image area: [left, right) x [top, bottom)
    bool rotated;
    Turn turn;

    Side(const CSprite* s, int frame, const SpritePlacement& p)
        : sprite(s), mask(s->GetMaskData(frame)), rowBytes((s->width + 7) >> 3), at(p),
          rotated(std::fabs(p.angle) > g_CompareEpsilon), turn(p.angle)
    {
        validLeft = s->bboxLeft;
        validTop = s->bboxTop;
        validRight = s->bboxRight + 1;
        validBottom = s->bboxBottom + 1;
        if (s->precise) {
            validLeft = std::max(validLeft, 0.0f);
            validTop = std::max(validTop, 0.0f);
            validRight = std::min(validRight, float(s->width));
            validBottom = std::min(validBottom, float(s->height));
        }
    }
    float ImageX(float x) const { return (x - at.x) / at.xscale + float(sprite->xOrigin); }
    float ImageY(float y) const { return (y - at.y) / at.yscale + float(sprite->yOrigin); }
    bool XValid(float ix) const { return ix >= validLeft && ix < validRight; }
    bool YValid(float iy) const { return iy >= validTop && iy < validBottom; }
    bool Accepts(float ix, float iy) const
    {
        if (!XValid(ix) || !YValid(iy)) return false;
        return !mask || MaskBit(mask, rowBytes, int(ix), int(iy));
    }
    bool AcceptsRoom(float x, float y) const
    {
        if (!rotated) return Accepts(ImageX(x), ImageY(y));
        const float dx = x - at.x, dy = y - at.y;
        return Accepts((dy * turn.s + dx * turn.c) / at.xscale + float(sprite->xOrigin),
                       (dy * turn.c - dx * turn.s) / at.yscale + float(sprite->yOrigin));
    }
};
}  // namespace

bool CSprite::CollideSprite(int frame, const SpriteRect& box, const SpritePlacement& at, const CSprite* other,
                            int otherFrame, const SpriteRect& otherBox, const SpritePlacement& otherAt) const
{
    if (!other || at.xscale == 0 || at.yscale == 0 || otherAt.xscale == 0 || otherAt.yscale == 0) return false;
    ProfilerNamed phase(kPhasePreciseCollision);
    const Side a(this, frame, at), b(other, otherFrame, otherAt);
    const float x0 = FloorBiased(std::max(box.left, otherBox.left)) + 0.5f;
    const float x1 = CeilBiased(std::min(box.right, otherBox.right));
    const float y0 = FloorBiased(std::max(box.top, otherBox.top)) + 0.5f;
    const float y1 = CeilBiased(std::min(box.bottom, otherBox.bottom));
    if (!a.rotated && !b.rotated) {
        for (float x = x0; x < x1; x += 1) {
            const float ax = a.ImageX(x), bx = b.ImageX(x);
            if (!a.XValid(ax) || !b.XValid(bx)) continue;   // the whole column misses one image
            for (float y = y0; y < y1; y += 1)
                if (a.Accepts(ax, a.ImageY(y)) && b.Accepts(bx, b.ImageY(y))) return true;
        }
        return false;
    }
    for (float x = x0; x < x1; x += 1)
        for (float y = y0; y < y1; y += 1)
            if (a.AcceptsRoom(x, y) && b.AcceptsRoom(x, y)) return true;
    return false;
}

bool CSprite::CollideSpriteLegacy(int frame, const SpriteRect& box, const SpritePlacement& at, const CSprite* other,
                                  int otherFrame, const SpriteRect& otherBox, const SpritePlacement& otherAt) const
{
    if (!other || frameCount <= 0 || other->frameCount <= 0) return false;
    if (at.xscale == 0 || at.yscale == 0 || otherAt.xscale == 0 || otherAt.yscale == 0) return false;
    ProfilerNamed phase(kPhasePreciseCollision);
    const CSprite* sprites[2] = {this, other};
    const SpritePlacement places[2] = {at, otherAt};
    const uint8_t* masksOf[2] = {GetMaskData(frame), other->GetMaskData(otherFrame)};
    const int x0 = int(std::max(box.left, otherBox.left)), x1 = int(std::min(box.right, otherBox.right));
    const int y0 = int(std::max(box.top, otherBox.top)), y1 = int(std::min(box.bottom, otherBox.bottom));
    const double e = g_CompareEpsilon;
    auto near1 = [e](float s) { return s >= 1 - e && s <= 1 + e; };
    const bool plain = near1(at.xscale) && near1(at.yscale) && near1(otherAt.xscale) && near1(otherAt.yscale) &&
                       std::fabs(at.angle) <= e && std::fabs(otherAt.angle) <= e;
    const bool turned = std::fabs(at.angle) > e || std::fabs(otherAt.angle) > e;
    auto accepts = [&](int k, int x, int y) {
        const CSprite* s = sprites[k];
        const SpritePlacement& p = places[k];
        int ix, iy;
        if (plain) {
            ix = x + s->xOrigin - int(std::nearbyint(p.x));
            iy = y + s->yOrigin - int(std::nearbyint(p.y));
        } else {
            const float X = p.xscale < 0 ? p.x - 1 : p.x, Y = p.yscale < 0 ? p.y - 1 : p.y;
            const float dx = float(x) - X, dy = float(y) - Y;
            float fx, fy;
            if (turned) {
                const Turn t(p.angle);
                fx = (dy * t.s + dx * t.c) / p.xscale + float(s->xOrigin);
                fy = (dy * t.c - dx * t.s) / p.yscale + float(s->yOrigin);
            } else {
                fx = dx / p.xscale + float(s->xOrigin);
                fy = dy / p.yscale + float(s->yOrigin);
            }
            if (!(fx > -1e9f && fx < 1e9f && fy > -1e9f && fy < 1e9f)) return false;
            ix = int(fx);
            iy = int(fy);
        }
        if (ix < 0 || iy < 0 || ix >= s->width || iy >= s->height) return false;
        return !masksOf[k] || MaskBit(masksOf[k], (s->width + 7) >> 3, ix, iy);
    };
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            if (accepts(0, x, y) && accepts(1, x, y)) return true;
    return false;
}

// ---- Point, rectangle, ellipse, line --------------------------------------------------------------
namespace {
// Image pixel of a room point for the shape tests: offsets from the pixel-centred position, turned
// and floored. False when it falls outside the image.
bool ShapeImagePoint(const CSprite* s, const SpritePlacement& at, const Turn& t, float x, float y, int* ix, int* iy)
{
    const float dx = x - (at.x - 0.5f), dy = y - (at.y - 0.5f);
    const float fx = std::floor((dy * t.s + dx * t.c) / at.xscale + float(s->xOrigin));
    const float fy = std::floor((dy * t.c - dx * t.s) / at.yscale + float(s->yOrigin));
    if (!(fx >= 0 && fy >= 0 && fx < float(s->width) && fy < float(s->height))) return false;
    *ix = int(fx);
    *iy = int(fy);
    return true;
}
}  // namespace

bool CSprite::CollidePoint(int frame, const SpritePlacement& at, float px, float py) const
{
    if (frameCount <= 0) return false;
    const float dx = px - (at.x - 0.5f), dy = py - (at.y - 0.5f);
    float u, v;
    if (std::fabs(at.angle) < 0.0001f) {
        u = dx;
        v = dy / at.yscale;
    } else {
        const Turn t(at.angle);
        u = dy * t.s + dx * t.c;
        v = (dy * t.c - dx * t.s) / at.yscale;
    }
    const float fx = std::floor(u / at.xscale + float(xOrigin)), fy = std::floor(float(yOrigin) + v);
    if (!(fx >= 0 && fy >= 0 && fx < float(width) && fy < float(height))) return false;
    const uint8_t* mask = GetMaskData(frame);
    return !mask || MaskBit(mask, (width + 7) >> 3, int(fx), int(fy));
}

namespace {
// Scans the whole pixels of the overlap of box and rectangle that `keep` accepts; true at the
// first whose image pixel has its mask bit set. An unscaled, unrotated placement maps pixels with
// `plainPoint`; any other turns and floors them.
template <typename Keep, typename PlainPoint>
bool ScanOverlap(const CSprite* s, const uint8_t* mask, const SpriteRect& box, const SpritePlacement& at,
                 const SpriteRect& rect, Keep&& keep, PlainPoint&& plainPoint)
{
    const int rowBytes = (s->width + 7) >> 3;
    const int x0 = int(std::max(box.left, rect.left)), x1 = int(std::min(box.right, rect.right));
    const int y0 = int(std::max(box.top, rect.top)), y1 = int(std::min(box.bottom, rect.bottom));
    const bool plain = at.xscale == 1 && at.yscale == 1 && std::fabs(at.angle) < 0.0001f;
    const Turn t(at.angle);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!keep(float(x), float(y))) continue;
            int ix, iy;
            const bool inside = plain ? plainPoint(float(x), float(y), &ix, &iy)
                                      : ShapeImagePoint(s, at, t, float(x), float(y), &ix, &iy);
            if (inside && MaskBit(mask, rowBytes, ix, iy)) return true;
        }
    return false;
}

bool InImage(const CSprite* s, float fx, float fy, int* ix, int* iy)
{
    if (!(fx >= 0 && fy >= 0 && fx < float(s->width) && fy < float(s->height))) return false;
    *ix = int(fx);
    *iy = int(fy);
    return true;
}
}  // namespace

bool CSprite::CollideRectangle(int frame, const SpriteRect& box, const SpritePlacement& at, const SpriteRect& rect) const
{
    const uint8_t* mask = GetMaskData(frame);
    if (!mask) return true;
    if (frameCount <= 0) return false;
    return ScanOverlap(
        this, mask, box, at, rect, [](float, float) { return true; },
        [&](float x, float y, int* ix, int* iy) {
            // Truncated from the pixel-centred position.
            return InImage(this, float(int(x - (at.x - 0.5f) + float(xOrigin))),
                           float(int(y - (at.y - 0.5f) + float(yOrigin))), ix, iy);
        });
}

bool CSprite::CollideEllipse(int frame, const SpriteRect& box, const SpritePlacement& at, const SpriteRect& rect) const
{
    const uint8_t* mask = GetMaskData(frame);
    if (!mask) return true;
    if (frameCount <= 0) return false;
    const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    const float rx = (rect.right - rect.left) / 2, ry = (rect.bottom - rect.top) / 2;
    return ScanOverlap(
        this, mask, box, at, rect,
        [&](float x, float y) {
            const float u = (x - cx) / rx, v = (y - cy) / ry;
            return u * u + v * v <= 1;
        },
        [&](float x, float y, int* ix, int* iy) {
            return InImage(this, x + float(xOrigin) - at.x, y + float(yOrigin) - at.y, ix, iy);
        });
}

bool CSprite::CollideLine(int frame, const SpriteRect& box, const SpritePlacement& at, float x1, float y1, float x2,
                          float y2) const
{
    const uint8_t* mask = GetMaskData(frame);
    if (!mask) return true;
    if (frameCount <= 0) return false;
    if (y1 == y2 || x1 == x2)
        return CollideRectangle(frame, box, at, {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    const int rowBytes = (width + 7) >> 3;
    const Turn t(at.angle);
    auto hit = [&](float x, float y) {
        int ix, iy;
        return ShapeImagePoint(this, at, t, x, y, &ix, &iy) && MaskBit(mask, rowBytes, ix, iy);
    };
    if (std::fabs(x2 - x1) < std::fabs(y2 - y1)) {
        const float lo = std::min(y1, y2), hi = std::max(y1, y2);
        for (int y = int(std::max(box.top, lo)); float(y) <= std::min(box.bottom, hi); ++y)
            if (hit(x1 + (float(y) - y1) * (x2 - x1) / (y2 - y1), float(y))) return true;
    } else {
        const float lo = std::min(x1, x2), hi = std::max(x1, x2);
        for (int x = int(std::max(box.left, lo)); float(x) <= std::min(box.right, hi); ++x)
            if (hit(float(x), y1 + (float(x) - x1) * (y2 - y1) / (x2 - x1))) return true;
    }
    return false;
}
