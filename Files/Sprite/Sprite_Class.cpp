// Minimal stand-in for the sprite module, to be replaced.
#include "Files/Sprite/Sprite_Class.h"

uint8_t g_SpriteCullingOff = 0;

#include <cstddef>
#include <memory>
#include <vector>

namespace {
std::vector<std::unique_ptr<CSprite>> g_sprites;
}

CSprite* Sprite_GetByIndex(int32_t index)
{
    return index >= 0 && size_t(index) < g_sprites.size() ? g_sprites[index].get() : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_GetByIndex(index) != nullptr; }

int32_t Sprite_StandInAdd(int32_t width, int32_t height, int32_t xorigin, int32_t yorigin)
{
    g_sprites.push_back(std::make_unique<CSprite>(CSprite{width, height, xorigin, yorigin}));
    return int32_t(g_sprites.size() - 1);
}
