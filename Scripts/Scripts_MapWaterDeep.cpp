// obj_map_water_deep: a deep-water piece, painted on layer "Deep_Water"; its sprite is the colour
// set's entry of spr_water_d.
#include "Scripts/Scripts_Code.h"

void pfl_Object_obj_map_water_deep_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_water_deep_Create_0);
    Self_Set(self, v_sprite_index, Index(Global_Get(v_spr_water_d), Int(Global_Get(v_map_color))));
    Self_Set(self, v_image_speed, 0);
}

void pfl_Object_obj_map_water_deep_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_water_deep_Alarm_10);
    Self_Set(self, v_sprite_index, Index(Global_Get(v_spr_water_d), Int(Global_Get(v_map_color))));
}
