// Save_Map: the one-call writer of the current slot's map file. It writes the header and all 4800
// cells in one INI session to the slot's temporary file and renames it over the slot file when it
// is whole (Scripts_MapFile.h); returns true when the map was saved, false with the slot file
// unchanged otherwise. The save dialog writes the same keys in 40-cell batches.
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

RValue& pfl_GlobalScript_Save_Map(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    KK_SCRIPT(pfl_GlobalScript_Save_Map);
    return result;
}

RValue& pfl_Script_Save_Map(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    KK_SCRIPT(pfl_Script_Save_Map);
    const bool saved = MapFile_SaveWhole(self, other);
    Call(self, other, f_show_debug_message, Txt(saved ? t_Save_Map_saved : t_Save_Map_failed));
    result = Local(saved);
    return result;
}
