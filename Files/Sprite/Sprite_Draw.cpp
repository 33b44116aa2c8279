// Sprite drawing: picks the frame, culls against the view, and hands the frame to the nine-slice
// drawing or to the texture table's quad routines (page-entry form when the sprite has entries,
// texture-id form otherwise). A quad the table cannot draw is reported with the sprite's name and
// the frame is skipped. Skeleton sprites draw through their glue, vector sprites through
// DrawVector (Sprite_Vector.cpp).
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Profiler.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Kinds.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <algorithm>
#include <cmath>

namespace {

// Angles reach this file in degrees, and the texture table's rotating quad routines are given
// radians, so 90 becomes about 1.5708. Skeleton, vector and nine-slice drawing are handed the
// degrees unchanged.
constexpr float kDegToRad = 3.1415927f / 180.0f;
const char kNineSliceRefused[] = "This function can't be used to draw sprites that have nine-slice drawing enabled";

// The nine-slice record may be null, and a sprite can carry one that is switched off; both cases
// take the plain quad path.
bool NineSliceOn(const CSprite* s) { return s->nineSlice && s->nineSlice->enabled; }

// The format must hold exactly one %s, which receives the sprite's name or a placeholder when the
// name is null.
void Report(const CSprite* s, const char* format)
{
    g_ErrorConsole.Output(format, s->name ? s->name : "<undefined>");
}

// Culling is skipped while the switch is on and for skeleton sprites; otherwise the sprite's
// bounding sphere at (x, y) and the drawing depth, carried by the world matrix, must reach into the
// view frustum (a sprite drawn under a world transform is culled where it lands, not where it is).
bool Visible(const CSprite* s, float x, float y, float radius)
{
    // Only the value 1 turns culling off. Skeleton sprites pass untested, so their draws go ahead
    // wherever they stand.
    if (g_SpriteCullingOff == 1 || s->type == SPRITE_SKELETON) return true;
    const float centre[3] = {x, y, GR_GetDepth()};
    return Sprite_SphereInFrustum(centre, radius);
}

// A skeleton sprite whose skeleton was never made draws nothing and reports nothing.
void DrawSkeleton(CSprite* s, float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha)
{
    if (s->skeleton) s->skeleton->DrawFrame(frame, x, y, xscale, yscale, angle, colour, alpha);
}

// The frame in 0 .. frameCount - 1: the frame itself when it is in range already (no division).
inline int Frame(const CSprite* s, int frame)
{
    // The unsigned casts let one comparison reject both ends: with 3 frames, -1 turns into
    // 4294967295 and goes to WrapFrame, as does 3. The caller must have ruled out a frame count
    // below 1 first, because a negative count would also turn into a huge limit.
    return unsigned(frame) < unsigned(s->frameCount) ? frame : s->WrapFrame(frame);
}

}  // namespace

// Unlike Visible, this ignores the culling switch and the sprite type, and takes its depth from
// the caller instead of the current drawing depth.
bool Sprite_IsVisible(float x, float y, float z, float radius)
{
    const float centre[3] = {x, y, z};
    return Sprite_SphereInFrustum(centre, radius);
}

void CSprite::DrawExt(float subimg, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha)
{
    if (frameCount < 1 || (sequence && subimg < 0)) return;
    ProfilerNamed phase(kPhaseSpriteDraw);
    // Floor rather than truncation: -0.5 becomes frame -1 before wrapping, where DrawSimple and
    // DrawInstance truncate it to 0.
    const int f = WrapFrame(int(std::floor(subimg)));
    // The larger scaled axis sets the sphere, and fabs keeps mirrored sprites from getting a
    // negative radius: a bounding radius of 10 at scales -3 and 2 gives 30. The angle is not
    // needed, as turning a sphere about its centre leaves it unchanged.
    const float radius = std::max(std::fabs(float(boundingRadius) * xscale), std::fabs(float(boundingRadius) * yscale));
    if (!Visible(this, x, y, radius)) return;
    // The skeleton gets the unrounded subimg, not f, so its fractional part is kept.
    if (type == SPRITE_SKELETON) return DrawSkeleton(this, subimg, x, y, xscale, yscale, angle, colour, alpha);
    if (type == SPRITE_VECTOR) return DrawVector(f, float(xOrigin), float(yOrigin), x, y, xscale, yscale, angle, colour, alpha);
    if (type != SPRITE_BITMAP) return;
    if (NineSliceOn(this)) {
        // Nine-slice drawing takes the finished size instead of scales: a width of 64 at xscale
        // 1.5 is passed as 96.
        nineSlice->Draw(x, y, float(width) * xscale, float(height) * yscale, angle, colour, alpha, f, this, false);
        return;
    }
    const float radians = angle * kDegToRad;
    const bool drawn = pageEntries ? GR_Texture_DrawTPE(pageEntries[f], float(xOrigin), float(yOrigin), x, y, xscale, yscale,
                                                        radians, colour, alpha)
                                   : GR_Texture_Draw(GetTextureId(f), float(xOrigin), float(yOrigin), x, y, xscale, yscale,
                                                     radians, colour, alpha);
    if (!drawn) Report(this, "Error attempting to draw sprite %s\n");
}

