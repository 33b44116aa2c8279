// The engine protocol over loopback TCP: a server and a client of one process shake hands,
// exchange packets and raise the event maps; the packet cutter however the stream is split.
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Platform/Timing.h"
#include "tests/Files/Networking/NetTestKit.h"

namespace {

std::string Packet(const std::string& payload)
{
    std::string p(12, '\0');
    WriteLE32(reinterpret_cast<uint8_t*>(p.data()), kPacketMark);
    WriteLE32(reinterpret_cast<uint8_t*>(p.data()) + 4, 12);
    WriteLE32(reinterpret_cast<uint8_t*>(p.data()) + 8, uint32_t(payload.size()));
    return p + payload;
}

using Protocol = NetFixture;

TEST_F(Protocol, ServerAndClientExchangePacketsAndRaiseTheirEvents)
{
    const int server = int(Real("network_create_server", {0, 0, 4}));
    ASSERT_GE(server, 0);
    const int port = Network_LocalPort(server);
    ASSERT_GT(port, 0);
    const int client = int(Real("network_create_socket", {0}));
    ASSERT_GE(client, 0);

    // A blocking connect services the program's own server while it waits for the handshake.
    EXPECT_EQ(Real("network_connect", {client, "127.0.0.1", port}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    const NetEvent* connected = FindType(events, 1);
    EXPECT_EQ(connected->subtype, kNetworkEventSubtype);
    EXPECT_EQ(connected->Number("id"), server);
    const int accepted = connected->Number("socket");
    EXPECT_NE(accepted, client);
    EXPECT_EQ(connected->Number("port"), port);
    EXPECT_EQ((*connected)["ip"], "127.0.0.1");
    EXPECT_TRUE(connected->Has("other_port"));

    // Client to server: two sends are two data events; server to client likewise.
    const int one = MakeBuffer("hello"), two = MakeBuffer(std::string("\0\x01\x02", 3));
    EXPECT_EQ(Real("network_send_packet", {client, one, 5}), 17);
    EXPECT_EQ(Real("network_send_packet", {client, two, 3}), 15);
    EXPECT_EQ(Real("network_send_packet", {accepted, one, 5}), 17);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 3; }));
    std::vector<std::string> atServer, atClient;
    for (const NetEvent& e : events) {
        if (e.Number("type") != 3) continue;
        EXPECT_FALSE(e.Has("message_type"));
        EXPECT_EQ(e.Number("size"), int(e.data.size()));
        EXPECT_EQ(Buffer_Get(e.buffer), nullptr) << "the event's buffer ends with the event";
        (e.Number("id") == accepted ? atServer : atClient).push_back(e.data);
        if (e.Number("id") == client) {
            EXPECT_EQ(e.Number("port"), port);
        }
    }
    EXPECT_EQ(atServer, (std::vector<std::string>{"hello", std::string("\0\x01\x02", 3)}));
    EXPECT_EQ(atClient, (std::vector<std::string>{"hello"}));

    // The client leaves: the server reports the slot it had.
    Call("network_destroy", {client});
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 2) == 1; }));
    EXPECT_EQ(FindType(events, 2)->Number("socket"), accepted);
    EXPECT_FALSE(g_SocketSlots[accepted].inUse);
}

// Packets far larger than one read arrive whole, in order, both ways.
TEST_F(Protocol, LargePacketsArriveWholeAndInOrder)
{
    const int server = int(Real("network_create_server", {0, 0, 4}));
    const int client = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect", {client, "127.0.0.1", Network_LocalPort(server)}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    const int accepted = FindType(events, 1)->Number("socket");
    std::string big(600000, '\0'), medium(300001, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
    for (size_t i = 0; i < medium.size(); ++i) medium[i] = char(i * 13);
    const int b1 = MakeBuffer(big), b2 = MakeBuffer(medium), b3 = MakeBuffer("tail");
    EXPECT_EQ(Real("network_send_packet", {client, b1, int(big.size())}), int(big.size()) + 12);
    EXPECT_EQ(Real("network_send_packet", {client, b3, 4}), 16);
    // Small and empty packets between large ones, all in one burst.
    const std::string mid(20000, 'm');
    const int b4 = MakeBuffer(mid);
    EXPECT_EQ(Real("network_send_packet", {client, b3, 0}), 12);
    EXPECT_EQ(Real("network_send_packet", {client, b4, int(mid.size())}), int(mid.size()) + 12);
    EXPECT_EQ(Real("network_send_packet", {client, b3, 4}), 16);
    EXPECT_EQ(Real("network_send_packet", {accepted, b2, int(medium.size())}), int(medium.size()) + 12);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 6; }));
    std::vector<std::string> atServer;
    for (const NetEvent& e : events) {
        if (e.Number("type") != 3) continue;
        if (e.Number("id") == accepted) atServer.push_back(e.data);
        else EXPECT_TRUE(e.data == medium) << e.data.size();
    }
    ASSERT_EQ(atServer.size(), 5u);
    EXPECT_TRUE(atServer[0] == big) << atServer[0].size();
    EXPECT_EQ(atServer[1], "tail");
    EXPECT_EQ(atServer[2], "");
    EXPECT_TRUE(atServer[3] == mid) << atServer[3].size();
    EXPECT_EQ(atServer[4], "tail");
}

