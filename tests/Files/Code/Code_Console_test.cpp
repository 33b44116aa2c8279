/*
 * Console lines are written to files in a directory of the test's own and read back, to check
 * which console feeds which file. The two paths are set first, one for debug lines and one for
 * error and loader lines, and output follows either directly or through the log sink. The other
 * cases cover the growing in-memory console, the error recording switch and the text layout of the
 * error dialog.
 */
#include "Files/Code/Code_Console.h"

#include "Compat/Log/Log_Sink.h"
#include "Files/Code/Code_Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::filesystem::path& p)
{
    // Binary mode keeps line ends as they are on disk, so they compare exactly.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each case an empty directory named after the running test, so cases do not see each
// other's files.
struct LogFiles : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("kk_console_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, which would otherwise add to the
        // contents compared.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LogFiles, OutputFileTakesDebugLinesAndDebugOutputTakesErrorAndLoaderLines)
{
    const auto out = dir / "out.log";
    const auto dbg = dir / "dbg.log";
    Console_SetOutputFile(out.c_str());
    Console_SetDebugOutputFile(dbg.c_str());
    g_DebugConsole.Output("Run_Start\n");
    g_ErrorConsole.Output("Error opening binary file %s\n", "x.bin");
    g_LoaderConsole->Output("InitPFLFunctions\n");
    g_DebugConsole.Output("Audio_Init()\n");
    // The files are read while the consoles still use them, so each line must have reached its
    // file when Output returns.
    EXPECT_EQ(ReadFile(out), "Run_Start\nAudio_Init()\n");
    EXPECT_EQ(ReadFile(dbg), "Error opening binary file x.bin\nInitPFLFunctions\n");
}

// What the bottom layers report through their sink reaches the consoles from program start.
TEST_F(LogFiles, BottomLayerReportsReachTheConsoles)
{
    const auto out = dir / "out.log";
    const auto dbg = dir / "dbg.log";
    Console_SetOutputFile(out.c_str());
    Console_SetDebugOutputFile(dbg.c_str());
    LogSink_Printf(LogChannel::Debug, "Message box \"%s\": %s -> OK\n", "Title", "Text");
    LogSink_Printf(LogChannel::Error, "Unable to open a window (%s); running without one\n", "no display");
    EXPECT_EQ(ReadFile(out), "Message box \"Title\": Text -> OK\n");
    EXPECT_EQ(ReadFile(dbg), "Unable to open a window (no display); running without one\n");
}

TEST_F(LogFiles, LoaderTraceIsDiscardedWithoutDebugOutput)
{
    const auto out = dir / "out.log";
    Console_SetOutputFile(out.c_str());
    g_LoaderConsole->Output("Fini\n");
    // The path alone does not create the file, and the loader line does not fall back to it.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(LogFiles, LongLinesAreCutAt4096Bytes)
{
    const auto out = dir / "out.log";
    Console_SetOutputFile(out.c_str());
    g_DebugConsole.Output("%s", std::string(10000, 'a').c_str());
    // The limit of 4096 includes the terminator, which leaves 4095 characters of the 10000.
    EXPECT_EQ(ReadFile(out).size(), 4095u);
}

TEST(ErrStreamConsole, GrowsPastItsInitialCapacity)
{
    TErrStreamConsole c;
    const std::string chunk(10000, 'x');
    for (int i = 0; i < 15; ++i) c.Output("%s", chunk.c_str());
    EXPECT_EQ(std::string(c.text).size(), 150000u);
    // 15 chunks of 10000 make 150000 characters, and the capacity must be larger to hold the
    // terminator too.
    EXPECT_GT(c.capacity, 150000);
}

TEST(ErrorReport, RecordingSwitchOnlySetsTheFlag)
{
    Error_SetRecording(true);
    // With recording on, the error leaves neither the occurred state nor a text, only the recorded
    // flag.
    RaiseRuntimeError("quiet");
    EXPECT_TRUE(Error_RecordedFlag());
    EXPECT_FALSE(Error_Occurred());
    EXPECT_STREQ(Error_LastText(), "");
}

TEST(ErrorDialogLayout, RuleTabsAndLineEnds)
{
    struct Case { const char* in; const char* out; };
    // A tab becomes seven spaces wherever it stands, not a jump to a tab stop. A lone line feed
    // gains a carriage return, while an existing pair is not doubled. Empty text leaves just the
    // rule.
    const Case cases[] = {
        {"a\tb", "\r\n___________________________________________\r\na       b"},
        {"l1\r\nl2", "\r\n___________________________________________\r\nl1\r\nl2"},
        {"l1\nl2\n", "\r\n___________________________________________\r\nl1\r\nl2\r\n"},
        {"", "\r\n___________________________________________\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorDialog_LayoutText(c.in), c.out) << c.in;
    // Many tabs: each takes seven characters, never overflowing a fixed buffer.
    EXPECT_EQ(ErrorDialog_LayoutText(std::string(1000, '\t').c_str()).size(), 47u + 7000u);
}

} // namespace
