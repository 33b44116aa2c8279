#include "tests/KKTestReset.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Graphics/Graphics_Hooks.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Run/Input_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Shader/EffectsManager.h"
#include "Win32/Startup.h"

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
    // The core's hooks as a start installs them: the tests run the layers above the core too.
    CoreHooks_Reset();
    Runner_InstallCoreHooks();
    KKTest_InstallHooks();
}

void KKTest_InstallHooks()
{
    Graphics_InstallHooks();
    Input_InstallHooks();
    InstallWorldHooks();
}

namespace {
// Runs the reset once a test's fixture is gone, ahead of the next test's.
class ResetAfterEachTest final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { KKTest_ResetRuntime(); }
};

// Registered while the program starts: the listener list outlives InitGoogleTest.
const bool g_registered = [] {
    Runner_InstallCoreHooks();
    testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    KKTest_InstallHooks();
    return true;
}();
} // namespace
