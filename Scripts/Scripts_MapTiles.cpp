// obj_map_tiles: a ground piece, painted on layer "Ground".
#include "Scripts/Scripts_MapPieces.h"

void pfl_Object_obj_map_tiles_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_tiles_Create_0);
    MapPiece_Create(self, v_spr_ground);
}

void pfl_Object_obj_map_tiles_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_tiles_Alarm_10);
    MapPiece_WearColourSet(self, v_spr_ground);
}
