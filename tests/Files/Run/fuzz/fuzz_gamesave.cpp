// libFuzzer target of the game-save reader: a builder-made game of two object types is loaded
// once; before each input its current room is set up again (instances with speeds, an alarm, a
// path and a text variable, one deactivated), then the input is read as a save stream, which
// must either replace the world whole or be refused with the world left as it was. The rooms go
// back through the room store's own sweep after each input.
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_GameSave.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Update.h"
#include "tests/fuzz/FuzzKit.h"
#include "tools/datafile/Datafile_Builder.h"

#include <cstring>
#include <vector>

using namespace fuzzkit;

namespace {

constexpr int32_t kVar = 100007;
const char* const kManifest = R"({"header": {"game_name": "Fuzz"},
 "objects": [{"name": "Walker", "events": []}, {"name": "Wall", "solid": true, "events": []}],
 "rooms": [{"name": "rm", "views_enabled": false}, {"name": "rm2", "views_enabled": false}],
 "room_order": [0, 1]})";

std::vector<uint8_t>& Game()
{
    static std::vector<uint8_t> bytes;
    return bytes;
}

void Init()
{
    static const bool ready = [] {
        Console_SetSilent(true);
        Variable_BuiltIn_Init();
        datafile::DataDesc desc;
        std::string error;
        if (!datafile::DataDesc_ParseManifest(kManifest, ".", &desc, &error)) {
            std::fprintf(stderr, "fuzz_gamesave: %s\n", error.c_str());
            std::abort();
        }
        Game() = datafile::DataFile_Build(desc);
        DataFile_Hold(Game().data(), Game().size());
        if (!PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) || !LoadGameData()) std::abort();
        Fuzz_ShutdownAtExit();
        return true;
    }();
    (void)ready;
}

// The world a save is read into (the game-save tests' world).
void MakeWorld()
{
    CRoom* live = new CRoom();
    Run_LiveRooms().assign(2, nullptr);
    Run_LiveRooms()[1] = live;
    Room_CurrentIndex = 1;
    Run_CurrentRoom = live;
    const int path = Path_Add();
    Path_Data(path)->AddPoint(0, 0, 100);
    Path_Data(path)->AddPoint(90, 30, 100);
    CInstance* a = Instance_Create(0, 10, 20);
    a->SetHSpeed(1.5f);
    a->gravity = 0.25f;
    a->SetAlarm(3, 40);
    RValue text;
    RValue_SetString(&text, "kept");
    RValue_Assign(a->GetVarSlot(kVar), &text);
    RValue_FreeIfRef(&text);
    CInstance* b = Instance_Create(0, 50, 60);
    b->StartPath(path, 3, 1, 0, true, 3);
    Instance_Create(1, 200, 200)->Deactivate();
    UpdateActiveLists();
}

void ClearWorld()
{
    Room_FreeAll();
    Path_FreeAll();
    Run_CurrentRoom = nullptr;
}

// The seed: the world saved by the game-save writer.
void WriteSeeds()
{
    Init();
    MakeWorld();
    IBuffer saved(256, eBuffer_Grow, 1);
    SaveGame_Write(&saved);
    Fuzz_Seed("world", saved.m_data, size_t(saved.m_usedSize));
    ClearWorld();
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Init();
    MakeWorld();
    IBuffer stream(int(size > 0 ? size : 1), eBuffer_Fixed, 1);
    if (size) std::memcpy(stream.m_data, data, size);
    LoadGame_Read(&stream);
    ClearWorld();
    return 0;
}
