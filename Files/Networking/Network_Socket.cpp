// kkSocket's handles and system operations, name resolution and the error texts.
#include "Files/Networking/Network_Socket.h"

#include "Files/Code/Code_Console.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_WebSocket.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Wraps the system's socket calls for one endpoint: making handles, connecting, reading, sending
// and closing. Stream sends go through Write2, which offers the bytes to the system and queues the
// remainder; FlushSendQueue moves that queue on, in order, and also runs ahead of each new send.
// Connect either waits for the outcome or leaves it to PollConnect, as g_network_async_connect
// says. A handle of kNetInvalidSocket means none is open, and Close restores that value. Failed
// name lookups leave their code in g_SocketLastError, while system call errors are read through
// Net_LastError.
int32_t g_SocketLastError = 0;
bool g_NetworkDebug = false;

namespace {
bool g_winsockStarted = false;
}

// Each byte is widened before its shift, so a top byte of 0x80 or more cannot overflow a signed
// int. The bytes DE C0 AD DE read as 0xDEADC0DE.
uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

kkSocket::kkSocket(uint32_t kind) : m_kind(kind) { g_SocketLastError = 0; }

kkSocket::kkSocket(NetSocket handle, uint32_t kind, bool withBuffer) : m_socket(handle), m_kind(kind)
{
    g_SocketLastError = 0;
    if (withBuffer) AllocReceiveBuffer(4096);
}

kkSocket::~kkSocket()
{
    delete m_wsClient;
    m_wsClient = nullptr;
    Net_Close(m_socket);
    Net_Close(m_broadcast);
    MemoryManager::Free(m_directBlock);
    delete m_url;
}

void kkSocket::AllocReceiveBuffer(int size) { m_receive.assign(size_t(size > 0 ? size : 0), 0); }

NetSocket kkSocket::CreateSocket()
{
    if (m_socket == kNetInvalidSocket) m_socket = m_kind == eSocketType_udp ? Net_CreateDatagram() : Net_CreateStream();
    return m_socket;
}

NetSocket kkSocket::CreateServerSocket()
{
    if (m_kind != 0 && m_kind != 1 && m_kind != 6 && m_kind != 7) return -1;
    m_socket = m_kind == eSocketType_udp ? Net_CreateDatagram() : Net_CreateStream();
    if (m_socket == kNetInvalidSocket) {
        g_DebugConsole.Output("Error: Can't create socket\n");
        return m_socket;
    }
    if (m_kind != eSocketType_udp) {
        if (Net_SetNoDelay(m_socket, true) < 0) {
            g_DebugConsole.Output("Error (0x%8x): Could not set socket option\n", Net_LastError());
            return m_socket;
        }
        // With linger on and a time of 0, closing drops unsent data and resets the connection;
        // only a debugger server's socket asks for that here.
        if (Net_SetLinger(m_socket, m_debugger, 0) < 0) {
            g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", Net_LastError());
            return m_socket;
        }
    }
    // The server's accept loop runs until nothing waits; on a blocking handle that last call would
    // stall the frame.
    if (Net_SetNonBlocking(m_socket, true) < 0) g_DebugConsole.Output("Error: Can't put socket into ASYNC mode\n");
    Net_SetTimeouts(m_socket, m_receiveTimeout, m_sendTimeout);
    return m_socket;
}

int kkSocket::Bind(uint32_t address, int port)
{
    // Address reuse only counts when it is set before the first bind, and for a stream socket it
    // only lets the bind pass over connections of an earlier run still waiting out their close
    // (a port another socket listens on stays refused), so a server restarted at once binds.
    // Datagram sockets go without it: there it would let two sockets share one port.
    if (m_kind != eSocketType_udp) Net_SetReuseAddress(m_socket, true);
    int r = Net_Bind(m_socket, address, uint16_t(port));
    if (r < 0) {
        g_DebugConsole.Output("Error (0x%8x): Can't bind port\n", Net_LastError());
        g_DebugConsole.Output("Setting SO_REUSEADDR and retrying...\n");
        Net_SetReuseAddress(m_socket, true);
        r = Net_Bind(m_socket, address, uint16_t(port));
        if (r < 0) g_DebugConsole.Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", Net_LastError());
    }
    return r;
}

