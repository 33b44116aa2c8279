// Web sockets: the server's upgrade, frame reader and encoder, the URL parser and our own client
// (the design is described in Network_WebSocket.h).
#include "Files/Networking/Network_WebSocket.h"

#include "Files/Code/Code_Base64.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_Server.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstring>

namespace {

// Carries messages over web sockets in both roles. On the server, HandleWebSocketUpgrade answers
// the HTTP request once, then ReadWebSocketFrames turns each run of bytes into messages for a
// callback and keeps unfinished frames and fragments in the socket between calls. The client is a
// state machine: its constructor starts the connect and queues the upgrade request, and later
// polls, sends and receives push it through connect, TLS, upgrade and frames. Both roles measure a
// frame with FrameHeader and judge it with WebSocket_FrameFault before they wait for its payload.
constexpr const char* kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Returns false so that a caller can log, drop and leave in one statement. The slot is read for
// the log before DropClient, as the client must not be touched after it.
bool UpgradeFailed(kkServer* server, kkSocket* client, const char* reason)
{
    g_DebugConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->m_slot, reason);
    server->DropClient(client);
    return false;
}

// Header length and payload length of the frame at p (n bytes); 0 when the header is incomplete.
int FrameHeader(const uint8_t* p, size_t n, uint64_t* payload)
{
    if (n < 2) return 0;
    size_t header = 2;
    // The low seven bits are the length itself up to 125; 126 and 127 say that a 2-byte or 8-byte
    // big-endian length follows. The bytes 82 FE 01 00 give 126, so the length is 256 and the
    // header 4 bytes, or 8 with the mask key.
    uint64_t length = p[1] & 0x7F;
    if (length == 126) {
        if (n < 4) return 0;
        length = uint64_t(p[2]) << 8 | p[3];
        header = 4;
    } else if (length == 127) {
        if (n < 10) return 0;
        length = 0;
        for (int i = 0; i < 8; ++i) length = length << 8 | p[2 + i];
        header = 10;
    }
    // The mask key counts as header, so the payload starts at p + header and the key is the four
    // bytes just before it. ReadWebSocketFrames relies on this.
    if (p[1] & 0x80) header += 4;
    if (n < header) return 0;
    *payload = length;
    // The payload length is written just when the whole header is present; on a return of 0 the
    // caller's value is left as it was.
    return int(header);
}

} // namespace

// Reads just the first two frame bytes, so it can run as soon as FrameHeader succeeds. The caller
// passes in whether a fragmented message is open, since that state lives in the connection and not
// in the frame.
const char* WebSocket_FrameFault(const uint8_t* frame, uint64_t payloadLength, bool fromServer, bool messageOpen)
{
    const int opcode = frame[0] & 0x0F;
    const bool fin = (frame[0] & 0x80) != 0;
    if (frame[0] & 0x70) return "reserved bits set";   // no extension is ever agreed
    if (fromServer && (frame[1] & 0x80)) return "masked frame from the server";
    if ((opcode > 2 && opcode < 8) || opcode > 10) return "unknown opcode";
    // Control frames leave before the fragment checks below, so a ping, pong or close may arrive
    // between the fragments of a message without disturbing it.
    if (opcode >= 8) {
        if (!fin) return "fragmented control frame";
        if (payloadLength > 125) return "control frame over 125 bytes";
        return nullptr;
    }
    if (opcode == 0 && !messageOpen) return "continuation without a first fragment";
    if (opcode != 0 && messageOpen) return "new message inside a fragmented one";
    return nullptr;
}

// ---- Server side ---------------------------------------------------------------------------------

std::string WebSocket_AcceptKey(const std::string& key)
{
    // The order matters: the key as sent comes first, then the GUID, with nothing between them.
    // The client runs the same function over its own key to check the server's answer.
    const std::string joined = key + kGuid;
    uint8_t digest[20];
    SHA1_Digest(joined.data(), joined.size(), digest);
    // The 20 digest bytes become 28 Base64 characters, which with a terminating zero fit in 32.
    // The return reads the buffer as a C string.
    char text[32];
    base64_encode(digest, sizeof digest, text, sizeof text);
    return text;
}

