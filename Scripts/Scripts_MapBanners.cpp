// obj_map_banners: a name banner painted with the text tool. From its creation the user's typing
// is its name (at most 20 characters) and the left and right arrows change its width; Enter on a
// name of at least one character stores name and width in the cell's tile_banner record and ends
// the typing, which the global writing marks for the rest of the editor.
//
// A double quote would end the name's quoted value in the map file, so it becomes a single quote
// as it is typed. A banner destroyed while its name is typed (erased, cleared with the map, replaced
// by a load) ends the typing as it goes: `writing` left true would keep the text tool from placing
// any banner again.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"

namespace {
constexpr int kWhite = 16777215, kRed = 255;
constexpr int kKeyEnter = 13, kKeyLeft = 37, kKeyRight = 39;
}

void pfl_Object_obj_map_banners_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_banners_Create_0);
    Global_Set(v_writing, true);
    Builtin_Set(self, v_keyboard_string, Txt(t_map_banners_Create_empty_keys));
    Self_Set(self, v_naming, Txt(t_map_banners_Create_empty_name));
    Self_Set(self, v_size, 0);
    Self_Set(self, v_finished, false);
    Self_Set(self, v_image_speed, 0);
    Self_Set(self, v_depth, Local(-1000 - Self_Get(self, v_y)));
}

void pfl_Object_obj_map_banners_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_banners_Destroy_0);
    Global_Set(v_tile_banner, NewArray(self, other, false, 0, Txt(t_map_banners_Destroy_empty), 0),
               Int(Self_Get(self, v_tile_id)));
    if (!Truth(Self_Get(self, v_finished))) Global_Set(v_writing, false);
}

void pfl_Object_obj_map_banners_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_banners_Draw_0);
    const Local x = Self_Get(self, v_x), y = Self_Get(self, v_y);
    if (Truth(Global_Get(v_writing)) && !Truth(Self_Get(self, v_finished))) {
        if (Gt(Call(self, other, f_string_length, Builtin_Get(self, v_keyboard_string)), 20))
            Builtin_Set(self, v_keyboard_string, Self_Get(self, v_naming));
        const Local typed = Builtin_Get(self, v_keyboard_string);
        const Local safe = Call(self, other, f_string_replace_all, typed, Txt(t_map_banners_Draw_quote),
                                Txt(t_map_banners_Draw_apostrophe));
        if (!Eq(safe, typed)) Builtin_Set(self, v_keyboard_string, safe);
        Self_Set(self, v_naming, Builtin_Get(self, v_keyboard_string));
        if (Truth(Call(self, other, f_keyboard_check_pressed, kKeyEnter)) &&
            Ge(Call(self, other, f_string_length, Self_Get(self, v_naming)), 1)) {
            const int cell = Int(Self_Get(self, v_tile_id));
            Global_SetNested(v_tile_banner, cell, 2, Self_Get(self, v_naming));
            Global_SetNested(v_tile_banner, cell, 3, Self_Get(self, v_size));
            Global_Set(v_writing, false);
            Self_Set(self, v_finished, true);
        }
        if (Truth(Call(self, other, f_keyboard_check_pressed, kKeyLeft))) {
            Local size = Self_Get(self, v_size);
            size -= Local(0.2);
            Self_Set(self, v_size, size);
        }
        if (Truth(Call(self, other, f_keyboard_check_pressed, kKeyRight))) {
            Local size = Self_Get(self, v_size);
            size += 0.2;
            Self_Set(self, v_size, size);
        }
        if (Eq(Self_Get(self, v_naming), Txt(t_map_banners_Draw_empty)))
            Call(self, other, f_draw_text_color, x, Local(y - 20), Txt(t_map_banners_Draw_minimum), kRed, kRed, kRed, kRed, 1);
        Call(self, other, f_draw_text_color, x, Local(y - 12), Txt(t_map_banners_Draw_press_enter), kWhite, kWhite, kWhite,
             kWhite, 1);
        Call(self, other, f_draw_text_ext_transformed_color, x, Local(y + 8), Txt(t_map_banners_Draw_arrows), 7, 200, 1, 1,
             0, kWhite, kWhite, kWhite, kWhite, 1);
    }
    Call(self, other, f_draw_self);
    Local scale = Call(self, other, f_string_length, Self_Get(self, v_naming)) / 5.0;
    scale += 1;
    scale += Self_Get(self, v_size);
    if (Lt(scale, 1)) scale = 1;
    Self_Set(self, v_image_xscale, scale);
    Call(self, other, f_draw_set_halign, 1);
    Call(self, other, f_draw_text, x, Local(y - 3), Self_Get(self, v_naming));
}
