// The network built-ins: the socket table's limits, the argument checks with their texts, and
// what destroying a server does to its clients.
#include "Files/Networking/Network_Server.h"
#include "tests/Files/Networking/NetTestKit.h"

namespace {

using NetworkBuiltins = NetFixture;

// Expects slot i from call i, so it needs an empty table at the start; the fixture's TearDown
// frees every socket after each test.
TEST_F(NetworkBuiltins, TableHolds1024SocketsAndReusesTheLowestFreeSlot)
{
    for (int i = 0; i < kSocketSlots; ++i) ASSERT_EQ(Real("network_create_socket", {0}), i);
    EXPECT_EQ(Real("network_create_socket", {0}), -1);
    EXPECT_EQ(LastError(), "Cannot allocate any more sockets");
    // With the table full, 517 becomes the only free slot, and the next create has to find it.
    Call("network_destroy", {517});
    EXPECT_EQ(Real("network_create_socket", {0}), 517);
    // A bad index is reported on the console, so the output is captured and compared.
    const std::string console = Console([&] { Call("network_destroy", {-1}); });
    EXPECT_EQ(console, "FreeSocket: Specified socket -1 invalid\n");
}

TEST_F(NetworkBuiltins, MisuseRaisesItsFixedTexts)
{
    const int socket = int(Real("network_create_socket", {0}));
    const int buffer = MakeBuffer("abc");
    // Port 0 lets the system choose a free one. 1014 is the largest maximum accepted, and the row
    // with 1015 below is the first one refused.
    const int server = int(Real("network_create_server", {0, 0, 1014}));
    EXPECT_GE(server, 0) << "a maximum of exactly 1014 is accepted";
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    } rows[] = {
        {"network_create_socket", {2}, "Error: Bluetooth not yet implemented"},
        {"network_create_server", {0, 0, 1015}, "Maximum number of clients for server must be less than 1014 on this platform"},
        {"network_create_server", {0, 0, 0}, "Maximum number of clients for server cannot be less than 1"},
        {"network_create_server", {7, 0, 4}, "Error: WSS not yet implemented"},
        {"network_connect", {socket, "127.0.0.1"}, "Illegal argument count"},
        {"network_connect", {-1, "127.0.0.1", 1}, "Illegal socket index"},
        {"network_send_raw", {socket, buffer, 3, 3}, "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
        {"network_send_raw", {socket, buffer, 3, 4}, "network_send_raw() - Invalid 'options' parameter"},
        {"network_send_raw", {socket, buffer, 3, 1}, "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {"network_send_broadcast", {socket, 9, 12345, 3}, "Illegal Buffer ID"},
        {"network_set_config", {2, server}, "unable to enable reliable UDP on a server it must be a socket"},
        {"network_set_config", {5, server, "chat"}, "unable to set WS Protocol on a server it must be a socket"},
        {"network_set_config", {9}, "network_set_config : unknown parameter"},
    };
    for (const auto& row : rows) {
        // Cleared before each row, so that a call raising nothing leaves an empty text and can't
        // pass on the error of the row before.
        Error_ClearLast();
        Call(row.name, row.args);
        EXPECT_EQ(LastError(), row.error) << row.name;
    }
    Error_ClearLast();
    // Only the socket and the server created above are in use, so slot 900 is free. The same
    // option on the server's slot raises an error in the table above.
    Call("network_set_config", {2, 900});   // a free slot: nothing happens
    EXPECT_EQ(LastError(), "");
}

TEST_F(NetworkBuiltins, SendsBoundTheSizeByTheBufferAndResolveNamesLocally)
{
    const int server = int(Real("network_create_server_raw", {0, 0, 4}));
    // The server was created with port 0, so the port to connect to has to be asked for.
    const int port = Network_LocalPort(server);
    const int client = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {client, "127.0.0.1", port}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    const int buffer = MakeBuffer("four");
    // The buffer holds 4 bytes, so the request for 1 << 30 is cut to 4; with the 12-byte packet
    // header the call returns 16. The data event below shows that just those four bytes arrive.
    EXPECT_EQ(Real("network_send_packet", {client, buffer, 1 << 30}), 16) << "never more than the buffer holds";
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 3) == 1; }));
    EXPECT_EQ(FindType(events, 3)->data, "four");
    EXPECT_EQ(Real("network_send_packet", {client, 9999, 4}), -1);
    EXPECT_EQ(Call("network_resolve", {"localhost"}).Text(), "127.0.0.1");
    // This address has all bits set, the value the classic inet_addr also returns for an error,
    // yet it must come back as an ordinary address.
    EXPECT_EQ(Call("network_resolve", {"255.255.255.255"}).Text(), "255.255.255.255");
}

TEST_F(NetworkBuiltins, DestroyingAServerFreesItsClientsWithoutEvents)
{
    const int server = int(Real("network_create_server_raw", {0, 0, 4}));
    const int port = Network_LocalPort(server);
    const int client = int(Real("network_create_socket", {0}));
    ASSERT_EQ(Real("network_connect_raw", {client, "127.0.0.1", port}), 0);
    ASSERT_TRUE(PumpUntil(&events, [&] { return CountType(events, 1) == 1; }));
    // Both ends live in this process and share one table: client is the connecting end, and the
    // event's "socket" names the slot the server gave to its own end.
    const int accepted = FindType(events, 1)->Number("socket");
    ASSERT_TRUE(g_SocketSlots[accepted].inUse);
    Call("network_destroy", {server});
    EXPECT_FALSE(g_SocketSlots[accepted].inUse);
    EXPECT_FALSE(g_SocketSlots[server].inUse);
    // Extra passes give a late disconnect event (type 2) the chance to appear before the count is
    // checked.
    for (int i = 0; i < 5; ++i) ProcessNetworking(), PumpEvents(&events);
    EXPECT_EQ(CountType(events, 2), 0);
}

// Every connection waiting when the server is serviced is accepted in that one pass, and the
// listen queue holds as many as the server may take.
TEST_F(NetworkBuiltins, OnePassAcceptsEveryWaitingConnection)
{
    constexpr int kClients = 40;
    const int server = int(Real("network_create_server_raw", {0, 0, kClients}));
    const int port = Network_LocalPort(server);
    // The loop runs no network pass of its own, so the connections pile up in the listen queue.
    // Each takes a slot for either end: 40 x 2 and the server make 81, well within the table.
    for (int i = 0; i < kClients; ++i) {
        const int client = int(Real("network_create_socket", {0}));
        ASSERT_EQ(Real("network_connect_raw", {client, "127.0.0.1", port}), 0) << "the queue took client " << i;
    }
    // One pass and one pump, not PumpUntil, which would repeat passes and hide a server that
    // accepts only some of the waiting clients each time.
    ProcessNetworking();
    PumpEvents(&events);
    EXPECT_EQ(CountType(events, 1), kClients);
}

} // namespace