// Takes the request from this one run of bytes and keeps no partial state for a later call. The
// three required headers are collected in any order and checked after the last line.
bool HandleWebSocketUpgrade(kkServer* server, kkSocket* client, const uint8_t* bytes, int length)
{
    // The length test comes first so that memcmp never reads past a short packet.
    if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        g_DebugConsole.Output("Socket(%d): WS handshake failed (%s).\n", client->m_slot, "first packet isn't a HTTP request");
        std::string dump = "Request data:";
        char cell[8];
        for (int i = 0; i < length; ++i) {
            // Printable bytes are shown as characters and the others as two hex digits, so "G"
            // followed by a line feed is dumped as " G 0a".
            std::snprintf(cell, sizeof cell, bytes[i] >= 32 && bytes[i] < 127 ? " %c" : " %02x", bytes[i]);
            dump += cell;
        }
        g_DebugConsole.Output("%s\n", dump.c_str());
        server->DropClient(client);
        return false;
    }
    std::string key;
    bool haveKey = false, upgrade = false, connection = false;
    const char* p = reinterpret_cast<const char*>(bytes);
    const char* end = p + length;
    // Splits the bytes into lines that may end in CRLF, a lone CR or a lone LF. The bytes need no
    // terminating zero, as each scan stops at end.
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
        const std::string line(p, lineEnd);
        p = lineEnd;
        if (p < end && *p == '\r') {
            ++p;
            if (p < end && *p == '\n') ++p;
        } else if (p < end) {
            ++p;   // a lone LF
        }
        const size_t colon = line.find(':');
        // The request line and the blank line normally have no colon and are skipped here. A
        // request line with a colon in its path yields a name that matches none of the headers
        // below.
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        // Skips the colon and the one character after it: in "Upgrade: websocket" the colon is at
        // 7 and the value starts at 9. The size test is needed because substr throws when its
        // start lies beyond the end.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (name == "Upgrade") {
            if (value.compare(0, 9, "websocket") != 0) return UpgradeFailed(server, client, "'Upgrade' is not 'websocket'");
            upgrade = true;
        } else if (name == "Connection") {
            // Searched for rather than compared, because this header can be a list such as
            // "keep-alive, Upgrade".
            if (value.find("Upgrade") == std::string::npos)
                return UpgradeFailed(server, client, "'Connection' does not contain 'Upgrade'");
            connection = true;
        } else if (name == "Sec-WebSocket-Key") {
            key = value;
            haveKey = true;
        }
    }
    if (!haveKey) return UpgradeFailed(server, client, "'Sec-WebSocket-Key' was not sent");
    if (!connection) return UpgradeFailed(server, client, "'Connection' was not sent");
    if (!upgrade) return UpgradeFailed(server, client, "'Upgrade' was not sent");
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " + WebSocket_AcceptKey(key) + "\r\n\r\n";
    // The answer has to be written before the greeting below, since the peer expects frames only
    // after the end of the HTTP answer.
    client->Write(answer.data(), int(answer.size()));
    g_DebugConsole.Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->m_slot);
    // A raw server has no greeting exchange, so the client counts as connected and the event is
    // posted at once. Otherwise the state becomes Greeted, the greeting goes out as a frame and no
    // event is posted here.
    if (server->m_raw) {
        client->m_state = kSocketState_Connected;
        PostServerEvent(server->m_slot, client->m_slot, client->m_port, int(client->m_otherPort), client->m_peerText, true);
    } else {
        client->m_state = kSocketState_Greeted;
        client->SendWebSocket(kGreeting, kGreetingLength, false, false);
    }
    return true;
}

