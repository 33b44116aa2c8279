// obj_change_name: the world-rename dialog. The world's name follows the typing while it is open
// (at most 29 characters; a double quote becomes a single quote, as it would end the name's quoted
// value in the map file), and the button or Enter close it once the name has 4 characters.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"

namespace {
constexpr int kWhite = 16777215, kRed = 255;
constexpr int kSprShade = 0, kSprPanel = 23, kSprButton = 10;
constexpr int kKeyEnter = 13;

// Closes the dialog when the name is long enough; otherwise shows the error for 120 frames.
void Confirm(CInstance* self, CInstance* other)
{
    if (Ge(Call(self, other, f_string_length, Global_Get(v_map_name)), 4)) Call(self, other, f_instance_destroy);
    else Self_Set(self, v_error, 120);
}
} // namespace

void pfl_Object_obj_change_name_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_change_name_Create_0);
    Builtin_Set(self, v_keyboard_string, Global_Get(v_map_name));
    Self_Set(self, v_error, 0);
    Global_Set(v_block_all, true);
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_change_name_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_change_name_Destroy_0);
    Global_Set(v_block_all, false);
    Global_Set(v_blocked, false);
}

void pfl_Object_obj_change_name_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_change_name_Draw_0);
    const bool released = Truth(Call(self, other, f_mouse_check_button_released, 1));
    const Local camx = Global_Get(v_camx), camy = Global_Get(v_camy);
    const Local px(camx + 200), py(camy + 128);
    Call(self, other, f_draw_sprite_ext, kSprShade, 0, camx, camy, 10, 10, 0, kWhite, 0.75);
    Call(self, other, f_draw_sprite, kSprPanel, 1, px, py);
    Call(self, other, f_draw_text, px, Local(py - 1), Txt(t_change_name_Draw_title));
    if (Gt(Self_Get(self, v_error), 0)) {
        Local error = Self_Get(self, v_error);
        --error;
        Self_Set(self, v_error, error);
    }
    Call(self, other, f_draw_text_ext_transformed_color, px, Local(py - 13), Txt(t_change_name_Draw_too_short), 0, 600, 1,
         1, 0, kRed, kRed, kRed, kRed, Local(Self_Get(self, v_error) / 100.0));
    Call(self, other, f_draw_text, px, Local(py + 12), Txt(t_change_name_Draw_prompt));
    Call(self, other, f_draw_text, px, Local(py + 24), Global_Get(v_map_name));
    const Local typed = Builtin_Get(self, v_keyboard_string);
    const Local safe = Call(self, other, f_string_replace_all, typed, Txt(t_change_name_Draw_quote),
                            Txt(t_change_name_Draw_apostrophe));
    if (!Eq(safe, typed)) Builtin_Set(self, v_keyboard_string, safe);
    if (Lt(Call(self, other, f_string_length, Builtin_Get(self, v_keyboard_string)), 30))
        Global_Set(v_map_name, Builtin_Get(self, v_keyboard_string));
    else
        Builtin_Set(self, v_keyboard_string, Global_Get(v_map_name));
    Call(self, other, f_draw_sprite, kSprButton, 0, px, Local(py + 36));
    Call(self, other, f_draw_text, px, Local(py + 36), Txt(t_change_name_Draw_change));
    if (released && Truth(Call(self, other, f_point_in_rectangle, Builtin_Get(self, v_mouse_x), Builtin_Get(self, v_mouse_y),
                               Local(px - 32), Local(py + 36), Local(px + 32), Local(py + 48))))
        Confirm(self, other);
    if (Truth(Call(self, other, f_keyboard_check_pressed, kKeyEnter))) Confirm(self, other);
}
