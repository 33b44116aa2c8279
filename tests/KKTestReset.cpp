#include "tests/KKTestReset.h"

#include "Compat/Host/Host.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Startup.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Shader/EffectsManager.h"

#include <gtest/gtest.h>

// The hooks as start-up installs them, whatever a test put in their place.
static void InstallWorldHooks()
{
    Run_ResetWorldHooks();
    Run_InstallWorldHooks();
    Particle_InstallWorldHooks();
    Physics_InstallWorldHooks();
    Effects_InstallWorldHooks();
}

void KKTest_ResetRuntime()
{
    EndGame();
    Runner_EndIO();
    Runner_Shutdown();
    Run_ResetGlobals();
    HostPaths_Reset();
    Host_Shutdown();
    // The switches the options set, as a start with an empty command line sets them.
    g_RunOptions = RunOptions{};
    Runner_ApplyOptions();
    InstallWorldHooks();
}

namespace {
// Runs the reset once a test's fixture is gone, ahead of the next test's.
class ResetAfterEachTest final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { KKTest_ResetRuntime(); }
};

// Registered while the program starts: the listener list outlives InitGoogleTest.
const bool g_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    InstallWorldHooks();
    return true;
}();
} // namespace