// The header after a large packet may arrive only in part with it: fewer than 12 bytes at the end
// of a read are a packet of their own, and what follows them, not beginning with a header, is one
// more. The large packet itself still arrives whole.
TEST_F(Protocol, HeaderCutShortAfterALargePacketIsDeliveredAsItStands)
{
    const int server = int(Real("network_create_server_raw", {0, 0, 4}));
    const int client = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {client, "127.0.0.1", Network_LocalPort(server)}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    std::string first(40000, '\0'), second(30000, '\0');
    for (size_t i = 0; i < first.size(); ++i) first[i] = char(i * 5 + i / 251);
    for (size_t i = 0; i < second.size(); ++i) second[i] = char(i * 11);
    const std::string next = Packet(second);
    const std::string burst = Packet(first) + next.substr(0, 5);
    EXPECT_EQ(Real("network_send_raw", {client, MakeBuffer(burst), int(burst.size())}), int(burst.size()));
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 2; }));
    const std::string rest = next.substr(5);
    EXPECT_EQ(Real("network_send_raw", {client, MakeBuffer(rest), int(rest.size())}), int(rest.size()));
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 3; }));
    std::vector<std::string> got;
    for (const NetEvent& e : events)
        if (e.Number("type") == 3) got.push_back(e.data);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0] == first) << got[0].size();
    EXPECT_EQ(got[1], next.substr(0, 5));
    EXPECT_TRUE(got[2] == rest) << got[2].size();
}

// The cutter joins a packet that arrives in pieces once its header is whole, splits joined ones,
// and delivers fewer than 12 bytes at once as they are, even the start of a header.
TEST_F(Protocol, CutterJoinsSplitPacketsAndSplitsJoinedOnes)
{
    kkSocket s(eSocketType_tcp);
    const std::vector<std::string> payloads = {"abc", "", std::string(300, 'x')};
    std::string stream;
    for (const std::string& p : payloads) stream += Packet(p);
    for (const std::string& p : payloads) {
        // The header alone, then the payload in two reads.
        const std::string packet = Packet(p);
        const size_t cuts[] = {0, 12, 12 + p.size() / 3, packet.size()};
        for (int i = 0; i < 3; ++i) {
            if (cuts[i + 1] == cuts[i]) continue;
            ASSERT_EQ(s.UnpackPFS(reinterpret_cast<const uint8_t*>(packet.data() + cuts[i]), int(cuts[i + 1] - cuts[i]), nullptr, 0),
                      ReceiveResult::Data);
        }
    }
    EXPECT_TRUE(s.m_pendingStream.empty());
    ASSERT_EQ(s.UnpackPFS(reinterpret_cast<const uint8_t*>(stream.data()), int(stream.size()), nullptr, 0), ReceiveResult::Data);
    PumpEvents(&events);
    std::vector<std::string> got;
    for (const NetEvent& e : events) got.push_back(e.data);
    std::vector<std::string> twice = payloads;
    twice.insert(twice.end(), payloads.begin(), payloads.end());
    EXPECT_EQ(got, twice);

    // Fewer than 12 bytes are one packet at once, header start or not; a whole header whose
    // payload has not all arrived waits.
    events.clear();
    s.UnpackPFS(reinterpret_cast<const uint8_t*>("elevenbytes"), 11, nullptr, 0);
    const std::string header = Packet("0123456789").substr(0, 7);
    s.UnpackPFS(reinterpret_cast<const uint8_t*>(header.data()), int(header.size()), nullptr, 0);
    const std::string tail = Packet("ab") + Packet("0123456789").substr(0, 9);
    s.UnpackPFS(reinterpret_cast<const uint8_t*>(tail.data()), int(tail.size()), nullptr, 0);
    const std::string partial = Packet("0123456789").substr(0, 15);
    s.UnpackPFS(reinterpret_cast<const uint8_t*>(partial.data()), int(partial.size()), nullptr, 0);
    PumpEvents(&events);
    got.clear();
    for (const NetEvent& e : events) got.push_back(e.data);
    EXPECT_EQ(got, (std::vector<std::string>{"elevenbytes", header, "ab", Packet("0123456789").substr(0, 9)}));
    EXPECT_EQ(s.m_pendingStream.size(), partial.size());
}

