// Minimal stand-in for the sprite module (the sprite culling switch), to be replaced.
#pragma once

#include <cstdint>

extern uint8_t g_SpriteCullingOff;  // 1: sprite drawing skips its visibility test

// The sprite table as the instance variables read it: size and origin by index.
struct CSprite {
    int32_t width = 0, height = 0, xorigin = 0, yorigin = 0;
};
CSprite* Sprite_GetByIndex(int32_t index);     // null out of range or deleted
bool Sprite_Exists(int32_t index);
int32_t Sprite_StandInAdd(int32_t width, int32_t height, int32_t xorigin, int32_t yorigin);   // tests

// Sprite names, for the asset lookup: a sprite added by the stand-in has no name until one is set.
const char* Sprite_GetName(int32_t index);                      // "<undefined>" for no sprite or no name
int32_t Sprite_FindByName(const char* name);                    // lowest index of an exact match, -1
void Sprite_StandInSetName(int32_t index, const char* name);    // tests
