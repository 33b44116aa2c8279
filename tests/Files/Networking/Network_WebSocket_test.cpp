// Web sockets: the server's upgrade and frame reader, the frame encoder, the URL parser, and our
// client against our own server over loopback.
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Files/Networking/Network_WebSocket.h"
#include "tests/Files/Networking/NetTestKit.h"
#include "tests/Files/Networking/TlsTestServer.h"

namespace {

using WebSockets = NetFixture;

// The tests below that join our own client to our own server could still pass if both sides made
// the same mistake. This key and answer pair is fixed by the standard, so it ties the calculation
// to what other implementations expect.
TEST(WebSocketKey, AcceptValueOfTheRfcSampleKey)
{
    EXPECT_EQ(WebSocket_AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrames, HeaderSizeFollowsThePayloadLength)
{
    // The rows sit on both sides of each change of length format. Up to 125 the length fits the
    // second byte, up to 65535 it takes two more bytes, and beyond that eight more, giving headers
    // of 2, 4 and 10 bytes. No mask key is counted.
    const struct {
        int payload, header;
    } rows[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
    for (const auto& row : rows) {
        std::vector<uint8_t> payload(size_t(row.payload), 0x5A);
        int capacity = 0;
        // A null buffer makes this a size query: the call returns false and leaves the needed size
        // in capacity, which the second call then takes as the room available.
        EXPECT_FALSE(EncodeWebSocketFrame(nullptr, &capacity, payload.data(), row.payload, false));
        EXPECT_EQ(capacity, row.header + row.payload);
        std::vector<uint8_t> out(static_cast<size_t>(capacity));
        ASSERT_TRUE(EncodeWebSocketFrame(out.data(), &capacity, payload.data(), row.payload, true));
        // 0x81 is the final-fragment bit 0x80 plus opcode 1, text, chosen by the last argument
        // being true.
        EXPECT_EQ(out[0], 0x81);
        kkSocket reader(eSocketType_ws);
        int messages = 0;
        ReadWebSocketFrames(&reader, out.data(), capacity, [&](const uint8_t*, int length, bool text) {
            EXPECT_EQ(length, row.payload);
            EXPECT_TRUE(text);
            ++messages;
            return ReceiveResult::Data;
        });
        // An empty payload must still arrive as one message, so the count is checked as well as
        // the length.
        EXPECT_EQ(messages, 1) << row.payload;
    }
}

// Builds a short frame by hand, independent of the encoder under test. The size goes straight into
// the low seven bits of the second byte, so payloads must stay at 125 bytes or less; 126 and 127
// would announce a longer length field. Frame(0x89, "abc", true) gives 0x89, 0x83, four mask bytes
// and three masked ones, 9 bytes in all.
std::string Frame(uint8_t first, const std::string& payload, bool masked)
{
    std::string f(1, char(first));
    f += char((masked ? 0x80 : 0) | payload.size());
    const uint8_t mask[4] = {1, 2, 3, 4};
    if (masked) f.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < payload.size(); ++i) f += masked ? char(payload[i] ^ mask[i & 3]) : payload[i];
    return f;
}

// Fragments are joined with the type of their first frame; a ping in between is answered and the
// frames after it are still read; a frame split across reads waits for its rest.
TEST(WebSocketFrames, FragmentsJoinPingsAreReadAndSplitFramesWait)
{
    // The first bytes read as: text, not final; a complete ping; a continuation, not final; the
    // final continuation; a complete binary message. The last frame is unmasked, so the reader has
    // to take both kinds.
    const std::string bytes = Frame(0x01, "one ", true) + Frame(0x89, "abc", true) + Frame(0x00, "two ", true) +
                              Frame(0x80, "three", true) + Frame(0x82, "bin", false);
    kkSocket reader(eSocketType_ws);
    std::vector<std::pair<std::string, bool>> got;
    auto collect = [&](const uint8_t* p, int n, bool text) {
        got.emplace_back(std::string(reinterpret_cast<const char*>(p), size_t(n)), text);
        return ReceiveResult::Data;
    };
    // The first frame is 2 + 4 + 4 = 10 bytes, so a cut at 13 leaves three bytes of the ping: its
    // two header bytes and one byte of the mask key.
    const size_t cut = 13;
    ReadWebSocketFrames(&reader, reinterpret_cast<const uint8_t*>(bytes.data()), int(cut), collect);
    EXPECT_EQ(reader.m_pendingFrame.size(), cut - (2 + 4 + 4)) << "the first frame was whole, the second waits";
    ReadWebSocketFrames(&reader, reinterpret_cast<const uint8_t*>(bytes.data()) + cut, int(bytes.size() - cut), collect);
    // The ping's "abc" must appear nowhere in the result: control frames do not reach the
    // callback, and they do not break up the message being joined.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"one two three", true}, {"bin", false}}));
    EXPECT_TRUE(reader.m_pendingFrame.empty());

    // A frame that announces more than any message may hold closes the connection.
    const uint8_t huge[10] = {0x82, 127, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Only the ten header bytes are passed, so the refusal has to come from the announced length
    // alone, without waiting for a payload. The previous check found nothing pending, so these
    // bytes start on a frame boundary.
    EXPECT_EQ(ReadWebSocketFrames(&reader, huge, 10, collect), ReceiveResult::Malformed);
}

TEST(WebSocketURLs, ParsedOrRefusedWithTheUrlError)
{
    // The secureByDefault flag decides for an address without a scheme: a bare "h" with the flag
    // set becomes secure on port 443. A missing port follows the security, 80 or 443, and a
    // missing path becomes "/". Port 65536 is refused because it is one more than 16 bits can
    // hold.
    const struct {
        const char* url;
        bool secureByDefault;
        bool ok;
        uint32_t secure;
        const char* host;
        int port;
        const char* path;
    } rows[] = {
        {"ws://example.org", false, true, 0, "example.org", 80, "/"},
        {"wss://h:8443/p?q=1", false, true, 1, "h", 8443, "/p?q=1"},
        {"10.0.0.1:9000", false, true, 0, "10.0.0.1", 9000, "/"},
        {"h", true, true, 1, "h", 443, "/"},
        {"ws://h:81", false, true, 0, "h", 81, "/"},
        {"http://h/", false, false, 0, "", 0, ""},
        {"ws://", false, false, 0, "", 0, ""},
        {"ws://h:/", false, false, 0, "", 0, ""},
        {"ws://h:65536", false, false, 0, "", 0, ""},
        {"ws://h:80x", false, false, 0, "", 0, ""},
    };
    for (const auto& row : rows) {
        // Clearing first ensures that the message compared below was raised by this row and not
        // left by an earlier one.
        Error_ClearLast();
        WebSocketURL url;
        const bool ok = ParseWebSocketURL(&url, row.url, row.secureByDefault) != nullptr;
        ASSERT_EQ(ok, row.ok) << row.url;
        // The remaining columns of a refused row are fillers and are not compared.
        if (!ok) {
            EXPECT_EQ(std::string(Error_LastMessage()), std::string("Invalid WebSocket URL '") + row.url + "'");
            continue;
        }
        EXPECT_EQ(url.secure, row.secure) << row.url;
        EXPECT_EQ(url.host, row.host) << row.url;
        EXPECT_EQ(url.port, row.port) << row.url;
        EXPECT_EQ(url.path, row.path) << row.url;
    }
}

// Our client against our raw web-socket server: the upgrade, messages both ways with their
// types, and a disconnect event when the client leaves.
TEST_F(WebSockets, ClientTalksToRawServerWithMessageTypes)
{
    const int server = int(Real("network_create_server_raw", {6, 0, 4}));
    ASSERT_GE(server, 0);
    // The server was created on port 0, so the system picked a free one and it has to be read back
    // before the URL can be built.
    const int port = Network_LocalPort(server);
    const int client = int(Real("network_create_socket", {6}));
    EXPECT_EQ(Real("network_connect_raw", {client, "ws://127.0.0.1:" + std::to_string(port) + "/chat", 0}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    // The connect event carries the server's socket for this client, which is needed to send in
    // the other direction and to recognise the disconnect at the end.
    const int accepted = FindType(events, 1)->Number("socket");

    // 70000 bytes is above 65535, so this message also exercises the ten-byte header with the
    // 64-bit length.
    const int text = MakeBuffer("hi there"), bin = MakeBuffer(std::string(70000, 'b'));
    // The last argument is the message type, 2 for text and 1 for binary, and must come out
    // unchanged as message_type at the receiver.
    EXPECT_EQ(Real("network_send_raw", {client, text, 8, 2}), 8);
    EXPECT_EQ(Real("network_send_raw", {client, bin, 70000, 1}), 70000);
    EXPECT_EQ(Real("network_send_raw", {accepted, text, 8, 2}), 8);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 3; }));
    std::vector<std::string> summary;
    for (const NetEvent& e : events)
        if (e.Number("type") == 3)
            summary.push_back((e.Number("id") == client ? "client " : "server ") + e["message_type"] + " " +
                              std::to_string(e.data.size()));
    // Messages in opposite directions have no fixed order of arrival, so the lines are sorted
    // before comparing. "server 1 70000" means the server side received a binary message of 70000
    // bytes.
    std::sort(summary.begin(), summary.end());
    EXPECT_EQ(summary, (std::vector<std::string>{"client 2 8", "server 1 70000", "server 2 8"}));

    Call("network_destroy", {client});
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 2) == 1; }));
    EXPECT_EQ(FindType(events, 2)->Number("socket"), accepted);
}

