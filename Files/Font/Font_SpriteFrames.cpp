/*
 * Serves sprite fonts from live sprites, looking the sprite up by index on every call, so no
 * sprite pointer is kept between calls. Bitmap frames go through FontSprite_FrameEntry; its null
 * covers a missing sprite, missing page entries and a frame out of range, and its callers then
 * draw nothing or return false. Vector sprites are measured by their own boxes and draw
 * themselves, but drawing part of a frame works from a page entry alone.
 */
#include "Files/Font/Font_SpriteFrames.h"

#include "Files/Sprite/Sprite_Class.h"

bool FontSprite_Info(int32_t sprite, FontSpriteInfo* out)
{
    const CSprite* s = Sprite_GetByIndex(sprite);
    if (!s) return false;
    // A vector sprite reports its frames even without page entries.
    const bool vector = s->type == SPRITE_VECTOR;
    *out = {Sprite_GetName(sprite), s->width, s->height, s->xOrigin, s->yOrigin, s->pageEntries || vector ? s->frameCount : 0,
            vector};
    return true;
}

bool FontSprite_FrameSpan(int32_t sprite, int32_t frame, float* left, float* right)
{
    const CSprite* s = Sprite_GetByIndex(sprite);
    if (!s || frame < 0 || frame >= s->frameCount) return false;
    if (s->type == SPRITE_VECTOR) {
        const SpriteRect r = s->GetFrameBBox(frame);
        *left = r.left;
        *right = r.right;
        return true;
    }
    // Bitmap frame: a targetX of 3 and a targetWidth of 10 give the span 3 to 13.
    const TPageEntry* e = FontSprite_FrameEntry(sprite, frame);
    if (!e) return false;
    *left = float(e->targetX);
    *right = float(e->targetX + e->targetWidth);
    return true;
}

TPageEntry* FontSprite_FrameEntry(int32_t sprite, int32_t frame)
{
    const CSprite* s = Sprite_GetByIndex(sprite);
    if (!s || !s->pageEntries || frame < 0 || frame >= s->frameCount) return nullptr;
    return s->pageEntries[frame];
}

void FontSprite_DrawExt(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha)
{
    CSprite* s = Sprite_GetByIndex(sprite);
    // The vector path takes the angle in degrees as given; the bitmap path below converts it to
    // radians.
    if (s && s->type == SPRITE_VECTOR) return s->DrawExt(float(frame), x, y, xscale, yscale, angle, colour, alpha);
    if (TPageEntry* e = FontSprite_FrameEntry(sprite, frame); s && e)
        GR_Texture_DrawTPE(e, float(s->xOrigin), float(s->yOrigin), x, y, xscale, yscale, angle * 3.1415927f / 180.0f, colour, alpha);
}

void FontSprite_DrawGeneral(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    TPageEntry* e = FontSprite_FrameEntry(sprite, frame);
    if (!e) return;
    GR_Texture_DrawGeneral(e->texturePage, float(e->sourceX) + left, float(e->sourceY) + top, width, height, x, y, xscale,
                           yscale, angle * 3.1415927f / 180.0f, c1, c2, c3, c4, alpha);
}