ReceiveResult ReadWebSocketFrames(kkSocket* socket, const uint8_t* bytes, int length, const WebSocketMessageFn& onMessage)
{
    std::vector<uint8_t> work;
    // The swap leaves m_pendingFrame empty, so the old bytes are parsed once. They must come
    // before the new ones, and an unfinished tail is put back further down.
    if (!socket->m_pendingFrame.empty()) work.swap(socket->m_pendingFrame);
    work.insert(work.end(), bytes, bytes + length);
    size_t at = 0;
    while (at < work.size()) {
        uint8_t* frame = work.data() + at;
        const size_t remaining = work.size() - at;
        uint64_t payloadLength = 0;
        const int header = FrameHeader(frame, remaining, &payloadLength);
        // Refused on the announced length, before waiting for the payload. This bounds
        // m_pendingFrame and keeps the later conversions to size_t and int in range.
        if (header > 0 && payloadLength > uint64_t(kMaxPacketLength)) {
            g_DebugConsole.Output("Socket(%d): WebSocket frame of %llu bytes refused, closing the connection\n", socket->m_slot,
                                  (unsigned long long)payloadLength);
            return ReceiveResult::Malformed;
        }
        if (header > 0) {
            // Judged from the header alone: a frame that fails the connection is never waited for.
            if (const char* fault = WebSocket_FrameFault(frame, payloadLength, false, socket->m_messageOpen)) {
                const int opcode = frame[0] & 0x0F;
                if ((opcode > 2 && opcode < 8) || opcode > 10)
                    g_DebugConsole.Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", socket->m_slot,
                                          opcode, frame[0], int(remaining));
                g_DebugConsole.Output("Socket(%d): WebSocket protocol error (%s), closing the connection\n", socket->m_slot, fault);
                // The payload is the status in big-endian order: 1002 is 0x03EA, so the frame is
                // 88 02 03 EA.
                uint8_t close[4] = {0x88, 2, uint8_t(kWebSocketProtocolError >> 8), uint8_t(kWebSocketProtocolError & 0xFF)};
                socket->Write(close, sizeof close);
                socket->m_message.clear();
                socket->m_messageOpen = false;
                return ReceiveResult::Malformed;
            }
        }
        // Written as a subtraction because header never exceeds remaining once FrameHeader has
        // succeeded, so nothing can wrap around.
        if (header == 0 || remaining - size_t(header) < payloadLength) {
            // The frame is kept from its first header byte and still masked. The next call parses
            // it again from the start, so no position within it has to be remembered.
            socket->m_pendingFrame.assign(frame, frame + remaining);
            return ReceiveResult::Data;
        }
        uint8_t* payload = frame + header;
        const size_t n = size_t(payloadLength);
        if (frame[1] & 0x80) {
            const uint8_t* mask = payload - 4;
            // The key repeats every four bytes, so payload[5] is combined with mask[1]. Unmasking
            // in place is possible because work is this function's own copy of the bytes.
            for (size_t i = 0; i < n; ++i) payload[i] ^= mask[i & 3];
        }
        const bool fin = (frame[0] & 0x80) != 0;
        const int opcode = frame[0] & 0x0F;
        // Advanced before the frame is handled, so every continue below goes on with the next
        // frame.
        at += size_t(header) + n;
        // A continuation has opcode 0 and leaves the flag alone, so a joined message keeps the
        // type of its first fragment.
        if (opcode == 1) socket->m_messageIsText = true;
        if (opcode == 2) socket->m_messageIsText = false;
        // A message in a single frame goes to the callback straight from work without a copy, so
        // its pointer is good only during the call.
        if ((opcode == 1 || opcode == 2) && fin) {
            const ReceiveResult r = onMessage(payload, int(n), socket->m_messageIsText);
            // A result other than Data ends the run at once: the bytes left in work are dropped
            // and the socket is not touched again.
            if (r != ReceiveResult::Data) return r;
            continue;
        }
        if (opcode == 0 || opcode == 1 || opcode == 2) {
            if (opcode != 0) socket->m_message.clear();
            // Each fragment has passed the limit on its own; this holds their sum to the same
            // limit.
            if (int64_t(socket->m_message.size() + n) > kMaxPacketLength) {
                g_DebugConsole.Output("Socket(%d): WebSocket message too long, closing the connection\n", socket->m_slot);
                return ReceiveResult::Malformed;
            }
            socket->m_message.insert(socket->m_message.end(), payload, payload + n);
            socket->m_messageOpen = !fin;
            if (!fin) continue;
            std::vector<uint8_t> message;
            // Swapped out so that m_message is already empty when the callback runs, and the bytes
            // stay alive in the local until it returns.
            message.swap(socket->m_message);
            const ReceiveResult r = onMessage(message.data(), int(message.size()), socket->m_messageIsText);
            if (r != ReceiveResult::Data) return r;
            continue;
        }
        if (opcode == 8) {
            // The first two payload bytes are the big-endian status: 03 E8 is logged as 1000.
            if (n >= 2) g_DebugConsole.Output("Socket(%d): Connection closed, error code %d.\n", socket->m_slot, payload[0] << 8 | payload[1]);
            else g_DebugConsole.Output("Socket(%d): Connection closed, no error.\n", socket->m_slot);
            return ReceiveResult::Data;
        }
        if (opcode == 9) {
            // Ten bytes is the longest unmasked header, so the encoder always has room. It sets
            // capacity to the exact frame size: for a 5-byte ping, 7 of the 15 bytes are written.
            std::vector<uint8_t> pong(n + 10);
            int capacity = int(pong.size());
            EncodeWebSocketFrame(pong.data(), &capacity, payload, int(n), false);
            // The encoder makes only text and binary frames, so its first byte is replaced by that
            // of a final pong frame.
            pong[0] = 0x8A;
            socket->Write(pong.data(), capacity);
            continue;
        }
        if (opcode == 10) continue;
    }
    return ReceiveResult::Data;
}

