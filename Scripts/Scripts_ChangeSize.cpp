// obj_change_size: the map-size dialog. The arrow buttons step map_type through the sizes of
// map_sizes, wrapping at both ends, and take effect at once; "change" or Enter close the dialog.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Dialog.h"
#include "Scripts/Scripts_Text.h"

namespace {
constexpr int kSprButton = 10;
constexpr int kKeyEnter = 13;
} // namespace

void pfl_Object_obj_change_size_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_change_size_Create_0);
    Global_Set(v_block_all, true);
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_change_size_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_change_size_Destroy_0);
    Global_Set(v_block_all, false);
    Global_Set(v_blocked, false);
}

// The size name is read before the buttons act: a change shows from the next frame on.
void pfl_Object_obj_change_size_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_change_size_Draw_0);
    const DialogFrame d(self, other);
    d.Shade();
    d.Panel(1);
    d.Text(0, -1, Txt(t_change_size_Draw_title));
    d.Text(0, 12, Txt(t_change_size_Draw_prompt));
    d.Text(0, 24, Index(Global_Get(v_map_sizes), Int(Global_Get(v_map_type))));
    const auto arrow = [&](int dx, const RValue& label) {
        Call(self, other, f_draw_sprite_ext, kSprButton, 1, Local(d.ax + dx), Local(d.ay + 24), 1, 1, 0, kColorWhite,
             Self_Get(self, v_image_alpha));
        d.Text(dx, 24, label);
        return d.Clicked(dx - 16, 24, dx + 16, 36);
    };
    if (arrow(-32, Txt(t_change_size_Draw_prev))) {
        Local type = Global_Get(v_map_type);
        --type;
        if (Lt(type, 0)) type = Local(Call(self, other, f_array_length_1d, Global_Get(v_map_sizes)) - 1);
        Global_Set(v_map_type, type);
    }
    if (arrow(32, Txt(t_change_size_Draw_next))) {
        Local type = Global_Get(v_map_type);
        ++type;
        if (Ge(type, Call(self, other, f_array_length_1d, Global_Get(v_map_sizes)))) type = 0;
        Global_Set(v_map_type, type);
    }
    Call(self, other, f_draw_sprite, kSprButton, 0, d.ax, Local(d.ay + 38));
    d.Text(0, 38, Txt(t_change_size_Draw_change));
    if (d.Clicked(-32, 38, 32, 50)) InstanceDestroy(self, other);
    if (Truth(Call(self, other, f_keyboard_check_pressed, kKeyEnter))) InstanceDestroy(self, other);
}
