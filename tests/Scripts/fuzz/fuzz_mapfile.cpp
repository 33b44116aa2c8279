// libFuzzer target of the editor's map-file reader: each input is the map file of save slot 1,
// read by the Load_Map script into the cell arrays and the map's name, size and colour, and
// checked whole as the load dialog checks it (MapFile_Check), all through the compiled code's
// script link and the runtime's INI and file built-ins. The reader itself first puts every cell
// back to the empty map (MapFile_ClearCells).
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Scripts/Scripts_Export.h"
#include "Scripts/Scripts_MapFile.h"
#include "tests/fuzz/FuzzKit.h"

#include <string>

using namespace fuzzkit;

namespace {

CInstance* g_self = nullptr;

Local Text(const char* s)
{
    Local r;
    RValue_SetString(&r, s);
    return r;
}

void Init()
{
    static const bool ready = [] {
        Console_SetSilent(true);
        Scratch();
        mkdir(Scratch().Path("save/Maps").c_str(), 0755);
        static ScriptLink link{};
        Variable_BuiltIn_Init();
        InitPFLFunctions();
        ScriptLink_Init(&link);
        ScriptLink_BindVariables(&link);
        ScriptLink_BindLate(&link);
        Variable_Global_CreateObject();
        g_self = reinterpret_cast<CInstance*>(g_pGlobal);
        CInstance* self = g_self;
        // The editor's globals as the controller's Create event leaves them.
        Global_Set(v_save_num, Local(1));
        Global_Set(v_map_name, Text("Kingdom"));
        Global_Set(v_map_type, Local(0));
        Global_Set(v_map_color, Local(0));
        Global_Set(v_objects_sprite, NewArray(self, self, NewArray(self, self, 26, 33, 34, 9, 21, 30),
                                              NewArray(self, self, 27, 31, 36, 3, 18, 30)));
        Fuzz_ShutdownAtExit();
        return true;
    }();
    (void)ready;
}

// Seeds: a painted map saved by Save_Map, cut after its first cells (the reader takes what a
// partial file holds), and the same with a damaged line.
void WriteSeeds()
{
    Init();
    CInstance* self = g_self;
    MapFile_ClearCells(self, self);
    Global_Set(v_map_name, Text("Isle of Mist"));
    Global_Set(v_map_type, Local(10));
    Global_Set(v_map_color, Local(1));
    Global_Set(v_tile_ground, Local(true), 0);
    Global_Set(v_tile_deep_water, Local(true), 1);
    Global_Set(v_tile_sand, Local(true), 2);
    Global_Set(v_tile_road, Local(true), 3);
    Global_Set(v_tile_object, NewArray(self, self, true, 27, 3), 1);
    Global_Set(v_tile_banner, NewArray(self, self, true, 5, Text("Port Royal"), 2), 2);
    Global_Set(v_tile_compass, NewArray(self, self, true, 1), 3);
    RValue result;
    pfl_Script_Save_Map(self, self, result, 0, nullptr);
    RValue_FreeIfRef(&result);
    FILE* f = std::fopen(Scratch().Path("save/Maps/Map1.sav").c_str(), "rb");
    if (!f) std::abort();
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    text.resize(text.rfind('\n') + 1);
    Fuzz_Seed("painted", text);
    std::string damaged = text;
    const size_t type = damaged.find("Type=\"");
    if (type != std::string::npos) damaged.replace(type, 6, "Type=\"1e300 ");
    Fuzz_Seed("damaged", damaged);
    MapFile_ClearCells(self, self);
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Init();
    CInstance* self = g_self;
    WriteFile(Scratch().Path("save/Maps/Map1.sav"), data, size);
    RValue result;
    pfl_Script_Load_Map(self, self, result, 0, nullptr);
    RValue_FreeIfRef(&result);
    Call(self, self, f_ini_open, MapFile_SlotPath(self, self));
    MapFile_Check(self, self);
    Call(self, self, f_ini_close);
    // The arrays each read replaces are the collector's; a whole collection now and then.
    static int inputs = 0;
    if (++inputs % 16 == 0) GC_CollectAll();
    return 0;
}
