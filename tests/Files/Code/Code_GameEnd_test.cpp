// What one game leaves in the code module's process-wide state is gone when the next one starts:
// each case sets the state as a game would, ends the game the way the program does between two
// games, and checks what the next game sees.
#include "Files/Code/Code_FrameArena.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Run_Context.h"
#include "tests/KKTestReset.h"

#include <gtest/gtest.h>

namespace {

KKObjectBase* NewStruct() { return KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false); }
int32_t Id(const char* name) { return Variable_FindOrAddSlot(nullptr, name); }

// Members are kept and listed in the order of their ids, so a name the last game gave an id
// earlier than another would come first in the next game's structs too.
TEST(CodeGameEnd, TheNextGameNumbersItsNamesFromTheStart)
{
    const int32_t first = Id("gameEndFirst");
    Id("gameEndB");
    Id("gameEndA");
    KKTest_ResetRuntime();
    EXPECT_EQ(Variable_FindSlot("gameEndB"), -1);
    EXPECT_EQ(Variable_FindSlot("gameEndA"), -1);
    const int32_t a = Id("gameEndA");
    EXPECT_EQ(a, first);
    EXPECT_LT(a, Id("gameEndB"));
}

void NoOp(RValue&, KKObjectBase*, KKObjectBase*, int, RValue*) {}

// The finaliser's id is looked up once by name: the next game's numbering gives the name
// another id, under which it must be found.
TEST(CodeGameEnd, TheNextGamesFinaliserIsFoundUnderItsOwnId)
{
    const bool running = MainLoopRunning;
    MainLoopRunning = true;
    Id("gameEndOther");
    const int32_t disposeBefore = Id("@@Dispose@@");
    EXPECT_EQ(NewStruct()->GetDisposeMethod(), nullptr);   // looks the id up
    MainLoopRunning = false;
    KKTest_ResetRuntime();

    MainLoopRunning = true;
    KKObjectBase* o = NewStruct();
    auto* dispose = new CScriptRef(NoOp);
    auto* other = new CScriptRef(NoOp);
    o->AddObject("@@Dispose@@", dispose, 0);
    o->AddObject("gameEndOther", other, 0);
    ASSERT_EQ(Variable_FindSlot("gameEndOther"), disposeBefore);   // the old game's id of the finaliser
    RValue* found = o->GetDisposeMethod();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->obj, dispose);
    MainLoopRunning = running;
}

TEST(CodeGameEnd, TheNextGameCollectsAsAFreshOneDoes)
{
    const int64_t budget = GC_GetTargetFrameTime();
    GC_SetTargetFrameTime(7);
    for (int i = 0; i < 300; ++i) NewStruct();
    GC_Collect(0);
    GC_Collect(1);
    ASSERT_GT(GC_CollectionCounter(), 0);
    GC_Enable(false);
    GC_RequestCollect();
    KKTest_ResetRuntime();
    EXPECT_TRUE(GC_IsEnabled());
    EXPECT_EQ(GC_GetTargetFrameTime(), budget);
    EXPECT_EQ(GC_CollectionCounter(), 0);
    EXPECT_EQ(GC_NextGeneration(), 0);
    for (int g = 0; g < kGCGenerations; ++g) {
        const GCGenerationStats s = GC_GetGenerationStats(g);
        EXPECT_EQ(s.objectsTouched, 0) << g;
        EXPECT_EQ(s.objectsCollected, 0) << g;
        EXPECT_EQ(s.lastCollection, -1) << g;
        EXPECT_EQ(s.traversalTime, 0) << g;
    }
    // No gc_collect request is left: with collection off, a step does nothing.
    GC_Enable(false);
    GC_Collect(-1);
    EXPECT_EQ(GC_CollectionCounter(), 0);
    GC_Enable(true);
}

TEST(CodeGameEnd, TheFrameArenaIsEmptyAgain)
{
    FrameArena_Alloc(100);
    FrameArena_Reset();   // grown to the frame's demand
    FrameArena_Alloc(400);
    ASSERT_GT(g_FrameArena.m_mainSize, 0);
    KKTest_ResetRuntime();
    EXPECT_EQ(g_FrameArena.m_main, nullptr);
    EXPECT_EQ(g_FrameArena.m_mainSize, 0);
    EXPECT_EQ(g_FrameArena.m_demand, 0);
    EXPECT_EQ(g_FrameArena.m_overflow, nullptr);
}

} // namespace
