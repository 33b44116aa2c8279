/*
 * Checks sleeping, the sleep margin and the game clock against a virtual time source, so the
 * expected times are exact microsecond counts and need no tolerance. The fixture installs its own
 * clock before a test; Timing_Sleep then moves that clock on, and the game clock tests advance it
 * by hand. The margin is not part of the clock and outlives a test, so the tests that change it
 * leave it at 10 again.
 */
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct VirtualClock : ::testing::Test {
    VirtualTimingSource clock;
    void SetUp() override { Timing_SetSource(&clock); }
    // The installed source is a pointer into the fixture, so it must be withdrawn before the clock
    // is destroyed.
    void TearDown() override { Timing_SetSource(nullptr); }
};

TEST_F(VirtualClock, PreciseSleepWaitsOnTimerForAllButTheMargin)
{
    // With a margin of 10 ms, 16667 - 10000 leaves 6667, of which the timer waits whole
    // milliseconds only: 6000. Busy-waiting covers the other 10667, so the total stays exact.
    Timing_Sleep(16667, true);
    EXPECT_EQ(clock.timerWaits, 1);
    EXPECT_EQ(clock.timerWaited, 6000);
    EXPECT_EQ(Timing_Time(), 16667);
}

TEST_F(VirtualClock, PreciseSleepShorterThanMarginOnlyBusyWaits)
{
    Timing_Sleep(9000, true);
    EXPECT_EQ(clock.timerWaits, 0);
    EXPECT_EQ(Timing_Time(), 9000);
}

TEST_F(VirtualClock, SleepIsCutAtThreeSecondsAndIgnoresNonPositive)
{
    Timing_Sleep(0, false);
    Timing_Sleep(-5, true);
    EXPECT_EQ(Timing_Time(), 0);
    // The two ignored calls left the clock at 0, so the absolute time is the length after the cut.
    Timing_Sleep(10000000, false);
    EXPECT_EQ(Timing_Time(), 3000000);
}

TEST_F(VirtualClock, MarginFollowsTimerPeriodAndANegativeOneNeverOversleeps)
{
    Timing_SetSleepMargin(-3);
    EXPECT_EQ(Timing_GetSleepMargin(), -3);                 // kept as set; the sleep treats it as 0
    const int64_t start = Timing_Time();
    Timing_Sleep(5000, true);
    EXPECT_EQ(Timing_Time() - start, 5000);
    Timing_SetSleepMargin(10);
    Timing_BeginTimerPeriod(1);
    EXPECT_EQ(Timing_GetSleepMargin(), 1);
    Timing_EndTimerPeriod();
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
}

// The margin a game is configured with, given while a timer period is in force, is lowered to
// the period and is the margin that ending the period gives back.
TEST_F(VirtualClock, AConfiguredMarginIsLoweredByThePeriodInForce)
{
    // With the period of 2, margins 3 and 12 read as 2 while 0 and 2 stay; ending it gives back
    // the configured value, not the 10 set before.
    const struct {
        int configured, afterPeriod;
    } rows[] = {{3, 3}, {0, 0}, {12, 12}, {2, 2}};
    for (const auto& row : rows) {
        Timing_SetSleepMargin(10);
        Timing_BeginTimerPeriod(2);
        Timing_ConfigureSleepMargin(row.configured);
        EXPECT_EQ(Timing_GetSleepMargin(), std::min(row.configured, 2)) << row.configured;
        Timing_EndTimerPeriod();
        EXPECT_EQ(Timing_GetSleepMargin(), row.afterPeriod) << row.configured;
    }
    Timing_ConfigureSleepMargin(7);                         // no period: as given
    EXPECT_EQ(Timing_GetSleepMargin(), 7);
    Timing_SetSleepMargin(10);
}

TEST_F(VirtualClock, FixedRateTicksIgnoreRealTime)
{
    CGameClock gc;
    gc.SetFPS(60);
    clock.Advance(123456);
    // 1000000 / 60 is cut to 16666, and the 123456 that passed does not count.
    EXPECT_EQ(gc.Tick(), 16666);
    EXPECT_EQ(gc.Tick(), 16666);
    EXPECT_EQ(gc.accumulated, 2 * 16666);
    EXPECT_DOUBLE_EQ(gc.GetFPS(), 60.0);
}

TEST_F(VirtualClock, MeasuredRateFollowsTheClock)
{
    CGameClock gc;
    gc.SetFPS(0);
    EXPECT_DOUBLE_EQ(gc.GetFPS(), 30.0);   // no tick yet
    clock.Advance(1000);
    // This tick only sets the reference; the next one measures 20000 from it, and 1000000 / 20000
    // gives 50.
    gc.Tick();
    clock.Advance(20000);
    EXPECT_EQ(gc.Tick(), 20000);
    EXPECT_DOUBLE_EQ(gc.GetFPS(), 50.0);
}

} // namespace
