// Minimal stand-in for the sprite frames of sprite fonts, to be replaced by the sprite module.
#include "Files/Font/Font_SpriteStandIn.h"

#include "Files/Sprite/Sprite_Class.h"

#include <cmath>
#include <map>

namespace {
std::map<int32_t, std::vector<TPageEntry>>& Frames()
{
    // Allocated once and never freed, so the map outlasts the destructors of static objects and
    // still answers during shutdown.
    static auto* frames = new std::map<int32_t, std::vector<TPageEntry>>;
    return *frames;
}
} // namespace

bool FontSprite_Info(int32_t sprite, FontSpriteInfo* out)
{
    const CSprite* s = Sprite_GetByIndex(sprite);
    if (!s) return false;
    // A sprite without registered frames still succeeds, with a frame count of 0.
    auto it = Frames().find(sprite);
    *out = {Sprite_GetName(sprite), s->width, s->height, s->xorigin, s->yorigin,
            it == Frames().end() ? 0 : int32_t(it->second.size()), false};
    return true;
}

// The pointer leads into the stored vector, so it holds only until the frames of the same sprite
// are set again.
TPageEntry* FontSprite_FrameEntry(int32_t sprite, int32_t frame)
{
    auto it = Frames().find(sprite);
    if (it == Frames().end() || frame < 0 || size_t(frame) >= it->second.size()) return nullptr;
    return &it->second[size_t(frame)];
}

void FontSprite_DrawExt(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha)
{
    const CSprite* s = Sprite_GetByIndex(sprite);
    // The sprite supplies the origin and the entry the image, so both are needed to draw.
    if (TPageEntry* e = FontSprite_FrameEntry(sprite, frame); s && e)
        GR_Texture_DrawTPE(e, float(s->xorigin), float(s->yorigin), x, y, xscale, yscale, angle * 3.1415927f / 180.0f, colour, alpha);
}

void FontSprite_DrawGeneral(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    TPageEntry* e = FontSprite_FrameEntry(sprite, frame);
    if (!e) return;
    // left and top count from the entry's corner on the page: a sourceX of 100 and a left of 4
    // read from 104.
    GR_Texture_DrawGeneral(e->texturePage, float(e->sourceX) + left, float(e->sourceY) + top, width, height, x, y, xscale,
                           yscale, angle * 3.1415927f / 180.0f, c1, c2, c3, c4, alpha);
}

// Stores a copy that replaces the sprite's earlier frames. An empty list leaves the sprite with a
// frame count of 0, as if it had never been set.
void FontSprite_StandInSetFrames(int32_t sprite, const std::vector<TPageEntry>& frames) { Frames()[sprite] = frames; }
