// The sprite kinds beside bitmaps: what the sprite record asks of skeleton sprites (their glue is
// in Files/Animation, above the sprites) and of vector sprites (Sprite_Vector.cpp).
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>

class CSprite;

// ---- Skeleton sprites ---------------------------------------------------------------------------
// A skeleton sprite's skeleton, made by the skeleton glue and owned by the sprite, which frees it
// with itself and draws its frames through it.
class SpriteSkeleton {
public:
    virtual ~SpriteSkeleton() = default;
    virtual void DrawFrame(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                           float alpha) = 0;
};

// How skeleton sprites are read. The glue sits above the sprites, so it installs its readers at
// start-up (Skeleton_InstallSpriteReaders); Sprite_ResetSkeletonReaders puts the defaults back,
// which read nothing: a data-file skeleton block leaves the sprite without a skeleton and no file
// is a skeleton file.
struct SpriteSkeletonReaders {
    // The SPRT skeleton block at `at`: page entries, format words and texts. False when it does not fit.
    bool (*fromChunk)(CSprite* sprite, const DataBlock& block, uint64_t at);
    // A ".json" skeleton file beside its ".atlas"; on success the sprite is a skeleton sprite sized
    // from its attachments.
    bool (*fromFile)(CSprite* sprite, const char* path);
};
extern SpriteSkeletonReaders g_SpriteSkeletonReaders;
void Sprite_ResetSkeletonReaders();

// ---- Vector sprites -----------------------------------------------------------------------------
void SpriteVector_Free(CSprite* sprite);
// The SPRT vector block at `at` (optional page-entry list, then the shape data).
bool SpriteVector_LoadFromChunk(CSprite* sprite, const DataBlock& block, uint64_t at);
