// A builder-made game run as a rollback sync test through the real frame loop: every frame is run
// twice from its saved state and the checksums of the two states must agree; an instance that is
// not deterministic is found and named by the diff report.
#include "tests/Files/Run/GameRunKit.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Rollback/Rollback_Backend.h"
#include "Files/Rollback/Rollback_Frame.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Run/Run_Main.h"

#include <algorithm>
#include <string>

using namespace gamerun;

namespace {

enum { Ctl, Mover };
constexpr int kFrames = 40;

RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
{
    int index = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &index)) << name;
    RValue result;
    result.kind = RVK_UNDEFINED;
    BuiltinTable_CallByIndex(index, result, self, self, int(args.size()), args.data());
    return result;
}

void SetVar(CInstance* self, const char* name, double value)
{
    *self->GetVarSlot(Variable_FindOrAddSlot(self, name)) = RValue(value);
}

double GetVar(CInstance* self, const char* name)
{
    RValue* v = self->FindVarSlotByName(name);
    return v && RValue_GetKind(v) == RVK_NUMBER ? v->real : 0;
}

class SyncTestGame : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        datafile::ObjectDesc ctl, mover;
        ctl.name = "Ctl";
        ctl.events = RecorderEvents({{EVENT_CREATE, 0}});
        mover.name = "Mover";
        mover.managed = true;
        mover.events = RecorderEvents({{EVENT_CREATE, 0}, {EVENT_STEP, 0}, {EVENT_OTHER, kRollbackStartEvent}});
        desc.objects = {ctl, mover};
        Placements() = {{0, Ctl, 0, 0, 100001}, {0, Mover, 10, 10, 100002}, {0, Mover, 50, 10, 100003}};
        starts = 0;
    }

    // The movers walk by a random step and count player 1's random "w" presses; `noisy` adds a
    // variable that changes every time the Step runs, which a replay cannot reproduce.
    void Play(bool noisy)
    {
        OnEvent() = [noisy](CInstance* self, int type, int subtype) {
            if (self->objectIndex == Ctl && type == EVENT_CREATE) {
                Call("rollback_create_game", {RValue(2)}, self);
                return;
            }
            // A restore overwrites the saved variables and leaves later ones alone: a game gives its
            // managed instances every variable from the start.
            if (type == EVENT_CREATE) SetVar(self, "presses", 0);
            if (type == EVENT_OTHER && subtype == kRollbackStartEvent) ++starts;
            if (type != EVENT_STEP || !g_Rollback.gameRunning) return;
            self->SetPosition(self->x + 1.0f + float(Random_Real(1.0)), self->y);   // as `x +=` in a script
            RValue input = Call("rollback_get_input", {RValue(1)}, self);
            if (RValue_GetKind(&input) == RVK_OBJECT && input.obj) {
                RValue* w = input.obj->FindVarSlotByName("w_pressed");
                if (w && RValue_ToBool(w)) SetVar(self, "presses", GetVar(self, "presses") + 1);
            }
            RValue_FreeIfRef(&input);
            static int steps = 0;
            if (noisy && self->id == 100003) SetVar(self, "noise", ++steps);
        };
        testing::internal::CaptureStdout();
        Run(kFrames);
        output = testing::internal::GetCapturedStdout();
    }

    static inline int starts = 0;
    std::string output;
};

TEST_F(SyncTestGame, EveryReplayedFrameReproducesItsChecksum)
{
    Play(false);
    EXPECT_GE(g_SyncTestVerifiedFrames, kFrames - 4);
    EXPECT_EQ(g_SyncTestMismatches, 0) << output.substr(0, 4000);
    EXPECT_EQ(starts, 2);                                   // the start event, once per mover
    EXPECT_NE(output.find("Starting in local synctest mode, all events will fire twice.\n"), std::string::npos);
    EXPECT_NE(output.find("Game is running! You are player 0.\n"), std::string::npos);
    EXPECT_EQ(output.find("does not match"), std::string::npos);
}

TEST_F(SyncTestGame, ANonDeterministicInstanceIsNamedByTheDiffReport)
{
    Play(true);
    EXPECT_GT(g_SyncTestMismatches, 0);
    EXPECT_NE(output.find("Checksum for frame "), std::string::npos) << output.substr(0, 4000);
    EXPECT_NE(output.find("============= Diff ============="), std::string::npos);
    EXPECT_NE(output.find("Instance 1 (Mover) diff in varMap.noise: "), std::string::npos) << output.substr(0, 4000);
    EXPECT_EQ(output.find("Instance 0 (Mover) diff in"), std::string::npos);
    EXPECT_NE(output.find("** state summary **\ncurrent frame: "), std::string::npos);
}

