// The bottom layers' log sink: the installed sink receives each formatted line on its channel.
#include "Compat/Log/Log_Sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects what the log layer hands to an installed sink, as pairs of channel and text, so the
// test can compare whole lines after formatting. The sink is a plain function pointer and
// therefore writes to this global list.
std::vector<std::pair<LogChannel, std::string>> g_lines;

void Capture(LogChannel channel, const char* text) { g_lines.emplace_back(channel, text); }

TEST(LogSink, InstalledSinkReceivesFormattedLinesAndNullRestoresTheDefault)
{
    g_lines.clear();
    // Kept and put back at the end, so that later tests log as before.
    LogSinkFunction previous = LogSink_Current();
    LogSink_Install(&Capture);
    LogSink_Printf(LogChannel::Error, "window %s failed: %d\n", "main", 7);
    LogSink_Printf(LogChannel::Debug, "%s", std::string(5000, 'x').c_str());
    LogSink_Install(nullptr);
    EXPECT_EQ(LogSink_Current(), nullptr);
    // Must not reach Capture: the list still holds two lines below.
    LogSink_Printf(LogChannel::Debug, "to standard output\n");
    LogSink_Install(previous);

    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].first, LogChannel::Error);
    EXPECT_EQ(g_lines[0].second, "window main failed: 7\n");
    EXPECT_EQ(g_lines[1].first, LogChannel::Debug);
    EXPECT_EQ(g_lines[1].second, std::string(4095, 'x'));   // cut, never overrun
}

} // namespace