int kkSocket::Listen(int backlog)
{
    const int r = Net_Listen(m_socket, backlog);
    if (r < 0) g_DebugConsole.Output("Error: Can't listen to socket\n");
    return r;
}

NetSocket kkSocket::Accept()
{
    uint32_t address = 0;
    uint16_t port = 0;
    const NetSocket s = Net_Accept(m_socket, &address, &port);
    if (s == kNetInvalidSocket && Net_LastError() != kNetErr_WouldBlock) ReportWSAError();   // none waiting is no fault
    return s;
}

int kkSocket::Connect(const char* host, int port)
{
    uint32_t address = 0;
    if (!ResolveAddress(host, &address)) return -1;
    Net_DottedText(address, m_peerText, sizeof m_peerText);
    m_port = port;
    if (m_socket == kNetInvalidSocket) m_socket = Net_CreateStream();
    if (m_socket == kNetInvalidSocket) return -1;
    Net_SetNoDelay(m_socket, true);
    if (Net_SetLinger(m_socket, true, 0) < 0)
        g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", Net_LastError());
    // A non-blocking connect returns at once, so the time limit below can be applied; WouldBlock
    // then means the attempt is under way.
    if (Net_SetNonBlocking(m_socket, true) < 0) g_DebugConsole.Output("ioctlsocket failed with error: %ld\n", long(Net_LastError()));
    const int r = Net_Connect(m_socket, address, uint16_t(port));
    if (r < 0 && Net_LastError() != kNetErr_WouldBlock) {
        g_DebugConsole.Output("Error (0x%8x): Could not set socket option\n", Net_LastError());
        Close();
        return r;
    }
    // Here 0 means started, not connected. The handle stays non-blocking and the caller learns the
    // outcome from PollConnect.
    if (g_network_async_connect) {
        m_connectPending = true;
        m_connectStart = Timing_Time();
        return 0;
    }
    uint8_t ready = 0;
    const int n = Net_Wait(&m_socket, 1, &ready, g_network_connect_timeout, true);
    // The handle turns writable when the attempt ends either way, so the socket's own error has to
    // be read to tell success from failure.
    if (n == 1 && Net_SocketError(m_socket) == 0) {
        Net_SetNonBlocking(m_socket, false);
        // A blocking send to a peer that takes nothing ends after the send time-out.
        Net_SetTimeouts(m_socket, m_receiveTimeout, m_sendTimeout);
        return 0;
    }
    g_DebugConsole.Output(n == 1 ? "Socket error connecting\n" : "Socket timeout connecting\n");
    Close();
    return -1;
}

int kkSocket::PollConnect()
{
    uint8_t ready = 0;
    if (Net_Wait(&m_socket, 1, &ready, 0, true) < 0) return -1;
    if (!ready) return 0;
    return Net_SocketError(m_socket) == 0 ? 1 : -1;
}

int kkSocket::BytesAvailable() { return m_socket == kNetInvalidSocket ? 0 : Net_BytesAvailable(m_socket); }

int kkSocket::NextDatagramSize()
{
    if (m_socket == kNetInvalidSocket) return -1;
    if (m_kind == eSocketType_udp) return Net_NextDatagramSize(m_socket);
    const int available = BytesAvailable();
    return available > 0 ? available : -1;
}

int kkSocket::Read(uint8_t* buffer, int size) { return Net_Recv(m_socket, buffer, size); }

int kkSocket::Read2(uint8_t* first, int firstSize, uint8_t* second, int secondSize)
{
    return Net_Recv2(m_socket, first, firstSize, second, secondSize);
}

// Overwrites m_port with the sender's port and m_peerText with its address; a failed read leaves
// both as the last datagram set them.
int kkSocket::ReadFrom(uint8_t* buffer, int size)
{
    uint32_t address = 0;
    uint16_t port = 0;
    const int r = Net_RecvFrom(m_socket, buffer, size, &address, &port);
    if (r >= 0) {
        Net_DottedText(address, m_peerText, sizeof m_peerText);
        m_port = port;
    }
    return r;
}

