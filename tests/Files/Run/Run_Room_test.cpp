// Room changes, persistence, restart and game end in a running game.
#include "GameRunKit.h"

#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Room.h"
#include "Files/Shader/EffectsManager.h"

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

// While the debugger holds its breakpoints back for a restart, game_end neither runs the
// game-end code nor ends the game.
TEST_F(Rooms, GameEndWaitsWhileTheDebuggerRestarts)
{
    desc.extraChunks.push_back({"PFEN", {1, 0, 0, 0, 2, 0, 0, 0}});
    GameEndCodeRuns() = 0;
    int32_t pending = 0, count = 0;
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (!StepOf(1, type, subtype)) return;
        g_VMSuspendBreakpoints = true;
        Command_GameEnd();
        g_VMSuspendBreakpoints = false;
        pending = NewRoom;
        count = Command_GameEndCodeCount();
    };
    Run(3);
    EXPECT_EQ(GameEndCodeRuns(), 0);
    EXPECT_EQ(pending, kNewRoom_None);
    EXPECT_NE(count, -1);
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

// Clean Up runs for the instances that end with their room: at a room change, a room restart and
// the game's end; persistent instances and the instances of a kept room are left for later.
class RoomCleanUp : public Rooms {
protected:
    void SetUp() override
    {
        Rooms::SetUp();
        desc.objects[0].events.push_back({EVENT_CLEANUP, 0, 0});
    }
    static std::vector<std::string> CleanUps()
    {
        std::vector<std::string> out;
        for (const Recorded& r : Events())
            if (r.type == EVENT_CLEANUP) out.push_back(std::to_string(r.frame) + ":" + std::to_string(r.id));
        return out;
    }
};

TEST_F(RoomCleanUp, LeavingARoomCleansUpItsInstancesAfterRoomEnd)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (StepOf(1, type, subtype)) Command_GotoRoom(1);
    };
    Run(3);
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst), E(kOther, 5, kFirst), E(EVENT_CLEANUP, 0, kFirst),
                                               E(EVENT_CREATE, 0, kSecond), E(kOther, 4, kSecond)}));
}

TEST_F(RoomCleanUp, RoomRestartAndGameEndCleanUpOnce)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (StepOf(1, type, subtype)) Command_GotoRoom(Room_CurrentIndex);   // room_restart
        if (StepOf(2, type, subtype)) Command_GameEnd();
    };
    Run(5);
    // The restarted room's first instance is cleaned up as it ends; the new one as the game ends
    // (after the last turn).
    EXPECT_EQ(CleanUps(), (std::vector<std::string>{"1:" + std::to_string(kFirst), "3:" + std::to_string(kFirst)}));
}

TEST_F(RoomCleanUp, PersistentInstancesAreNotCleanedUpWhenCarried)
{
    desc.objects[0].persistent = true;
    Placements() = {{0, 0, 10, 10, kFirst}};
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (StepOf(1, type, subtype)) Command_GotoRoom(1);
        if (StepOf(2, type, subtype)) Command_GameEnd();
    };
    Run(5);
    // Only the game's end runs it, once.
    EXPECT_EQ(CleanUps(), std::vector<std::string>{"3:" + std::to_string(kFirst)});
}

TEST_F(RoomCleanUp, AKeptPersistentRoomIsCleanedUpAtTheGameEnd)
{
    desc.rooms[0].persistent = true;
    std::vector<CRoom*> currentAtCleanUp;
    OnEvent() = [&](CInstance*, int type, int subtype) {
        if (StepOf(1, type, subtype)) Command_GotoRoom(1);
        if (StepOf(2, type, subtype)) Command_GameEnd();
        if (type == EVENT_CLEANUP) currentAtCleanUp.push_back(Run_CurrentRoom);
    };
    Run(5);
    // Leaving the persistent room keeps its instance; the game's end cleans up both rooms' instances.
    EXPECT_EQ(CleanUps(), (std::vector<std::string>{"3:" + std::to_string(kSecond), "3:" + std::to_string(kFirst)}));
    ASSERT_EQ(currentAtCleanUp.size(), 2u);
    EXPECT_NE(currentAtCleanUp[1], nullptr);                 // the kept room is current while it runs
}

// Physics bodies of placed and carried instances.
class PhysicsBodies : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc body;
        body.name = "Rec";
        body.sprite = AddOpaqueSprite(desc, "spr_body", 8);
        body.physics.uses = true;
        body.physics.shape = 1;
        body.physics.density = 1;
        body.physics.vertices = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
        body.events = RecorderEvents({{EVENT_STEP, 0}});
        desc.objects = {body};
        desc.rooms[0].physicsWorld = desc.rooms[1].physicsWorld = true;
        Placements() = {};
    }
    static float MassOf(const CInstance* i) { return i && i->physics ? i->physics->body->GetMass() : -1; }
};

TEST_F(PhysicsBodies, APlacedBodyTakesThePlacedScale)
{
    datafile::RoomInstanceDesc scaled, plain;
    scaled.x = 10, scaled.y = 10, scaled.object = 0, scaled.id = kFirst, scaled.xscale = scaled.yscale = 2;
    plain.x = 100, plain.y = 10, plain.object = 0, plain.id = kSecond;
    desc.rooms[0].instances = {scaled, plain};
    std::vector<float> masses;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type == EVENT_STEP && subtype == 0 && Host_FrameNumber() == 0) masses.push_back(MassOf(self));
    };
    Run(1);
    ASSERT_EQ(masses.size(), 2u);
    ASSERT_GT(masses[1], 0);
    EXPECT_NEAR(masses[0], 4 * masses[1], 1e-4f * masses[1]);   // twice as wide and as high
}

