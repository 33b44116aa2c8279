// Shutting the runner down leaves nothing the game made while it ran, and the tables count their
// ids from the start again: the next game of the program's restart loop begins as the first did.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Rollback/Rollback_Backend.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_MotionGrid.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "Files/Sequence/Sequence_Playback.h"
#include "Files/Support/Support_Data_Structures.h"

#include <gtest/gtest.h>

namespace {

struct Made {
    int32_t sequence, fixture, grid, map, particles, buffer;
};

Made MakeOneOfEach()
{
    Made m;
    m.sequence = SequenceInstance_Create(0)->id;
    m.fixture = PhysicsFixture_Create()->id;
    m.grid = MotionGrid_Create(0, 0, 4, 4, 16, 16);
    m.map = DsMap_CreateWithPairs(1, "key", 1.0, static_cast<const char*>(nullptr));
    m.particles = ParticleSystem_Create(-1, false);
    m.buffer = Buffer_Create(16, 1, 1);
    GR_Draw_SetColour(0x00FF00u);
    BuiltinTable_Add("reset_probe", [](RValue&, CInstance*, CInstance*, int, RValue*) {}, 0, false);
    g_Rollback.sessionType = kSessionSyncTest;
    g_Rollback.numPlayers = 2;
    g_RollbackSession = new SessionHandle;
    return m;
}

TEST(RunnerShutdown, WhatTheGameMadeGoesAndTheIdsStartAgain)
{
    const Made first = MakeOneOfEach();
    Runner_Shutdown();

    EXPECT_EQ(SequenceInstance_Get(first.sequence), nullptr);
    EXPECT_EQ(PhysicsFixture_Find(first.fixture), nullptr);
    EXPECT_EQ(MotionGrid_Get(first.grid), nullptr);
    EXPECT_EQ(DsMap_Get(first.map), nullptr);
    int32_t lastId = 0, slots = 0;
    EXPECT_EQ(Particle_CountSystems(&lastId, &slots), 0);
    EXPECT_EQ(Buffer_Get(first.buffer), nullptr);
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF000000u);
    EXPECT_EQ(BuiltinTable_Count(), 0);
    EXPECT_EQ(g_RollbackSession, nullptr);
    EXPECT_EQ(g_Rollback.sessionType, kSessionNone);
    EXPECT_EQ(g_Rollback.numPlayers, 0);

    const Made again = MakeOneOfEach();
    EXPECT_EQ(again.sequence, first.sequence);
    EXPECT_EQ(again.fixture, first.fixture);
    EXPECT_EQ(again.grid, first.grid);
    EXPECT_EQ(again.map, first.map);
    EXPECT_EQ(again.particles, first.particles);
    EXPECT_EQ(again.buffer, first.buffer);
    EXPECT_EQ(BuiltinTable_Count(), 1);
}

// An error that aborts the game leaves the abort request and the aborting state; the next game
// of the restart loop starts with neither (it ended at once, and its errors went unreported).
TEST(RunnerShutdown, AnAbortedGameLeavesNoAbortToTheNext)
{
    Error_Show("first game", true);
    EXPECT_EQ(NewRoom, kNewRoom_Abort);
    EXPECT_TRUE(Error_Aborting());
    Runner_Shutdown();
    Run_ResetGlobals();
    EXPECT_EQ(NewRoom, kNewRoom_None);
    EXPECT_FALSE(Error_Aborting());
    EXPECT_STREQ(Error_LastText(), "");
    Error_Show("second game", false);
    EXPECT_STREQ(Error_LastText(), "second game");
}

} // namespace
