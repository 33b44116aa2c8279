#include "tests/KKTestReset.h"

#include "Compat/Host/Host.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"

#include <gtest/gtest.h>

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
    // The shutdown put every hook back to its default; a start installs them again.
    Runner_InstallHooks();
}

namespace {
// Runs the reset once a test's fixture is gone, ahead of the next test's.
class ResetAfterEachTest final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { KKTest_ResetRuntime(); }
};

// Registered while the program starts: the listener list outlives InitGoogleTest.
const bool g_registered = [] {
    Runner_InstallHooks();
    testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    return true;
}();
} // namespace