// On entry capacity is the room in out, and on return the size of the whole frame in either case.
// A null out therefore asks for the size alone: a payload of 200 bytes answers 204.
bool EncodeWebSocketFrame(uint8_t* out, int* capacity, const void* payload, int length, bool text)
{
    const int header = length <= 125 ? 2 : length <= 65535 ? 4 : 10;
    if (!out || *capacity < header + length) {
        *capacity = header + length;
        return false;
    }
    out[0] = text ? 0x81 : 0x82;
    if (header == 2) {
        out[1] = uint8_t(length);
    } else if (header == 4) {
        out[1] = 126;
        out[2] = uint8_t(length >> 8);
        out[3] = uint8_t(length);
    } else {
        out[1] = 127;
        for (int i = 0; i < 8; ++i) out[2 + i] = uint8_t(uint64_t(length) >> (56 - 8 * i));
    }
    // An empty message may come with a null payload, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(out + header, payload, size_t(length));
    *capacity = header + length;
    return true;
}

// ---- URLs ----------------------------------------------------------------------------------------

WebSocketURL* ParseWebSocketURL(WebSocketURL* record, const char* url, bool secureByDefault)
{
    // A null URL is treated as an empty one, which has no host and so is refused below.
    const std::string u = url ? url : "";
    auto invalid = [&]() -> WebSocketURL* {
        RaiseRuntimeError("Invalid WebSocket URL '%s'", u.c_str());
        return nullptr;
    };
    size_t hostStart = 0;
    const size_t scheme = u.find("://");
    if (u.size() < 3 || scheme == std::string::npos) {
        record->secure = secureByDefault ? 1 : 0;
    } else {
        const std::string name = u.substr(0, scheme);
        if (name == "ws") record->secure = 0;
        else if (name == "wss") record->secure = 1;
        else return invalid();
        // Steps over the colon and then over however many slashes follow it.
        hostStart = scheme + 1;
        while (hostStart < u.size() && u[hostStart] == '/') ++hostStart;
    }
    size_t hostEnd = hostStart;
    while (hostEnd < u.size() && u[hostEnd] != ':' && u[hostEnd] != '/') ++hostEnd;
    if (hostEnd == hostStart) return invalid();
    record->host = u.substr(hostStart, hostEnd - hostStart);
    size_t at = hostEnd;
    if (at < u.size() && u[at] == ':') {
        ++at;
        uint32_t port = 0;
        // At most six digits are taken, so port stays below 1000000 and cannot overflow. A seventh
        // digit or a value such as 65536 is refused.
        size_t digits = 0;
        while (at < u.size() && u[at] >= '0' && u[at] <= '9' && digits < 6) port = port * 10 + uint32_t(u[at++] - '0'), ++digits;
        if (digits == 0 || port > 65535 || (at < u.size() && u[at] >= '0' && u[at] <= '9')) return invalid();
        record->port = uint16_t(port);
    } else {
        // Depends on secure, so the scheme has to be settled first.
        record->port = record->secure ? 443 : 80;
    }
    // What follows the host or port must be nothing or a path, so "host:80x" is refused.
    if (at == u.size()) record->path = "/";
    else if (u[at] == '/') record->path = u.substr(at);
    else return invalid();
    return record;
}

// ---- Client --------------------------------------------------------------------------------------

