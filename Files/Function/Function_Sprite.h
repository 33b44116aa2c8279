// The sprite drawing, sprite information and texture information built-ins of the graphic group.
//
// Each reads its arguments, resolves the subimage (-1: self's image index), checks that the sprite
// exists and is of a kind the operation supports, and hands the values to the sprite's drawing or
// to the texture table. The graphic group's registrar enters these entry points in its order.
// Texture arguments are texture values: an id of the texture table or a page entry the runtime
// handed out (see Graphics_Texture.h); any other number names no texture.
#pragma once

class CInstance;
struct RValue;

#define SPRITE_BUILTIN_DECL(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// ---- Drawing ------------------------------------------------------------------------------------
SPRITE_BUILTIN_DECL(F_DrawSelf);
SPRITE_BUILTIN_DECL(F_DrawSprite);
SPRITE_BUILTIN_DECL(F_DrawSpriteExt);
SPRITE_BUILTIN_DECL(F_DrawSpriteGeneral);
SPRITE_BUILTIN_DECL(F_DrawSpritePart);
SPRITE_BUILTIN_DECL(F_DrawSpritePartExt);
SPRITE_BUILTIN_DECL(F_DrawSpritePos);
SPRITE_BUILTIN_DECL(F_DrawSpriteStretched);
SPRITE_BUILTIN_DECL(F_DrawSpriteStretchedExt);
SPRITE_BUILTIN_DECL(F_DrawSpriteTiled);
SPRITE_BUILTIN_DECL(F_DrawSpriteTiledExt);

// ---- Sprite and texture information -------------------------------------------------------------
SPRITE_BUILTIN_DECL(F_SpriteGetInfo);
SPRITE_BUILTIN_DECL(F_SpriteGetUvs);
SPRITE_BUILTIN_DECL(F_SpriteGetTexture);
SPRITE_BUILTIN_DECL(F_TextureGetUvs);
SPRITE_BUILTIN_DECL(F_TilesetGetUvs);       // registered with the layer group
SPRITE_BUILTIN_DECL(F_TilesetGetTexture);
SPRITE_BUILTIN_DECL(F_TextureGetWidth);
SPRITE_BUILTIN_DECL(F_TextureGetHeight);
SPRITE_BUILTIN_DECL(F_TexturePreload);
SPRITE_BUILTIN_DECL(F_TextureSetPriority);
SPRITE_BUILTIN_DECL(F_TextureGlobalScale);

#undef SPRITE_BUILTIN_DECL
