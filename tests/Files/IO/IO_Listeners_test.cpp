// The input frame's listeners: each is called at its point of the frame's life; null members and
// the reset are no-ops.
#include "Files/IO/IO_Main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_calls;

InputListeners Recording()
{
    InputListeners l;
    l.started = [] { g_calls += "started "; };
    l.ended = [] { g_calls += "ended "; };
    l.polled = [] { g_calls += "polled "; };
    return l;
}

}  // namespace

TEST(InputListeners, EachIsCalledAtItsPointAndNullOrResetOnesAreNoOps)
{
    struct Case {
        bool dropPolled, reset;
        const char* calls;
    } const cases[] = {
        {false, false, "started polled polled ended "},
        {true, false, "started ended "},
        {false, true, ""},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        InputListeners l = Recording();
        if (c.dropPolled) l.polled = nullptr;
        IO_SetListeners(l);
        if (c.reset) IO_ResetListeners();
        IO_Init();
        IO_StartFrame();
        IO_StartFrame();
        IO_End();
        EXPECT_EQ(g_calls, c.calls) << c.dropPolled << c.reset;
    }
}
