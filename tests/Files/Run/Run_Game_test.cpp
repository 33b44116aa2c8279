// A builder-made game with two rooms runs frame by frame on the headless host.
#include "GameRunKit.h"

#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Files/Support/Support_Data_Structures.h"

#include <SDL2/SDL.h>


using namespace gamerun;

namespace {
constexpr int kOther = EVENT_OTHER;
constexpr int kFirst = 100001, kSecond = 100002;
std::string E(int type, int subtype, int id) { return std::to_string(type) + ":" + std::to_string(subtype) + ":" + std::to_string(id); }
} // namespace

class TwoRooms : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_CREATE, 0}, {EVENT_PRECREATE, 0}, {EVENT_STEP, 1}, {EVENT_STEP, 0}, {EVENT_STEP, 2},
                                     {EVENT_ALARM, 0}, {kOther, 2}, {kOther, 3}, {kOther, 4}, {kOther, 5}});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kFirst}, {1, 0, 20, 20, kSecond}};
    }
};

TEST_F(TwoRooms, StartUpPhasesAreTracedInOrder)
{
    Run(1);
    const std::string trace = Trace();
    size_t at = 0;
    for (int p = 0; p < kStartupPhaseCount; ++p) {
        const size_t found = trace.find(kStartupPhases[p], at);
        ASSERT_NE(found, std::string::npos) << kStartupPhases[p];
        at = found;
    }
    EXPECT_NE(trace.find("Kuku Games Runner v2023.1(0)[r76]"), std::string::npos);
}

TEST_F(TwoRooms, FirstRoomStartsAndTheUpdateRunsInOrder)
{
    OnEvent() = [](CInstance* self, int type, int) {
        if (type == EVENT_CREATE) self->SetAlarm(0, 1);         // fires in the first alarm pass
    };
    Run(2);
    // Start-up: the placed instance's creation events, Game Start, Room Start.
    const std::vector<std::string> start = {E(EVENT_PRECREATE, 0, kFirst), E(EVENT_CREATE, 0, kFirst), E(kOther, 2, kFirst),
                                            E(kOther, 4, kFirst)};
    std::vector<std::string> all = Of(-1);
    ASSERT_GE(all.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4), start);
    // Frame 0: Begin Step, Alarm, Step, End Step; frame 1 the same without the spent alarm.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.begin() + 8),
              (std::vector<std::string>{E(EVENT_STEP, 1, kFirst), E(EVENT_ALARM, 0, kFirst), E(EVENT_STEP, 0, kFirst),
                                        E(EVENT_STEP, 2, kFirst)}));
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 1, kFirst), E(EVENT_STEP, 0, kFirst), E(EVENT_STEP, 2, kFirst)}));
}

TEST_F(TwoRooms, RoomGotoTakesEffectAtTheEndOfItsFrame)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (type == EVENT_STEP && subtype == 0 && Host_FrameNumber() == 2) Command_GotoRoom(1);
    };
    Run(4);
    // Frame 2: the update stops after the Step pass; Room End in the first room, then the second
    // room's creation events and Room Start, all before frame 3.
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_STEP, 1, kFirst), E(EVENT_STEP, 0, kFirst), E(kOther, 5, kFirst),
                                               E(EVENT_PRECREATE, 0, kSecond), E(EVENT_CREATE, 0, kSecond),
                                               E(kOther, 4, kSecond)}));
    EXPECT_EQ(Of(3), (std::vector<std::string>{E(EVENT_STEP, 1, kSecond), E(EVENT_STEP, 0, kSecond), E(EVENT_STEP, 2, kSecond)}));
}

