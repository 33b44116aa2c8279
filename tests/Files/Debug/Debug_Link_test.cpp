// The debugger link over loopback: a debug server, a plain client that logs in with the engine
// handshake and sends framed request packets, and the reply bytes it reads back.
#include "Files/Debug/Debug_Link.h"
#include "Files/Run/Run_Main.h"

#include "Compat/Net/Net_Socket.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/Debug/Debug_Profiler.h"
#include "Files/Networking/Network_Server.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugLinkKit.h"

namespace {

TEST_F(DebugLink, PauseResumeAndThePickedInstanceReply)
{
    Send(Request(3, {}));
    ServeUntil([] { return g_DebugLink.paused; });
    EXPECT_TRUE(g_DebugLink.paused);
    g_DebugLink.selectedInstance = 100007;
    EXPECT_EQ(Ask(Request(15, {})), Words({kDebugMagic, 16, 15, 100007}));
    Send(Request(4, {}));
    ServeUntil([] { return !g_DebugLink.paused; });
    EXPECT_FALSE(g_DebugLink.paused);
}

// Unknown commands are logged and answered with nothing.
TEST_F(DebugLink, UnknownCommandsGetNoReply)
{
    testing::internal::CaptureStdout();
    for (uint32_t command : {0u, 5u, 22u}) Send(Request(command, {}));
    // The stream keeps its order: the first reply the client reads is the one to this request.
    EXPECT_EQ(Ask(Request(15, {})), Words({kDebugMagic, 16, 15, 0xFFFFFFFFu}));
    const std::string console = testing::internal::GetCapturedStdout();
    for (const char* text : {"unknown command 0\n", "unknown command 5\n", "unknown command 22\n"})
        EXPECT_NE(console.find(std::string("ProcessDebugPacket called with ") + text), std::string::npos) << console;
}

// Only packets that open with the request words reach the link.
TEST(DebugEncoding, RequestPacketsAreRecognisedByTheirFirstTwoWords)
{
    std::vector<uint8_t> packet = Request(3, {});
    EXPECT_TRUE(Debug_IsRequestPacket(packet.data(), int(packet.size())));
    EXPECT_FALSE(Debug_IsRequestPacket(packet.data(), 15));
    packet[4] = 45;
    EXPECT_FALSE(Debug_IsRequestPacket(packet.data(), int(packet.size())));
}

TEST_F(DebugLink, StatusPollSendsAndEmptiesEventsAndConsoleText)
{
    Debug_AddEvent(2, "Room switch from %s to %s", "rm_a", "rm_b");
    Debug_AddConsoleText("hello");
    const std::vector<uint8_t> reply = Ask(Request(1, {0x1234, 0}));
    ASSERT_GE(reply.size(), 24u);
    EXPECT_EQ(Word(reply, 0), kDebugMagic);
    EXPECT_EQ(Word(reply, 4), reply.size());
    EXPECT_EQ(Word(reply, 8), 1u);
    EXPECT_EQ(Word(reply, 12), 0u);         // not paused
    EXPECT_EQ(Word(reply, 16), 0x1234u);    // the echo word
    const std::string bytes(reply.begin(), reply.end());
    const std::string event = std::string("\x02\x00", 2) + std::string("\x1A\x00\x00\x00", 4) + "Room switch from rm_a to rm_b" + '\0';
    // u16 count 1 precedes the record.
    EXPECT_NE(bytes.find(std::string("\x01\x00", 2) + event.substr(0, 2)), std::string::npos);
    EXPECT_NE(bytes.find("Room switch from rm_a to rm_b"), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x06\x00\x00\x00hello\0", 10)), std::string::npos);
    EXPECT_TRUE(Debug_Events().empty());
    EXPECT_EQ(Debug_ConsoleFill(), 0u);
    // Profiler off and nothing measured: the block is one zero word at the end.
    EXPECT_EQ(Word(reply, reply.size() - 4), 0u);
}

// First-generation game data has the older status block: one averaged frame rate (none measured:
// the lowest int) and no event list, so recorded events wait.
TEST_F(DebugLink, FirstGenerationDataSendsTheOlderStatusBlock)
{
    g_CurrentGeneration = false;
    Debug_AddEvent(2, "Room switch from %s to %s", "rm_a", "rm_b");
    const std::vector<uint8_t> reply = Ask(Request(1, {0x1234, 0}));
    g_CurrentGeneration = true;
    ASSERT_GE(reply.size(), 24u);
    EXPECT_EQ(Word(reply, 16), 0x1234u);
    EXPECT_EQ(Word(reply, 20), 0x80000000u);
    const std::string bytes(reply.begin(), reply.end());
    EXPECT_EQ(bytes.find("Room switch from rm_a to rm_b"), std::string::npos);
    EXPECT_EQ(Debug_Events().size(), 1u);
}

TEST_F(DebugLink, QuitKeepsTheServerUntilTheDebuggerLeaves)
{
    Send(Request(20, {}));
    ServeUntil([] { return g_DebugLink.quitRequested; });
    EXPECT_TRUE(g_DebugLink.quitRequested);
    Debug_Tick();
    ASSERT_NE(g_DebugLink.server, nullptr);
    Net_Close(client);
    client = kNetInvalidSocket;
    ServeUntil([] { return g_DebugLink.server == nullptr; });
    EXPECT_EQ(g_DebugLink.server, nullptr);
    EXPECT_FALSE(g_DebugLink.connected);
    EXPECT_TRUE(Frame_WaitOn);
}

uint32_t g_code[4] = {0x11, 0x22, 0x33, 0x44};
bool InTestCode(const uint32_t* address) { return address >= g_code && address < g_code + 4; }

// Breakpoint entries: address, enable word and (second-generation data) a condition. Addresses
// outside loaded code are refused; a removal of an address without a breakpoint changes nothing.
TEST_F(DebugLink, BreakpointsAreAddedRemovedAndAddressesChecked)
{
    Debug_CodeWordCheck = InTestCode;
    uint32_t elsewhere = 0x55;
    auto entry = [](DebugWriter& w, const void* address, uint32_t enable, const std::string& condition) {
        w.U64(uint64_t(reinterpret_cast<uintptr_t>(address)));
        w.U32(enable);
        w.U32(uint32_t(condition.size()));
        w.Raw(condition.data(), condition.size());
    };
    DebugWriter add;
    add.Raw(Request(9, {3}).data(), 16);
    add.U32(3);
    entry(add, &g_code[1], 1, "cond");
    entry(add, &elsewhere, 1, "");
    entry(add, &g_code[2], 0, "");
    add.Patch(8, uint32_t(add.bytes.size()));
    Send(add.bytes);
    ServeUntil([] { return g_DebugLink.breakpointsReceived; });
    ASSERT_TRUE(g_DebugLink.breakpointsReceived);
    EXPECT_EQ(VM_BreakpointCount(), 1);
    EXPECT_EQ(elsewhere, 0x55u);
    EXPECT_EQ(g_code[2], 0x33u);
    // Between services the break word is in place; requests see the code as it was.
    EXPECT_NE(g_code[1], 0x22u);

    DebugWriter remove;
    remove.Raw(Request(9, {}).data(), 16);
    remove.U32(1);
    entry(remove, &g_code[1], 0, "");
    remove.Patch(8, uint32_t(remove.bytes.size()));
    Send(remove.bytes);
    ServeUntil([] { return VM_BreakpointCount() == 0; });
    EXPECT_EQ(VM_BreakpointCount(), 0);
    VM_DisarmBreakpoints();
    EXPECT_EQ(g_code[1], 0x22u);
    Debug_CodeWordCheck = nullptr;
}

TEST_F(DebugLink, CompanionFileIsSentWholeOrAsAZeroWord)
{
    EXPECT_EQ(Ask(Request(21, {})), Words({kDebugMagic, 12, 0}));
    g_DebugLink.haveCompanion = true;
    g_DebugLink.companion = {'a', 'b', 'c'};
    std::vector<uint8_t> expected = Words({kDebugMagic, 11});
    expected.insert(expected.end(), {'a', 'b', 'c'});
    EXPECT_EQ(Ask(Request(21, {})), expected);
}

// While a modal dialog blocks the main thread the debugger thread answers the IDE.
TEST_F(DebugLink, DebuggerThreadServesWhileTheMainThreadIsBlocked)
{
    g_DebugLink.selectedInstance = 42;
    Debug_StartThread();
    Send(Request(15, {}));
    EXPECT_EQ(Read(16), Words({kDebugMagic, 16, 15, 42}));
    Debug_StopThread();
}

// A batch answers its requests in order after their command words; one not answered here adds
// its command word alone.
TEST_F(DebugLink, BatchAnswersEachRequestAfterItsCommandWord)
{
    g_DebugLink.selectedInstance = 7;
    testing::internal::CaptureStdout();
    const std::vector<uint8_t> reply = Ask(Request(19, {3, 15, 15, 99}));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, Words({kDebugMagic, 36, 19, 3, 15, 7, 15, 7, 99}));
    EXPECT_NE(console.find("Debug_ReadCommand: unknown command 99\n"), std::string::npos) << console;
    // A count beyond the packet's requests answers those that are there.
    EXPECT_EQ(Ask(Request(19, {1000, 15})), Words({kDebugMagic, 24, 19, 1, 15, 7}));
}

// A list of 51 numbers: all of them are too many for an unbounded ask, at most 50 from a start.
TEST(DebugEncoding, ListContentsByRange)
{
    auto* list = new CDS_List();
    for (int i = 0; i < 51; ++i) {
        RValue v(static_cast<double>(i));
        list->Add(&v);
    }
    const int index = g_DsLists.Add(list);
    struct Case {
        int start;
        int values;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, 50}, Case{40, 11}}) {
        DebugWriter w;
        Debug_WriteDSContents(w, 0, index, c.start);
        ASSERT_EQ(w.bytes.size(), size_t(8 + 12 * c.values)) << c.start;
        EXPECT_EQ(Word(w.bytes, 0), 51u);
        EXPECT_EQ(Word(w.bytes, 4), uint32_t(c.values));
        if (c.values > 0) {
            double first;
            std::memcpy(&first, w.bytes.data() + 12, 8);
            EXPECT_EQ(first, c.start);
        }
    }
    g_DsLists.Destroy(index);
    DebugWriter missing;
    Debug_WriteDSContents(missing, 0, index, 0);
    EXPECT_EQ(missing.bytes, Words({0xFFFFFFFFu}));
}

