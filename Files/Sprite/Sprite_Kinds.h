// The sprite kinds beside bitmaps: what the sprite record asks of skeleton sprites (their glue is
// in Files/Animation) and of vector sprites (Sprite_Vector.cpp).
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>

class CSprite;

// ---- Skeleton sprites ---------------------------------------------------------------------------
void SpriteSkeleton_Free(CSprite* sprite);                                   // the skeleton glue, if any
// The SPRT skeleton block at `at`: page entries, format words and texts. False when it does not fit.
bool SpriteSkeleton_LoadFromChunk(CSprite* sprite, const DataBlock& block, uint64_t at);
// A ".json" skeleton file beside its ".atlas"; on success the sprite is a skeleton sprite sized
// from its attachments.
bool SpriteSkeleton_LoadFromFile(CSprite* sprite, const char* path);
void SpriteSkeleton_Draw(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);

// ---- Vector sprites -----------------------------------------------------------------------------
void SpriteVector_Free(CSprite* sprite);
// The SPRT vector block at `at` (optional page-entry list, then the shape data).
bool SpriteVector_LoadFromChunk(CSprite* sprite, const DataBlock& block, uint64_t at);
