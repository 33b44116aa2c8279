// Game save and load: a game saved at one frame and loaded runs on exactly as the one that never
// stopped; damaged saves are refused and leave the running game as it was; the load queue.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Data/Data_File.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Run/Input_VirtualKey.h"
#include "Files/IO/LoadSave.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_GameSave.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Update.h"
#include "tests/Files/Run/CollisionKit.h"

#include <filesystem>
#include <unistd.h>

using namespace collisionkit;

namespace {

enum { Walker, Wall };
constexpr int32_t kVar = 100007;

class GameSave : public Scene {
protected:
    void SetUp() override
    {
        ObjectSpec walker, wall;
        walker.name = "Walker";
        wall.name = "Wall";
        wall.solid = 1;
        Load({walker, wall});
        live = new CRoom();
        Run_LiveRooms().assign(2, nullptr);
        Run_LiveRooms()[1] = live;
        Room_CurrentIndex = 1;
        Run_CurrentRoom = live;
        const int path = Path_Add();
        Path_Data(path)->AddPoint(0, 0, 100);
        Path_Data(path)->AddPoint(90, 30, 100);
        a = Instance_Create(Walker, 10, 20);
        a->SetHSpeed(1.5f);
        a->gravity = 0.25f;
        a->SetAlarm(3, 40);
        RValue_Assign(a->GetVarSlot(kVar), &text);
        b = Instance_Create(Walker, 50, 60);
        b->StartPath(path, 3, 1, 0, true, 3);
        Instance_Create(Wall, 200, 200)->Deactivate();
        UpdateActiveLists();
        Game_Score = 120;
    }
    void TearDown() override
    {
        Room_FreeAll();
        Path_FreeAll();
        Scene::TearDown();
    }

    // The state that must survive: every instance of the current room in list order.
    std::vector<std::vector<double>> World()
    {
        std::vector<std::vector<double>> out;
        for (CInstance* head : {Run_CurrentRoom->activeHead, Run_CurrentRoom->deactivatedHead})
            for (CInstance* i = head; i; i = i->next) {
                std::vector<double> v = {double(i->id), i->x, i->y, i->hspeed, i->vspeed, i->direction, double(i->GetAlarm(3)),
                                         double(i->flags & INSTANCE_DEACTIVATED), double(Instance_FindById(i->id) == i)};
                if (i->pathState) v.insert(v.end(), {i->pathState->pathPosition, i->pathState->pathSpeed, i->pathState->pathXStart});
                const RValue* var = i->FindVar(kVar);
                v.push_back(var && var->AsString() ? double(std::string(var->AsString()).size()) : -1);
                out.push_back(v);
            }
        out.push_back({double(Game_Score), double(Instance_LastId)});
        return out;
    }
    void Frames(int n)
    {
        for (int k = 0; k < n; ++k) Run_Update();
    }

    CRoom* live = nullptr;
    CInstance* a = nullptr;
    CInstance* b = nullptr;
    RValue text = RValue("kept");
};

TEST_F(GameSave, LoadedGameRunsOnAsTheOneThatNeverStopped)
{
    Frames(3);
    IBuffer saved(256, eBuffer_Grow, 1);
    SaveGame_Write(&saved);
    Frames(20);
    const auto expected = World();
    // The world changes, then the save comes back and runs the same frames.
    Game_Score = 5;
    Instance_Create(Wall, 1, 1);
    a->SetPosition(400, 400);
    saved.Seek(0, 0);
    ASSERT_TRUE(LoadGame_Read(&saved));
    EXPECT_EQ(Game_Score, 120);
    Frames(20);
    EXPECT_EQ(World(), expected);
}

TEST_F(GameSave, DamagedSavesAreRefusedAndTheGameRunsOn)
{
    IBuffer saved(256, eBuffer_Grow, 1);
    SaveGame_Write(&saved);
    const int32_t used = saved.m_usedSize;
    const auto before = World();
    // Cut short anywhere past the magic number and before the closing virtual keys (which, read
    // last, are reported alone): refused whole.
    IBuffer keys(64, eBuffer_Grow, 1);
    IO_SaveVirtualKeys(&keys);
    for (int32_t cut = 5; cut < used - keys.m_usedSize; cut += 3) {
        IBuffer cutShort(cut, eBuffer_Fixed, 1);
        std::memcpy(cutShort.m_data, saved.m_data, size_t(cut));
        EXPECT_FALSE(LoadGame_Read(&cutShort)) << cut;
        ASSERT_EQ(World(), before) << cut;
    }
    // Counts and ids that name more than the file holds, word by word.
    for (int32_t at = 4; at + 4 <= used; at += 4) {
        IBuffer hostile(used, eBuffer_Fixed, 1);
        std::memcpy(hostile.m_data, saved.m_data, size_t(used));
        hostile.Poke(at, eBuffer_S32, RValue(double(0x7FFFFFF0)));
        LoadGame_Read(&hostile);                 // accepted or refused, never a crash or a hang
        EXPECT_NE(Run_CurrentRoom, nullptr) << at;
    }
    // Another magic number: ignored.
    IBuffer foreign(used, eBuffer_Fixed, 1);
    std::memcpy(foreign.m_data, saved.m_data, size_t(used));
    foreign.Poke(0, eBuffer_S32, RValue(853.0));
    const auto now = World();
    EXPECT_FALSE(LoadGame_Read(&foreign));
    EXPECT_EQ(World(), now);
}

// A saved instance whose id is negative is damage: refused, and no instance of the refused world
// stays in the id table under an id given out while it was read.
TEST_F(GameSave, ANegativeInstanceIdIsRefusedAndLeavesNoIdBehind)
{
    IBuffer saved(256, eBuffer_Grow, 1);
    SaveGame_Write(&saved);
    int32_t at = -1;
    for (int32_t k = 0; at < 0 && k + 4 <= saved.m_usedSize; ++k) {
        int32_t word;
        std::memcpy(&word, saved.m_data + k, 4);
        if (word == a->id) at = k;
    }
    ASSERT_GE(at, 0);
    saved.Poke(at, eBuffer_S32, RValue(-1.0));
    const auto before = World();
    EXPECT_FALSE(LoadGame_Read(&saved));
    EXPECT_EQ(World(), before);
    EXPECT_EQ(Instance_FindById(Instance_LastId + 1), nullptr);
}

TEST_F(GameSave, TheQueueTakesOneLoadAndFilesAreWrittenWhole)
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kk_gamesave_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    LoadSave_SetFolders(root.c_str(), root.c_str());
    ASSERT_TRUE(SaveGame_ToFile("slot.sav"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"slot.sav"});   // no temporary left behind

