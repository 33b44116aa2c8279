// kkSocket: one end of a connection, and the engine's own socket protocol spoken over it.
//
// Every script-visible socket, every listening socket of a server and every client a server
// accepts is a kkSocket. It owns its handle (and a second datagram handle for broadcasts), its
// connection and handshake state, and the buffers its readers and writers use:
//   receive buffer   where reads land; grows by the shortfall plus 16 KB (streams) or by 32 KB
//                    (datagrams), never shrinks
//   pending stream   the start of a packet whose rest has not arrived yet
//   pending frame    the start of a web-socket frame whose rest has not arrived yet
//   message          the fragments of a web-socket message not yet complete
//
// The engine protocol: a server greets each client with "PF:Smithy-Connect\0", the client answers
// with a 16-byte signature record, the server confirms with a 12-byte one; from then on every
// message is a packet {0xDEADC0DE, 12, L} + L payload bytes (little-endian words). The reader cuts
// the byte stream back into packets (UnpackPFS), so one send on one side is one data event on the
// other however the stream was split or joined.
//
// A peer is never trusted: every length read from the wire is checked against what was received
// and against kMaxPacketLength before anything is allocated, copied or indexed. A packet or frame
// that cannot be right makes the reader report the connection as malformed; its owner closes that
// connection with an event and the program goes on.
#pragma once

#include "Compat/Net/Net_Socket.h"

#include <cstdint>
#include <string>
#include <vector>

struct kkServer;
struct WebSocketURL;
struct WebSocketClient;

enum : uint32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};
inline bool Socket_IsStreamKind(uint32_t k) { return k == 0 || k == 3 || k == 6 || k == 7; }
inline bool Socket_IsDatagramPolled(uint32_t k) { return k == 1 || k == 4 || k == 5; }
inline bool Socket_IsWebSocketKind(uint32_t k) { return k == 6 || k == 7; }

enum : uint32_t {           // kkSocket::m_state
    kSocketState_New = 0,
    kSocketState_Greeted = 1,       // a server's client that owes its signature answer
    kSocketState_Connected = 2,
    kSocketState_Closed = 3,
    kSocketState_AwaitUpgrade = 4,  // a web-socket server's client before its upgrade request
};

// Wire constants of the engine protocol.
constexpr uint32_t kPacketMark = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderLength = 12;
constexpr uint32_t kDebugPacketMark = 0xBE11C0DE;
constexpr uint32_t kDebugPacketHeaderLength = 44;
constexpr uint32_t kClientSignature1 = 0x314B4B43;   // "CKK1"
constexpr uint32_t kClientSignature2 = 0x434E4F43;   // "CONC"
constexpr uint32_t kServerSignature1 = 0x314B4B53;   // "SKK1"
constexpr uint32_t kServerSignature2 = 0x4B434341;   // "ACCK"
extern const uint8_t kGreeting[18];                  // "PF:Smithy-Connect" and a zero byte
constexpr int kGreetingLength = 18;
// Largest packet, frame or message a peer may announce (the mend against hostile lengths).
constexpr int64_t kMaxPacketLength = 64 << 20;
// Bytes a stream socket's send queue may hold before further sends are refused.
constexpr size_t kSendQueueLimit = 16 << 20;
// Packets one stream socket's reader delivers in a frame before the rest waits for later frames.
constexpr int kStreamPacketsPerFrame = 1024;

// What a stream reader found.
enum class ReceiveResult {
    Nothing,        // nothing to read (on a server's client: the peer has gone)
    Data,           // bytes were taken
    Malformed,      // the peer sent a length that cannot be right: close the connection
    Gone,           // the socket was freed while its bytes were handled (a failed login)
};

struct kkSocket {
    explicit kkSocket(uint32_t kind);
    kkSocket(NetSocket handle, uint32_t kind, bool withBuffer);   // an accepted handle
    ~kkSocket();
    kkSocket(const kkSocket&) = delete;
    kkSocket& operator=(const kkSocket&) = delete;

