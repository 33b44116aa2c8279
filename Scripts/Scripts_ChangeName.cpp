// obj_change_name: the world-rename dialog. The world's name follows the typing while it is open
// (at most 29 characters; a double quote becomes a single quote, as it would end the name's quoted
// value in the map file), and the button or Enter close it once the name has 4 characters.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Dialog.h"
#include "Scripts/Scripts_Text.h"

namespace {
constexpr int kRed = 255;
constexpr int kSprButton = 10;
constexpr int kKeyEnter = 13;

// Closes the dialog when the name is long enough; otherwise shows the error for 120 frames.
void Confirm(CInstance* self, CInstance* other)
{
    if (Ge(Call(self, other, f_string_length, Global_Get(v_map_name)), 4)) InstanceDestroy(self, other);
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
    const DialogFrame d(self, other);
    d.Shade();
    d.Panel(1);
    d.Text(0, -1, Txt(t_change_name_Draw_title));
    if (Gt(Self_Get(self, v_error), 0)) {
        Local error = Self_Get(self, v_error);
        --error;
        Self_Set(self, v_error, error);
    }
    Call(self, other, f_draw_text_ext_transformed_color, d.ax, Local(d.ay - 13), Txt(t_change_name_Draw_too_short), 0,
         600, 1, 1, 0, kRed, kRed, kRed, kRed, Local(Self_Get(self, v_error) / 100.0));
    d.Text(0, 12, Txt(t_change_name_Draw_prompt));
    d.Text(0, 24, Global_Get(v_map_name));
    const Local typed = Builtin_Get(self, v_keyboard_string);
    const Local safe = Call(self, other, f_string_replace_all, typed, Txt(t_change_name_Draw_quote),
                            Txt(t_change_name_Draw_apostrophe));
    if (!Eq(safe, typed)) Builtin_Set(self, v_keyboard_string, safe);
    if (Lt(Call(self, other, f_string_length, Builtin_Get(self, v_keyboard_string)), 30))
        Global_Set(v_map_name, Builtin_Get(self, v_keyboard_string));
    else
        Builtin_Set(self, v_keyboard_string, Global_Get(v_map_name));
    Call(self, other, f_draw_sprite, kSprButton, 0, d.ax, Local(d.ay + 36));
    d.Text(0, 36, Txt(t_change_name_Draw_change));
    if (d.Clicked(-32, 36, 32, 48)) Confirm(self, other);
    if (Truth(Call(self, other, f_keyboard_check_pressed, kKeyEnter))) Confirm(self, other);
}
