// Frame pacing, the frame body's gates and the program entry's host services.
#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Files/Data/Data_File.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Profiler.h"
#include "Files/IO/IO_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Run/Room_Class.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"
#include "Win32/PlayforgeM.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

TEST(FrameTiming, TheWaitIsTheFramePeriodLessTheWorkClamped)
{
    const struct {
        int32_t rate;
        int64_t elapsed, wait;
    } rows[] = {
        {30, 0, 33333}, {30, 10000, 23333}, {30, 40000, 0}, {1, 0, 1000000}, {1, -500000, 1000000}, {1000, 0, 1000},
    };
    for (const auto& row : rows) EXPECT_EQ(Frame_Wait(row.rate, row.elapsed), row.wait) << row.rate << " " << row.elapsed;
}

TEST(FrameTiming, RoomSpeedBelowOneIsWrittenBackAsOne)
{
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    g_CurrentGeneration = false;
    CRoom room;
    room.speed = 0;
    Run_CurrentRoom = &room;
    Frame_ResetTiming();
    const int64_t before = Timing_Time();
    EXPECT_EQ(Run_Frame(), 60);                     // the game is not running
    EXPECT_EQ(room.speed, 1);
    EXPECT_EQ(Frame_TargetRate, 1);
    EXPECT_EQ(Timing_Time() - before, 1000000);     // one frame of one second, on the virtual clock
    Run_CurrentRoom = nullptr;
    Timing_SetSource(nullptr);
}

TEST(FrameTiming, ARateThatDividesTheRefreshIsPacedByTheVerticalBlank)
{
    const struct {
        bool timed;
        int32_t rate;
        bool vsync;
        float refresh;
        int interval;
        int64_t wait;   // of a 10000 us wait
    } rows[] = {
        {true, 30, false, 60.0f, 2, 0},       // ratio 2: two blanks a frame, no sleep
        {true, 60, false, 60.0f, 1, 0},
        {true, 60, true, 120.0f, 2, 0},
        {true, 45, false, 60.0f, 0, 10000},   // ratio 1.33: the frame sleeps
        {true, 45, true, 60.0f, 1, 10000},
        {true, 1000, true, 60.0f, 1, 0},      // ratio 0.06 rounds to 0: not slowed, vsync kept
        {true, 1000, false, 60.0f, 0, 0},
        {true, 12, false, 60.0f, 0, 10000},   // ratio 5: too many blanks
        {true, 59, true, 60.0f, 1, 0},        // within 0.1 of 1
        {false, 60, true, 60.0f, 1, 10000},   // untimed: vsync only
    };
    for (const auto& row : rows) {
        int interval = -1;
        EXPECT_EQ(Frame_PaceByVerticalBlank(row.timed, row.rate, 10000, row.vsync, row.refresh, interval), row.wait)
            << row.rate << " " << row.refresh;
        EXPECT_EQ(interval, row.interval) << row.rate << " " << row.refresh << " " << row.vsync;
    }
}

// The band helpers rest only while the loop really sleeps a quarter of the period or more and the
// work of a turn fits in half the period, and keep resting up to three quarters; a shorter sleep
// (a virtual clock, late frames) or more work than that wakes them.
TEST(FrameTiming, BandHelpersRestOnlyWhileTheLoopSleepsMostOfEachFrame)
{
    constexpr int64_t kPeriod = 16666;
    const struct {
        bool resting;
        int64_t slept, work;
        bool rests;
    } rows[] = {
        {false, 13000, 3000, true},    // paced, little work
        {false, 8000, 8000, true},     // up to a half
        {false, 7000, 9000, false},    // over a half: not yet
        {true, 4200, 12000, true},     // a half to three quarters: kept
        {true, 4200, 12600, false},    // more than three quarters
        {true, 4000, 3000, false},     // under a quarter asleep: the frame is late
        {true, 0, 100, false},         // a virtual clock: nothing waited on the wall clock
    };
    for (const auto& row : rows) {
        int hold = 0;
        EXPECT_EQ(Frame_HelpersRest(row.resting, hold, row.slept, row.work, kPeriod), row.rests)
            << row.resting << " " << row.slept << " " << row.work;
    }
    // After a busy turn they stay awake for a second's worth of turns, however idle those are; a
    // late turn with little work wakes them for one turn.
    for (const auto& busy : {std::pair<int64_t, int64_t>{5000, 16000}, {3000, 9000}, {3000, 3000}}) {
        int hold = 0;
        EXPECT_FALSE(Frame_HelpersRest(true, hold, busy.first, busy.second, kPeriod));
        int awake = 0;
        while (!Frame_HelpersRest(false, hold, 13000, 1000, kPeriod) && awake < 1000) ++awake;
        EXPECT_EQ(awake, busy.second > kPeriod / 2 ? 60 : 0) << busy.first << " " << busy.second;
    }
}

