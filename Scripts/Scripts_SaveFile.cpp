// obj_save_file: the save dialog. It asks, asks again when the slot has a map, then writes the map
// 40 cells per frame under a progress bar and reports the outcome.
//
// States: 0 confirm, 1 overwrite, 2 prepare, 3 saving (120 frames, `counter` batches written),
// 4 saved, 5 failed. The slot file is never deleted and never written in part: the batches go to
// the slot's temporary file, which is renamed over the slot file only once it is whole (see
// Scripts_MapFile.h), so closing the program, a crash or a full disk during the 120 frames leaves
// the old map in place. A batch that finds the previous batch missing from the temporary file, or
// a final file that is incomplete or cannot be renamed, ends in state 5 with the slot unchanged.
// When the program ends in order during states 2 and 3 (its window closed, a stop signal), the
// Game End event removes the unfinished temporary file; one that a killed run left behind goes at
// the next start (MapFile_RemoveStaleTemporaries, the controller's Create event).
#include "Scripts/Scripts_Dialog.h"
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

namespace {

enum SaveState { kConfirm, kOverwrite, kPrepare, kSaving, kSaved, kFailed };

void Fail(CInstance* self, CInstance* other)
{
    Call(self, other, f_show_debug_message, Txt(t_save_file_Draw_failed_log));
    Self_Set(self, v_state, int(kFailed));
}

// One batch: reopen the temporary file (the INI layer writes the last batch as it closes it),
// check that the last batch is there, write this one.
void SaveBatch(CInstance* self, CInstance* other)
{
    const int batch = Int(Self_Get(self, v_counter));
    const Local temp = MapFile_TempPath(self, other);
    Call(self, other, f_ini_open, temp);
    if (batch > 0 && !MapFile_HoldsCell(self, other, batch * kMapBatchCells - 1)) {
        Call(self, other, f_ini_close);
        Call(self, other, f_file_delete, temp);
        Fail(self, other);
        return;
    }
    MapFile_WriteHeader(self, other);
    MapFile_WriteCells(self, other, batch * kMapBatchCells, (batch + 1) * kMapBatchCells);
    Self_Set(self, v_counter, batch + 1);
    if (batch + 1 < kMapBatches) return;
    Self_Set(self, v_state, int(kSaved));
    Call(self, other, f_ini_close);
    if (!MapFile_Commit(self, other)) Fail(self, other);
}

} // namespace

void pfl_Object_obj_save_file_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_save_file_Create_0);
    Builtin_Set(self, v_keyboard_string, Txt(t_save_file_Create_empty));
    Self_Set(self, v_state, 0);
    Self_Set(self, v_counter, 0);
    Global_Set(v_block_all, true);
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_save_file_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_save_file_Destroy_0);
    Global_Set(v_blocked, false);
    Global_Set(v_block_all, false);
}

void pfl_Object_obj_save_file_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_save_file_Draw_0);
    const DialogFrame d(self, other);
    d.Shade();
    // The title comes first, in every state; the panel of states 0, 3, 4 and 5 goes over it, its
    // title band clear so the title shows through.
    d.Text(0, -1, Txt(t_save_file_Draw_Save_File));
    const Local state = Self_Get(self, v_state);
    if (Eq(state, Local(int(kConfirm)))) {
        d.Panel(0);
        d.Text(0, 12, Txt(t_save_file_Draw_question));
        if (d.Button(-32, 24, Txt(t_save_file_Draw_Yes))) {
            const bool exists = Truth(Call(self, other, f_file_exists, MapFile_SlotPath(self, other)));
            Self_Set(self, v_state, int(exists ? kOverwrite : kPrepare));
        }
        if (d.Button(32, 24, Txt(t_save_file_Draw_No))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(int(kOverwrite)))) {
        d.Text(0, 12, Txt(t_save_file_Draw_overwrite));
        if (d.Button(-32, 24, Txt(t_save_file_Draw_Yes_overwrite))) Self_Set(self, v_state, int(kPrepare));
        if (d.Button(32, 24, Txt(t_save_file_Draw_No_overwrite))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(int(kPrepare)))) {
        // A temporary file left by an interrupted save is stale: start from an empty one.
        Call(self, other, f_file_delete, MapFile_TempPath(self, other));
        Self_Set(self, v_counter, 0);
        Self_Set(self, v_state, int(kSaving));
    } else if (Eq(state, Local(int(kSaving)))) {
        d.Panel(0);
        d.Text(0, 12, Txt(t_save_file_Draw_saving));
        d.Bar(Self_Get(self, v_counter), kMapBatches);
        SaveBatch(self, other);
    } else if (Eq(state, Local(int(kSaved)))) {
        d.Panel(0);
        d.Text(0, 12, Txt(t_save_file_Draw_saved));
        if (d.Button(0, 24, Txt(t_save_file_Draw_Close))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(int(kFailed)))) {
        d.Panel(0);
        d.Text(0, 12, Txt(t_save_file_Draw_failed));
        if (d.Button(0, 24, Txt(t_save_file_Draw_Close_failed))) InstanceDestroy(self, other);
    }
}

void pfl_Object_obj_save_file_Other_3(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_save_file_Other_3);
    const Local state = Self_Get(self, v_state);
    if (!Eq(state, Local(int(kPrepare))) && !Eq(state, Local(int(kSaving)))) return;
    // Closing writes the batches in hand into the temporary file, which then goes whole.
    Call(self, other, f_ini_close);
    Call(self, other, f_file_delete, MapFile_TempPath(self, other));
    Call(self, other, f_show_debug_message, Txt(t_save_file_Other_3_ended_log));
}