KKWebSocketClient::KKWebSocketClient(int slot, const WebSocketURL& url, const std::string& subProtocol)
    : m_slotIndex(slot), m_url(url), m_subProtocol(subProtocol)
{
    uint32_t address = 0;
    // Each failure in this constructor leaves a usable object in Phase::Failed, which the owner
    // learns from PollConnection returning 2.
    if (!ResolveAddress(m_url.host.c_str(), &address)) {
        Fail("the host cannot be resolved");
        return;
    }
    m_socket = Net_CreateStream();
    if (m_socket == kNetInvalidSocket) {
        Fail("no socket");
        return;
    }
    // Set before the connect so that the connect returns at once. WouldBlock then means that it is
    // under way, and Step finds out how it ended.
    Net_SetNonBlocking(m_socket, true);
    Net_SetNoDelay(m_socket, true);
    if (Net_Connect(m_socket, address, m_url.port) < 0 && Net_LastError() != kNetErr_WouldBlock) {
        Fail("connect");
        return;
    }
    uint8_t nonce[16];
    // A fresh 16-byte nonce becomes 24 Base64 characters. The key is kept in m_key because
    // ParseAnswer needs it to check the reply.
    Net_RandomBytes(nonce, sizeof nonce);
    char key[32];
    base64_encode(nonce, sizeof nonce, key, sizeof key);
    m_key = key;
    std::string request = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + m_url.host + ":" + std::to_string(m_url.port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                          "\r\nSec-WebSocket-Version: 13\r\n";
    if (!m_subProtocol.empty()) request += "Sec-WebSocket-Protocol: " + m_subProtocol + "\r\n";
    request += "\r\n";
    // Queued as the first entry of m_out, although nothing is connected yet. Step reaches its
    // Flush only after the connect and any TLS handshake, so the request cannot leave too early.
    m_out.emplace_back(request.begin(), request.end());
    m_outBytes = request.size();
}

KKWebSocketClient::~KKWebSocketClient()
{
    // The session was begun on m_socket, so it is released before the socket is closed.
    m_tls.reset();
    Net_Close(m_socket);
}

int KKWebSocketClient::SendBytes(const void* bytes, int length)
{
    return m_tls ? m_tls->Send(bytes, length) : Net_Send(m_socket, bytes, length);
}

int KKWebSocketClient::RecvBytes(void* bytes, int length)
{
    return m_tls ? m_tls->Recv(bytes, length) : Net_Recv(m_socket, bytes, length);
}

// Ends a connection that never opened. The invalid socket stops the loops in Flush and
// ReadAvailable and makes later Steps return at once. m_closed is not set here: the owner sees the
// failure through PollConnection.
void KKWebSocketClient::Fail(const char* what)
{
    g_DebugConsole.Output("Socket(%d): WebSocket connection failed (%s)\n", m_slotIndex, what);
    m_phase = Phase::Failed;
    m_tls.reset();
    Net_Close(m_socket);
    m_socket = kNetInvalidSocket;
}

// Writes as much of the queue as the socket takes and leaves the rest, with m_outSent marking the
// place in the front entry. It may end the connection, so callers look at the phase or socket
// again afterwards.
void KKWebSocketClient::Flush()
{
    while (m_socket != kNetInvalidSocket) {
        // The pong owed goes out at the next frame boundary, ahead of the frames queued.
        if (!m_pong.empty() && m_outSent == 0) {
            // Counted before the move, which takes the size away with the bytes.
            m_outBytes += m_pong.size();
            m_out.push_front(std::move(m_pong));
            m_pong.clear();
        }
        if (m_out.empty()) return;
        std::vector<uint8_t>& front = m_out.front();
        // One call offers at most 1 MiB, which keeps the size within an int.
        const int r = SendBytes(front.data() + m_outSent, int(std::min<size_t>(front.size() - m_outSent, 1 << 20)));
        if (r <= 0) {
            if (r < 0 && Net_LastError() != kNetErr_WouldBlock) {
                // An open connection is marked closed and keeps its phase, so messages already
                // received can still be taken. One that has not opened yet fails instead.
                if (m_phase == Phase::Open) m_closed = true;
                else Fail("send");
            }
            return;
        }
        // After 60 bytes of a 100-byte front entry, m_outSent is 60 and the next turn offers the
        // other 40. m_outBytes falls with each write, so it counts just what is still unsent.
        m_outSent += size_t(r);
        m_outBytes -= size_t(r);
        if (m_outSent == front.size()) {
            m_out.pop_front();
            m_outSent = 0;
        }
    }
}

void KKWebSocketClient::ReadAvailable()
{
    // Reading ahead of the parser stops at kWebSocketReadAhead bytes, unless the frame at the
    // head is still incomplete (it is bounded by kMaxPacketLength).
    uint64_t headLength = 0;
    const size_t unparsed = m_in.size() - m_inAt;
    const int header = FrameHeader(m_in.data() + m_inAt, unparsed, &headLength);
    const bool headComplete = header > 0 && unparsed - size_t(header) >= headLength;
    if (m_phase == Phase::Open && unparsed >= kWebSocketReadAhead && headComplete) return;
    // The read-ahead limit is tested once, before this loop. The loop's own bound is 64 reads of
    // 16 KiB, so one call adds at most 1 MiB to m_in.
    for (int guard = 0; guard < 64 && m_socket != kNetInvalidSocket; ++guard) {
        uint8_t chunk[16384];
        const int r = RecvBytes(chunk, sizeof chunk);
        if (r > 0) {
            m_in.insert(m_in.end(), chunk, chunk + r);
            // A short read means the socket has no more for now, unless the TLS session still
            // reports bytes pending.
            if (r < int(sizeof chunk) && !(m_tls && m_tls->Pending())) return;
            continue;
        }
        if (r == 0 || Net_LastError() != kNetErr_WouldBlock) {
            if (m_phase == Phase::Open) {
                if (!m_closed) g_DebugConsole.Output("Socket(%d) - Lost connection to %s\n", m_slotIndex, m_url.host.c_str());
                m_closed = true;
            } else {
                Fail("the server closed the connection");
            }
        }
        return;
    }
}

void KKWebSocketClient::ParseAnswer()
{
    const char* begin = reinterpret_cast<const char*>(m_in.data());
    const std::string_view text(begin, m_in.size());
    const size_t end = text.find("\r\n\r\n");
    // The answer may arrive in pieces, so it stays in m_in until its blank line is there. The size
    // limit stops a server that never sends one.
    if (end == std::string_view::npos) {
        if (m_in.size() > 16384) Fail("the upgrade answer is too long");
        return;
    }
    // Copied because text points into m_in, which the next line changes. The last header line
    // keeps its CRLF, so the search for each line's end below succeeds.
    const std::string head(text.substr(0, end + 2));
    // Bytes after the blank line already belong to frames. They stay in m_in and ParseFrames reads
    // them in the same Step.
    m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(end + 4));
    if (head.compare(0, 12, "HTTP/1.1 101") != 0) return Fail("the server refused the upgrade");
    std::string accept;
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next - at - 2);
        at = next;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // HTTP header names are not case-sensitive, so they are lowered before the comparison.
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        if (name == "sec-websocket-accept") accept = line.substr(v);
    }
    // Shows that the server worked from this connection's key. A missing header leaves accept
    // empty, which can never match.
    if (accept != WebSocket_AcceptKey(m_key)) return Fail("wrong Sec-WebSocket-Accept");
    g_DebugConsole.Output("Socket(%d): WebSocket connection established\n", m_slotIndex);
    m_phase = Phase::Open;
}