    // ---- Handles and system calls (results: 0 or a count, negative on failure) ----
    void AllocReceiveBuffer(int size);
    NetSocket CreateSocket();
    NetSocket CreateServerSocket();
    int Bind(uint32_t address, int port);
    int Listen(int backlog);
    NetSocket Accept();
    int Connect(const char* host, int port);
    int PollConnect();                  // 1 connected, -1 failed, 0 still under way
    int BytesAvailable();
    // The size of the next datagram waiting (0 for an empty one), -1 when none is: datagram kinds
    // ask the system for it, the stream handles of kinds 4 and 5 count the bytes available.
    int NextDatagramSize();
    int Read(uint8_t* buffer, int size);
    int Read2(uint8_t* first, int firstSize, uint8_t* second, int secondSize);   // one read filling first, then second
    int ReadFrom(uint8_t* buffer, int size);    // fills the peer text and port
    int ReadExact(uint8_t* buffer, int size);   // 2 exact, 1 not yet, 0 another count
    // Stream sends never wait: what the system cannot take at once waits, whole and in order, in
    // the socket's send queue, which FlushSendQueue moves on every frame. While the queue holds
    // kSendQueueLimit bytes or more, a send is refused (-1, nothing sent), so one peer that stops
    // reading can neither block the frame nor make the queue grow without bound, and what it
    // does get is never a packet cut short. The results count the bytes accepted.
    int Write(const void* data, int length);
    int Write2(const void* head, int headLength, const void* data, int length);   // count of both, or -1
    void FlushSendQueue();
    size_t QueuedBytes() const { return m_sendQueue.size() - m_sendQueueSent; }
    int SendTo(const char* host, int port, const void* data, int length);
    int Broadcast(int port, const void* data, int length);
    int SetTimeouts(uint32_t receiveMs, uint32_t sendMs);
    int SetAbortiveClose();
    void Close();
    int GetPeerName();

    // ---- The engine protocol ----
    int ProcessPFSHandshake();          // 0 failed, 1 running, 2 completed
    ReceiveResult Receive(kkServer* server);
    // `endsRead` false: the bytes are a piece of a read that goes on, so a tail too short for a
    // header is joined to the next piece rather than delivered.
    ReceiveResult UnpackPFS(const uint8_t* bytes, int length, kkServer* server, int messageType, bool endsRead = true);
    void PostData(int length, const uint8_t* bytes, int messageType);
    int WritePacket(const void* data, int length);
    int SendUDP(const char* host, int port, const void* data, int length, bool framed);
    int SendWebSocket(const void* data, int length, bool framed, bool text);
    void ReceiveDatagrams();

    NetSocket m_socket = kNetInvalidSocket;
    NetSocket m_broadcast = kNetInvalidSocket;
    uint32_t m_kind;
    uint32_t m_state = kSocketState_New;
    bool m_debugger = false;
    bool m_connectPending = false;
    bool m_wsConnectPending = false;
    bool m_handshakeWanted = false;
    bool m_engineProtocol = false;
    bool m_handshakeRunning = false;
    bool m_reliable = false;
    int32_t m_handshakeStep = 0;
    int64_t m_handshakeStart = 0;       // microseconds
    int64_t m_connectStart = 0;
    std::vector<uint8_t> m_receive;     // size() is the buffer's size; empty: none
    std::vector<uint8_t> m_sendScratch;
    std::vector<uint8_t> m_sendQueue;   // bytes accepted and not yet taken by the system, from m_sendQueueSent
    size_t m_sendQueueSent = 0;
    bool m_sendRefusing = false;        // the queue is full: said once until it drains
    std::vector<uint8_t> m_pendingStream;
    std::vector<uint8_t> m_pendingFrame;
    uint8_t* m_directBlock = nullptr;   // the payload of a packet being read straight into its event's buffer
    int32_t m_directLength = 0;
    int32_t m_directFill = 0;
    int32_t m_packetsThisRead = 0;      // packets the stream reader delivered in this frame's read
    bool m_tinyPackets = false;         // the packets read lately were tiny: read in small pieces
    bool m_largePackets = false;        // the last packet cut was large: read the next header alone
    std::vector<uint8_t> m_message;
    bool m_messageIsText = false;
    bool m_messageOpen = false;         // a fragmented web-socket message has begun and not ended
    int32_t m_slot = -1;
    char m_peerText[64] = "";
    int32_t m_port = 0;
    uint32_t m_otherPort = 0;
    uint32_t m_receiveTimeout = 120;
    uint32_t m_sendTimeout = 120;
    std::string m_subProtocol;          // empty: none
    WebSocketURL* m_url = nullptr;
    WebSocketClient* m_wsClient = nullptr;
    kkServer* m_server = nullptr;       // not owned
};

// ---- Free functions ------------------------------------------------------------------------------
void InitWinsock();                                         // once, on the first network use
bool ResolveAddress(const char* host, uint32_t* address);   // "localhost" and dotted text need no lookup
std::string ResolveToText(const char* host);                // dotted form, empty when unresolved
void ReportWSAError();                                      // the last error's text, when it has one
int GetNetworkConnectedState();                             // 2 when a route to the outside exists, else 0
bool IsWindows8OrNewer();                                   // web sockets are always available here
void HexDump(const uint8_t* data, int length);

extern int32_t g_SocketLastError;       // the last socket-level error, cleared when a socket is made
extern bool g_NetworkDebug;             // -networkdebug: "RCV" and "WRI" dumps

uint32_t ReadLE32(const uint8_t* p);
void WriteLE32(uint8_t* p, uint32_t v);
