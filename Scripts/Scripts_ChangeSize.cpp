// obj_change_size: the map-size dialog. The arrow buttons step map_type through the sizes of
// map_sizes, wrapping at both ends, and take effect at once; "change" or Enter close the dialog.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"

namespace {
constexpr int kWhite = 16777215;
constexpr int kSprShade = 0, kSprPanel = 23, kSprButton = 10;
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

void pfl_Object_obj_change_size_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_change_size_Draw_0);
    const bool released = Truth(Call(self, other, f_mouse_check_button_released, 1));
    const Local camx = Global_Get(v_camx), camy = Global_Get(v_camy);
    const Local px(camx + 200), py(camy + 128);
    const Local mx = Builtin_Get(self, v_mouse_x), my = Builtin_Get(self, v_mouse_y);
    auto pressed = [&](int left, int top, int right, int bottom) {
        return released && Truth(Call(self, other, f_point_in_rectangle, mx, my, Local(px + left), Local(py + top),
                                      Local(px + right), Local(py + bottom)));
    };
    Call(self, other, f_draw_sprite_ext, kSprShade, 0, camx, camy, 10, 10, 0, kWhite, 0.75);
    Call(self, other, f_draw_sprite, kSprPanel, 1, px, py);
    Call(self, other, f_draw_text, px, Local(py - 1), Txt(t_change_size_Draw_title));
    Call(self, other, f_draw_text, px, Local(py + 12), Txt(t_change_size_Draw_prompt));
    Call(self, other, f_draw_text, px, Local(py + 24), Index(Global_Get(v_map_sizes), Int(Global_Get(v_map_type))));

    Call(self, other, f_draw_sprite_ext, kSprButton, 1, Local(px - 32), Local(py + 24), 1, 1, 0, kWhite,
         Self_Get(self, v_image_alpha));
    Call(self, other, f_draw_text, Local(px - 32), Local(py + 24), Txt(t_change_size_Draw_prev));
    if (pressed(-48, 24, -16, 36)) {
        Local type = Global_Get(v_map_type);
        --type;
        if (Lt(type, 0)) type = Local(Call(self, other, f_array_length_1d, Global_Get(v_map_sizes)) - 1);
        Global_Set(v_map_type, type);
    }
    Call(self, other, f_draw_sprite_ext, kSprButton, 1, Local(px + 32), Local(py + 24), 1, 1, 0, kWhite,
         Self_Get(self, v_image_alpha));
    Call(self, other, f_draw_text, Local(px + 32), Local(py + 24), Txt(t_change_size_Draw_next));
    if (pressed(16, 24, 48, 36)) {
        Local type = Global_Get(v_map_type);
        ++type;
        if (Ge(type, Call(self, other, f_array_length_1d, Global_Get(v_map_sizes)))) type = 0;
        Global_Set(v_map_type, type);
    }
    Call(self, other, f_draw_sprite, kSprButton, 0, px, Local(py + 38));
    Call(self, other, f_draw_text, px, Local(py + 38), Txt(t_change_size_Draw_change));
    if (pressed(-32, 38, 32, 50)) Call(self, other, f_instance_destroy);
    if (Truth(Call(self, other, f_keyboard_check_pressed, kKeyEnter))) Call(self, other, f_instance_destroy);
}
