// Load_Map: the one-call reader of the current slot's map file into the cell arrays and the map's
// name, size and colour set, by the reading rules of Scripts_MapFile.h (every cell cleared first,
// a group taken only when its first key is there and its values are valid). It rebuilds no
// instance: that is the load dialog's work. Returns true.
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

RValue& pfl_GlobalScript_Load_Map(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    KK_SCRIPT(pfl_GlobalScript_Load_Map);
    return result;
}

RValue& pfl_Script_Load_Map(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    KK_SCRIPT(pfl_Script_Load_Map);
    MapFile_ClearCells(self, other);
    Call(self, other, f_ini_open, MapFile_SlotPath(self, other));
    MapFile_ReadHeader(self, other, true);
    MapFile_ReadCells(self, other, 0, kMapCells);
    Call(self, other, f_ini_close);
    Call(self, other, f_show_debug_message, Txt(t_Load_Map_loaded));
    result = Local(true);
    return result;
}