    a->SetPosition(300, 300);
    const int32_t id = a->id;                   // the load replaces the instance records
    const int buffer = Buffer_Create(64, eBuffer_Grow, 1);
    SaveGame_ToBuffer(buffer);
    EXPECT_TRUE(LoadGame_FromFile("slot.sav"));
    EXPECT_FALSE(LoadGame_FromBuffer(buffer));   // one load at a time: the first stays
    EXPECT_FALSE(LoadGame_FromFile("missing.sav"));
    EXPECT_TRUE(LoadGame_Apply());
    EXPECT_FALSE(LoadGame_Pending());
    CInstance* loaded = Instance_FindById(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->x, 10);
    // A damaged file is refused when applied, and the game keeps what it has.
    std::filesystem::resize_file(root / "slot.sav", 40);
    EXPECT_TRUE(LoadGame_FromFile("slot.sav"));
    EXPECT_FALSE(LoadGame_Apply());
    EXPECT_EQ(Instance_FindById(id), loaded);
    std::filesystem::remove_all(root);
}

// game_load_buffer(b); buffer_delete(b); in one event: the load applied at the next frame is the
// one queued, whatever becomes of the buffer and its slot in between.
TEST_F(GameSave, AQueuedBufferLoadOutlivesTheBuffer)
{
    const int32_t id = a->id;
    const int buffer = Buffer_Create(64, eBuffer_Grow, 1);
    ASSERT_TRUE(SaveGame_ToBuffer(buffer));
    const int32_t size = Buffer_Get(buffer)->m_size;
    a->SetPosition(300, 300);
    ASSERT_TRUE(LoadGame_FromBuffer(buffer));
    Buffer_Delete(buffer);
    // The slot and very likely the freed block are taken again, filled with other bytes.
    const int reused = Buffer_Create(size, eBuffer_Grow, 1);
    EXPECT_EQ(reused, buffer);
    Buffer_Get(reused)->Fill(0, size, eBuffer_U8, RValue(171.0), 1, false);
    ASSERT_TRUE(LoadGame_Apply());
    CInstance* loaded = Instance_FindById(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->x, 10);
    EXPECT_EQ(Game_Score, 120);
}

// Saves and queued loads are told to the debugger (second-generation data with the debugger
// allowed); a load refused because one is queued is not.
TEST_F(GameSave, SavesAndQueuedLoadsAreDebuggerEvents)
{
    g_CurrentGeneration = true;
    g_GameHeader.debuggerDisabled = 0;
    const int buffer = Buffer_Create(64, eBuffer_Grow, 1);
    const size_t before = Debug_Events().size();
    ASSERT_TRUE(SaveGame_ToBuffer(buffer));
    EXPECT_TRUE(LoadGame_FromBuffer(buffer));
    EXPECT_FALSE(LoadGame_FromBuffer(buffer));
    std::vector<std::string> texts;
    for (size_t k = before; k < Debug_Events().size(); ++k) {
        EXPECT_EQ(Debug_Events()[k].kind, 2);
        texts.push_back(Debug_Events()[k].text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Save game", "Load game"}));
    EXPECT_TRUE(LoadGame_Apply());
}

} // namespace
