// obj_clear_map: the clear-map dialog. Two answers "Yes" start 60 frames of clearing: every placed
// map piece is destroyed (each frame, so nothing created meanwhile survives) while the bar fills;
// the last frame sets the map cells' shore pass going and empties the seven cell arrays.
// States: 0 first question, 1 second question, 2 clearing (`counter` frames), 3 cleared.
#include "Scripts/Scripts_Dialog.h"
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

namespace {
constexpr int kClearFrames = 60;
constexpr int kObjWaterTiles = 7;
} // namespace

void pfl_Object_obj_clear_map_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_clear_map_Create_0);
    Self_Set(self, v_state, 0);
    Self_Set(self, v_counter, 0);
    Global_Set(v_block_all, true);
    Global_Set(v_blocked, true);
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_clear_map_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_clear_map_Destroy_0);
    Global_Set(v_tool, 1);
    Global_Set(v_block_all, false);
    Global_Set(v_blocked, false);
}

void pfl_Object_obj_clear_map_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_clear_map_Draw_0);
    const DialogFrame d(self, other);
    d.Shade();
    d.Panel(0);
    d.Text(0, -1, Txt(t_clear_map_Draw_Clear_Map));
    const Local state = Self_Get(self, v_state);
    if (Eq(state, Local(0)) || Eq(state, Local(1))) {
        d.Text(0, 12, Txt(Eq(state, Local(0)) ? t_clear_map_Draw_question : t_clear_map_Draw_sure));
        if (d.Button(-32, 24, Txt(t_clear_map_Draw_Yes))) Self_Set(self, v_state, Local(state + 1));
        if (d.Button(32, 24, Txt(t_clear_map_Draw_No))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(2))) {
        d.Text(0, 12, Txt(t_clear_map_Draw_clearing));
        MapFile_DestroyPieces(self, other);
        const Local counter = Self_Get(self, v_counter);
        d.Bar(counter, kClearFrames);
        const Local next(counter + 1);
        Self_Set(self, v_counter, next);
        if (Ge(next, Local(kClearFrames))) {
            With(self, other, Local(kObjWaterTiles), [&] { Self_Set(self, v_alarm, Local(5), 2); });
            MapFile_ClearCells(self, other);
            Self_Set(self, v_counter, 0);
            Self_Set(self, v_state, 3);
        }
    } else if (Eq(state, Local(3))) {
        d.Text(0, 12, Txt(t_clear_map_Draw_cleared));
        if (d.Button(0, 24, Txt(t_clear_map_Draw_Close))) InstanceDestroy(self, other);
    }
}
