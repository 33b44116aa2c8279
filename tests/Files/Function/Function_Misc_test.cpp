// The miscellaneous group: debug commands, game speed, alarms, event dispatch through its hooks,
// collector control, and the variable and static built-ins on structs.
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Run/Run_Instance.h"
#include "Platform/MemCapture.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include "BuiltinCallKit.h"
#include "tests/Files/Code/ScriptKit.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test registers the built-ins under test and starts with an empty last-error message, so a
// message it checks comes from its own calls.
struct Misc : ::testing::Test {
    void SetUp() override
    {
        InitFunctions_Misc();
        Error_ClearLast();
    }
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    static Arg NewStruct()
    {
        RValue v;
        RValue_NewStruct(&v);
        Struct_InitPlainObject(&v);
        return Arg(v);
    }
    // Reads a number out of a returned struct. A missing member gives -999, which fails the
    // comparisons made here instead of dereferencing null. The result has to hold an object,
    // because its pointer is followed without a check of the kind.
    static double Member(const Result& s, const char* name)
    {
        RValue* v = s.v.obj->FindVarSlotByName(name);
        return v ? RValue_ToReal(v) : -999;
    }
};

// A command matches when the text begins with its keyword: "DumpMemoryNow" still dumps, and
// "VMTraceOnPlease" still turns tracing on.
TEST_F(Misc, DebugCommandsMatchTheirLeadingCharacters)
{
    testing::internal::CaptureStdout();
    Result dump = Call("debug_event", {"DumpMemoryNow"});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Total memory used = "), std::string::npos);
    ASSERT_EQ(dump.Kind(), RVK_OBJECT);
    EXPECT_GT(Member(dump, "totalUsed"), 0);

    // Quiet suppresses the printed text but not the answer, so the output and the returned struct
    // are checked separately.
    testing::internal::CaptureStdout();
    Result quiet = Call("debug_event", {"DumpMemory", true});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "quiet with exactly two arguments, the second true";
    EXPECT_GT(Member(quiet, "totalUsed"), 0);

    // Cleared first, so that the flag still being false after "VMTrace" shows that this command
    // left it alone.
    g_VMTrace = false;
    Result none = Call("debug_event", {"VMTrace"});
    EXPECT_EQ(none.Kind(), RVK_OBJECT);
    EXPECT_FALSE(g_VMTrace) << "VMTrace is shorter than either trace keyword's match";
    Call("debug_event", {"VMTraceOnPlease"});
    EXPECT_TRUE(g_VMTrace);

    testing::internal::CaptureStdout();
    Result counts = Call("debug_event", {"ResourceCounts", true});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // With no maps the count is 0, while the highest buffer index is -1, since 0 would be a valid
    // index.
    EXPECT_EQ(Member(counts, "mapCount"), 0);
    EXPECT_EQ(Member(counts, "bufferMaxIndex"), -1);
}

