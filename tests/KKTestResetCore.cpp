// The reset of the test programs that link no area above the core (Files/Code and what lies below
// it): the core's part of the runner's shutdown, its hooks' reset and its part of the globals'
// reset between two games, the functions the runner calls (Runner_Shutdown, Runner_ResetHooks,
// Run_ResetGlobals), so such a program needs no higher area to start each test from the core's
// state at start. Test programs of higher areas link tests/KKTestReset.cpp instead, which runs
// the whole shutdown.
#include "tests/KKTestReset.h"

#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Reset.h"

#include <gtest/gtest.h>

// The services' part, ahead of the core's, in a program that links the services' reset.
void KKTest_ResetServices() __attribute__((weak));

void KKTest_ResetRuntime()
{
    if (&KKTest_ResetServices) KKTest_ResetServices();
    Code_Reset();
    CoreHooks_Reset();   // nothing above installs any here
    Code_ResetGlobals();
}

namespace {
// Runs the reset once a test's fixture is gone, ahead of the next test's.
class ResetAfterEachTest final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { KKTest_ResetRuntime(); }
};

// Registered while the program starts: the listener list outlives InitGoogleTest.
const bool g_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ResetAfterEachTest);
    return true;
}();
} // namespace
