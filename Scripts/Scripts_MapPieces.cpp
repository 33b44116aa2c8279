/*
 * Gives map pieces their colour set's sprite, at creation and on re-skinning.
 */
#include "Scripts/Scripts_MapPieces.h"

void MapPiece_WearColourSet(CInstance* self, AppVar sprites)
{
    // With map_color 1, spr_road (7, 6) yields sprite 6.
    Self_Set(self, v_sprite_index, Index(Global_Get(sprites), Int(Global_Get(v_map_color))));
}

void MapPiece_Create(CInstance* self, AppVar sprites)
{
    MapPiece_WearColourSet(self, sprites);
    Self_Set(self, v_image_speed, 0);
}
