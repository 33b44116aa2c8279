// obj_changelog, the welcome panel placed in the start room: the changelog of the current version,
// two buttons that open the store's pages and "Close". While it exists it blocks the editor's input.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Text.h"

namespace {
constexpr double kWhite = 16777215;
}

void pfl_Object_obj_changelog_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_changelog_Create_0);
    Global_Set(v_blocked, true);
    Global_Set(v_block_all, true);
    // The index is the version number, which Draw uses to pick the text. A new version needs its
    // own line here: with version 3 and entries up to 2, the read in Draw would raise the index
    // error.
    Self_Set(self, v_changelog, Txt(t_changelog_Create_v1), 1);
    Self_Set(self, v_changelog, Txt(t_changelog_Create_v2), 2);
    Self_Set(self, v_current, Global_Get(v_version));
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_changelog_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_changelog_Destroy_0);
    Global_Set(v_blocked, false);
    Global_Set(v_block_all, false);
}

void pfl_Object_obj_changelog_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_changelog_Draw_0);
    // Read once per frame, so the three buttons test the same release.
    const bool click = Truth(Call(self, other, f_mouse_check_button_released, 1));
    const Local camx = Global_Get(v_camx), camy = Global_Get(v_camy);
    // Positions are the camera's corner plus an offset, because drawing and mouse_x/mouse_y both
    // use room coordinates. The shade goes first so that the panel covers it.
    Call(self, other, f_draw_sprite_ext, 0, 0, camx, camy, 10, 10, 0, kWhite, 0.75);
    const double px = Real(camx) + 200;
    double py = Real(camy) + 80;
    const auto clicked = [&](double x1, double y1, double x2, double y2) {
        return Truth(Call(self, other, f_point_in_rectangle, Builtin_Get(self, v_mouse_x), Builtin_Get(self, v_mouse_y), x1,
                          y1, x2, y2)) &&
               click;
    };
    Call(self, other, f_draw_sprite, 12, 1, px, py);
    Call(self, other, f_draw_text, px, py - 1,
         Add(Txt(t_changelog_Draw_Changelog_V), Call(self, other, f_string, Self_Get(self, v_current))));
    py += 10;
    Call(self, other, f_draw_text_ext, px, py, Self_Get(self, v_changelog, Int(Global_Get(v_version))), 10, 200);
    // With the camera at 0,0 the buttons sit at y 200, 213 and 226. Each is hit-tested 12 high and
    // the step is 13, so their hit areas do not overlap.
    py += 110;
    Call(self, other, f_draw_sprite, 10, 3, px, py);
    Call(self, other, f_draw_text, px, py, Txt(t_changelog_Draw_Rate_Tool));
    if (clicked(px - 40, py, px + 40, py + 12))
        Call(self, other, f_url_open_ext, Txt(t_changelog_Draw_rating_page), Txt(t_changelog_Draw_blank));
    py += 13;
    Call(self, other, f_draw_sprite, 10, 3, px, py);
    Call(self, other, f_draw_text, px, py, Txt(t_changelog_Draw_Report_a_Bug));
    if (clicked(px - 40, py, px + 40, py + 12))
        Call(self, other, f_url_open_ext, Txt(t_changelog_Draw_store_page), Txt(t_changelog_Draw_blank));
    py += 13;
    Call(self, other, f_draw_sprite, 10, 2, px, py);
    Call(self, other, f_draw_text, px, py, Txt(t_changelog_Draw_Close));
    // Stays last because it destroys self; the Destroy event it triggers gives the editor its
    // input back by clearing both flags.
    if (clicked(px - 18, py, px + 18, py + 12)) InstanceDestroy(self, other);
}
