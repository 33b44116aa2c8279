// obj_delete_file: the delete dialog. Yes deletes the slot's map file from the save area (a file of
// the game's own folder stays) and closes; No closes. The map on screen is not touched.
#include "Scripts/Scripts_Dialog.h"
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

void pfl_Object_obj_delete_file_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_delete_file_Create_0);
    Builtin_Set(self, v_keyboard_string, Txt(t_delete_file_Create_empty));
    Global_Set(v_block_all, true);
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_delete_file_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_delete_file_Destroy_0);
    Global_Set(v_tool, 1);
    Global_Set(v_block_all, false);
    Global_Set(v_blocked, false);
}

void pfl_Object_obj_delete_file_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_delete_file_Draw_0);
    const DialogFrame d(self, other);
    d.Shade();
    d.Panel(0);
    d.Text(0, -1, Txt(t_delete_file_Draw_Delete_File));
    d.Text(0, 12, Txt(t_delete_file_Draw_question));
    if (d.Button(-32, 24, Txt(t_delete_file_Draw_Yes))) {
        Call(self, other, f_file_delete, MapFile_SlotPath(self, other));
        InstanceDestroy(self, other);
    }
    if (d.Button(32, 24, Txt(t_delete_file_Draw_No))) InstanceDestroy(self, other);
}
