// Reliable UDP over loopback between two sockets of one process, on a virtual clock: a dropped
// datagram is resent, a duplicate is filtered, damaged datagrams are discarded.
#include "Files/Code/Code_Checksum.h"
#include "Files/Networking/Network_Rely.h"
#include "Files/Networking/Network_Socket.h"
#include "Platform/Timing.h"
#include "tests/Files/Networking/NetTestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the hook saw, by datagram type, and which types it drops.
struct Wire {
    int seen[3] = {};
    bool drop[3] = {};
};
Wire g_wire;

bool Hook(const uint8_t* datagram, int length)
{
    const int type = length > 4 ? datagram[4] : 0;
    if (type > 2) return false;
    ++g_wire.seen[type];
    return g_wire.drop[type];
}

struct Reliable : NetFixture {
    void SetUp() override
    {
        NetFixture::SetUp();
        Timing_SetSource(&clock);
        g_wire = {};
        Rely_SetDropHook(Hook);
        a = int(Real("network_create_socket_ext", {1, 0}));
        b = int(Real("network_create_socket_ext", {1, 0}));
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        portB = Network_LocalPort(b);
        Call("network_set_config", {2, a});
        Call("network_set_config", {2, b});
    }
    void TearDown() override
    {
        Rely_SetDropHook(nullptr);
        NetFixture::TearDown();
        Timing_SetSource(nullptr);
    }
    // Network passes until the socket has nothing more to read.
    void Drain()
    {
        for (int i = 0; i < 20; ++i) {
            ProcessNetworking();
            PumpEvents(&events);
            Network_WaitForActivity(2);
        }
    }
    VirtualTimingSource clock;
    int a = -1, b = -1, portB = 0;
};

TEST_F(Reliable, DroppedDatagramIsResentAndTheDuplicateFiltered)
{
    g_wire.drop[1] = true;
    const int payload = MakeBuffer("hello");
    EXPECT_EQ(Real("network_send_udp", {a, "127.0.0.1", portB, payload, 5}), 5);
    Drain();
    EXPECT_EQ(CountType(events, 3), 0);

    // Three seconds later the datagram goes out again and arrives once.
    g_wire.drop[1] = false;
    g_wire.drop[2] = true;   // the acknowledgement is lost too, so it is resent once more
    clock.Advance(3'100'000);
    Drain();
    ASSERT_EQ(CountType(events, 3), 1);
    EXPECT_EQ(FindType(events, 3)->data, "hello");
    EXPECT_EQ(FindType(events, 3)->Number("id"), b);
    EXPECT_EQ(g_wire.seen[1], 2);

    clock.Advance(3'100'000);
    const std::string console = Console([&] { Drain(); });
    EXPECT_NE(console.find("Already received packet"), std::string::npos) << console;
    EXPECT_EQ(CountType(events, 3), 1) << "the duplicate raises no event";
    EXPECT_EQ(g_wire.seen[1], 3);

    // Once an acknowledgement gets through, the data is no longer resent.
    g_wire.drop[2] = false;
    for (int i = 0; i < 6; ++i) {
        clock.Advance(3'100'000);
        Drain();
    }
    const int sent = g_wire.seen[1];
    for (int i = 0; i < 4; ++i) {
        clock.Advance(3'100'000);
        Drain();
    }
    EXPECT_EQ(g_wire.seen[1], sent);
    EXPECT_EQ(CountType(events, 3), 1);
}

// A UDP server sends through its listening socket: network_send_udp frames the datagram with the
// packet header, network_send_udp_raw sends the bytes alone.
TEST_F(NetFixture, AServersUdpDatagramsAreFramedUnlessRaw)
{
    const int server = int(Real("network_create_server", {1, 0, 4}));
    ASSERT_GE(server, 0);
    const int peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const timeval wait{2, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const int payload = MakeBuffer("abc");
    const struct { const char* send; int sent; } rows[] = {{"network_send_udp", 15}, {"network_send_udp_raw", 3}};
    for (const auto& row : rows) {
        EXPECT_EQ(Real(row.send, {server, "127.0.0.1", int(ntohs(at.sin_port)), payload, 3}), row.sent) << row.send;
        uint8_t got[64];
        ASSERT_EQ(recv(peer, got, sizeof got, 0), row.sent) << row.send;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(got) + row.sent - 3, 3), "abc") << row.send;
        if (row.sent == 15) {
            EXPECT_EQ(ReadLE32(got), kPacketMark);
            EXPECT_EQ(ReadLE32(got + 8), 3u);
        }
    }
    close(peer);
}

// Damaged or foreign datagrams reach a reliable socket: each is discarded with its line.
TEST_F(Reliable, DamagedDatagramsAreDiscarded)
{
    std::string good(12, '\0');
    good[4] = 1;
    WriteLE32(reinterpret_cast<uint8_t*>(good.data()) + 8, 77);
    good += "payload";
    WriteLE32(reinterpret_cast<uint8_t*>(good.data()), Crc32_Compute(good.data() + 4, good.size() - 4));
    std::string flipped = good;
    flipped[14] ^= 0x10;
    std::string unknown = good;
    unknown[4] = 7;
    WriteLE32(reinterpret_cast<uint8_t*>(unknown.data()), Crc32_Compute(unknown.data() + 4, unknown.size() - 4));
    const struct {
        std::string bytes;
        const char* line;
    } rows[] = {
        {flipped, "does not match, discarding!"},
        {unknown, "(unknown type)"},
        {"short", "(too short)"},
    };
    for (const auto& row : rows) {
        const int buffer = MakeBuffer(row.bytes);
        EXPECT_GE(Real("network_send_udp_raw", {a, "127.0.0.1", portB, buffer, int(row.bytes.size())}), 0);
        const std::string console = Console([&] { Drain(); });
        EXPECT_NE(console.find(row.line), std::string::npos) << console;
    }
    EXPECT_EQ(CountType(events, 3), 0);
    const int buffer = MakeBuffer(good);
    Real("network_send_udp_raw", {a, "127.0.0.1", portB, buffer, int(good.size())});
    Drain();
    ASSERT_EQ(CountType(events, 3), 1);
    EXPECT_EQ(FindType(events, 3)->data, "payload");
}

} // namespace
