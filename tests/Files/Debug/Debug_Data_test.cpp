// The debugger's data requests: data-structure contents and edits, buffer pages, the debug data
// of a running game, and the UDP announcement.
#include "DebugLinkKit.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/IO_Main.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The reply data of one request whose parameters are `params`.
std::vector<uint8_t> Answer(uint32_t command, const DebugWriter& params)
{
    DebugReader in{params.bytes.data(), params.bytes.size(), 0};
    DebugWriter out;
    Debug_ReadCommand(command, out, in);
    return out.bytes;
}

std::vector<uint8_t> Contents(int kind, int index, int start)
{
    DebugWriter w;
    Debug_WriteDSContents(w, kind, index, start);
    return w.bytes;
}

std::vector<uint8_t> F64(double d)
{
    DebugWriter w;
    w.F64(d);
    return w.bytes;
}

// A number value on the wire: kind word 0 and the f64.
std::vector<uint8_t> Number(double d)
{
    DebugWriter w;
    w.U32(0);
    w.F64(d);
    return w.bytes;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(DebugData, DataStructureContentsByKind)
{
    auto* stack = new CDS_Stack();
    auto* queue = new CDS_Queue();
    for (double d : {1.0, 2.0, 3.0}) {
        RValue v(d);
        stack->Push(&v);
        queue->Enqueue(&v);
    }
    const int s = g_DsStacks.Add(stack), q = g_DsQueues.Add(queue);
    auto* priority = new CDS_Priority();
    RValue value(7.0), weight(2.5);
    priority->Add(&value, &weight);
    const int p = g_DsPriorities.Add(priority);
    auto* map = new CDS_Map();
    RValue key;
    RValue_InitString(&key, "k");
    map->Add(&key, &value);
    RValue_FreeIfRef(&key);
    const int m = g_DsMaps.Add(map);
    const int small = DsGrid_Create(10, 40), large = DsGrid_Create(10, 41);

    // The stack from its top, the queue from its head.
    EXPECT_EQ(Contents(2, s, 0), Join({Words({3, 3}), Number(3), Number(2), Number(1)}));
    EXPECT_EQ(Contents(3, q, 1), Join({Words({3, 2}), Number(2), Number(3)}));
    EXPECT_EQ(Contents(4, p, -1), Join({Words({1, 1}), Number(7), F64(2.5)}));
    const std::vector<uint8_t> mapBytes = Contents(1, m, 0);
    EXPECT_EQ(mapBytes, Join({Words({1, 1, RVK_STRING, 2}), {'k', 0}, Number(7)}));
    // A grid of at most 400 cells goes whole; a larger one only by column.
    EXPECT_EQ(Contents(5, small, -1).size(), 12u + 400u * 12u);
    EXPECT_EQ(Contents(5, large, -1), Words({10, 41, 0}));
    EXPECT_EQ(Contents(5, large, 3).size(), 12u + 41u * 12u);
    for (int kind = 0; kind <= 5; ++kind) EXPECT_EQ(Contents(kind, 900, 0), Words({0xFFFFFFFFu})) << kind;

    // Request 17: the element is replaced only where every test passes.
    struct Case {
        uint32_t kind, index, position, y;
        uint32_t replaced;
    };
    const Case cases[] = {
        {3, uint32_t(q), 3, 0, 0},   // the queue's element count is one past its last element
        {3, uint32_t(q), 0, 0, 1},
        {2, uint32_t(s), 0, 0, 1},   // the top
        {5, uint32_t(small), 9, 40, 0},
        {5, uint32_t(small), 9, 39, 1},
        {1, uint32_t(m), 0, 0, 1},
        {6, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DebugWriter params;
        for (uint32_t v : {c.kind, c.index, c.position, c.y, 1u}) params.U32(v);
        params.U32(3);
        params.Raw("new", 3);
        EXPECT_EQ(Answer(17, params), Words({c.replaced})) << c.kind << " " << c.position;
    }
    EXPECT_STREQ(stack->Top()->AsString(), "new");
    EXPECT_STREQ(queue->Head()->AsString(), "new");
    EXPECT_STREQ(g_DsGrids.Get(small)->Cell(9, 39)->AsString(), "new");
    CDS_MapEntry* entry = map->FindFirst();
    EXPECT_STREQ(entry->m_Key.AsString(), "k");
    EXPECT_STREQ(entry->m_Value.AsString(), "new");
    // A number value type.
    DebugWriter number;
    for (uint32_t v : {3u, uint32_t(q), 1u, 0u, 0u}) number.U32(v);
    number.F64(9.5);
    EXPECT_EQ(Answer(17, number), Words({1}));
    EXPECT_EQ(RValue_ToReal(&queue->m_pItems[queue->m_Head + 1]), 9.5);

    g_DsStacks.Destroy(s);
    g_DsQueues.Destroy(q);
    g_DsPriorities.Destroy(p);
    g_DsMaps.Destroy(m);
    DsGrid_Destroy(small);
    DsGrid_Destroy(large);
}

// Request 16 over loopback: pages of 1024 bytes, the last one short; the request's own buffer and
// a missing one are answered alike.
TEST_F(DebugLink, BufferPagesComeInKilobytes)
{
    const int index = Buffer_Create(3000, 0, 1);
    IBuffer* buffer = Buffer_Get(index);
    for (int i = 0; i < 3000; ++i) buffer->m_data[i] = uint8_t(i * 7);
    buffer->m_position = 12;
    // The request takes the lowest free slot while it is read.
    int own = 0;
    while (Buffer_Get(own)) ++own;
    const std::vector<uint8_t> reply = Ask(Request(16, {4, uint32_t(index), 5, uint32_t(index), 0, uint32_t(own), 0, 777, 0}));
    ASSERT_GE(reply.size(), 12u + 4u + 24u);
    EXPECT_EQ(Word(reply, 8), 16u);
    EXPECT_EQ(Word(reply, 12), 4u);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 16, reply.begin() + 40), Words({uint32_t(index), 3000, 0, 1, 12, 2048}));
    EXPECT_EQ(Word(reply, 40), 952u);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 44, reply.begin() + 44 + 952), std::vector<uint8_t>(buffer->m_data + 2048, buffer->m_data + 3000));
    size_t at = 44 + 952;
    EXPECT_EQ(Word(reply, at + 20), 0u);      // page 0: offset 0
    EXPECT_EQ(Word(reply, at + 24), 1024u);
    at += 28 + 1024;
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + long(at), reply.end()), Words({uint32_t(own), 0xFFFFFFFFu, 777, 0xFFFFFFFFu}));
    EXPECT_EQ(Buffer_Get(own), nullptr);        // the request's buffer is gone again
    Buffer_Delete(index);
}

