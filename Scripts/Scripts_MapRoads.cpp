// obj_map_roads: a road piece (layer "Roads"); its sprite is the colour set's entry of spr_road.
#include "Scripts/Scripts_Code.h"

void pfl_Object_obj_map_roads_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_roads_Create_0);
    Self_Set(self, v_sprite_index, Index(Global_Get(v_spr_road), Int(Global_Get(v_map_color))));
    Self_Set(self, v_image_speed, 0);
}

void pfl_Object_obj_map_roads_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_roads_Alarm_10);
    Self_Set(self, v_sprite_index, Index(Global_Get(v_spr_road), Int(Global_Get(v_map_color))));
}
