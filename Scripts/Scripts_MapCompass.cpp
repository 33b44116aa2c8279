// obj_map_compass: a compass rose on the map, drawn from its sprite over the banners and the map
// objects; its cell's tile_compass record is emptied when it goes.
#include "Scripts/Scripts_Code.h"

void pfl_Object_obj_map_compass_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_compass_Create_0);
    Self_Set(self, v_depth, Local(-1500 - Self_Get(self, v_y)));
}

void pfl_Object_obj_map_compass_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_compass_Destroy_0);
    Global_Set(v_tile_compass, NewArray(self, other, false, 0), Int(Self_Get(self, v_tile_id)));
}