int kkSocket::ReadExact(uint8_t* buffer, int size)
{
    if (m_wsClient) {
        const uint8_t* bytes = nullptr;
        int length = 0;
        bool text = false;
        // A message of the wrong length is used up and answered with 0, unlike the stream path
        // below, which waits for enough bytes.
        if (!m_wsClient->ReceiveMessage(&bytes, &length, &text)) return 1;
        if (length != size) return 0;
        std::memcpy(buffer, bytes, size_t(size));
        return 2;
    }
    // Nothing is taken until all of it is there: with 5 of 12 bytes waiting the result is 1 and
    // the 5 stay for the next call.
    if (BytesAvailable() < size) return 1;
    return Read(buffer, size) == size ? 2 : 0;
}

int kkSocket::Write(const void* data, int length) { return Write2(nullptr, 0, data, length); }

int kkSocket::Write2(const void* head, int headLength, const void* data, int length)
{
    if (m_socket == kNetInvalidSocket || headLength < 0 || length < 0) return -1;
    const auto* h = static_cast<const uint8_t*>(head);
    const auto* d = static_cast<const uint8_t*>(data);
    // Older bytes go first; new ones are offered to the system only when the queue is empty, or
    // they would overtake those still waiting.
    FlushSendQueue();
    int sent = 0;
    if (QueuedBytes() == 0) {
        sent = Net_Send2Now(m_socket, h, headLength, d, length);
        if (sent < 0) {
            if (Net_LastError() != kNetErr_WouldBlock) return -1;
            sent = 0;
        }
        if (sent == headLength + length) return sent;
    } else if (QueuedBytes() >= kSendQueueLimit) {
        // The limit is tested before adding, so one message may carry the queue past it, but it is
        // never queued in part. The console line appears once until a send is accepted again.
        if (!m_sendRefusing) g_DebugConsole.Output("Socket(%d): the peer takes nothing, sends are refused until it does\n", m_slot);
        m_sendRefusing = true;
        return -1;
    }
    m_sendRefusing = false;
    // What the system did not take waits behind what waited already, in order.
    if (sent < headLength) m_sendQueue.insert(m_sendQueue.end(), h + sent, h + headLength);
    // With a 12-byte head and 100 data bytes, sent 5 queues 7 head bytes and all the data; sent 40
    // queues no head and the last 72 data bytes. Both return 112.
    const int dataSent = sent > headLength ? sent - headLength : 0;
    m_sendQueue.insert(m_sendQueue.end(), d + dataSent, d + length);
    return headLength + length;
}

void kkSocket::FlushSendQueue()
{
    while (QueuedBytes() > 0 && m_socket != kNetInvalidSocket) {
        const int r = Net_Send2Now(m_socket, m_sendQueue.data() + m_sendQueueSent, int(std::min<size_t>(QueuedBytes(), 1 << 20)),
                                   nullptr, 0);
        if (r <= 0) {
            // Counting everything as sent makes the step below empty the queue; the handle itself
            // stays open.
            if (r < 0 && Net_LastError() != kNetErr_WouldBlock) m_sendQueueSent = m_sendQueue.size();   // the connection is gone
            break;
        }
        m_sendQueueSent += size_t(r);
    }
    if (m_sendQueueSent == m_sendQueue.size()) {
        m_sendQueue.clear();
        m_sendQueueSent = 0;
    } else if (m_sendQueueSent >= (1u << 20) && m_sendQueueSent * 2 >= m_sendQueue.size()) {
        // Erasing waits until at least 1 MB is sent and that is at least half the buffer, so no
        // more bytes are moved than were sent: 3 MB of 5 moves 2, while 1 MB of 10 waits.
        m_sendQueue.erase(m_sendQueue.begin(), m_sendQueue.begin() + std::ptrdiff_t(m_sendQueueSent));
        m_sendQueueSent = 0;
    }
}

// Gives 0 when the whole datagram went out, -2 when the send failed and -3 when it was cut short;
// a failed lookup returns its own code.
int kkSocket::SendTo(const char* host, int port, const void* data, int length)
{
    uint32_t address = 0;
    if (!ResolveAddress(host, &address)) return g_SocketLastError;
    if (m_socket == kNetInvalidSocket) CreateSocket();
    const int r = Net_SendTo(m_socket, data, length, address, uint16_t(port));
    if (r < 0) {
        ReportWSAError();
        return -2;
    }
    return r < length ? -3 : 0;
}

