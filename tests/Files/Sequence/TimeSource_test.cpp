// Time sources on a virtual clock: firing on the step the period is used up (and the nearest-step
// rule), repetitions, pause and resume through the tree, callbacks that destroy sources, private
// argument copies, and the built-ins' console lines and results.
#include "Files/Sequence/TimeSource.h"

#include "tests/Files/Function/BuiltinCallKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// One call of the recorder callback: the step it came in and the numbers it was handed. Tests
// compare whole lists of these, so an extra or missing firing shows up as well as a late one.
struct Firing {
    int step;
    std::vector<double> args;
};
// Script callbacks are plain functions with a fixed signature and cannot capture the fixture, so
// what they record and what steers them lives in globals that SetUp resets.
std::vector<Firing> g_fired;
int g_step = 0;
int g_destroyOnFire = -1;   // a source id the callback destroys (time_source_destroy), or -1

// Stores the firing before any destroy call, so a source that destroys itself still counts as
// having fired. The arguments are read straight from `real`, which holds only for numbers; tests
// must not pass text or arrays as elements.
void Recorder(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Firing f{g_step, {}};
    for (int i = 0; i < argc; ++i) f.args.push_back(args[i].real);
    g_fired.push_back(f);
    if (g_destroyOnFire >= 0) CallBuiltin("time_source_destroy", {g_destroyOnFire});
}

// Runs the time sources on a clock that moves only in Steps, so firing steps are exact. Ids 0, 1
// and 2 are the built-in global, game and call-later roots; scripts' own sources come after them.
// Most tests hang theirs under 1, which the tick drives.
class TimeSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitFunctions_Time();
        BuiltinTable_Add("ts_recorder", Recorder, -1, false);
        // The table index of the recorder is what the built-ins accept as a callback, so a failed
        // lookup ends the test here instead of failing every creation later.
        ASSERT_TRUE(BuiltinTable_Find("ts_recorder", &recorder));
        g_fired.clear();
        g_step = 0;
        g_destroyOnFire = -1;
        Error_ClearLast();
        // Gives the frame start a first clock reading. Frame time is the difference between
        // readings, so without it the first step would be measured from whatever clock value came
        // before.
        TimeSource_FrameStart(clock);
    }
    // The sources live in global state. Whatever a test leaves behind is dropped here, or it would
    // fire into the next test's list and upset its TimeSource_CountAll.
    void TearDown() override { TimeSource_Clear(); }

    // Steps of `micros` each: the frame start hands real time to the global and call-later roots,
    // the tick hands the same to the game root and fires.
    void Steps(int n, int64_t micros = 16666)
    {
        for (int i = 0; i < n; ++i) {
            // Raised before the sources run, so a callback in the first step records 1, not 0.
            ++g_step;
            clock += micros;
            TimeSource_FrameStart(clock);
            TimeSource_Tick(micros);
        }
    }
    std::vector<int> FiredSteps() const
    {
        std::vector<int> s;
        for (const Firing& f : g_fired) s.push_back(f.step);
        return s;
    }
    // Makes a source that calls the recorder without arguments and returns its id, or -1 when
    // refused. It does not run until time_source_start. Units are 0 for seconds and 1 for frames;
    // expiry is 0 for the nearest step and 1 for the first step at or after the end; reps of -1
    // repeat for ever.
    int Create(int parent, double period, int units, int reps = 1, int expiry = 1)
    {
        return int(CallBuiltin("time_source_create", {parent, period, units, recorder, Arg::Array({}), reps, expiry}).Real());
    }
    // Returns what the body prints. The test library allows one stdout capture at a time, so a
    // body must not call Captured itself.
    static std::string Captured(const std::function<void()>& body)
    {
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    int recorder = -1;
    int64_t clock = 1000000;
};