// Held at a breakpoint: a resume ends the hold with 0, a step request with 1 and its kind.
TEST_F(DebugLink, PausedLoopEndsOnResumeOrStep)
{
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    Send(Request(4, {}));
    EXPECT_EQ(Debug_PausedLoop(), 0);
    EXPECT_FALSE(g_DebugLink.paused);
    Send(Request(6, {1}));
    EXPECT_EQ(Debug_PausedLoop(), 1);
    EXPECT_EQ(g_DebugLink.stepKind, 1);
    EXPECT_EQ(g_DebugLink.stepDepth, 0);
    Timing_SetSource(nullptr);
}

TEST(DebugLinkAlone, EventListAndConsoleBounds)
{
    Debug_Reset();
    for (int i = 0; i < kDebugMaxEvents + 1; ++i) Debug_AddEvent(4, "Free surface (id %i)", i);
    EXPECT_EQ(Debug_Events().size(), size_t(kDebugMaxEvents));
    EXPECT_TRUE(Debug_EventsOverflowed());
    EXPECT_EQ(Debug_Events().back().text, "Free surface (id 4095)");
    const std::string longText(600, 'x');
    Debug_AddEvent(1, "%s", longText.c_str());   // dropped: the list is full
    Debug_Reset();
    Debug_AddEvent(1, "%s", longText.c_str());
    EXPECT_EQ(Debug_Events()[0].text.size(), 511u);

    const std::string most(32765, 'a');
    Debug_AddConsoleText(most.c_str());
    Debug_AddConsoleText("bc");                  // one byte over: dropped whole
    EXPECT_EQ(Debug_ConsoleFill(), 32765u);
    Debug_AddConsoleText("b");                   // exactly 32,766
    EXPECT_EQ(Debug_ConsoleFill(), 32766u);
    Debug_Reset();
}

