// The frame's step of the asynchronous events.
#include "Files/Run/Run_Async.h"

#include "tests/Files/IO/AsyncRequestsKit.h"

#include <gtest/gtest.h>

namespace {

using namespace async_kit;

// The step hands each posted event to the dispatch with `async_load` naming its map, then frees
// the map; the default dispatch (instance events, with no room here) does the same.
TEST_F(AsyncRequests, FrameStepDispatchesEachPostedEventWithItsMap)
{
    const int unseen = Tagged("t");
    AsyncEvent_PostMap(unseen, 75);
    Run_AsyncStep();
    EXPECT_EQ(DsMap_Get(unseen), nullptr);
    EXPECT_EQ(AsyncRequests_Count(), 0);
    Run_SetAsyncDispatch(Record);
    AsyncEvent_PostMap(Tagged("u"), 70);
    Run_AsyncStep();
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().subtype, 70);
    EXPECT_EQ(g_seen.back().tag, "u");
    Run_SetAsyncDispatch(nullptr);
}

} // namespace
