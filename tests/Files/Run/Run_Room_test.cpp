// Room changes, persistence, restart and game end in a running game.
#include "GameRunKit.h"

#include "Files/Code/Code_Exception.h"
#include "Files/Data/Data_File.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Run/Run_Room.h"

#include <cstdlib>

using namespace gamerun;

namespace {
constexpr int kOther = EVENT_OTHER;
constexpr int kFirst = 100001, kSecond = 100002;
std::string E(int type, int subtype, int id) { return std::to_string(type) + ":" + std::to_string(subtype) + ":" + std::to_string(id); }
bool StepOf(int frame, int type, int subtype) { return type == EVENT_STEP && subtype == 0 && Host_FrameNumber() == frame; }
} // namespace

class Rooms : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_CREATE, 0}, {EVENT_STEP, 0}, {kOther, 4}, {kOther, 5}});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kFirst}, {1, 0, 20, 20, kSecond}};
    }
};

TEST_F(Rooms, ABadRoomIndexIsNeverStored)
{
    std::vector<int> pending;
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (!StepOf(1, type, subtype)) return;
        try {
            Command_GotoRoom(7);
        } catch (const KKPFLException&) {
        }
        pending.push_back(NewRoom);
    };
    Run(3);
    // The error was raised as a script exception before anything was stored: no change pending,
    // and the game stays in its room.
    EXPECT_EQ(pending, std::vector<int>{kNewRoom_None});
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst)}));
}

TEST_F(Rooms, UnknownNegativeCodesAreIgnored)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (StepOf(1, type, subtype)) NewRoom = -7;
        if (StepOf(2, type, subtype)) NewRoom = kNewRoom_Load;   // no game load queued
    };
    Run(4);
    EXPECT_EQ(Of(3), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst)}));
    EXPECT_EQ(NewRoom, kNewRoom_None);
}

TEST_F(Rooms, APersistentInstanceIsCarriedToTheNextRoom)
{
    desc.objects[0].persistent = true;
    Placements() = {{0, 0, 10, 10, kFirst}};
    CInstance* carried = nullptr;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (StepOf(1, type, subtype)) {
            carried = self;
            self->x = 55;
            Command_GotoRoom(1);
        }
        if (type == kOther && subtype == 4 && Host_FrameNumber() == 1) {
            EXPECT_EQ(self, carried);
            EXPECT_EQ(self->x, 55);
            EXPECT_EQ(Run_CurrentRoom, Run_LiveRoom(1));
        }
    };
    Run(3);
    // Room End in the first room, no second Create, Room Start in the second room.
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst), E(kOther, 5, kFirst), E(kOther, 4, kFirst)}));
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst)}));
}

TEST_F(Rooms, RestartHandsCarriedInstancesToTheCollector)
{
    desc.objects[0].persistent = true;
    Placements() = {{0, 0, 10, 10, kFirst}};
    std::vector<CInstance*> selves;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type == EVENT_STEP) selves.push_back(self);
        if (StepOf(1, type, subtype)) Command_GameRestart();
    };
    testing::internal::CaptureStdout();
    Run(3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Doing Persistent Instances\nDone Persistent Instances\n"), std::string::npos);
    // The first room starts again with a new instance under the placed id.
    ASSERT_EQ(selves.size(), 3u);
    EXPECT_EQ(selves[0], selves[1]);
    EXPECT_NE(selves[2], selves[1]);
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst)}));
}

TEST_F(Rooms, GameEndCodeRunsOnceFromOurOwnList)
{
    desc.extraChunks.push_back({"PFEN", {1, 0, 0, 0, 2, 0, 0, 0}});   // one entry: code 2
    GameEndCodeRuns() = 0;
    std::vector<int32_t> counts;
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (!StepOf(1, type, subtype)) return;
        Command_GameEnd();
        Command_GameEnd();
        counts = {Command_GameEndCodeCount(), int32_t(DataFile_GameEndScripts().size())};
    };
    Run(5);
    EXPECT_EQ(GameEndCodeRuns(), 1);
    EXPECT_EQ(counts, (std::vector<int32_t>{-1, 1}));       // spent, and the data's list untouched
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(kOther, 5, kFirst)}));   // the entry ends the game
}

TEST_F(Rooms, HostPathsFollowTheGameFileAndName)
{
    const std::string data = folder + "/xdg";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string bundle, save;
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (!StepOf(0, type, subtype)) return;
        bundle = GetBundlePrePend();
        save = GetSavePrePend();
    };
    Run(1);
    EXPECT_EQ(bundle, folder + "/");
    EXPECT_EQ(save, data + "/Run Test/");
}
