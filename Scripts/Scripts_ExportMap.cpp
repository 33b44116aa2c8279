// obj_export_map: the export dialog. "Yes" asks the controller for the export by setting
// `exporting` (state 1 lasts one frame); the controller's Draw event writes the PNG in the next frame,
// before this dialog draws, and moves a dialog still in state 2 to state 3 when the file could not
// be written. States: 0 question, 1 request, 2 exported, 3 failed.
#include "Scripts/Scripts_Dialog.h"
#include "Scripts/Scripts_Text.h"

namespace {

// Sprite 10 frame 2 with draw_sprite_ext at the dialog's alpha, then the label.
bool Button(const DialogFrame& d, int dx, int dy, int half, const RValue& label)
{
    Call(d.self, d.other, f_draw_sprite_ext, 10, 2, Local(d.ax + dx), Local(d.ay + dy), 1, 1, 0, kColorWhite,
         Self_Get(d.self, v_image_alpha));
    d.Text(dx, dy, label);
    return d.Clicked(dx - half, dy, dx + half, dy + 12);
}

} // namespace

void pfl_Object_obj_export_map_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_export_map_Create_0);
    Self_Set(self, v_state, 0);
    Global_Set(v_block_all, true);
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_export_map_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_export_map_Destroy_0);
    Global_Set(v_tool, 1);
    Global_Set(v_block_all, false);
    Global_Set(v_blocked, false);
}

void pfl_Object_obj_export_map_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_export_map_Draw_0);
    const DialogFrame d(self, other);
    d.Shade();
    d.Panel(0);
    d.Text(0, -1, Txt(t_export_map_Draw_title));
    const Local state = Self_Get(self, v_state);
    if (Eq(state, Local(0))) {
        const Local question(Txt(t_export_map_Draw_export) + Global_Get(v_map_name));
        d.Text(0, 12, Local(question + Txt(t_export_map_Draw_question)));
        if (Button(d, -32, 24, 16, Txt(t_export_map_Draw_Yes))) Self_Set(self, v_state, 1);
        if (Button(d, 32, 24, 16, Txt(t_export_map_Draw_No))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(1))) {
        Global_Set(v_exporting, true);
        Self_Set(self, v_state, 2);
    } else if (Eq(state, Local(2))) {
        d.Text(0, 12, Txt(t_export_map_Draw_done));
        if (Button(d, 0, 24, 32, Txt(t_export_map_Draw_Close))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(3))) {
        d.Text(0, 12, Txt(t_export_map_Draw_failed));
        if (Button(d, 0, 24, 32, Txt(t_export_map_Draw_Close_failed))) InstanceDestroy(self, other);
    }
}