TEST_F(PhysicsBodies, ACarriedInstanceGetsABodyInTheNextRoomsWorld)
{
    desc.objects[0].persistent = true;
    datafile::RoomInstanceDesc placed;
    placed.x = 10, placed.y = 10, placed.object = 0, placed.id = kFirst;
    desc.rooms[0].instances = {placed};
    struct Seen {
        const void* body;                       // the body's world
        const void* room;                       // the current room's world
        int32_t index;                          // the current room
    };
    std::vector<Seen> worlds;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP || subtype != 0) return;
        worlds.push_back({self->physics ? self->physics->world : nullptr, Physics_CurrentWorld(), Room_CurrentIndex});
        if (Host_FrameNumber() == 0) Command_GotoRoom(1);
    };
    Run(2);
    ASSERT_EQ(worlds.size(), 2u);
    // The first room's world is gone with it (its address may be the next world's): the body is
    // in the world of the room it was carried to.
    EXPECT_EQ(worlds[1].index, 1);
    EXPECT_NE(worlds[1].body, nullptr);
    EXPECT_EQ(worlds[1].body, worlds[1].room);
}

// No body outlives its room's turn: a kept persistent room's instances lose theirs when the room
// ends and are bound to the room's world again when it starts once more.
TEST_F(PhysicsBodies, APersistentRoomBindsItsBodiesAgainWhenItStartsOnceMore)
{
    desc.rooms[0].persistent = true;
    datafile::RoomInstanceDesc placed, other;
    placed.x = 10, placed.y = 10, placed.object = 0, placed.id = kFirst;
    other.x = 10, other.y = 10, other.object = 0, other.id = kSecond;
    desc.rooms[0].instances = {placed};
    desc.rooms[1].instances = {other};
    CInstance* kept = nullptr;
    bool bodyWhileAway = true;
    const void* bodyWorld = nullptr;
    const void* roomWorld = nullptr;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type != EVENT_STEP || subtype != 0) return;
        if (Host_FrameNumber() == 0) {
            kept = self;
            Command_GotoRoom(1);
        } else if (Host_FrameNumber() == 1) {
            bodyWhileAway = kept && kept->physics;
            Command_GotoRoom(0);
        } else if (self == kept) {
            bodyWorld = self->physics ? self->physics->world : nullptr;
            roomWorld = Physics_CurrentWorld();
        }
    };
    Run(3);
    EXPECT_FALSE(bodyWhileAway);
    EXPECT_NE(bodyWorld, nullptr);
    EXPECT_EQ(bodyWorld, roomWorld);
}

TEST_F(Rooms, ReturningToAPersistentRoomKeepsItsInstances)
{
    desc.rooms[0].persistent = true;
    CInstance* first = nullptr;
    std::vector<float> xs;
    OnEvent() = [&](CInstance* self, int type, int subtype) {
        if (type == EVENT_CREATE && self->id == kFirst) first = self;
        if (StepOf(1, type, subtype) && self->id == kFirst) {
            self->x = 55;
            Command_GotoRoom(1);
        }
        if (StepOf(2, type, subtype)) Command_GotoRoom(0);
        if (type == kOther && subtype == 4 && self->id == kFirst) {
            xs.push_back(self->x);
            EXPECT_EQ(self, first);
        }
    };
    Run(4);
    // Frame 2 comes back: Room Start again for the kept instance, with its state, and no Create.
    EXPECT_EQ(Of(2), (std::vector<std::string>{E(EVENT_STEP, 0, kSecond), E(kOther, 5, kSecond), E(kOther, 4, kFirst)}));
    EXPECT_EQ(Of(3), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst)}));
    EXPECT_EQ(xs, (std::vector<float>{10, 55}));
}

namespace {
constexpr int kEffectCall = -50;   // the recorded "type" of a layer effect's method call
void EffectRoomEnd(RValue&, KKObjectBase*, KKObjectBase*, int, RValue*)
{
    Events().push_back({Host_FrameNumber(), kEffectCall, 5, -1, Timing_Time()});
}

// Puts an effect on a new layer of the current room whose host answers "room_end".
void AddRoomEndEffect()
{
    CLayer* layer = Layer_Create(Run_CurrentRoom, 50, "fx_probe");
    ASSERT_NE(layer, nullptr);
    RValue host;
    RValue_NewStruct(&host);
    host.obj->AddObject("room_end", JS_NewBuiltinFunction(EffectRoomEnd, 0, false),
                        KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE);
    auto* effect = new EffectInstance();
    GC_RegisterObject(effect);
    effect->host = host.obj;
    GC_WriteBarrier(effect, host.obj);
    RValue value;
    value.obj = effect;
    value.flags = 0;
    value.kind = RVK_OBJECT;
    Layer_SetFX(layer, &value);
    Run_CurrentRoom->AddFXLayer(layer->id);
    RValue_FreeIfRef(&host);
}
} // namespace

TEST_F(Rooms, TheLayerEffectsHearRoomEndBeforeTheInstances)
{
    OnEvent() = [](CInstance*, int type, int subtype) {
        if (!StepOf(1, type, subtype)) return;
        AddRoomEndEffect();
        Command_GotoRoom(1);
    };
    Run(3);
    // The effect's "room_end", then Room End, then the next room's Create and Room Start.
    EXPECT_EQ(Of(1), (std::vector<std::string>{E(EVENT_STEP, 0, kFirst), E(kEffectCall, 5, -1), E(kOther, 5, kFirst),
                                              E(EVENT_CREATE, 0, kSecond), E(kOther, 4, kSecond)}));
}
