// The frame profiler on the virtual clock: the call tree, the dump file and the debugger block.
#include "Files/Debug/Debug_Profiler.h"

#include "Files/Data/Data_File.h"
#include "Files/Debug/Debug_Link.h"
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* CodeName(int index) { return index == 3 ? "gml_Script_walk" : nullptr; }

struct Profiler : ::testing::Test {
    VirtualTimingSource clock;
    void SetUp() override
    {
        clock.now = 1000;
        Timing_SetSource(&clock);
    }
    void TearDown() override
    {
        CProfiler::Shutdown();
        Timing_SetSource(nullptr);
    }
    // One frame: a script run straight from the step and again from inside a named phase.
    void Frame()
    {
        CProfiler::BeginFrame();
        {
            ProfilerStepScope step;
            if (g_ProfilerActive) CProfiler::Push(kProfileCode, 3);
            clock.Advance(2000);
            Profiler_PopIfActive();
            if (g_ProfilerActive) CProfiler::Push(kProfileNamed, 4);
            if (g_ProfilerActive) CProfiler::Push(kProfileCode, 3);
            clock.Advance(1000);
            Profiler_PopIfActive();
            Profiler_PopIfActive();
        }
        clock.Advance(597000);
        CProfiler::EndFrame();
    }
};

// A script reached from two places is two nodes of the tree but one row of the dump; the dump
// is written once more than the interval has passed.
TEST_F(Profiler, DumpFileMergesNodesByKeyAndSortsByTime)
{
    const std::string path = testing::TempDir() + "profile_dump.txt";
    std::remove(path.c_str());
    CProfiler::SetNames("Game", nullptr, CodeName);
    CProfiler::Init(path.c_str(), 1);
    Frame();
    Frame();
    EXPECT_FALSE(std::ifstream(path).good());
    Frame();
    EXPECT_EQ(CProfiler::Nodes().size(), 5u);
    std::ifstream in(path);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string expected = "Game (Win32)\n\n"
                                 "Frame Count:                   3\n"
                                 "Frame total ms:                1800\n"
                                 "Average frame time(ms):        600.00\n"
                                 "Average step time(ms):         3.00\n"
                                 "\n"
                                 "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
                                 "[DoAStep]                                          3.000        3.000        1.000\n"
                                 "gml_Script_walk                                    3.000        1.500        2.000\n"
                                 "[HandleStep]                                       1.000        1.000        1.000\n";
    EXPECT_EQ(text.str(), expected);
    std::remove(path.c_str());
}

TEST_F(Profiler, DebuggerBlockAndSwitches)
{
    CProfiler::Init(nullptr, 0);
    DebugWriter none;
    CProfiler::SendToDebugger(none);
    EXPECT_EQ(none.bytes, std::vector<uint8_t>(4, 0));   // nothing measured yet
    Frame();                                             // not enabled: not measured
    EXPECT_EQ(CProfiler::Nodes().size(), 1u);
    CProfiler::SetEnabled(true);
    CProfiler::BeginFrame();
    clock.Advance(500);
    CProfiler::EndFrame();
    DebugWriter rootOnly;
    CProfiler::SendToDebugger(rootOnly);
    // frame count 1, three totals, one node and no node entries, no records.
    ASSERT_EQ(rootOnly.bytes.size(), 24u);
    EXPECT_EQ(rootOnly.bytes[0], 1);
    EXPECT_EQ(rootOnly.bytes[16], 1);
    EXPECT_EQ(rootOnly.bytes[20], 0);

    // Pausing half-way through a frame stops further scopes from counting.
    CProfiler::BeginFrame();
    CProfiler::Push(kProfileBuiltin, 7);
    clock.Advance(10);
    CProfiler::Pop();
    CProfiler::Pause(true);
    EXPECT_FALSE(g_ProfilerActive);
    CProfiler::EndFrame();
    EXPECT_EQ(CProfiler::Nodes().size(), 2u);
    CProfiler::Pause(false);
}

// With first-generation game data and no dump file every measured frame leaves a record for the
// debugger: its time, its step time, the node count and each node's id, its time in that frame and
// its links; the block hands the records over once.
TEST_F(Profiler, RecordModeKeepsEachFramesTreeForTheDebugger)
{
    const bool generation = g_CurrentGeneration;
    g_CurrentGeneration = false;
    CProfiler::Init(nullptr, 0);
    CProfiler::SetEnabled(true);
    Frame();
    Frame();
    DebugWriter block;
    CProfiler::SendToDebugger(block);
    const auto word = [&](size_t i) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) w |= uint32_t(block.bytes[i * 4 + size_t(b)]) << (8 * b);
        return w;
    };
    const size_t header = 5 + 5 * 5;   // count, three totals, node count, five nodes of five words
    ASSERT_EQ(block.bytes.size(), (header + 1 + 2 * 18) * 4);
    EXPECT_EQ(word(header), 1u);
    const uint32_t frame[18] = {600000, 3000, 5,
                                0, 0, 0xFFFF0001u,                      // the root
                                600021, 3000, 0xFFFF0002u,              // DoAStep
                                100003, 2000, 0x0003FFFFu,              // the script, then the phase beside it
                                600004, 1000, 0xFFFF0004u,              // the phase
                                100003, 1000, 0xFFFFFFFFu};             // the script inside it
    for (size_t f = 0; f < 2; ++f)
        for (size_t i = 0; i < 18; ++i) EXPECT_EQ(word(header + 1 + f * 18 + i), frame[i]) << f << " " << i;

    Frame();
    DebugWriter next;
    CProfiler::SendToDebugger(next);
    EXPECT_EQ(next.bytes.size(), (header + 1 + 18) * 4);   // the records sent are not sent again
    g_CurrentGeneration = generation;
}

TEST_F(Profiler, ShutdownDumpIsWrittenWithoutAnInterval)
{
    const std::string path = testing::TempDir() + "profile_exit.txt";
    std::remove(path.c_str());
    CProfiler::Init(path.c_str(), 0);
    Frame();
    Frame();
    EXPECT_FALSE(std::ifstream(path).good());
    CProfiler::DumpAtExit();
    EXPECT_TRUE(std::ifstream(path).good());
    std::remove(path.c_str());
}

} // namespace
