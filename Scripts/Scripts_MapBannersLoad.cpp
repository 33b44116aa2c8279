// obj_map_banners_load: a banner re-created by loading a map. It shows the name the loader gave it
// (naming, size) and takes no typing: it is finished from its creation on.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"

void pfl_Object_obj_map_banners_load_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_banners_load_Create_0);
    Builtin_Set(self, v_keyboard_string, Txt(t_map_banners_load_Create_empty));
    Self_Set(self, v_finished, true);
    Self_Set(self, v_image_speed, 0);
    Self_Set(self, v_depth, Local(-1000 - Self_Get(self, v_y)));
}

// The new width shows from the next frame's draw_self on.
void pfl_Object_obj_map_banners_load_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_banners_load_Draw_0);
    Call(self, other, f_draw_self);
    Local scale = Call(self, other, f_string_length, Self_Get(self, v_naming)) / 5.0;
    scale = Local(1 + scale.AsReal());
    scale += Self_Get(self, v_size);
    Self_Set(self, v_image_xscale, scale);
    Call(self, other, f_draw_set_halign, 1);
    Call(self, other, f_draw_text, Self_Get(self, v_x), Local(Self_Get(self, v_y) - 3), Self_Get(self, v_naming));
}
