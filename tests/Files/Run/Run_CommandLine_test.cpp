// The command line: tokens, the argument list and the option table.
#include "Files/Data/Data_CommandLine.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Function/Function_Misc.h"
#include "Win32/Startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommandLine, TokensSplitOnlyAtControlBytesAndSpacesOutsideQuotes)
{
    const struct {
        const char* line;
        std::vector<std::string> tokens;
    } rows[] = {
        {"-game \"/home/me/My Games/a.win\"", {"-game", "/home/me/My Games/a.win"}},
        {"-game /home/me/My Games/a.win", {"-game", "/home/me/My", "Games/a.win"}},
        {"a \"\" b", {"a", "", "b"}},
        {"x\"y z\"w", {"xy zw"}},
        {"  \t\r\n lead   trail \x01", {"lead", "trail"}},
        // UTF-8 paths stay whole: bytes of 0x80 and above are never separators.
        {"-game /tmp/K\xC3\xB6ln/\xE6\x97\xA5.win", {"-game", "/tmp/K\xC3\xB6ln/\xE6\x97\xA5.win"}},
    };
    for (const auto& row : rows) {
        CommandLine_Parse(row.line);
        EXPECT_EQ(CommandLine_Arguments(), row.tokens) << row.line;
    }
}

TEST(CommandLine, OptionsApplyExactlyAndTakeTheirValues)
{
    g_RunOptions = RunOptions{};
    CommandLine_Parse("-GAME big.win -game small.win -profiledump prof.txt 5 -sleepmargin 3 -record in.rec -playback "
                      "out.rec -headless -exit next.win -dir ignored -oldexec");
    EXPECT_EQ(g_RunOptions.gameFile, "small.win");          // "-GAME" is only an argument
    EXPECT_EQ(g_RunOptions.profileDumpFile, "prof.txt");
    EXPECT_EQ(g_RunOptions.profileInterval, 5);
    EXPECT_EQ(g_RunOptions.sleepMargin, 3);
    EXPECT_EQ(g_RunOptions.recordFile, "out.rec");           // one name for both; the later wins
    EXPECT_TRUE(g_RunOptions.playback);
    EXPECT_TRUE(g_RunOptions.headless && g_RunOptions.crashReports && g_RunOptions.noErrors);
    EXPECT_EQ(g_RunOptions.exitGame, "next.win");
    EXPECT_FALSE(g_RunOptions.newExecutor);
    EXPECT_EQ(CommandLine_Arguments().size(), 19u);          // values are arguments too
    EXPECT_EQ(CommandLine_Arguments()[0], "-GAME");

    // A new parse resets the per-run switches; -debug needs a game file not yet known.
    CommandLine_Parse("-debug");
    EXPECT_TRUE(g_RunOptions.newExecutor);
    EXPECT_TRUE(g_RunOptions.recordFile.empty());
    EXPECT_FALSE(g_RunOptions.debugMode);                    // small.win is known
    g_RunOptions.gameFile.clear();
    CommandLine_Parse("-debug -audiodebug");
    EXPECT_TRUE(g_RunOptions.debugMode);
    EXPECT_EQ(g_RunOptions.debugFlags, 2 | 0x10);
}

TEST(CommandLine, NullKeepsTheArgumentsAndEmptyClearsThem)
{
    CommandLine_Parse("one two");
    CommandLine_Parse(nullptr);
    EXPECT_EQ(CommandLine_Arguments().size(), 2u);
    CommandLine_Parse("");
    EXPECT_TRUE(CommandLine_Arguments().empty());
}

TEST(CommandLine, HelpListsEveryOptionOfTheTableWithItsMeaning)
{
    const std::string help = CommandLine_OptionsHelp();
    int count = 0;
    const CommandLineOption* table = CommandLine_Options(&count);
    ASSERT_GT(count, 30);
    size_t lines = 0;
    for (char c : help) lines += c == '\n';
    EXPECT_EQ(lines, size_t(count)) << help;
    for (int i = 0; i < count; ++i) {
        const std::string name = std::string("  ") + table[i].name + (table[i].values ? " <" : " ");
        const size_t at = help.find(name);
        ASSERT_NE(at, std::string::npos) << table[i].name;
        const size_t end = help.find('\n', at);
        EXPECT_NE(help.substr(at, end - at).find(table[i].meaning), std::string::npos) << table[i].name;
    }
}

// "-vmtrace" reaches the switch the interpreter reads before each instruction, and "-debug" and
// "-audiodebug" the debug overlay's flags word; a start without them leaves both off.
TEST(CommandLine, TraceAndOverlaySwitchesReachTheModulesThatReadThem)
{
    g_RunOptions = RunOptions{};
    CommandLine_Parse("-vmtrace -debug -audiodebug");
    Runner_ApplyOptions();
    EXPECT_TRUE(g_VMTrace);
    EXPECT_EQ(DebugOverlay_Flags, uint32_t(DEBUG_OVERLAY_TIMINGS | DEBUG_OVERLAY_AUDIO));
    g_RunOptions = RunOptions{};
    CommandLine_Parse("");
    Runner_ApplyOptions();
    EXPECT_FALSE(g_VMTrace);
    EXPECT_EQ(DebugOverlay_Flags, 0u);
}
