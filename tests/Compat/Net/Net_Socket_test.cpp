// The socket layer: error numbers and their texts, dotted addresses, and loopback basics.
#include "Compat/Net/Net_Socket.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the socket layer from its pure helpers up to real traffic on 127.0.0.1. The last test
// runs one connection through listen, connect, accept and send, then connects again after the
// listener is closed to provoke a refusal. Addresses are 32-bit numbers with the first octet
// highest.
TEST(NetSocket, ErrorTextsOfTheKnownNumbers)
{
    const struct {
        int32_t code;
        const char* text;
    } rows[] = {
        {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
    };
    // The texts are compared byte for byte, spelling and newline included.
    for (const auto& row : rows) EXPECT_STREQ(Net_ErrorText(row.code), row.text);
    // A number without a text gives null, so callers must check before printing.
    EXPECT_EQ(Net_ErrorText(10048), nullptr);
}

TEST(NetSocket, DottedAddressesParseAndPrintWhole)
{
    uint32_t a = 0;
    ASSERT_TRUE(Net_ParseDotted("255.255.255.255", &a));
    // All ones is a valid address here, so success has to be read from the return value.
    EXPECT_EQ(a, 0xFFFFFFFFu);
    // The longest address has 15 characters, plus the terminator.
    char text[16];
    Net_DottedText(a, text, sizeof text);
    EXPECT_STREQ(text, "255.255.255.255");
    for (const char* bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "a.b.c.d", "1..2.3", "", "1.2.3.4 "})
        EXPECT_FALSE(Net_ParseDotted(bad, &a)) << bad;
}

// A refused connect reports its error number; a listener sees the connection as readable.
TEST(NetSocket, LoopbackConnectAcceptAndRefusal)
{
    const NetSocket listener = Net_CreateStream();
    // Port 0 lets the system pick a free port, which is read back below.
    ASSERT_EQ(Net_Bind(listener, 0x7F000001, 0), 0);
    ASSERT_EQ(Net_Listen(listener, 1), 0);
    const int port = Net_LocalPort(listener);
    const NetSocket client = Net_CreateStream();
    // Succeeds before Net_Accept is called, because the system completes the connection in the
    // listener's queue.
    ASSERT_EQ(Net_Connect(client, 0x7F000001, uint16_t(port)), 0);
    uint8_t ready = 0;
    ASSERT_EQ(Net_Wait(&listener, 1, &ready, 1000, false), 1);
    uint32_t address = 0;
    uint16_t peerPort = 0;
    const NetSocket accepted = Net_Accept(listener, &address, &peerPort);
    ASSERT_NE(accepted, kNetInvalidSocket);
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(Net_Send(client, "abc", 3), 3);
    ASSERT_EQ(Net_Wait(&accepted, 1, &ready, 1000, false), 1);
    EXPECT_EQ(Net_BytesAvailable(accepted), 3);
    Net_Close(accepted);
    Net_Close(client);
    Net_Close(listener);

    const NetSocket refused = Net_CreateStream();
    // The listener is closed by now, so the same port refuses.
    EXPECT_EQ(Net_Connect(refused, 0x7F000001, uint16_t(port)), -1);
    EXPECT_EQ(Net_LastError(), kNetErr_ConnRefused);
    Net_Close(refused);
}

} // namespace