// A peer's lengths are bounded before they are used: a header announcing more than any packet
// may hold (or a debugger header shorter than itself) is refused, never waited for.
// A peer sending thousands of tiny packets at once gets a bounded share of them delivered each
// frame; the rest wait in the system and all arrive, in order and whole, in later frames.
TEST_F(Protocol, TinyPacketsAreSpreadOverFramesAndAllArrive)
{
    constexpr int kPackets = 5000;
    const int server = int(Real("network_create_server_raw", {0, 0, 4}));
    const int client = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {client, "127.0.0.1", Network_LocalPort(server)}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    kkSocket* accepted = g_SocketSlots[FindType(events, 1)->Number("socket")].socket;
    std::string burst, want;
    for (int i = 0; i < kPackets; ++i) {
        burst += Packet(std::string(1, char('a' + i % 26)));
        want += char('a' + i % 26);
    }
    // Twice: the first burst shows the packets are tiny, the second is then read in a bounded share.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Real("network_send_raw", {client, MakeBuffer(burst), int(burst.size())}), int(burst.size()));
        for (int turn = 0; turn < 400 && accepted->BytesAvailable() < int(burst.size()); ++turn) Network_WaitForActivity(5);
        ASSERT_EQ(accepted->BytesAvailable(), int(burst.size()));
        events.clear();
        ProcessNetworking();
        PumpEvents(&events);
        const int first = CountType(events, 3);
        EXPECT_GT(first, 0);
        if (round == 1) {
            EXPECT_LT(first, kPackets) << "one frame took every packet";
        }
        ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == kPackets; }));
        std::string got;
        for (const NetEvent& e : events) got += e.data;
        EXPECT_EQ(got, want);
    }
}

TEST_F(Protocol, HostileHeadersAreRefusedAsMalformed)
{
    const struct {
        uint32_t mark, header, third;
    } rows[] = {{kPacketMark, 12, 0xFFFFFFF0u}, {kPacketMark, 12, uint32_t(kMaxPacketLength + 1)}, {kDebugPacketMark, 44, 3}};
    for (const auto& row : rows) {
        kkSocket s(eSocketType_tcp);
        uint8_t header[12];
        WriteLE32(header, row.mark);
        WriteLE32(header + 4, row.header);
        WriteLE32(header + 8, row.third);
        EXPECT_EQ(s.UnpackPFS(header, 12, nullptr, 0), ReceiveResult::Malformed) << row.third;
        EXPECT_TRUE(s.m_pendingStream.empty());
    }
}

// A hostile peer on a live connection: the client that sent it is closed with a disconnect
// event; the server and its other clients go on.
TEST_F(Protocol, MalformedPacketClosesOnlyThatConnection)
{
    const int server = int(Real("network_create_server_raw", {0, 0, 4}));
    const int port = Network_LocalPort(server);
    const int a = int(Real("network_create_socket", {0}));
    const int b = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {a, "127.0.0.1", port}), 0);
    ASSERT_EQ(Real("network_connect_raw", {b, "127.0.0.1", port}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 2; }));
    uint8_t hostile[12];
    WriteLE32(hostile, kPacketMark);
    WriteLE32(hostile + 4, 12);
    WriteLE32(hostile + 8, 0x7FFFFFFF);
    const int bad = MakeBuffer(std::string(reinterpret_cast<const char*>(hostile), 12));
    EXPECT_EQ(Real("network_send_raw", {a, bad, 12}), 12);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 2) == 1; }));
    EXPECT_EQ(FindType(events, 2)->Number("id"), server);
    const int good = MakeBuffer("still here");
    EXPECT_EQ(Real("network_send_packet", {b, good, 10}), 22);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 1; }));
    EXPECT_EQ(FindType(events, 3)->data, "still here");
}