TEST_F(TwoRooms, RestartAndEndTakeEffectAtTheFrameEnd)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (type != EVENT_STEP || subtype != 2) return;
        if (Host_FrameNumber() == 1) Command_GameRestart();
        if (Host_FrameNumber() == 3) Command_GameEnd();
    };
    Run(10);
    // Restart: Room End and Game End run, then the first room starts again with Game Start.
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 1, kFirst), E(EVENT_STEP, 0, kFirst), E(EVENT_STEP, 2, kFirst),
                                               E(kOther, 5, kFirst), E(kOther, 3, kFirst), E(EVENT_PRECREATE, 0, kFirst),
                                               E(EVENT_CREATE, 0, kFirst), E(kOther, 2, kFirst), E(kOther, 4, kFirst)}));
    // Game end in frame 3: the loop ends after that frame, and the entry ends the game with Room
    // End and Game End.
    EXPECT_EQ(Of(3), (std::vector<std::string>{E(EVENT_STEP, 1, kFirst), E(EVENT_STEP, 0, kFirst), E(EVENT_STEP, 2, kFirst)}));
    EXPECT_EQ(Of(4), (std::vector<std::string>{E(kOther, 5, kFirst), E(kOther, 3, kFirst)}));
    EXPECT_TRUE(Of(5).empty());
}

class GameSpeed : public TwoRooms, public testing::WithParamInterface<float> {};

TEST_P(GameSpeed, FramesFollowTheGameSpeedOnTheVirtualClock)
{
    desc.header.fps = GetParam();
    Run(4);
    std::vector<int64_t> steps;
    for (const Recorded& r : Events())
        if (r.type == EVENT_STEP && r.subtype == 0) steps.push_back(r.time);
    ASSERT_EQ(steps.size(), 4u);
    for (size_t k = 1; k < steps.size(); ++k) EXPECT_EQ(steps[k] - steps[k - 1], int64_t(1000000 / GetParam()));
}
INSTANTIATE_TEST_SUITE_P(Rates, GameSpeed, testing::Values(30.0f, 50.0f));

class MouseOverInstances : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        desc.header.windowWidth = 640;                        // the room's size: window = room points
        desc.header.windowHeight = 480;
        const int32_t sprite = AddOpaqueSprite(desc, "spr_cell", 16);   // the hit test meets it
        datafile::ObjectDesc cell;
        cell.name = "Cell";
        cell.sprite = sprite;
        cell.events = RecorderEvents({{EVENT_MOUSE, 0}, {EVENT_MOUSE, 4}, {EVENT_MOUSE, 7}, {EVENT_MOUSE, 53}});
        desc.objects = {cell};
        Placements() = {{0, 0, 40, 30, kFirst}, {0, 0, 200, 100, kSecond}};
    }
};

TEST_F(MouseOverInstances, ALeftPressOverAnInstanceDispatchesAfterTheHitTest)
{
    Run(5, "", "frame 1 mousemove 40 30\nframe 2 ldown\nframe 3 lup\n");
    // Press frame: Left Pressed, then the button counts as held; the global press reaches both.
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_MOUSE, 4, kFirst), E(EVENT_MOUSE, 53, kFirst), E(EVENT_MOUSE, 53, kSecond),
                                               E(EVENT_MOUSE, 0, kFirst)}));
    EXPECT_EQ(Of(3), (std::vector<std::string>{E(EVENT_MOUSE, 7, kFirst)}));
    EXPECT_TRUE(Of(1).empty());
    EXPECT_TRUE(Of(4).empty());
}

// event_perform and event_user from a running handler dispatch to self's own handlers at once,
// in the handler's frame, and the handler's event context is back afterwards.
class PerformFromScript : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_STEP, 0}, {EVENT_ALARM, 3}, {kOther, 10}});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kFirst}};
    }
    static void Call(const char* name, CInstance* self, std::vector<double> args)
    {
        int id = -1;
        ASSERT_TRUE(BuiltinTable_Find(name, &id)) << name;
        std::vector<RValue> values;
        for (double a : args) values.emplace_back(a);
        RValue result;
        BuiltinTable_CallByIndex(id, result, self, self, int(values.size()), values.data());
    }
};

TEST_F(PerformFromScript, EventPerformAndEventUserRunSelfsHandlersInPlace)
{
    static std::vector<std::string> contextAfter;
    contextAfter.clear();
    OnEvent() = [](CInstance* self, int type, int) {
        if (type != EVENT_STEP || Host_FrameNumber() != 1) return;
        Call("event_perform", self, {double(EVENT_ALARM), 3});
        Call("event_user", self, {0});
        contextAfter.push_back(std::to_string(EventContext.eventType) + ":" + std::to_string(EventContext.eventNumber));
    };
    Run(2);
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst), E(EVENT_ALARM, 3, kFirst), E(kOther, 10, kFirst)}));
    EXPECT_EQ(contextAfter, (std::vector<std::string>{std::to_string(EVENT_STEP) + ":0"}));
}

