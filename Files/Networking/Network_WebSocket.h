// Web sockets (RFC 6455): the server side of a kind-6 server and our own client.
//
// Server side: a client of a web-socket server first sends its HTTP upgrade request, which is
// answered with the accept key (Base64 of the SHA-1 of the key and the protocol's GUID); from
// then on its bytes go through the frame reader, which unmasks frames, answers pings, joins
// fragments into messages and keeps the start of an incomplete frame for the next read.
// Frames the server writes are never masked.
//
// Client side: KKWebSocketClient speaks the protocol over a non-blocking TCP socket of its own,
// stepped from the main thread whenever its owner polls it: connect, send the upgrade request,
// check the answer's accept key, then exchange masked frames. A server can neither freeze nor
// bloat it:
//   - one step reads at most kWebSocketReadAhead bytes ahead of what it has parsed and parses at
//     most kWebSocketFramesPerStep frames, and the socket's reader takes at most
//     kWebSocketMessagesPerFrame messages a frame; the rest wait in the system for later frames;
//   - the frames to send wait in a queue of whole frames; Send refuses a message while the queue
//     holds kWebSocketSendLimit bytes or more, and of the pongs owed only the newest waits (a
//     server that never reads gets no pile of pongs);
//   - a frame RFC 6455 says must fail the connection (WebSocket_FrameFault) fails it: a close
//     frame with status 1002 is sent, the connection is closed and the socket's reader reports
//     it as malformed. A secure (wss) connection puts a
// TLS session (Compat/Net/Net_Tls.h) between the connect and the upgrade request: the server's
// certificate must be trusted and name the URL's host, else the connection fails with a console
// line saying why; from then on every byte of the upgrade and the frames goes through it.
#pragma once

#include "Compat/Net/Net_Tls.h"
#include "Files/Networking/Network_Socket.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct kkServer;

// ---- Server side ---------------------------------------------------------------------------------
bool HandleWebSocketUpgrade(kkServer* server, kkSocket* client, const uint8_t* bytes, int length);   // false: client freed
// Reads the frames of one run of bytes (joined to the pending frame bytes) and hands each whole
// message to `onMessage`. Malformed when a frame announces more than kMaxPacketLength.
using WebSocketMessageFn = std::function<ReceiveResult(const uint8_t* bytes, int length, bool text)>;
ReceiveResult ReadWebSocketFrames(kkSocket* socket, const uint8_t* bytes, int length, const WebSocketMessageFn& onMessage);
// Why a frame must fail its connection under RFC 6455 (judged from its first two bytes and its
// payload length), or null: reserved bits set (no extension is agreed), an unknown opcode, a
// control frame fragmented or over 125 bytes, a continuation with no message begun or a message
// begun inside another; from a server also any masked frame. Frames from a client may come
// unmasked: they are accepted.
const char* WebSocket_FrameFault(const uint8_t* frame, uint64_t payloadLength, bool fromServer, bool messageOpen);
constexpr int kWebSocketProtocolError = 1002;   // the close status of a connection failed so
// Writes one unmasked frame; false, with the needed size in `capacity`, when it does not fit.
bool EncodeWebSocketFrame(uint8_t* out, int* capacity, const void* payload, int length, bool text);
// The Sec-WebSocket-Accept value of a key (28 characters).
std::string WebSocket_AcceptKey(const std::string& key);

// ---- URLs ----------------------------------------------------------------------------------------
struct WebSocketURL {
    uint32_t secure = 0;
    std::string host;
    uint16_t port = 80;
    std::string path = "/";
};
// Throws the runtime error "Invalid WebSocket URL '<url>'" for a URL it cannot take.
WebSocketURL* ParseWebSocketURL(WebSocketURL* record, const char* url, bool secureByDefault);

// ---- Client --------------------------------------------------------------------------------------
constexpr size_t kWebSocketReadAhead = 1 << 20;
constexpr int kWebSocketFramesPerStep = 1024;
constexpr int kWebSocketMessagesPerFrame = 1024;
constexpr size_t kWebSocketSendLimit = 16 << 20;

struct WebSocketClient {
    virtual ~WebSocketClient() = default;
    virtual int PollConnection() = 0;                   // 1 connected, 2 failed, 0 not yet
    virtual int WaitConnection(int milliseconds) = 0;   // as PollConnection; 0: the time ran out
    virtual bool Send(const void* bytes, int length, bool text) = 0;
    virtual bool ReceiveMessage(const uint8_t** bytes, int* length, bool* text) = 0;
    virtual bool IsClosed() = 0;
    virtual bool ProtocolFailed() = 0;                  // the server broke RFC 6455: the connection is gone
};

class KKWebSocketClient final : public WebSocketClient {
public:
    KKWebSocketClient(int slot, const WebSocketURL& url, const std::string& subProtocol);
    ~KKWebSocketClient() override;
    int PollConnection() override;
    int WaitConnection(int milliseconds) override;
    bool Send(const void* bytes, int length, bool text) override;
    bool ReceiveMessage(const uint8_t** bytes, int* length, bool* text) override;
    bool IsClosed() override { return m_closed; }
    bool ProtocolFailed() override { return m_protocolFailed; }

private:
    enum class Phase { Connecting, Securing, Upgrading, Open, Failed };
    void Step();                        // advances the connection as far as it can without waiting
    void Fail(const char* what);
    void Flush();
    void ReadAvailable();
    void ParseAnswer();
    void ParseFrames();
    void QueueFrame(uint8_t opcode, const void* payload, size_t length);
    std::vector<uint8_t> MaskedFrame(uint8_t opcode, const void* payload, size_t length);
    void FailProtocol(const char* fault);
    int SendBytes(const void* bytes, int length);     // through the TLS session when there is one
    int RecvBytes(void* bytes, int length);

    int m_slotIndex;
    WebSocketURL m_url;
    std::string m_key;                  // the Sec-WebSocket-Key sent
    std::string m_subProtocol;
    NetSocket m_socket = kNetInvalidSocket;
    std::unique_ptr<NetTlsSession> m_tls;    // wss only
    Phase m_phase = Phase::Connecting;
    bool m_closed = false;
    bool m_protocolFailed = false;
    bool m_refusing = false;            // Send is refusing: said once until the queue drains
    std::deque<std::vector<uint8_t>> m_out;   // whole frames (and the upgrade request) not yet written
    size_t m_outSent = 0;               // bytes of the front one already written
    size_t m_outBytes = 0;              // bytes of all of them
    std::vector<uint8_t> m_pong;        // the pong owed for the newest ping, not yet queued
    std::vector<uint8_t> m_in;          // bytes read; those from m_inAt on are not parsed yet
    size_t m_inAt = 0;
    std::vector<uint8_t> m_fragments;   // the message being joined
    bool m_fragmentsText = false;
    bool m_fragmentsOpen = false;       // a fragmented message has begun and not ended
    struct Message {
        std::vector<uint8_t> bytes;
        bool text;
    };
    std::deque<Message> m_messages;     // whole messages not yet handed out
    Message m_current;                  // the one handed out last
};
