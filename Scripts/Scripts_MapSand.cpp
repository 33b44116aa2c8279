// obj_map_sand: a sand piece, painted on layer "Sand".
#include "Scripts/Scripts_MapPieces.h"

void pfl_Object_obj_map_sand_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_sand_Create_0);
    MapPiece_Create(self, v_spr_sand);
}

void pfl_Object_obj_map_sand_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_sand_Alarm_10);
    MapPiece_WearColourSet(self, v_spr_sand);
}