// Legacy joystick 1 held left with button 1 down raises Joystick 1 Left and Joystick 1 Button 1
// every step; directions it does not hold raise nothing.
class LegacyJoystick : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc rec;
        rec.name = "Rec";
        rec.events = RecorderEvents({{EVENT_MOUSE, 16}, {EVENT_MOUSE, 17}, {EVENT_MOUSE, 21}, {EVENT_MOUSE, 22}});
        desc.objects = {rec};
        Placements() = {{0, 0, 10, 10, kFirst}};
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
        ASSERT_GE(device, 0);
        stick = SDL_JoystickOpen(device);
        SDL_JoystickSetVirtualAxis(stick, 0, -32768);
        SDL_JoystickSetVirtualAxis(stick, 1, 0);
        SDL_JoystickSetVirtualButton(stick, 0, 1);
    }
    void TearDown() override
    {
        SDL_JoystickClose(stick);
        SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        GameRun::TearDown();
    }
    int device = -1;
    SDL_Joystick* stick = nullptr;
};

TEST_F(LegacyJoystick, HeldDirectionsAndButtonsRaiseTheirEventsEachStep)
{
    Run(2);
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_MOUSE, 16, kFirst), E(EVENT_MOUSE, 21, kFirst)}));
}

// A pad connected when the game starts is announced once at start and once more after a game
// restart, so the restarted game sees it again.
std::vector<std::string> g_systemEvents;
class PadAcrossARestart : public LegacyJoystick {
protected:
    void SetUp() override
    {
        LegacyJoystick::SetUp();
        desc.objects[0].events = RecorderEvents({{kOther, 75}, {EVENT_STEP, 0}});
        g_systemEvents.clear();
    }
};

TEST_F(PadAcrossARestart, GamepadDiscoveredIsPostedAgainAfterARestart)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (type == EVENT_STEP && subtype == 0 && Host_FrameNumber() == 3) Command_GameRestart();
        if (type != kOther || subtype != 75) return;
        CDS_Map* map = DsMap_Get(g_AsyncLoadIndex);
        RValue key;
        RValue_InitString(&key, "event_type");
        CDS_MapEntry* e = map ? map->Find(&key) : nullptr;
        RValue_FreeIfRef(&key);
        const std::string kind = e && RValue_GetKind(&e->m_Value) == RVK_STRING ? e->m_Value.str->m_text : "?";
        if (kind.rfind("gamepad", 0) == 0) g_systemEvents.push_back(std::to_string(Host_FrameNumber()) + " " + kind);
    };
    Run(6);
    // At start, and in the frame after the restart of frame 3.
    EXPECT_EQ(g_systemEvents, (std::vector<std::string>{"0 gamepad discovered", "4 gamepad discovered"}));
}

namespace {
int ThreadsOfThisProcess()
{
    int count = 0;
    FS_DirIterator it;
    std::string name;
    FS_Kind kind;
    if (!FS_OpenDirectory(it, "/proc/self/task")) return -1;
    while (FS_NextEntry(it, name, kind)) count += name != "." && name != "..";
    FS_CloseDirectory(it);
    return count;
}
} // namespace

// A game that names the next game with -exit starts it in the same process when it ends. Each
// pass starts its job workers and its shutdown ends them, so after the two passes the process has
// the threads it had before them.
TEST_F(TwoRooms, TheNextGameAfterExitRunsAndNoPassLeavesItsWorkersBehind)
{
    const int before = ThreadsOfThisProcess();
    ASSERT_GT(before, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(4, "-exit \"" + folder + "/game.win\""), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    int passes = 0;
    for (size_t at = out.find("Entering main loop."); at != std::string::npos; at = out.find("Entering main loop.", at + 1))
        ++passes;
    EXPECT_EQ(passes, 2) << out;
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}
