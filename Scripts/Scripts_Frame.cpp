// obj_frame: the frame around the chosen map size, placed by the room. Every 30 steps it shows the
// frame of map_type and hides itself in the colour set.
#include "Scripts/Scripts_Code.h"

void pfl_Object_obj_frame_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_frame_Create_0);
    Self_Set(self, v_image_speed, 0);
    Self_Set(self, v_image_index, Global_Get(v_map_type));
    Self_Set(self, v_depth, -3000);
    Self_Set(self, v_alarm, 30, 0);
}

void pfl_Object_obj_frame_Alarm_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_frame_Alarm_0);
    Self_Set(self, v_image_index, Global_Get(v_map_type));
    Self_Set(self, v_image_alpha, Gt(Global_Get(v_map_color), 0) ? 0 : 1);
    Self_Set(self, v_alarm, 30, 0);
}
