// The reset of the test programs that link no area above the core (Files/Code and what lies below
// it): the core's part of the runner's shutdown (Runner_Shutdown and Runner_ResetModules in
// Win32/, then Run_ResetGlobals), the same functions in the same order, so such a program needs no higher area to start
// each test from the core's state at start. Test programs of higher areas link
// tests/KKTestReset.cpp instead, which runs the whole shutdown.
#include "tests/KKTestReset.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_FrameArena.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GCThread.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Script_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_Language.h"

#include <gtest/gtest.h>

// The services' part, ahead of the core's, in a program that links the services' reset.
void KKTest_ResetServices() __attribute__((weak));

void KKTest_ResetRuntime()
{
    if (&KKTest_ResetServices) KKTest_ResetServices();
    // The game data's tables, as the shutdown unloads them: they point into the file's bytes.
    Script_Free();
    Variable_SetRegistryExists(false);
    DebugInfo_Free();
    DebugInfo_ResetLineTables();
    Language_Free();
    Variable_ResetNames();
    DataFile_Forget();
    // What the game made while it ran (the core's share of Runner_ResetModules).
    BuiltinTable_Free();
    Error_ClearLast();
    Error_SetRecording(false);
    Error_ClearRecordedFlag();
    g_CompareEpsilon = 0.00001;
    Random_Reset();
    FrameArena_Free();
    // The collector last, then every hook back to its default (nothing above installs any here).
    GC_Term();
    GC_CollectForTeardown();
    GC_ResetGenerations();
    CoreHooks_Reset();
    // The globals between two games: the global object and the root container let go, the
    // collector's thread stopped and its switches and pacing as at start.
    Variable_Global_DropObject();
    ObjectContainer_Drop();
    GC_CollectForTeardown();
    GC_StopThread();
    GC_FreeDeferredObjects();
    GC_Reset();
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