TEST(DebugEncoding, ValuesStringsAndRanges)
{
    struct Case {
        RValue value;
        std::vector<uint8_t> bytes;
    };
    RValue nullString;
    nullString.kind = RVK_STRING;
    nullString.str = nullptr;
    RValue int32;
    int32.kind = RVK_INT32;
    int32.i64 = 0;
    int32.i32 = -2;
    RValue undefinedValue;
    undefinedValue.kind = RVK_UNDEFINED;
    const std::vector<uint8_t> one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    std::vector<uint8_t> number = Words({0});
    number.insert(number.end(), one.begin(), one.end());
    std::vector<uint8_t> boolean = Words({RVK_BOOL});
    boolean.insert(boolean.end(), one.begin(), one.end());
    std::vector<uint8_t> missing = Words({RVK_STRING, 7});
    for (char c : std::string("<null>")) missing.push_back(uint8_t(c));
    missing.push_back(0);
    const Case cases[] = {
        {RValue(1.0), number},
        {RValue(true), boolean},
        {nullString, missing},
        {int32, Words({RVK_INT32, 0xFFFFFFFEu})},
        {undefinedValue, Words({RVK_UNDEFINED})},
        {RValue(), Words({RVK_UNSET})},
    };
    for (const Case& c : cases) {
        DebugWriter w;
        Debug_WriteValue(&c.value, w);
        EXPECT_EQ(w.bytes, c.bytes) << "kind " << c.value.kind;
    }
    DebugWriter empty;
    Debug_WriteString(empty, "");
    EXPECT_EQ(empty.bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0}));

    struct RangeCase {
        int size, start, count;
    };
    for (const RangeCase& r : {RangeCase{51, -1, 0}, RangeCase{50, -1, 50}, RangeCase{51, 0, 50}, RangeCase{51, 40, 11},
                               RangeCase{10, 12, -2}}) {
        DebugWriter w;
        EXPECT_EQ(Debug_WriteRange(w, r.size, r.start), r.count);
        EXPECT_EQ(w.bytes, Words({uint32_t(r.size), uint32_t(r.count)}));
    }
}

// A truncated request never reads past its bytes.
TEST(DebugEncoding, ReaderStopsAtTheEnd)
{
    const std::vector<uint8_t> bytes = Words({5, 100});
    DebugReader in{bytes.data(), bytes.size(), 0};
    EXPECT_EQ(in.U32(), 5u);
    EXPECT_EQ(in.Text(), "");
    EXPECT_TRUE(in.bad);
    EXPECT_EQ(in.U64(), 0u);
}

} // namespace