void CSprite::DrawInstance(const SpriteTransform& t, CInstance* owner)
{
    if (frameCount < 1) return;
    ProfilerNamed phase(kPhaseSpriteDraw);
    const float radius = std::max(std::fabs(float(boundingRadius) * t.xscale), std::fabs(float(boundingRadius) * t.yscale));
    if (!Visible(this, t.x, t.y, radius)) return;
    if (type != SPRITE_BITMAP) {
        // The owner is published in a global while a skeleton or vector sprite draws. The earlier
        // value is saved and put back, not cleared, so a draw started inside another leaves the
        // outer one's instance in place. A return added before the restore would break that.
        CInstance* const drawing = g_InstanceBeingDrawn;
        g_InstanceBeingDrawn = owner;
        if (type == SPRITE_SKELETON)
            DrawSkeleton(this, t.image, t.x, t.y, t.xscale, t.yscale, t.angle, t.blend, t.alpha);
        else if (type == SPRITE_VECTOR)
            DrawVector(WrapFrame(int(t.image)), float(xOrigin), float(yOrigin), t.x, t.y, t.xscale, t.yscale, t.angle,
                       t.blend, t.alpha);
        g_InstanceBeingDrawn = drawing;
        return;
    }
    // The image number is truncated towards zero, and the common in-range case skips WrapFrame.
    // The frame count was checked at the top, as Frame requires.
    const int f = Frame(this, int(t.image));
    if (NineSliceOn(this)) {
        nineSlice->Draw(t.x, t.y, float(width) * t.xscale, float(height) * t.yscale, t.angle, t.blend, t.alpha, f, this,
                        false);
        return;
    }
    const float radians = t.angle * kDegToRad;
    if (pageEntries) {
        if (!GR_Texture_DrawTPE(pageEntries[f], float(xOrigin), float(yOrigin), t.x, t.y, t.xscale, t.yscale, radians,
                                t.blend, t.alpha))
            Report(this, "Error attempting to draw sprite (3) %s\n");
    } else if (!GR_Texture_Draw(GetTextureId(f), float(xOrigin), float(yOrigin), t.x, t.y, t.xscale, t.yscale, radians,
                                t.blend, t.alpha)) {
        Report(this, "Error attempting to draw sprite (4) %s\n");
    }
}

void CSprite::DrawSimple(float subimg, float x, float y)
{
    if (frameCount < 1 || (sequence && subimg < 0)) return;
    ProfilerNamed phase(kPhaseSpriteDrawSimple);
    // Truncates, so 2.9 gives frame 2.
    const int f = WrapFrame(int(subimg));
    if (!Visible(this, x, y, float(boundingRadius))) return;
    if (type == SPRITE_SKELETON) return DrawSkeleton(this, subimg, x, y, 1, 1, 0, 0xFFFFFF, 1);
    if (type == SPRITE_VECTOR) return DrawVector(f, float(xOrigin), float(yOrigin), x, y, 1, 1, 0, 0xFFFFFF, 1);
    if (type != SPRITE_BITMAP) return;
    if (NineSliceOn(this)) {
        nineSlice->Draw(x, y, float(width), float(height), 0, 0xFFFFFFFF, 1, f, this, false);
        return;
    }
    // The simple routines take no origin, so it is subtracted here: x 100 with an origin of 16
    // draws from 84.
    if (pageEntries) {
        if (!GR_Texture_DrawSimpleTPE(pageEntries[f], x - float(xOrigin), y - float(yOrigin)))
            Report(this, "Error attempting to draw sprite (7) %s\n");
    } else if (!GR_Texture_DrawSimple(GetTextureId(f), x - float(xOrigin), y - float(yOrigin))) {
        Report(this, "Error attempting to draw sprite (6) %s\n");
    }
}

void CSprite::DrawStretched(int subimg, float x, float y, float w, float h, uint32_t colour, float alpha)
{
    // The width and height tests also guard the divisions below, which turn the wanted size into
    // scales.
    if (w <= 0 || h <= 0 || width < 1 || height < 1 || frameCount < 1) return;
    const int f = WrapFrame(subimg);
    if (type == SPRITE_VECTOR) return DrawVector(f, 0, 0, x, y, w / float(width), h / float(height), 0, colour, alpha);
    if (type != SPRITE_BITMAP) return;
    if (NineSliceOn(this)) {
        // The box size goes in directly, and the last argument is true here where the other
        // nine-slice calls pass false.
        nineSlice->Draw(x, y, w, h, 0, colour, alpha, f, this, true);
        return;
    }
    // A 50-pixel-wide sprite stretched to 200 gets a scale of 4. The origin is passed as 0, so (x,
    // y) places the image's corner and not its origin.
    const float xs = w / float(width), ys = h / float(height);
    if (pageEntries) {
        if (!GR_Texture_DrawTPE(pageEntries[f], 0, 0, x, y, xs, ys, 0, colour, alpha))
            Report(this, "Error attempting to draw sprite (10) %s\n");
    } else if (!GR_Texture_Draw(GetTextureId(f), 0, 0, x, y, xs, ys, 0, colour, alpha)) {
        Report(this, "Error attempting to draw sprite (11) %s\n");
    }
}