std::vector<uint8_t> KKWebSocketClient::MaskedFrame(uint8_t opcode, const void* payload, size_t length)
{
    // The longest header is 2 bytes, an 8-byte length and the 4-byte key. A payload of 300 bytes
    // gives FE 01 2C after the opcode byte and then the key: 8 bytes of header, 308 in all.
    uint8_t header[14];
    size_t n = 2;
    header[0] = uint8_t(0x80 | opcode);
    if (length <= 125) {
        header[1] = uint8_t(0x80 | length);
    } else if (length <= 65535) {
        header[1] = 0x80 | 126;
        header[2] = uint8_t(length >> 8);
        header[3] = uint8_t(length);
        n = 4;
    } else {
        header[1] = 0x80 | 127;
        for (int i = 0; i < 8; ++i) header[2 + i] = uint8_t(uint64_t(length) >> (56 - 8 * i));
        n = 10;
    }
    uint8_t mask[4];
    // Each frame gets a new random key, sent in its header so that the server can undo the XOR.
    Net_RandomBytes(mask, sizeof mask);
    std::memcpy(header + n, mask, 4);
    n += 4;
    std::vector<uint8_t> frame(n + length);
    std::memcpy(frame.data(), header, n);
    const auto* p = static_cast<const uint8_t*>(payload);
    for (size_t i = 0; i < length; ++i) frame[n + i] = p[i] ^ mask[i & 3];
    return frame;
}

// Only queues the frame; the caller has to Flush. Every path that adds to m_out must add to
// m_outBytes as well, because Send's limit is measured by it.
void KKWebSocketClient::QueueFrame(uint8_t opcode, const void* payload, size_t length)
{
    m_out.push_back(MaskedFrame(opcode, payload, length));
    m_outBytes += m_out.back().size();
}