int kkSocket::Broadcast(int port, const void* data, int length)
{
    // Broadcasts use a second datagram handle, made on first use, so they work beside a stream
    // socket too. Close leaves it open; the destructor closes it.
    if (m_broadcast == kNetInvalidSocket) {
        m_broadcast = Net_CreateDatagram();
        if (m_broadcast == kNetInvalidSocket) return -1;
        Net_SetBroadcast(m_broadcast, true);
    }
    const int r = Net_SendTo(m_broadcast, data, length, 0xFFFFFFFFu, uint16_t(port));
    if (r < 0) {
        ReportWSAError();
        return -2;
    }
    return r < length ? -3 : 0;
}

int kkSocket::SetTimeouts(uint32_t receiveMs, uint32_t sendMs)
{
    // Kept even without a handle: CreateServerSocket and the waiting path of Connect apply them
    // later.
    m_receiveTimeout = receiveMs;
    m_sendTimeout = sendMs;
    if (m_socket == kNetInvalidSocket) return 0;
    return Net_SetTimeouts(m_socket, receiveMs, sendMs) < 0 ? -1 : 0;
}

int kkSocket::SetAbortiveClose()
{
    if (Net_SetLinger(m_socket, true, 0) < 0) {
        g_DebugConsole.Output("Error (0x%08x): Could not set socket option\n", Net_LastError());
        return -1;
    }
    return 0;
}

void kkSocket::Close()
{
    Net_Close(m_socket);
    // Reset at once because the system may give the same number to a new socket, which a second
    // close would hit. The queued bytes belong to the old connection and go too; m_state is left
    // to the caller.
    m_socket = kNetInvalidSocket;
    m_sendQueue.clear();
    m_sendQueueSent = 0;
}

int kkSocket::GetPeerName()
{
    uint32_t address = 0;
    uint16_t port = 0;
    if (Net_PeerName(m_socket, &address, &port) < 0) return -1;
    Net_DottedText(address, m_peerText, sizeof m_peerText);
    m_otherPort = port;
    return port;
}

// ---- Free functions ------------------------------------------------------------------------------

void InitWinsock() { g_winsockStarted = true; }   // POSIX sockets need no start-up

bool ResolveAddress(const char* host, uint32_t* address)
{
    if (!host) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (Net_ParseDotted(host, address)) return true;
    const int r = Net_LookupHost(host, address);
    if (r != 0) {
        g_SocketLastError = r;
        return false;
    }
    return true;
}

std::string ResolveToText(const char* host)
{
    uint32_t address = 0;
    if (!ResolveAddress(host, &address)) return "";
    char text[16];
    Net_DottedText(address, text, sizeof text);
    return text;
}

void ReportWSAError()
{
    // Call this right after the failing call, before another one replaces the last error; an error
    // without a text prints nothing.
    if (const char* text = Net_ErrorText(Net_LastError())) g_DebugConsole.Output("%s", text);
}

int GetNetworkConnectedState()
{
    // A datagram socket "connected" to an outside address needs a route but sends nothing.
    const NetSocket s = Net_CreateDatagram();
    if (s == kNetInvalidSocket) return 0;
    const bool routed = Net_Connect(s, 0x08080808u, 53) == 0;
    Net_Close(s);
    return routed ? 2 : 0;
}

bool IsWindows8OrNewer() { return true; }

void HexDump(const uint8_t* data, int length)
{
    for (int offset = 0; offset < length; offset += 16) {
        // A full row needs 12 characters for the offset, 48 for the hex, a tab and 32 for the
        // text, 93 in all, so it fits with its zero byte.
        char line[160];
        int n = std::snprintf(line, sizeof line, "%08x :: ", unsigned(offset));
        const int end = offset + 16 < length ? offset + 16 : length;
        for (int i = offset; i < end; ++i) n += std::snprintf(line + n, sizeof line - size_t(n), " %02x", data[i]);
        n += std::snprintf(line + n, sizeof line - size_t(n), "\t");
        for (int i = offset; i < end; ++i)
            n += std::snprintf(line + n, sizeof line - size_t(n), " %c", std::isalnum(data[i]) ? char(data[i]) : '.');
        g_DebugConsole.Output("%s\n", line);
    }
}