TEST_F(TimeSources, FireOnTheStepTheirPeriodIsUsedUp)
{
    // For one second, 60 steps of 16667us give 1000020us, enough at step 60. With 16666us they
    // give 999960us, so 40us remain and the "after" rule waits for step 61. The nearest rule fires
    // at step 60, because 40us is less than half a step, 8333us; at step 59 the remaining 16706us
    // was still too much.
    const struct {
        const char* what;
        double period;
        int units, expiry, reps;
        int64_t stepMicros;
        std::vector<int> steps;   // over the first 62 steps
    } cases[] = {
        {"a second at 60 steps, after", 1.0, 0, 1, 1, 16667, {60}},
        {"a second that 60 steps miss by 40us, after", 1.0, 0, 1, 1, 16666, {61}},
        {"the same, nearest: under half a step remains", 1.0, 0, 0, 1, 16666, {60}},
        {"frames, period 20, for ever", 20, 1, 1, -1, 16666, {20, 40, 60}},
        {"frames, period 2.7 runs as 2, three times", 2.7, 1, 1, 3, 16666, {2, 4, 6}},
    };
    for (const auto& c : cases) {
        g_fired.clear();
        // Only the step count starts again for each case. The clock runs on, since the frame start
        // works with differences between readings.
        g_step = 0;
        int id = -1;
        // Captured here just keeps the warning about the period 2.7 out of the test output; the
        // text itself is checked in the next test.
        Captured([&] { id = Create(1, c.period, c.units, c.reps, c.expiry); });
        ASSERT_GE(id, 3) << c.what;
        CallBuiltin("time_source_start", {id});
        Steps(62, c.stepMicros);
        EXPECT_EQ(FiredSteps(), c.steps) << c.what;
        // Removes the source before the next case, or the endless one would go on firing into the
        // following list. Outside a tick the removal takes effect at once.
        CallBuiltin("time_source_destroy", {id});
        EXPECT_FALSE(CallBuiltin("time_source_exists", {id}).Real()) << c.what;
    }
}