// "GetUsedMem" counts the process's private memory: memory the runtime's allocator never saw
// shows in it.
TEST_F(Misc, UsedMemoryIsTheProcesssPrivateBytes)
{
    Result before = Call("debug_event", {"GetUsedMem"});
    const RValue* b = before.v.obj->FindVarSlotByName("usedMem");
    ASSERT_NE(b, nullptr);
    // The kind is required before i64 is read directly below; for a result stored as a real that
    // field would be meaningless.
    ASSERT_EQ(RValue_GetKind(b), RVK_INT64);
    uint64_t allocatorUsed = 0, allocatorFree = 0, allocatorPeak = 0;
    MemoryManager::GetStats(allocatorUsed, allocatorFree, allocatorPeak);
    EXPECT_GT(b->i64, int64_t(allocatorUsed)) << "the process holds more than the allocator";
    // The count is the whole process's: memory the process gives back meanwhile (a sanitizer's
    // allocator releases freed blocks when it likes) lowers it. A block that is counted shows in
    // one of three tries; one that is not counted shows in none.
    constexpr size_t kOutside = size_t(32) << 20;
    int64_t best = 0;
    // Nine tenths of the 32 MiB block is 30198988 bytes, the growth that ends the loop early.
    // Because best starts at 0 and keeps the maximum, a try in which the process shrank cannot
    // pull the result down.
    for (int attempt = 0; attempt < 3 && best < int64_t(kOutside) * 9 / 10; ++attempt) {
        Result from = Call("debug_event", {"GetUsedMem"});
        // Pages of the system, every one touched; mapped here, not taken from the C heap, which
        // may hold enough freed memory of an earlier test to serve them without growing.
        void* mapped = mmap(nullptr, kOutside, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        char* outside = static_cast<char*>(mapped);
        // An anonymous mapping gets its physical pages when they are written, so without this
        // write the block might not show in the count.
        std::memset(outside, 1, kOutside);
        Result after = Call("debug_event", {"GetUsedMem"});
        const RValue* f = from.v.obj->FindVarSlotByName("usedMem");
        const RValue* a = after.v.obj->FindVarSlotByName("usedMem");
        // Read while the block is still mapped. The assertions wait until after munmap, because a
        // failing ASSERT returns from the test at once and would leave the mapping behind.
        const bool touched = outside[kOutside / 2] == 1;
        munmap(mapped, kOutside);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(touched);
        best = std::max<int64_t>(best, a->i64 - f->i64);
    }
    EXPECT_GE(best, int64_t(kOutside) * 9 / 10);
}

// Every command's text goes to the allocation-capture log before it is matched.
std::vector<std::string> g_captured;
TEST_F(Misc, DebugCommandsAreWrittenToTheAllocationCaptureLog)
{
    // The sink has no captures and appends to the shared list, so entries from an earlier run are
    // dropped first.
    g_captured.clear();
    MemCapture_SetSink([](const char* text) { g_captured.push_back(text); });
    Call("debug_event", {"VMTraceOff"});
    // An unknown command is logged too, and its "%s" has to arrive unchanged, which shows that the
    // text is not used as a format string.
    Call("debug_event", {"no such %s command"});
    Call("debug_event", {"ResourceCounts", true});
    MemCapture_SetSink(nullptr);
    EXPECT_EQ(g_captured, (std::vector<std::string>{"VMTraceOff", "no such %s command", "ResourceCounts"}));
}

// "collection_time" is the time the last completed collection took, over all its steps.
TEST_F(Misc, CollectorStatsReportTheCollectionTime)
{
    // Every reading is 5 microseconds after the one before, so a collection timed by two readings
    // takes more than 0 however fast the machine is.
    struct TickingClock : VirtualTimingSource {
        int64_t NowMicros() override { return now += 5; }
    } clock;
    Timing_SetSource(&clock);
    EXPECT_EQ(Member(Call("gc_get_stats"), "collection_time"), 0) << "nothing collected yet";
    Call("gc_collect");
    // The test drives the collector directly and requires a completed collection before it reads
    // the statistic, which covers completed collections.
    GC_Collect(-1);
    ASSERT_TRUE(GC_StepCompletedCollection());
    const double time = Member(Call("gc_get_stats"), "collection_time");
    Timing_SetSource(nullptr);
    EXPECT_GT(time, 0);
    EXPECT_EQ(time, double(GC_CollectionTime()));
}

// The second argument picks the unit: 0 for frames per second, 1 for microseconds per frame.
// Setting 16666 microseconds gives 1000000 / 16666 = 60.0024 frames per second, hence the
// tolerance of 0.01.
TEST_F(Misc, GameSpeedInFramesAndMicroseconds)
{
    Call("game_set_speed", {30, 0});
    EXPECT_EQ(Call("game_get_speed", {0}).Real(), 30);
    Call("game_set_speed", {16666, 1});
    EXPECT_NEAR(Call("game_get_speed", {0}).Real(), 60, 0.01);
    EXPECT_NEAR(Call("game_get_speed", {1}).Real(), 16666, 1e-6);
    Call("game_set_speed", {0, 1});
    EXPECT_EQ(Call("game_get_speed", {0}).Real(), 0) << "0 switches to the measured rate";
    Call("game_set_speed", {-1, 0});
    EXPECT_EQ(std::string(Error_LastMessage()), "game_set_speed() - game time can't run backwards");
}

// These built-ins act on the instance that calls them. They are therefore looked up by name and
// called by index with self passed in, which the fixture's Call has no parameter for.
TEST_F(Misc, AlarmsAndEventsOfTheCallingInstance)
{
    CInstance* self = Instance_Create(0, 0, 0);
    ASSERT_NE(self, nullptr);
    RValue args[2] = {RValue(3.0), RValue(25.0)};
    RValue result;
    result.kind = RVK_UNDEFINED;
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find("alarm_set", &id));
    BuiltinTable_CallByIndex(id, result, self, self, 2, args);
    ASSERT_TRUE(BuiltinTable_Find("alarm_get", &id));
    BuiltinTable_CallByIndex(id, result, self, self, 1, args);
    EXPECT_EQ(result.real, 25);
    // Alarm 3 was set to 25 above; index 12 is outside the alarms and reads as -1.
    args[0] = 12.0;
    BuiltinTable_CallByIndex(id, result, self, self, 1, args);
    EXPECT_EQ(result.real, -1);

    // Static, so the hook's lambda can reach the list without capturing it. It outlives one run of
    // the test and is therefore cleared before use.
    static std::vector<std::tuple<int, int, int>> performed;
    performed.clear();
    g_pMiscPerformEvent = [](CInstance*, CInstance*, int object, int type, int subtype) { performed.emplace_back(object, type, subtype); };
    args[0] = 3.0;
    ASSERT_TRUE(BuiltinTable_Find("event_user", &id));
    BuiltinTable_CallByIndex(id, result, self, self, 1, args);
    args[0] = 2.0;
    args[1] = 4.0;
    ASSERT_TRUE(BuiltinTable_Find("event_perform", &id));
    BuiltinTable_CallByIndex(id, result, self, self, 2, args);
    // event_user(3) arrives as type 7 with subtype 10 + 3 = 13, while event_perform(2, 4) passes
    // its numbers through. Both name object -1.
    EXPECT_EQ(performed, (std::vector<std::tuple<int, int, int>>{{-1, 7, 13}, {-1, 2, 4}}));
    // The hook is removed before the last call, which is made without an instance and has to
    // report an error.
    g_pMiscPerformEvent = nullptr;
    Call("event_inherited");
    EXPECT_EQ(std::string(Error_LastMessage()), "Attempt to dispatch event on non-instance object");
}