void KKWebSocketClient::FailProtocol(const char* fault)
{
    // Fail the connection: say why with status 1002, take what is still waiting to be read (so
    // the close goes out as an orderly end), and close.
    g_DebugConsole.Output("Socket(%d): WebSocket protocol error (%s), closing the connection\n", m_slotIndex, fault);
    const uint8_t status[2] = {uint8_t(kWebSocketProtocolError >> 8), uint8_t(kWebSocketProtocolError & 0xFF)};
    m_pong.clear();
    // A frame begun must be finished, or the server would read the close as part of its payload.
    // With 60 of 100 bytes sent, the front entry stays and m_outBytes becomes 40; frames not begun
    // are dropped.
    if (m_outSent == 0) {
        m_out.clear();
        m_outBytes = 0;
    } else {
        m_out.resize(1);
        m_outBytes = m_out.front().size() - m_outSent;
    }
    QueueFrame(8, status, sizeof status);
    // This is the one attempt to send the close, since the socket is closed below whether or not
    // all of it went out.
    Flush();
    uint8_t scrap[16384];
    for (int guard = 0; guard < 64 && RecvBytes(scrap, sizeof scrap) > 0; ++guard) {}
    m_tls.reset();
    Net_Close(m_socket);
    m_socket = kNetInvalidSocket;
    m_in.clear();
    m_inAt = 0;
    m_fragments.clear();
    m_fragmentsOpen = false;
    // m_phase stays Open, so the end shows in m_closed and m_protocolFailed. m_messages is left
    // alone, and messages completed earlier can still be received.
    m_closed = true;
    m_protocolFailed = true;
}

void KKWebSocketClient::ParseFrames()
{
    size_t at = m_inAt;
    // Frames beyond the limit stay in m_in for the next Step.
    for (int frames = 0; at < m_in.size() && !m_closed && frames < kWebSocketFramesPerStep; ++frames) {
        uint64_t length = 0;
        const int header = FrameHeader(m_in.data() + at, m_in.size() - at, &length);
        if (header > 0 && length > uint64_t(kMaxPacketLength)) {
            g_DebugConsole.Output("Socket(%d): WebSocket frame of %llu bytes refused, closing the connection\n", m_slotIndex,
                                  (unsigned long long)length);
            m_closed = true;
            break;
        }
        if (header > 0)
            if (const char* fault = WebSocket_FrameFault(m_in.data() + at, length, true, m_fragmentsOpen)) return FailProtocol(fault);
        // An unfinished frame is left where it is, and m_inAt will point at its first byte.
        if (header == 0 || m_in.size() - at - size_t(header) < length) break;
        uint8_t* frame = m_in.data() + at;
        uint8_t* payload = frame + header;
        const size_t n = size_t(length);
        const bool fin = (frame[0] & 0x80) != 0;
        const int opcode = frame[0] & 0x0F;
        at += size_t(header) + n;
        if (opcode == 1 || opcode == 2 || opcode == 0) {
            if (opcode != 0) {
                m_fragments.clear();
                m_fragmentsText = opcode == 1;
            }
            if (int64_t(m_fragments.size() + n) > kMaxPacketLength) {
                m_closed = true;
                break;
            }
            // Single-frame messages take this path too, as a first fragment that is also the last.
            m_fragments.insert(m_fragments.end(), payload, payload + n);
            m_fragmentsOpen = !fin;
            if (fin) {
                m_messages.push_back({std::move(m_fragments), m_fragmentsText});
                m_fragments.clear();
            }
        } else if (opcode == 8) {
            g_DebugConsole.Output("Socket(%d) - Lost connection to %s\n", m_slotIndex, m_url.host.c_str());
            // Answers with the status alone, without any reason text that follows it.
            QueueFrame(8, payload, std::min<size_t>(n, 2));
            Flush();
            m_closed = true;
        } else if (opcode == 9) {
            m_pong = MaskedFrame(10, payload, n);   // replaces a pong owed and not yet begun
        }
    }
    // The parsed bytes are let go of in large runs, not after every step.
    m_inAt = std::min(at, m_in.size());
    if (m_inAt == m_in.size()) {
        m_in.clear();
        m_inAt = 0;
    } else if (m_inAt >= (256u << 10)) {
        // Erasing moves the unparsed rest to the front of the buffer, so it waits until 262144
        // parsed bytes have gathered. The cheaper clear above covers the case where nothing is
        // left.
        m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(m_inAt));
        m_inAt = 0;
    }
}

