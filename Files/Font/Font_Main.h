// The font table: fonts by index with their names.
//
// Indices are stable: deleting a font empties its slot, and a new font always takes the next
// index after the last slot, so an index is never reused. Data-file fonts come from the FONT
// chunk (Font_Load); run-time fonts (font files, sprites) are appended and named "__newfont%d"
// with their index. A font that fails to build is deleted and takes no slot.
#pragma once

#include <cstdint>
#include <vector>

class CFontPF;
struct DataBlock;

void Font_Init();                       // FreeType ready, table emptied (game load)
void Font_Reset();                      // cache textures released, table emptied, switches back at start (data-file unload)
bool Font_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);   // the FONT chunk

int32_t Font_Count();                   // slots, empty ones included
CFontPF* Font_GetByIndex(int32_t index);   // null out of range or empty
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);   // "<undefined>" out of range or empty
int32_t Font_Find(const char* name);    // lowest index of a live font with that name, -1

// Each returns the new font's index, or -1 when it could not be built.
int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation);
// The slot's font rebuilt from the sprite (its name stays); false out of range or when the new
// font is invalid (the old one then stays).
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_Delete(int32_t index);

// Code points of a sprite font's string map (each truncated to 16 bits).
std::vector<uint32_t> Font_DecodeMap(const char* map);
