// A debug server on loopback and a plain client that logs in with the engine handshake, sends
// framed request packets and reads back the replies.
#pragma once

#include "Files/Debug/Debug_Link.h"

#include "Compat/Net/Net_Socket.h"
#include "Files/Networking/Network_Server.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>


// Runs both ends of a debug connection on one thread, so the server moves only while a helper
// calls Debug_Tick. SetUp connects and logs in; a test then builds bytes with Request and passes
// them to Ask, which sends them, ticks until an answer is readable and cuts it by its stated
// length. Words and Word convert between 32-bit values and the byte order of the wire.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    DebugWriter w;
    for (uint32_t v : words) w.U32(v);
    return w.bytes;
}

// Lowest byte first, so 10 04 00 00 in hex reads as 0x410. There is no bounds check: the caller
// must know that four bytes follow `at`.
inline uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline std::vector<uint8_t> Request(uint32_t command, std::initializer_list<uint32_t> parameters)
{
    DebugWriter w;
    w.U32(kDebugMagic);
    w.U32(kDebugRequestWord);
    w.U32(0);
    w.U32(command);
    for (uint32_t v : parameters) w.U32(v);
    // The length is known only now and covers the whole packet: four header words and two
    // parameters give 24.
    w.Patch(8, uint32_t(w.bytes.size()));
    return w.bytes;
}

struct DebugLink : ::testing::Test {
    NetSocket client = kNetInvalidSocket;

    void SetUp() override
    {
        Debug_Reset();
        ASSERT_TRUE(Debug_CreateServer(0));
        // The server is opened with port 0, so the port to connect to is read back from the
        // listening socket.
        const int port = g_DebugLink.server->m_listen->m_port;
        client = Net_CreateStream();
        Net_SetTimeouts(client, 5000, 5000);
        uint32_t loopback = 0;
        ASSERT_TRUE(Net_ParseDotted("127.0.0.1", &loopback));
        ASSERT_EQ(Net_Connect(client, loopback, uint16_t(port)), 0);
        ServeUntil([] { return g_DebugLink.server->m_clientCount == 1; });
        // The greeting must be taken off the stream first, or the login reply read below would
        // start with its bytes.
        std::vector<uint8_t> greeting = Read(18);
        ASSERT_EQ(greeting.size(), 18u);
        const std::vector<uint8_t> login = Words({kClientSignature1, kClientSignature2, 16});
        Net_Send(client, login.data(), int(login.size()));
        ServeUntil([] { return g_DebugLink.connected; });
        ASSERT_TRUE(g_DebugLink.connected);
        ASSERT_EQ(Read(12), Words({kServerSignature1, kServerSignature2, 12}));
    }
    void TearDown() override
    {
        if (client != kNetInvalidSocket) Net_Close(client);
        Debug_Reset();
    }

    template <typename F>
    void ServeUntil(F done)
    {
        for (int turn = 0; turn < 400 && !done(); ++turn) {
            Debug_Tick();
            // Checked before the next turn, since both the wait and the callers' conditions may go
            // through the server pointer. Giving up is silent; callers assert the state they need.
            if (!g_DebugLink.server) return;
            uint8_t ready = 0;
            Net_Wait(&g_DebugLink.server->m_listen->m_socket, 1, &ready, 5, false);
        }
    }
    std::vector<uint8_t> Read(size_t n)
    {
        std::vector<uint8_t> bytes(n);
        size_t got = 0;
        for (int turn = 0; turn < 100 && got < n; ++turn) {
            const int r = Net_Recv(client, bytes.data() + got, int(n - got));
            // A close, an error or a timeout ends the loop, and the result is then shorter than
            // asked for.
            if (r <= 0) break;
            got += size_t(r);
        }
        bytes.resize(got);
        return bytes;
    }
    // Request packets carry their own length: the stream is cut by it.
    void Send(const std::vector<uint8_t>& packet)
    {
        ASSERT_EQ(Net_Send(client, packet.data(), int(packet.size())), int(packet.size()));
    }
    // The reply to `packet`: its header, then the rest by the length it states.
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& packet)
    {
        Send(packet);
        uint8_t ready = 0;
        for (int turn = 0; turn < 400 && ready == 0; ++turn) {
            Debug_Tick();
            Net_Wait(&client, 1, &ready, 5, false);
        }
        std::vector<uint8_t> reply = Read(8);
        if (reply.size() < 8) return reply;
        const uint32_t length = Word(reply, 4);
        // A length below 8 would wrap around in the subtraction below, and one above 1048576 is
        // not believed; both return the bare header.
        if (length < 8 || length > 1 << 20) return reply;
        std::vector<uint8_t> rest = Read(length - 8);
        reply.insert(reply.end(), rest.begin(), rest.end());
        return reply;
    }
};