TEST_F(Protocol, FullServerRefusesWithByeAndAcceptsAgainOnceFree)
{
    const int server = int(Real("network_create_server_raw", {0, 0, 1}));
    const int port = Network_LocalPort(server);
    const int first = int(Real("network_create_socket", {0}));
    const int second = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {first, "127.0.0.1", port}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    ASSERT_EQ(Real("network_connect_raw", {second, "127.0.0.1", port}), 0);
    std::string console = Console([&] { PumpUntil(&events, [&] { return CountType(events, 3) == 1; }); });
    EXPECT_NE(console.find("Client Refused: 127.0.0.1"), std::string::npos) << console;
    ASSERT_NE(FindType(events, 3), nullptr);
    EXPECT_EQ(FindType(events, 3)->data, "PF:BYE");
    EXPECT_EQ(FindType(events, 3)->Number("id"), second);
    EXPECT_EQ(g_SocketSlots[server].server->m_clientCount, 1);

    Call("network_destroy", {first});
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 2) == 1; }));
    const int third = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {third, "127.0.0.1", port}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 2; }));
}

// A protocol client that connects without waiting to a raw server (which never greets) fails
// once the first handshake step has waited the connect time-out; the clock is virtual.
TEST_F(Protocol, AsyncProtocolConnectToRawServerTimesOutInTheHandshake)
{
    VirtualTimingSource clock;
    Timing_SetSource(&clock);
    const int server = int(Real("network_create_server_raw", {0, 0, 4}));
    const int port = Network_LocalPort(server);
    const int client = int(Real("network_create_socket", {0}));
    Call("network_set_config", {0, 1000});
    EXPECT_EQ(Real("network_connect_async", {client, "127.0.0.1", port}), client);
    ASSERT_TRUE(PumpUntil(&events, [&] { return g_SocketSlots[client].socket->m_handshakeRunning; }));
    ProcessNetworking();
    PumpEvents(&events);
    EXPECT_EQ(CountType(events, 4), 0);
    clock.Advance(1001 * 1000);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 4) == 1; }, 4));
    const NetEvent* result = FindType(events, 4);
    EXPECT_EQ(result->Number("succeeded"), 0);
    EXPECT_EQ(result->Number("socket"), client);
    EXPECT_EQ(result->Number("id"), client);
    EXPECT_EQ(g_SocketSlots[client].socket->m_socket, kNetInvalidSocket);
    Timing_SetSource(nullptr);
}

TEST_F(Protocol, AsyncConnectToAProtocolServerSucceedsOnce)
{
    const int server = int(Real("network_create_server", {0, 0, 4}));
    const int port = Network_LocalPort(server);
    const int client = int(Real("network_create_socket", {0}));
    EXPECT_EQ(Real("network_connect_async", {client, "localhost", port}), client);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 4) == 1 && CountType(events, 1) == 1; }));
    EXPECT_EQ(FindType(events, 4)->Number("succeeded"), 1);
    EXPECT_EQ((*FindType(events, 4))["ip"], "127.0.0.1");
    for (int i = 0; i < 5; ++i) ProcessNetworking(), PumpEvents(&events);
    EXPECT_EQ(CountType(events, 4), 1);
}

// A client whose first packet is not the signature answer is dropped without any event.
TEST_F(Protocol, WrongLoginIsDroppedWithoutEvents)
{
    const int server = int(Real("network_create_server", {0, 0, 4}));
    const int port = Network_LocalPort(server);
    const int client = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {client, "127.0.0.1", port}), 0);
    const int junk = MakeBuffer("not the answer!!");
    std::string console = Console([&] {
        PumpUntil(&events, [&] { return CountType(events, 3) == 1; });   // the greeting reaches the raw client
        Real("network_send_raw", {client, junk, 16});
        PumpUntil(&events, [&] { return g_SocketSlots[server].server->m_clientCount == 0; });
    });
    EXPECT_NE(console.find("ERROR: login failed"), std::string::npos);
    EXPECT_EQ(CountType(events, 1), 0);
    EXPECT_EQ(CountType(events, 2), 0);
    EXPECT_EQ(std::string(FindType(events, 3)->data), std::string(reinterpret_cast<const char*>(kGreeting), 18));
}

} // namespace