// Player objects: one per player on the "Instances" layer, each reading its own input by its
// player_id; their moves replay as exactly as everything else.
TEST_F(SyncTestGame, PlayerObjectsAreCreatedAndReadTheirOwnInput)
{
    datafile::ObjectDesc player;
    player.name = "Player";
    player.managed = true;
    player.events = RecorderEvents({{EVENT_CREATE, 0}, {EVENT_STEP, 0}});
    desc.objects.push_back(player);
    datafile::RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    desc.rooms[0].layers = {layer};
    static std::vector<std::pair<int, bool>> created;
    static double moved = 0;
    created.clear();   // a repeated run starts from nothing
    moved = 0;
    OnEvent() = [](CInstance* self, int type, int) {
        if (self->objectIndex == Ctl && type == EVENT_CREATE) {
            Call("rollback_define_player", {RValue(2)}, self);
            Call("rollback_create_game", {RValue(2)}, self);
            return;
        }
        if (self->objectIndex != 2) return;
        if (type == EVENT_CREATE) {
            created.push_back({int(GetVar(self, "player_id")), RValue_ToBool(self->FindVarSlotByName("player_local"))});
            return;
        }
        RValue input = Call("rollback_get_input", {}, self);
        const double step = input.obj->FindVarSlotByName("right")->real - input.obj->FindVarSlotByName("left")->real;
        RValue_FreeIfRef(&input);
        self->SetPosition(self->x + float(step), self->y);
        if (GetVar(self, "player_id") == 1) moved += step != 0;
    };
    testing::internal::CaptureStdout();
    Run(kFrames);
    output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Creating 2 player objects in room.\n"), std::string::npos);
    EXPECT_EQ(created, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}}));
    EXPECT_GT(moved, 0);                                    // player 1's random input moves it
    EXPECT_EQ(g_SyncTestMismatches, 0) << output.substr(0, 4000);
    EXPECT_GE(g_SyncTestVerifiedFrames, kFrames - 4);
}

// While the game runs managed, a managed instance's variables are read-only in its Draw event,
// and a managed instance takes no reference to an instance that is not managed; a reference to a
// managed one, and writes in the Step, go ahead. Each refusal raises its message and writes nothing.
TEST_F(SyncTestGame, ManagedInstancesRefuseReadOnlyWritesAndUnmanagedReferences)
{
    desc.objects[Mover].events = RecorderEvents({{EVENT_CREATE, 0}, {EVENT_STEP, 0}, {EVENT_DRAW, 0}});
    static std::vector<std::string> refused;
    static int written = 0, writtenAnyway = 0;
    refused.clear();
    written = writtenAnyway = 0;
    OnEvent() = [](CInstance* self, int type, int) {
        if (self->objectIndex == Ctl && type == EVENT_CREATE) {
            Call("rollback_create_game", {RValue(2)}, self);
            return;
        }
        if (self->objectIndex != Mover || !g_Rollback.gameRunning) return;
        auto write = [&](const char* name, RValue value) {
            try {
                Variable_SetBySlot(self, Variable_FindOrAddSlot(self, name), int(0x80000000), &value);
                if (self->FindVarSlotByName(name)) ++written;
            } catch (...) {
                refused.push_back(Error_LastMessage());
                const RValue* now = self->FindVarSlotByName(name);
                if (now && RValue_GetKind(now) == RValue_GetKind(&value) && now->i64 == value.i64) ++writtenAnyway;
            }
        };
        auto reference = [](int32_t id) {
            RValue r;
            r.kind = RVK_REF;
            r.flags = 0;
            r.i64 = 0;
            r.i32 = id;
            return r;
        };
        if (type == EVENT_STEP) {
            write("partner", reference(100003));   // the other mover: managed
            write("owner", reference(100001));     // the controller: not managed
        }
        static double draws = 0;
        if (type == EVENT_DRAW) write("drawn", RValue(++draws));   // a new value each time
    };
    testing::internal::CaptureStdout();
    Run(6);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(refused.empty());
    EXPECT_GT(written, 0);
    const std::string unmanaged = "Writing reference to unmanaged object 'Ctl' to variable 'owner' in managed object 'Mover'.";
    const std::string readOnly = "Writing to variable 'drawn' in managed object 'Mover' which is read-only. "
                                 "Managed object can't be changed during the draw event";
    EXPECT_NE(std::find(refused.begin(), refused.end(), unmanaged), refused.end());
    EXPECT_NE(std::find(refused.begin(), refused.end(), readOnly), refused.end());
    for (const std::string& r : refused) EXPECT_TRUE(r == unmanaged || r == readOnly) << r;
    EXPECT_EQ(writtenAnyway, 0);
}

} // namespace
