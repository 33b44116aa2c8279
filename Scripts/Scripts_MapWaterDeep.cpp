// obj_map_water_deep: a deep-water piece, painted on layer "Deep_Water"; its tile_id (the cell it
// was painted on) is set by the painter or the loader.
#include "Scripts/Scripts_MapPieces.h"

void pfl_Object_obj_map_water_deep_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_water_deep_Create_0);
    MapPiece_Create(self, v_spr_water_d);
}

void pfl_Object_obj_map_water_deep_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_water_deep_Alarm_10);
    MapPiece_WearColourSet(self, v_spr_water_d);
}