TEST_F(TimeSources, ConfigurationWarningsAndErrors)
{
    // The whole output is compared, so each line also proves that no second message is printed.
    // The period 0.5 is both fractional and too low, yet only the clipping warning appears.
    EXPECT_EQ(Captured([&] { Create(1, 2.7, 1); }),
              "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    EXPECT_EQ(Captured([&] { Create(1, 0.5, 1); }),
              "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    EXPECT_EQ(Captured([&] { Create(1, 0, 0); }),
              "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    // Each row is wrong in a single respect, so the message shows which check refused it. The last
    // two rows have 3 and 8 arguments, just outside the accepted 4 to 7.
    const struct {
        std::vector<Arg> args;
        const char* error;
    } bad[] = {
        {{1, 1.0, 2, 0}, "Illegal time source unit type: 2"},
        {{1, 1.0, 0, "not callable"}, "Time source callback must be a method or function"},
        {{1, 1.0, 0, 0, 5}, "Time source callback arguments must be an array"},
        {{1, 1.0, 0, 0, Arg::Array({}), 0}, "Illegal time source repetition value: 0"},
        {{1, 1.0, 0, 0, Arg::Array({}), -2}, "Illegal time source repetition value: -2"},
        {{1, 1.0, 0, 0, Arg::Array({}), 1, 2}, "Illegal time source expiry type: 2"},
        {{1, 1.0, 0}, "time_source_create: 4-7 arguments are required"},
        {{1, 1.0, 0, 0, Arg::Array({}), 1, 1, 0}, "time_source_create: 4-7 arguments are required"},
    };
    for (const auto& b : bad) {
        Error_ClearLast();
        std::vector<Arg> args;
        // A number in the callback position is replaced by the recorder's index, so that those
        // rows get past the callback check and fail on their own argument. The row with text there
        // keeps it, as the callback is what it tests.
        for (size_t i = 0; i < b.args.size(); ++i)
            args.push_back(i == 3 && b.args[i].v.kind == RVK_NUMBER ? Arg(recorder) : b.args[i]);
        // Starts at a value other than -1, so the result must come from the call.
        double got = 0;
        Captured([&] { got = CallBuiltin("time_source_create", args).Real(); });
        EXPECT_EQ(got, -1) << b.error;
        EXPECT_STREQ(Error_LastMessage(), b.error);
    }
}

TEST_F(TimeSources, RepetitionsStopAndStartAgain)
{
    const int id = Create(1, 1, 1, 3);
    CallBuiltin("time_source_start", {id});
    // Two steps more than the three repetitions need, to show that the source falls silent after
    // the last one.
    Steps(5);
    EXPECT_EQ(FiredSteps(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CallBuiltin("time_source_get_state", {id}).Real(), TS_STOPPED);
    EXPECT_EQ(CallBuiltin("time_source_get_time_remaining", {id}).Real(), 0);
    EXPECT_EQ(CallBuiltin("time_source_get_reps_completed", {id}).Real(), 3);
    EXPECT_EQ(CallBuiltin("time_source_get_reps_remaining", {id}).Real(), 0);
    // Starting a stopped source begins its repetitions afresh. Five steps have passed, so the
    // three new firings fall on 6, 7 and 8, and step 9 stays empty.
    CallBuiltin("time_source_start", {id});
    Steps(4);
    EXPECT_EQ(FiredSteps(), (std::vector<int>{1, 2, 3, 6, 7, 8}));

    const int forever = Create(1, 1, 1, -1);
    // An endless source has no number of repetitions left to report, so the result is undefined
    // and not -1 or 0.
    EXPECT_EQ(CallBuiltin("time_source_get_reps_remaining", {forever}).Kind(), RVK_UNDEFINED);
    EXPECT_EQ(CallBuiltin("time_source_get_period", {forever}).Real(), 1);
    EXPECT_EQ(CallBuiltin("time_source_get_units", {forever}).Real(), 1);
    EXPECT_EQ(CallBuiltin("time_source_get_parent", {forever}).Real(), 1);
}

TEST_F(TimeSources, PauseAndResumeReachTheWholeTree)
{
    // The parent uses the same recorder, so its period of 1000 frames keeps it from firing in this
    // test; every recorded step belongs to the child.
    const int parent = Create(1, 1000, 1, -1);
    const int child = Create(parent, 2, 1, -1);
    EXPECT_EQ(CallBuiltin("time_source_get_children", {parent}).Texts(), (std::vector<std::string>{"#" + std::to_string(double(child))}));
    CallBuiltin("time_source_start", {parent});   // starts its descendants too
    Steps(2);
    EXPECT_EQ(FiredSteps(), (std::vector<int>{2}));
    // Pausing the game root pauses the child two levels below. Steps 3 to 6 then pass without
    // counting, and after the resume the child needs its full two frames, 7 and 8.
    CallBuiltin("time_source_pause", {1});
    EXPECT_EQ(CallBuiltin("time_source_get_state", {child}).Real(), TS_PAUSED);
    Steps(4);
    EXPECT_EQ(FiredSteps().size(), 1u);
    CallBuiltin("time_source_resume", {1});
    Steps(2);
    EXPECT_EQ(FiredSteps(), (std::vector<int>{2, 8}));
    // A child started under a paused parent counts: time is handed down whatever the parent's state.
    CallBuiltin("time_source_pause", {parent});
    CallBuiltin("time_source_start", {child});
    Steps(2);
    EXPECT_EQ(FiredSteps(), (std::vector<int>{2, 8, 10}));
    EXPECT_EQ(CallBuiltin("time_source_get_state", {parent}).Real(), TS_PAUSED);
}

TEST_F(TimeSources, CallbacksThatDestroySources)
{
    const int self = Create(1, 1, 1, -1);
    const int sibling = Create(1, 1, 1, -1);
    CallBuiltin("time_source_start", {self});
    // Sources fire in the order they were created here, so `self` runs before `sibling`. Both use
    // the recorder, so the sibling's firing asks to destroy `self` a second time, which must do no
    // harm.
    CallBuiltin("time_source_start", {sibling});
    // The first destroys itself from its callback: marked, then removed in the same tick.
    g_destroyOnFire = self;
    Steps(1);
    EXPECT_EQ(g_fired.size(), 2u);
    EXPECT_FALSE(CallBuiltin("time_source_exists", {self}).Real());
    // The count leaves out the built-in roots; the one source left is the sibling.
    EXPECT_EQ(TimeSource_CountAll(), 1);
    // A sibling destroyed from an earlier callback is skipped in the rest of the tick.
    const int later = Create(1, 1, 1, -1);
    CallBuiltin("time_source_start", {later});
    g_destroyOnFire = later;
    g_fired.clear();
    Steps(1);
    // Only the sibling fires. The source it destroys was due in the same step but is passed over
    // because it is already marked.
    EXPECT_EQ(g_fired.size(), 1u);
    EXPECT_FALSE(CallBuiltin("time_source_exists", {later}).Real());
    // Ids grow without reuse.
    g_destroyOnFire = -1;
    // The newest id, `later`, has just been freed. Taking the highest living id plus one would
    // hand it out again, so this catches a counter that is not kept separately.
    EXPECT_EQ(Create(1, 1, 1), later + 1);
}

TEST_F(TimeSources, CallbackArgumentsArePrivateCopies)
{
    Arg array = Arg::Array({1.5, 2.5});
    const int id = int(CallBuiltin("time_source_create", {1, 1, 1, recorder, array}).Real());
    // Changes the script's array after the source was made. The callback must still get 1.5 first,
    // not 99, and receives the elements as separate arguments.
    array.v.arr->ElementAt(0)->real = 99;
    CallBuiltin("time_source_start", {id});
    Steps(1);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].args, (std::vector<double>{1.5, 2.5}));
}

