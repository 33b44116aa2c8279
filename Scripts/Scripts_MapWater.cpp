// obj_map_water: the open water under the map, placed by the room; its frame is the colour set.
#include "Scripts/Scripts_Code.h"

void pfl_Object_obj_map_water_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_water_Create_0);
    Self_Set(self, v_image_index, Global_Get(v_map_color));
    Self_Set(self, v_image_speed, 0);
}

void pfl_Object_obj_map_water_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_water_Alarm_10);
    Self_Set(self, v_image_index, Global_Get(v_map_color));
}