// Each frame writes the present's blank count; a rate paced by the present leaves the frame loop no
// sleep of its own; `display_reset(aa, true)` makes the presents sync; the sleep timing method
// leaves the count alone and the frame sleeps.
TEST(FrameTiming, TheFrameLoopWritesTheSwapIntervalFromVsyncAndTheRateRatio)
{
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    g_CurrentGeneration = false;
    CRoom room;
    Run_CurrentRoom = &room;
    Frame_ResetTiming();
    struct Case {
        int speed;
        bool vsync, sleepTiming;
        int interval;
        int64_t frameWait;   // the frame loop's own wait on the virtual clock
    };
    const Case cases[] = {
        {30, false, false, 2, 0},
        {45, false, false, 0, 22222},
        {45, true, false, 1, 22222},
        {60, false, false, 1, 0},
        {30, false, true, -7, 33333},
    };
    for (const Case& c : cases) {
        room.speed = c.speed;
        RValue result, args[2] = {RValue(0.0), RValue(c.vsync ? 1.0 : 0.0)};
        F_DisplayReset(result, nullptr, nullptr, 2, args);
        EXPECT_EQ(GR_D3D_GetVsync(), c.vsync);
        GR_D3D_SetSleepTiming(c.sleepTiming);
        swapInterval = -7;
        Frame_WaitBase = Timing_Time();
        const int64_t before = Timing_Time();
        Run_Frame();
        EXPECT_EQ(swapInterval, c.interval) << c.speed << " " << c.vsync;
        EXPECT_EQ(Timing_Time() - before, c.frameWait) << c.speed << " " << c.vsync;
    }
    RValue result, args[2] = {RValue(0.0), RValue(0.0)};
    F_DisplayReset(result, nullptr, nullptr, 2, args);
    g_ResizeCountdown = 0;
    GR_D3D_SetSleepTiming(false);
    swapInterval = 0;
    Run_CurrentRoom = nullptr;
    Timing_SetSource(nullptr);
}

// A clock whose every reading moves it on by `step`: the profiler's own bookkeeping takes time.
struct SteppingClock : VirtualTimingSource {
    int64_t step = 0;
    int64_t NowMicros() override { return now += step; }
};

// The frame-rate wait runs while the debugger link's switch is on, and leaves out of the work the
// time the profiler spent measuring the previous frame.
TEST(FrameTiming, TheWaitFollowsTheDebuggersSwitchAndLeavesOutTheProfilersOverhead)
{
    SteppingClock clock;
    Timing_SetSource(&clock);
    g_CurrentGeneration = false;
    CRoom room;
    room.speed = 1;
    Run_CurrentRoom = &room;
    Frame_ResetTiming();
    auto frame = [&] {
        Frame_WaitBase = Timing_Time() - 400000;
        const int64_t before = Timing_Time();
        Run_Frame();
        return Timing_Time() - before;
    };
    EXPECT_EQ(frame(), 600000);
    Frame_WaitOn = false;
    EXPECT_EQ(frame(), 0);
    Frame_WaitOn = true;

    CProfiler::Init(nullptr, 0);
    CProfiler::SetEnabled(true);
    CProfiler::BeginFrame();
    clock.step = 700;   // one scope costs the profiler 700 us
    CProfiler::Push(kProfileBuiltin, 1);
    clock.step = 0;
    CProfiler::Pop();
    CProfiler::EndFrame();
    EXPECT_EQ(frame(), 600700);
    CProfiler::Shutdown();
    Run_CurrentRoom = nullptr;
    Timing_SetSource(nullptr);
}