TEST_F(TimeSources, BuiltinsRefuseWithTheirConsoleLines)
{
    const int parent = Create(1, 5, 1);
    const int child = Create(parent, 5, 1);
    // Sources made by call_later are hidden from the time_source functions, and call_cancel in
    // turn accepts no ordinary source. The table checks both directions with `later` and `child`.
    const int later = int(CallBuiltin("call_later", {1, 1, recorder}).Real());
    // The calls are refused without side effects, so parent and child still exist for the later
    // rows. Root 0 has no state and refuses start and pause, while root 1 can be paused but not
    // stopped. The last row expects no output, because reading the game root's period is allowed.
    const struct {
        const char* name;
        std::vector<Arg> args;
        std::string line;
    } cases[] = {
        {"time_source_destroy", {parent}, "Error: Cannot destroy the time source (index " + std::to_string(parent) +
                                              ") until its children have been destroyed\n"},
        {"time_source_destroy", {0}, "Error: Cannot destroy a built-in time source\n"},
        {"time_source_stop", {1}, "Error: Cannot stop a built-in time source\n"},
        {"time_source_reset", {0}, "Error: Cannot reset a built-in time source\n"},
        {"time_source_start", {0}, "Error: Cannot change the state of a stateless built-in time source\n"},
        {"time_source_pause", {0}, "Error: Cannot change the state of a stateless built-in time source\n"},
        {"time_source_create", {later, 1, 1, recorder},
         "Error: Index " + std::to_string(later) + " does not correspond to an existing time source\n"},
        {"call_cancel", {child}, "Error: Index " + std::to_string(child) + " does not correspond to an existing time source\n"},
        {"call_cancel", {2}, "Error: Cannot destroy a built-in time source\n"},
        {"time_source_get_period", {999}, "Error: Index 999 does not correspond to an existing time source\n"},
        {"time_source_get_period", {1}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Captured([&] { CallBuiltin(c.name, c.args); }), c.line) << c.name;
    EXPECT_EQ(CallBuiltin("time_source_create", {later, 1, 1, recorder}).Real(), -1);
    EXPECT_FALSE(CallBuiltin("time_source_exists", {later}).Real());

    // Destroying a tree; the game root keeps itself and loses its children.
    CallBuiltin("time_source_destroy", {parent, true});
    EXPECT_FALSE(CallBuiltin("time_source_exists", {child}).Real());
    Create(1, 5, 1);
    CallBuiltin("time_source_destroy", {1, true});
    EXPECT_TRUE(CallBuiltin("time_source_exists", {1}).Real());
    EXPECT_EQ(CallBuiltin("time_source_get_children", {1}).Texts(), std::vector<std::string>{});
}

TEST_F(TimeSources, CallLaterFiresWithoutAStartAndGoes)
{
    CallBuiltin("call_later", {2, 1, recorder});
    const int repeating = int(CallBuiltin("call_later", {3, 1, recorder, true}).Real());
    // The single call fires at step 2 and is removed by itself. The repeating one fires at 3 and 6
    // and would be due next at 9, so one source is left after seven steps.
    Steps(7);
    EXPECT_EQ(FiredSteps(), (std::vector<int>{2, 3, 6}));
    EXPECT_EQ(TimeSource_CountAll(), 1);
    CallBuiltin("call_cancel", {repeating});
    EXPECT_EQ(TimeSource_CountAll(), 0);
}

// Both conversions are 60 divided by the input, so 120 beats per minute give 0.5 seconds and the
// reverse. Zero and negative inputs give infinity; for -1 that replaces the plain quotient of -60.
TEST(TimeTempo, SecondsAndBeatsPerMinute)
{
    InitFunctions_Time();
    const struct {
        const char* name;
        double in, out;
    } cases[] = {{"time_bpm_to_seconds", 120, 0.5}, {"time_seconds_to_bpm", 0.5, 120},
                 {"time_bpm_to_seconds", 0, INFINITY}, {"time_seconds_to_bpm", -1, INFINITY}};
    for (const auto& c : cases) EXPECT_EQ(CallBuiltin(c.name, {c.in}).Real(), c.out) << c.name << " " << c.in;
}

} // namespace