// A running game's debug data: not paused, the globals, the six table sizes, the instance list.
TEST(DebugData, RunningDebugDataHasTablesAndNoHeldScript)
{
    Debug_Reset();
    DebugWriter params;
    params.U32(0);
    std::vector<uint8_t> reply = Answer(11, params);
    DebugWriter expected;
    expected.U32(0);            // not paused
    expected.U32(0);            // no globals wanted
    for (int32_t c : {g_DsLists.count, g_DsStacks.count, g_DsMaps.count, g_DsQueues.count, g_DsPriorities.count, g_DsGrids.count})
        expected.U32(uint32_t(c));
    expected.U32(0);            // no instance list wanted
    EXPECT_EQ(reply, expected.bytes);

    // Held with no script running: the memory figures, then no code address.
    g_DebugLink.paused = true;
    Debug_SetPendingError("boom");
    reply = Answer(11, params);
    ASSERT_GE(reply.size(), 24u);
    EXPECT_EQ(Word(reply, 0), 1u);
    EXPECT_EQ(Word(reply, 16), 0xFFFFFFFFu);
    EXPECT_EQ(Word(reply, 20), 0xFFFFFFFFu);
    const std::string text(reply.begin(), reply.end());
    EXPECT_EQ(text.substr(text.size() - 9), std::string("\x05\0\0\0boom\0", 9));
    EXPECT_TRUE(g_DebugLink.pendingError.empty());
    Debug_Reset();
}

// Until a debugger logs in the runner announces itself every half second with one datagram.
TEST(DebugLinkAlone, PingAnnouncesTheRunnerToTheIde)
{
    Debug_Reset();
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    clock.Advance(600000);
    NetSocket ide = Net_CreateDatagram();
    uint32_t loopback = 0;
    ASSERT_TRUE(Net_ParseDotted("127.0.0.1", &loopback));
    ASSERT_EQ(Net_Bind(ide, loopback, 0), 0);
    Net_SetTimeouts(ide, 5000, 5000);
    ASSERT_TRUE(Debug_CreateServer(0));
    ASSERT_TRUE(Debug_StartPing("127.0.0.1", Net_LocalPort(ide)));
    testing::internal::CaptureStdout();
    Debug_Tick();
    uint8_t bytes[64];
    const int n = Net_RecvFrom(ide, bytes, sizeof bytes, nullptr, nullptr);
    Debug_Tick();                               // within the half second: nothing more
    const std::string console = testing::internal::GetCapturedStdout();
    std::vector<uint8_t> expected = Words({0xDEADC0DEu, 12, 8});
    for (char c : std::string("PFS:Ping")) expected.push_back(uint8_t(c));
    ASSERT_EQ(n, 20);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), expected);
    EXPECT_NE(console.find("---sent= 20\n"), std::string::npos) << console;
    EXPECT_EQ(Net_BytesAvailable(ide), 0);
    DebuggerDestroyIPSocket();                  // as at login: the ping stops for good
    clock.Advance(600000);
    Debug_Tick();
    EXPECT_EQ(Net_BytesAvailable(ide), 0);
    EXPECT_FALSE(g_DebugLink.pingOn);
    Net_Close(ide);
    Debug_Reset();
    Timing_SetSource(nullptr);
}

// While held, each new press of the left button picks again; a held button picks once.
TEST(DebugLinkAlone, PressesWhileHeldPickTheInstanceUnderThePointer)
{
    Debug_Reset();
    ASSERT_TRUE(Debug_CreateServer(0));
    g_DebugLink.paused = true;
    g_DebugLink.selectedInstance = 42;
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.selectedInstance, 42);   // no press
    g_FrameInput.devices[0].down[1] = true;
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.selectedInstance, -1);   // nothing under the pointer
    g_DebugLink.selectedInstance = 7;
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.selectedInstance, 7);    // still the same press
    g_FrameInput.devices[0].down[1] = false;
    g_DebugLink.paused = false;
    Debug_Tick();
    g_DebugLink.paused = true;
    Debug_Tick();
    g_FrameInput.devices[0].down[1] = true;
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.selectedInstance, -1);
    g_FrameInput.devices[0].down[1] = false;
    Debug_Reset();
}

} // namespace