TEST(ProgramEntry, AtSignFilesMoveIntoFoldersOnlyInsideTheirFolder)
{
    const std::string dir = testing::TempDir() + "atsign";
    FS_MakeDirectory(dir.c_str());
    const struct {
        const char* flat;
        const char* moved;          // null: left where it is
    } rows[] = {
        {"maps@2024@one.sav", "maps/2024/one.sav"}, {"a@b", "a/b"},   {"..@escape.txt", nullptr},
        {"@lead.txt", nullptr},                      {"a@@b", nullptr}, {"a@.@b", nullptr},
        {"trail@", nullptr},                         {"plain.txt", nullptr},
    };
    for (const auto& row : rows) {
        FILE* f = std::fopen((dir + "/" + row.flat).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(Program_UnflattenAtSignFiles(dir), 2);
    for (const auto& row : rows) {
        const bool stayed = FS_GetKind((dir + "/" + row.flat).c_str()) == FS_Kind::Regular;
        EXPECT_EQ(stayed, row.moved == nullptr) << row.flat;
        if (row.moved) {
            EXPECT_EQ(FS_GetKind((dir + "/" + row.moved).c_str()), FS_Kind::Regular) << row.moved;
        }
    }
    EXPECT_EQ(FS_GetKind((testing::TempDir() + "escape.txt").c_str()), FS_Kind::None);
}

TEST(ProgramEntry, AtSignEntriesWithASkippedAttributeStayWhereTheyAre)
{
    // Read-only, hidden, system (here: a link) and directory entries are skipped; a plain file and
    // a file that is only executable move.
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "atsign-attributes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    enum Kind { Plain, ReadOnly, Hidden, Link, Directory, Executable };
    const struct {
        const char* flat;
        Kind kind;
        const char* moved;          // null: left where it is
    } rows[] = {
        {"p@plain.txt", Plain, "p/plain.txt"},  {"r@readonly.txt", ReadOnly, nullptr}, {".h@hidden.txt", Hidden, nullptr},
        {"l@link.txt", Link, nullptr},          {"d@dir", Directory, nullptr},         {"x@run.sh", Executable, "x/run.sh"},
    };
    for (const auto& row : rows) {
        const fs::path path = dir / row.flat;
        if (row.kind == Directory) {
            fs::create_directory(path);
            continue;
        }
        if (row.kind == Link) {
            fs::create_symlink(dir / "p@plain.txt", path);
            continue;
        }
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        if (row.kind == ReadOnly) fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
        if (row.kind == Executable) fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    }
    EXPECT_EQ(Program_UnflattenAtSignFiles(dir.string()), 2);
    for (const auto& row : rows) {
        std::error_code ec;
        const bool stayed = fs::exists(fs::symlink_status(dir / row.flat, ec));
        EXPECT_EQ(stayed, row.moved == nullptr) << row.flat;
        if (row.moved) EXPECT_TRUE(fs::is_regular_file(dir / row.moved)) << row.moved;
    }
    EXPECT_FALSE(fs::exists(dir / "r")) << "no folder is made for a skipped entry";
    fs::permissions(dir / "r@readonly.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(dir);
}

// A pass's early initialisation frees every view port the last pass's room drawing filled and
// switches the application surface back on.
TEST(ProgramEntry, EarlyInitialisationResetsTheViewPorts)
{
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    Host_Init(o);
    Window_SetViewPort(3, 0, 0, 320, 240, 0, 0, 320, 240, 0, -1, -1);
    Window_SetViewPort(31, 0, 0, 10, 10, 0, 0, 10, 10, 0, -1, -1);
    g_ApplicationSurfaceEnabled = false;
    ASSERT_TRUE(Runner_EarlyInit());
    for (int i = 0; i < VIEW_PORT_COUNT; ++i) EXPECT_EQ(g_ViewPorts[i].inUse, 0) << i;
    EXPECT_TRUE(g_ApplicationSurfaceEnabled);
}

// The early initialisation clears the live input block, turns the allocator's pools on and makes
// a failed allocation a runtime error on the main thread; on another thread the request only
// returns null, as no script is there to take the error.
TEST(ProgramEntry, EarlyInitialisationTurnsThePoolsOnAndReportsFailedAllocations)
{
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    Host_Init(o);
    g_InputBlock.records[5].x = 77;
    ASSERT_TRUE(Runner_EarlyInit());
    EXPECT_EQ(g_InputBlock.records[5].x, 0);
    void* small = MemoryManager::Alloc(40, __FILE__, __LINE__, false);
    EXPECT_EQ(MemoryManager::GetPoolElementSize(small), 64u);
    MemoryManager::Free(small);

    constexpr uint64_t kHuge = uint64_t(1) << 63;
    Error_SetRecording(true);
    EXPECT_EQ(MemoryManager::Alloc(kHuge, __FILE__, __LINE__, false), nullptr);
    EXPECT_TRUE(Error_RecordedFlag());
    Error_ClearRecordedFlag();
    void* fromWorker = &fromWorker;
    std::thread([&] { fromWorker = MemoryManager::Alloc(kHuge, __FILE__, __LINE__, false); }).join();
    EXPECT_EQ(fromWorker, nullptr);
    EXPECT_FALSE(Error_RecordedFlag());
    Error_SetRecording(false);
}

TEST(ProgramEntry, CrashReportIsPlainTextInTheReportFolder)
{
    const std::string dir = testing::TempDir() + "crash";
    g_RunOptions.crashReportDir = dir;
    const std::string path = CrashReport_Write("signal 11");
    ASSERT_EQ(path.rfind(dir + "/crash-", 0), 0u) << path;
    uint32_t size = 0;
    uint8_t* bytes = FS_ReadWholeFile(path.c_str(), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_NE(std::string(reinterpret_cast<char*>(bytes), size).find("reason: signal 11\n"), std::string::npos);
    MemoryManager::Free(bytes);
}

// The save area is traced once, when it is first worked out.
TEST(ProgramEntry, SaveAreaIsTracedWhenFirstWorkedOut)
{
    const std::string data = testing::TempDir() + "trace-data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    static const char name[] = "Foo";
    g_GameHeader.gameName = name;
    HostPaths_Reset();
    TErrStreamConsole trace;
    tagIConsole* saved = g_LoaderConsole;
    g_LoaderConsole = &trace;
    const std::string save = GetSavePrePend();
    GetSavePrePend();
    g_LoaderConsole = saved;
    g_GameHeader.gameName = nullptr;
    HostPaths_Reset();
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(save, data + "/Foo/");
    EXPECT_EQ(std::string(trace.text), "SavePrePend = " + save + "\n");
}

// A fatal signal prints the scripts' call stack, writes the report with it and the exception's
// code and address, and ends the process with exit code 1.
TEST(ProgramEntryDeathTest, FatalSignalReportsTheScriptStackAndEndsWithCode1)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string dir = testing::TempDir() + "crash-signal";
    std::filesystem::remove_all(dir);
    g_RunOptions.crashReportDir = dir;
    const auto crash = [] {
        CrashReport_Install();
        StackTraceFrame outer{nullptr, "gml_Object_obj_player_Step_0", 6};
        StackTrace_Push(&outer);
        StackTraceFrame inner{nullptr, "gml_Script_explode", -1};
        StackTrace_Push(&inner);
        std::raise(SIGFPE);
    };
    EXPECT_EXIT(crash(), testing::ExitedWithCode(1), "");
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        uint32_t size = 0;
        uint8_t* bytes = FS_ReadWholeFile(entry.path().c_str(), &size);
        ASSERT_NE(bytes, nullptr);
        report.assign(reinterpret_cast<char*>(bytes), size);
        MemoryManager::Free(bytes);
    }
    EXPECT_NE(report.find("reason: Exception happened code=00000008 address="), std::string::npos) << report;
    EXPECT_NE(report.find("\ngml_Script_explode\ngml_Object_obj_player_Step_0:7\n"), std::string::npos) << report;
    g_RunOptions.crashReportDir.clear();
}