// The engine protocol over web sockets: handshake as binary messages, then framed packets.
TEST_F(WebSockets, ClientTalksToProtocolServerWithPackets)
{
    const int server = int(Real("network_create_server", {6, 0, 4}));
    const int port = Network_LocalPort(server);
    const int client = int(Real("network_create_socket", {6}));
    EXPECT_EQ(Real("network_connect", {client, "127.0.0.1", port}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    const int accepted = FindType(events, 1)->Number("socket");
    const int payload = MakeBuffer("packet");
    // The result counts the payload alone, 6 bytes, although the packet is framed on its way.
    EXPECT_EQ(Real("network_send_packet", {client, payload, 6}), 6);
    EXPECT_EQ(Real("network_send_packet", {accepted, payload, 6}), 6);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 2; }));
    for (const NetEvent& e : events)
        if (e.Number("type") == 3) {
            EXPECT_EQ(e.data, "packet");
            // Packets travel as binary messages, so the type is 1 even though this payload happens
            // to be text.
            EXPECT_EQ(e["message_type"], "1");
        }
}

// Upgrade requests the server refuses: the client is freed without an event.
TEST_F(WebSockets, BadUpgradeRequestsAreRefused)
{
    // Header names are matched by case: the second row sends all of them in lower case and its key
    // counts as not sent. The third row lacks a key as well, yet the wrong Upgrade value is what
    // gets reported.
    const struct {
        const char* request;
        const char* reason;
    } rows[] = {
        {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"GET / HTTP/1.1\r\nupgrade: websocket\r\nconnection: Upgrade\r\nsec-websocket-key: x\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"GET / HTTP/1.1\r\nUpgrade: tcp\r\n\r\n", "'Upgrade' is not 'websocket'"},
        {"GET / HTTP/1.1\r\nSec-WebSocket-Key: x\r\nUpgrade: websocket\r\n\r\n", "'Connection' was not sent"},
    };
    const int server = int(Real("network_create_server_raw", {6, 0, 4}));
    const int port = Network_LocalPort(server);
    for (const auto& row : rows) {
        // A plain socket sends the request exactly as written; a web-socket client would perform
        // an upgrade of its own first.
        const int client = int(Real("network_create_socket", {0}));
        ASSERT_EQ(Real("network_connect_raw", {client, "127.0.0.1", port}), 0);
        const int request = MakeBuffer(row.request);
        Real("network_send_raw", {client, request, int(std::strlen(row.request))});
        const std::string console = Console([&] {
            PumpUntil(&events, [&] { return g_SocketSlots[server].server->m_clientCount == 0 && CountType(events, 1) == 0; }, 50);
        });
        EXPECT_NE(console.find(std::string("WS handshake failed (") + row.reason + ")"), std::string::npos) << console;
        EXPECT_EQ(CountType(events, 1), 0);
        Call("network_destroy", {client});
    }
}

// Secure web sockets: the server's certificate is checked; the test trusts its own explicitly.
TEST_F(WebSockets, SecureClientTalksOverTlsToATrustedServerOnly)
{
    const TestCertificate certificate("IP:127.0.0.1");
    const int client = int(Real("network_create_socket", {7}));
    // The order matters. Trust given in the second row is not taken back, so the row with the
    // unknown authority has to run first. The same client socket serves all three rows, so it must
    // remain usable after a refused connection.
    const struct { bool trusted; const char* host; bool connects; } rows[] = {
        {false, "127.0.0.1", false},            // unknown authority
        {true, "localhost", false},             // trusted, but not issued for that name
        {true, "127.0.0.1", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        if (row.trusted) {
            ASSERT_TRUE(Net_TlsTrustPem(certificate.pem.c_str()));
        }
        std::vector<NetEvent> seen;
        {
            // Each row gets a fresh server, because one server accepts a single connection.
            // Leaving this block joins its thread.
            TlsEchoServer server(certificate);
            const std::string url = std::string("wss://") + row.host + ":" + std::to_string(server.port) + "/chat";
            const double connected = Real("network_connect_raw", {client, url, 0});
            EXPECT_EQ(connected == 0, row.connects);
            if (row.connects) {
                const int text = MakeBuffer("over tls");
                EXPECT_EQ(Real("network_send_raw", {client, text, 8, 2}), 8);
                ASSERT_TRUE(server.WaitForEchoes(1));      // the echo is on its way back
                ASSERT_TRUE(PumpUntil(&seen, [&] { return CountType(seen, 3) == 1; }));
                EXPECT_EQ(FindType(seen, 3)->data, "over tls");
                // The client has to leave before the block ends. Otherwise the server's thread
                // would sit in its next read until the time-out, and the destructor would wait
                // with it.
                Call("network_destroy", {client});
            }
        }
    }
    EXPECT_FALSE(Net_TlsTrustPem("not a certificate"));
}

} // namespace
