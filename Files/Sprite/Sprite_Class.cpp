// Minimal stand-in for the sprite module, to be replaced.
#include "Files/Sprite/Sprite_Class.h"

uint8_t g_SpriteCullingOff = 0;

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
std::vector<std::unique_ptr<CSprite>> g_sprites;
std::vector<std::string> g_spriteNames;     // parallel to g_sprites; empty: no name
}

CSprite* Sprite_GetByIndex(int32_t index)
{
    return index >= 0 && size_t(index) < g_sprites.size() ? g_sprites[index].get() : nullptr;
}

bool Sprite_Exists(int32_t index) { return Sprite_GetByIndex(index) != nullptr; }

int32_t Sprite_StandInAdd(int32_t width, int32_t height, int32_t xorigin, int32_t yorigin)
{
    g_sprites.push_back(std::make_unique<CSprite>(CSprite{width, height, xorigin, yorigin}));
    g_spriteNames.emplace_back();
    return int32_t(g_sprites.size() - 1);
}

const char* Sprite_GetName(int32_t index)
{
    return Sprite_Exists(index) && !g_spriteNames[size_t(index)].empty() ? g_spriteNames[size_t(index)].c_str()
                                                                          : "<undefined>";
}

int32_t Sprite_FindByName(const char* name)
{
    if (!name || !*name) return -1;
    for (size_t i = 0; i < g_sprites.size(); ++i)
        if (g_sprites[i] && g_spriteNames[i] == name) return int32_t(i);
    return -1;
}

void Sprite_StandInSetName(int32_t index, const char* name)
{
    if (Sprite_Exists(index)) g_spriteNames[size_t(index)] = name ? name : "";
}
