// The core's hook tables with nothing installed: every slot is a callable no-op, so the core, and
// a program that installs nothing, run; the profiler's brackets and scopes leave frames unprofiled.
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Profiler.h"

#include <gtest/gtest.h>

#include <string>

TEST(CoreHooks, WithNothingInstalledTheHostAndProfilerSlotsAreNoOps)
{
    CoreHooks_Reset();
    g_HostServices.processMessages();
    g_HostServices.bringToFront();
    EXPECT_FALSE(g_HostServices.quitPosted());
    {
        ProfilerFrameScope frame;
        EXPECT_FALSE(g_ProfilerActive);
        ProfilerStepScope step;
        ProfilerNamed phase(kPhaseDrawRoom);
        ProfilerCodeScope code(3);
        EXPECT_FALSE(step.open || phase.open || code.open);
    }
    EXPECT_EQ(g_ProfilerHooks.publishedOverhead(), 0);
    EXPECT_FALSE(g_ProfilerActive);
}

// The dump and the debugger name a phase by its index: the table and the phases agree.
TEST(CoreHooks, NamedPhasesHaveTheirNames)
{
    const struct { int index; const char* name; } rows[] = {
        {kPhaseHandleCollision, "HandleCollision"}, {kPhasePreciseCollision, "PreciseCollision"},
        {kPhaseParticlesUpdateAll, "ParticleSystem_UpdateAll"}, {kPhaseSpriteDraw, "SpriteDraw"},
        {kPhaseRoomSpeedSync, "RoomSpeedSync"}, {kPhaseDoAStep, "DoAStep"}, {kPhaseStartFrame, "Start_Frame"},
        {kPhaseEndFrame, "End_Frame"}, {-1, "<?>"}, {kPhaseEndFrame + 1, "<?>"},
    };
    for (const auto& r : rows) EXPECT_EQ(std::string(Profiler_NamedScope(r.index)), r.name) << r.index;
}