void CSprite::DrawPart(int subimg, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                       uint32_t colour, float alpha)
{
    if (frameCount < 1 || type != SPRITE_BITMAP) return;
    // Tested before the empty-part check, so a nine-slice sprite raises the error even when the
    // part is empty.
    if (NineSliceOn(this)) return RaiseRuntimeError("%s", kNineSliceRefused);
    if (w <= 0 || h <= 0) return;   // an empty part (a progress bar at nought) draws nothing, silently
    const int f = WrapFrame(subimg);
    if (pageEntries) {
        if (!GR_Texture_DrawPartTPE(pageEntries[f], left, top, w, h, x, y, xscale, yscale, 0, colour, alpha))
            Report(this, "Error attempting to draw sprite (12) %s\n");
    } else if (!GR_Texture_DrawPart(GetTextureId(f), left, top, w, h, x, y, xscale, yscale, 0, colour, alpha)) {
        Report(this, "Error attempting to draw sprite (13) %s\n");
    }
}

void CSprite::DrawGeneral(int subimg, float left, float top, float w, float h, float x, float y, float xscale,
                          float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    if (frameCount < 1 || type != SPRITE_BITMAP) return;
    const float a = angle * kDegToRad;
    const float ws = w * xscale, hs = h * yscale;
    // The part's centre is half its scaled diagonal from (x, y), turned by the angle with y
    // pointing down. A 40 by 20 part at angle 0 has its centre at (x + 20, y + 10); at 90 degrees
    // it is (x + 10, y - 20).
    const float cx = x + (ws * std::cos(a) + hs * std::sin(a)) / 2, cy = y + (hs * std::cos(a) - ws * std::sin(a)) / 2;
    // Half the diagonal reaches all four corners at any angle, about 22.4 for a 40 by 20 part.
    // This runs before the nine-slice test, so a culled draw returns without raising the error.
    if (!Visible(this, cx, cy, std::sqrt(ws * ws + hs * hs) / 2)) return;
    if (NineSliceOn(this)) return RaiseRuntimeError("%s", kNineSliceRefused);
    if (w <= 0 || h <= 0) return;   // an empty part draws nothing, silently
    const int f = WrapFrame(subimg);
    if (pageEntries) {
        if (!GR_Texture_DrawGeneralTPE(pageEntries[f], left, top, w, h, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha))
            Report(this, "Error attempting to draw sprite (14) %s\n");
    } else if (!GR_Texture_DrawGeneral(GetTextureId(f), left, top, w, h, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha)) {
        Report(this, "Error attempting to draw sprite (15) %s\n");
    }
}

void CSprite::DrawPos(int subimg, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      uint32_t colour, float alpha)
{
    if (frameCount < 1) return;
    if (NineSliceOn(this)) return RaiseRuntimeError("%s", kNineSliceRefused);
    // Only the page-entry form is used for free corners; a bitmap sprite without entries draws
    // nothing and reports nothing.
    if (type != SPRITE_BITMAP || !pageEntries) return;
    if (!GR_Texture_DrawPosTPE(pageEntries[WrapFrame(subimg)], x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        Report(this, "Error attempting to draw sprite (5) %s\n");
}

void CSprite::DrawTiled(int subimg, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                        float top, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    // Vector sprites branch off before the bitmap-only test, and their subimg is passed on
    // unwrapped.
    if (frameCount >= 1 && type == SPRITE_VECTOR)
        return DrawVectorTiled(subimg, x, y, xscale, yscale, tileX, tileY, left, top, areaWidth, areaHeight, colour, alpha);
    if (frameCount < 1 || type != SPRITE_BITMAP) return;
    if (NineSliceOn(this)) return RaiseRuntimeError("%s", kNineSliceRefused);
    // There is no sphere test here: the tiles can cover an area far from (x, y), which a sphere
    // around that point would not describe.
    const int f = WrapFrame(subimg);
    if (pageEntries) {
        if (!GR_Texture_DrawTiledTPE(pageEntries[f], float(xOrigin), float(yOrigin), x, y, xscale, yscale, tileX, tileY, left,
                                     top, areaWidth, areaHeight, colour, alpha))
            Report(this, "Error attempting to draw sprite (16) %s\n");
    } else if (!GR_Texture_DrawTiled(GetTextureId(f), float(xOrigin), float(yOrigin), x, y, xscale, yscale, tileX, tileY,
                                     left, top, areaWidth, areaHeight, colour, alpha)) {
        Report(this, "Error attempting to draw sprite (17) %s\n");
    }
}
