// obj_map_roads: a road piece, painted on layer "Roads".
#include "Scripts/Scripts_MapPieces.h"

void pfl_Object_obj_map_roads_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_roads_Create_0);
    MapPiece_Create(self, v_spr_road);
}

void pfl_Object_obj_map_roads_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_roads_Alarm_10);
    MapPiece_WearColourSet(self, v_spr_road);
}
