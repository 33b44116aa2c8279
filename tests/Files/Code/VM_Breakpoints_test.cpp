// The interpreter's breakpoint table: entries patch the break word into the code and put the
// saved word back.
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"

#include <gtest/gtest.h>

TEST(VMBreakpoints, ArmDisarmRestoresTheCodeAndTheTableHasFixedRoom)
{
    uint32_t code[3] = {0x84020007u, 0x9C020000u, 0x9D000000u};
    VM_Init();
    VM_AddBreakpoint(&code[1], 0, nullptr);
    VM_AddBreakpoint(&code[1], 0, nullptr);   // the same address once
    EXPECT_EQ(VM_BreakpointCount(), 1);
    VM_ArmBreakpoints();
    EXPECT_EQ(code[1], VM_BREAKPOINT_WORD);
    EXPECT_EQ(code[0], 0x84020007u);
    VM_DisarmBreakpoints();
    EXPECT_EQ(code[1], 0x9C020000u);
    g_VMSuspendBreakpoints = true;             // suspended: arming writes nothing
    VM_ArmBreakpoints();
    EXPECT_EQ(code[1], 0x9C020000u);
    g_VMSuspendBreakpoints = false;
    VM_RemoveBreakpoint(&code[1]);
    EXPECT_EQ(VM_BreakpointCount(), 0);

    std::vector<uint32_t> many(kVMBreakpointCount + 4, 0x9D000000u);
    for (uint32_t& w : many) VM_AddBreakpoint(&w, 0, nullptr);
    EXPECT_EQ(VM_BreakpointCount(), kVMBreakpointCount);   // a full table adds nothing
    VM_ClearBreakpoints();
    EXPECT_EQ(VM_BreakpointCount(), 0);
}

// A restart the debugger link asked for holds its breakpoints back; the restarted game arms them
// again, once, and only while the link is on.
TEST(VMBreakpoints, TheRestartedGameArmsTheBreakpointsTheLinkHeldBack)
{
    const struct { bool server, pending; uint32_t word; bool pendingAfter; } rows[] = {
        {true, true, VM_BREAKPOINT_WORD, false},
        {true, false, 0x9C020000u, false},
        {false, true, 0x9C020000u, true},
    };
    DebugLinkCore* const installed = g_DebugHooks.link;
    int serverStandIn = 0;   // the link is on while it has a server; this one is never reached
    for (const auto& r : rows) {
        uint32_t code[2] = {0x84020007u, 0x9C020000u};
        VM_Init();
        VM_AddBreakpoint(&code[1], 0, nullptr);
        DebugLinkCore link;
        link.server = r.server ? reinterpret_cast<kkServer*>(&serverStandIn) : nullptr;
        link.restartPending = r.pending;
        g_DebugHooks.link = &link;
        VM_RearmBreakpointsAfterRestart();
        g_DebugHooks.link = installed;
        EXPECT_EQ(code[1], r.word) << r.server << r.pending;
        EXPECT_EQ(link.restartPending, r.pendingAfter) << r.server << r.pending;
        VM_ClearBreakpoints();
        EXPECT_EQ(code[1], 0x9C020000u);
    }
}