TEST_F(Misc, CollectorSwitches)
{
    Call("gc_enable", {false});
    EXPECT_EQ(Call("gc_is_enabled").Real(), 0);
    // Switched back on, so the collector is not left disabled for the tests that follow.
    Call("gc_enable", {true});
    Call("gc_target_frame_time", {-50});
    Result budget = Call("gc_get_target_frame_time");
    EXPECT_EQ(budget.Kind(), RVK_INT64);
    EXPECT_EQ(budget.v.i64, 0) << "the budget is clamped at 0";
    Result stats = Call("gc_get_stats");
    EXPECT_EQ(Member(stats, "num_generations"), 5);
}

TEST_F(Misc, StructVariablesByName)
{
    Arg s = NewStruct();
    Call("variable_struct_set", {s, "n", 2});
    // The two setters differ in what they answer: the post form gives the value before the write,
    // here 2, and the pre form gives the value just written, here 7.
    EXPECT_EQ(Call("variable_struct_set_post", {s, "n", 5}).Real(), 2);
    EXPECT_EQ(Call("variable_struct_get", {s, "n"}).Real(), 5);
    EXPECT_EQ(Call("variable_struct_set_pre", {s, "n", 7}).Real(), 7);
    EXPECT_EQ(Call("variable_struct_exists", {s, "n"}).Real(), 1);
    EXPECT_EQ(Call("variable_struct_get", {s, "absent"}).Kind(), RVK_UNDEFINED);
    // The refused name must not be stored either: the count of 2 further down covers just "n" and
    // "m".
    Call("variable_struct_set", {s, "@@hidden", 1});
    EXPECT_EQ(std::string(Error_LastMessage()), "illegal to use internal names (names that start with @@)");

    // The instance setter accepts a struct as its target, and the member it adds is counted with
    // the others.
    Call("variable_instance_set", {s, "m", "text"});
    EXPECT_EQ(Call("variable_struct_names_count", {s}).Real(), 2);
    std::vector<std::string> names = Call("variable_struct_get_names", {s}).Texts();
    // Sorted because the test does not depend on the order in which the names are returned.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"m", "n"}));
    Call("variable_struct_remove", {s, "n"});
    EXPECT_EQ(Call("variable_struct_exists", {s, "n"}).Real(), 0);
    // An empty struct has 0 names, which differs from the -1 given for an id that belongs to no
    // instance.
    EXPECT_EQ(Call("variable_struct_names_count", {NewStruct()}).Real(), 0);
    EXPECT_EQ(Call("variable_struct_names_count", {123456}).Real(), -1) << "no such instance";

    // A member of the prototype: seen by exists, untouched by remove.
    Arg proto = NewStruct();
    Call("variable_struct_set", {proto, "shared", 1});
    // From here proto is the prototype of s, so a name that s lacks is looked up there.
    Call("static_set", {s, proto});
    EXPECT_EQ(Call("static_get", {s}).v.obj, proto.v.obj);
    Call("variable_struct_remove", {s, "shared"});
    EXPECT_EQ(Call("variable_struct_exists", {s, "shared"}).Real(), 1);
    // The set with a result writes the struct's own new cell and answers its value, not the
    // prototype's; the prototype keeps its own.
    EXPECT_EQ(Call("variable_struct_set_post", {s, "shared", 9}).Kind(), RVK_UNDEFINED);
    EXPECT_EQ(Call("variable_struct_get", {s, "shared"}).Real(), 9);
    // The write to s made a cell of its own holding 9, which now hides the prototype's 1 without
    // changing it.
    EXPECT_EQ(Call("variable_struct_get", {proto, "shared"}).Real(), 1);
    EXPECT_EQ(Call("variable_struct_set_post", {s, "shared", 10}).Real(), 9) << "now its own";
}

// Body for the script registered below. It hands back the result untouched, since the test looks
// at the function's static struct and not at what a call does.
RValue& NoOp(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

TEST_F(Misc, StaticGetOfAFunctionIdGivesTheFunctionsStaticStruct)
{
    const int script = Script_StandInAddCompiled("pfl_Script_counted", NoOp, false);
    // Script ids start at 100000, so script index 4 would be id 100004. Adding 1 to the newest id
    // names no script, and 3 lies below the range, among the built-ins.
    const Result st = Call("static_get", {100000 + script});
    ASSERT_EQ(st.Kind(), RVK_OBJECT);
    EXPECT_EQ(st.v.obj, Script_GetStaticStruct(100000 + script));
    EXPECT_EQ(Call("static_get", {100000 + script}).v.obj, st.v.obj) << "made once, then shared";
    EXPECT_EQ(Call("static_get", {100000 + script + 1}).Kind(), RVK_UNDEFINED) << "no such script";
    EXPECT_EQ(Call("static_get", {3}).Kind(), RVK_UNDEFINED) << "built-in ids have none";
}

} // namespace