// Runs through as many phases as it can in one call. Each Fail along the way closes the socket, so
// the phase is tested again before the next stage.
void KKWebSocketClient::Step()
{
    if (m_phase == Phase::Failed || m_socket == kNetInvalidSocket) return;
    if (m_phase == Phase::Connecting) {
        uint8_t ready = 0;
        // A timeout of 0 makes this a poll and not a wait.
        if (Net_Wait(&m_socket, 1, &ready, 0, true) < 0) return Fail("connect");
        if (!ready) return;
        // A connect that was refused also makes the socket ready, so the socket's error tells
        // success from failure.
        if (Net_SocketError(m_socket) != 0) return Fail("connect");
        m_phase = Phase::Upgrading;
        if (m_url.secure) {
            std::string error;
            m_tls = std::make_unique<NetTlsSession>();
            if (!m_tls->Begin(m_socket, m_url.host.c_str(), &error)) return Fail(error.c_str());
            m_phase = Phase::Securing;
        }
    }
    if (m_phase == Phase::Securing) {
        std::string error;
        const int r = m_tls->Handshake(&error);
        if (r < 0) return Fail(error.c_str());
        // The handshake needs more traffic and goes on in the next Step.
        if (r == 0) return;
        m_phase = Phase::Upgrading;
    }
    Flush();
    if (m_phase == Phase::Failed) return;
    ReadAvailable();
    if (m_phase == Phase::Upgrading) ParseAnswer();
    if (m_phase == Phase::Open) {
        ParseFrames();
        // The second Flush sends a pong owed for a ping just parsed in this same Step.
        Flush();
    }
}

int KKWebSocketClient::PollConnection()
{
    Step();
    // Still 1 after an open connection is lost, because the phase does not go back; IsClosed tells
    // that.
    return m_phase == Phase::Open ? 1 : m_phase == Phase::Failed ? 2 : 0;
}

// A negative time waits without limit, and 0 polls exactly once.
int KKWebSocketClient::WaitConnection(int milliseconds)
{
    const int64_t start = Timing_Time();
    // Each turn waits on the socket for at most 1 ms, so the turns bound the wait even on a
    // clock that does not move.
    for (int turn = 0; milliseconds < 0 || turn <= milliseconds; ++turn) {
        const int r = PollConnection();
        if (r != 0) return r;
        if (milliseconds >= 0 && Timing_Time() - start >= int64_t(milliseconds) * 1000) break;
        uint8_t ready = 0;
        // Waits for room to write only when there is something to write. An idle socket is nearly
        // always writable, so asking without need would use up the turns at once.
        const bool writing = m_phase == Phase::Connecting || (m_phase == Phase::Securing ? m_tls->WantsWrite() : m_outBytes > 0);
        Net_Wait(&m_socket, 1, &ready, 1, writing);
    }
    return 0;
}

bool KKWebSocketClient::Send(const void* bytes, int length, bool text)
{
    if (m_closed) {
        g_DebugConsole.Output("Attempted to send packet on closed WebSocket\n");
        return false;
    }
    if (m_phase != Phase::Open || length < 0) return false;
    // Gives the queue a chance to drain before it is measured.
    Flush();
    // Tests what already waits and not the new message, so the queue can pass the limit by one
    // message.
    if (m_outBytes >= kWebSocketSendLimit) {
        if (!m_refusing)
            g_DebugConsole.Output("Socket(%d): the server takes nothing, messages are refused until it does\n", m_slotIndex);
        m_refusing = true;
        return false;
    }
    m_refusing = false;
    QueueFrame(text ? 1 : 2, bytes, size_t(length));
    Flush();
    // True means that the message was queued, not that the server has it.
    return true;
}

bool KKWebSocketClient::ReceiveMessage(const uint8_t** bytes, int* length, bool* text)
{
    // Steps the connection only when no message is waiting, so a backlog is handed out before more
    // is read.
    if (m_messages.empty()) Step();
    if (m_messages.empty()) return false;
    // m_current owns the bytes handed out, so the caller's pointer holds until the next message is
    // taken or the client is destroyed.
    m_current = std::move(m_messages.front());
    m_messages.pop_front();
    *bytes = m_current.bytes.data();
    *length = int(m_current.bytes.size());
    *text = m_current.text;
    return true;
}
