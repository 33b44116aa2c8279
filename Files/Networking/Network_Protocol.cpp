// The engine socket protocol: the client handshake, the packet cutter, delivery and the senders
// (the wire format is described in Network_Socket.h).
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Console.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_Rely.h"
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Files/Networking/Network_WebSocket.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstring>

const uint8_t kGreeting[18] = {'P', 'F', ':', 'S', 'm', 'i', 't', 'h', 'y', '-', 'C', 'o', 'n', 'n', 'e', 'c', 't', 0};

namespace {

bool StepTimedOut(const kkSocket* s) { return Timing_Time() - s->m_handshakeStart > int64_t(g_network_connect_timeout) * 1000; }

// True when fewer than 12 bytes could still become a packet or debugger header: a stream split
// inside a header must wait for the rest rather than be delivered as a packet of its own.
bool HeaderPrefix(const uint8_t* p, int n)
{
    uint8_t marks[2][8];
    WriteLE32(marks[0], kPacketMark);
    WriteLE32(marks[0] + 4, kPacketHeaderLength);
    WriteLE32(marks[1], kDebugPacketMark);
    WriteLE32(marks[1] + 4, kDebugPacketHeaderLength);
    const size_t k = size_t(n < 8 ? n : 8);
    return std::memcmp(p, marks[0], k) == 0 || std::memcmp(p, marks[1], k) == 0;
}

// Length of the packet that starts at `p` (remaining bytes `n`): the whole rest for bytes that do
// not begin a header (fewer than 12 bytes never do, even when they are the start of one), more
// than `n` for a header whose rest has not arrived, -1 when its header cannot be right.
int64_t PacketLength(const uint8_t* p, int n)
{
    if (n < 12) return n;
    const uint32_t mark = ReadLE32(p), header = ReadLE32(p + 4), third = ReadLE32(p + 8);
    if (mark == kPacketMark && header == kPacketHeaderLength) {
        if (third > kMaxPacketLength) return -1;
        return 12 + int64_t(third);
    }
    if (mark == kDebugPacketMark && header == kDebugPacketHeaderLength) {
        if (third < 12 || third > kMaxPacketLength) return -1;
        return third;
    }
    return n;
}

} // namespace

// ---- Client handshake ----------------------------------------------------------------------------

int kkSocket::ProcessPFSHandshake()
{
    switch (m_handshakeStep) {
    case 0:
        m_handshakeStart = Timing_Time();
        if (!m_engineProtocol) {
            g_DebugConsole.Output("ProcessPFSHandshake shouldn't happen %d\n", m_slot);
            return 2;
        }
        g_DebugConsole.Output("Starting PFS handshake for socket(%d) at t=%lld\n", m_slot, (long long)m_handshakeStart);
        m_handshakeStep = 1;
        return 1;
    case 1: {
        uint8_t greeting[kGreetingLength];
        const int r = ReadExact(greeting, kGreetingLength);
        if (r == 2) {
            if (std::memcmp(greeting, kGreeting, kGreetingLength) != 0) {
                g_DebugConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", m_slot);
                return 0;
            }
            uint8_t answer[16];
            WriteLE32(answer, kClientSignature1);
            WriteLE32(answer + 4, kClientSignature2);
            WriteLE32(answer + 8, 16);
            WriteLE32(answer + 12, 0);
            if (m_wsClient) m_wsClient->Send(answer, 16, false);
            else Write(answer, 16);
            g_DebugConsole.Output("Socket(%d): Handshake step 1 completed.\n", m_slot);
            m_handshakeStart = Timing_Time();
            m_handshakeStep = 3;
        }
        if (r == 0) {
            g_DebugConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", m_slot);
            return 0;
        }
        if (!StepTimedOut(this)) return 1;
        g_DebugConsole.Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", m_slot,
                              (long long)m_handshakeStart, (long long)Timing_Time());
        return 0;
    }
    case 3: {
        uint8_t confirmation[12];
        const int r = ReadExact(confirmation, 12);
        if (r == 2) {
            const uint32_t a = ReadLE32(confirmation), b = ReadLE32(confirmation + 4), c = ReadLE32(confirmation + 8);
            if (a == kServerSignature1 && b == kServerSignature2 && c == 12) {
                g_DebugConsole.Output("ProcessPFSHandshakeData2 returning true %d\n", m_slot);
                g_DebugConsole.Output("Socket(%d): Handshake completed.\n", m_slot);
                return 2;
            }
            g_DebugConsole.Output("ProcessPFSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int(a), int(b), int(c));
            g_DebugConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", m_slot);
            return 0;
        }
        if (r == 0) {
            g_DebugConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", m_slot);
            return 0;
        }
        if (!StepTimedOut(this)) return 1;
        g_DebugConsole.Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", m_slot,
                              (long long)m_handshakeStart, (long long)Timing_Time());
        return 0;
    }
    default: return 1;
    }
}

// ---- Cutting and reading -------------------------------------------------------------------------

namespace {
constexpr int kLargePacket = 16 << 10;      // payloads from here on are read straight into their buffers
} // namespace

ReceiveResult kkSocket::UnpackPFS(const uint8_t* bytes, int length, kkServer* server, int messageType, bool endsRead)
{
    // A packet begun in an earlier read is completed first from as many new bytes as it needs;
    // the rest of the new bytes are cut where they lie, without joining them to it. Fewer than 12
    // pending bytes are a header that the reader took alone within the same read (Receive): they
    // are joined to what follows as that one read would have given them.
    if (!m_pendingStream.empty()) {
        auto deliver = [&](const uint8_t* p, int n) {
            if (server) return server->HandlePacket(this, p, n, messageType);
            PostData(n, p, messageType);
            return true;
        };
        if (m_pendingStream.size() < 12) {
            const int take = std::min(int(12 - m_pendingStream.size()), length);
            m_pendingStream.insert(m_pendingStream.end(), bytes, bytes + take);
            bytes += take;
            length -= take;
            const int held = int(m_pendingStream.size());
            if (held < 12 ? !HeaderPrefix(m_pendingStream.data(), held) : PacketLength(m_pendingStream.data(), held) <= held) {
                // Not a header after all: it and everything after it are one packet.
                std::vector<uint8_t> all;
                all.swap(m_pendingStream);
                all.insert(all.end(), bytes, bytes + length);
                return deliver(all.data(), int(all.size())) ? ReceiveResult::Data : ReceiveResult::Gone;
            }
            if (length == 0) return ReceiveResult::Data;
        }
        const int64_t packet = PacketLength(m_pendingStream.data(), int(m_pendingStream.size()));
        if (packet < 0) {
            g_DebugConsole.Output("Socket(%d): malformed packet header, closing the connection\n", m_slot);
            m_pendingStream.clear();
            return ReceiveResult::Malformed;
        }
        const int take = int(std::min<int64_t>(packet - int64_t(m_pendingStream.size()), length));
        m_pendingStream.insert(m_pendingStream.end(), bytes, bytes + take);
        bytes += take;
        length -= take;
        if (int64_t(m_pendingStream.size()) < packet) return ReceiveResult::Data;
        std::vector<uint8_t> whole;
        whole.swap(m_pendingStream);
        if (!deliver(whole.data(), int(whole.size()))) return ReceiveResult::Gone;
    }
    int at = 0;
    while (at < length) {
        const int remaining = length - at;
        // Bytes cut by the end of a piece of a read, not by the read's end, are joined to the
        // next piece, as the whole read would have given them.
        if (remaining < 12 && !endsRead) {
            m_pendingStream.assign(bytes + at, bytes + length);
            break;
        }
        const int64_t packet = PacketLength(bytes + at, remaining);
        if (packet < 0) {
            g_DebugConsole.Output("Socket(%d): malformed packet header, closing the connection\n", m_slot);
            m_pendingStream.clear();
            return ReceiveResult::Malformed;
        }
        if (packet > remaining) {
            m_pendingStream.assign(bytes + at, bytes + length);
            break;
        }
        // A login that failed frees this socket: nothing may touch it afterwards.
        if (server) {
            if (!server->HandlePacket(this, bytes + at, int(packet), messageType)) return ReceiveResult::Gone;
        } else {
            PostData(int(packet), bytes + at, messageType);
        }
        at += int(packet);
    }
    return ReceiveResult::Data;
}

ReceiveResult kkSocket::Receive(kkServer* server)
{
    if (Socket_IsWebSocketKind(m_kind) && !m_server) {
        if (!m_wsClient) return ReceiveResult::Nothing;
        const uint8_t* message = nullptr;
        int length = 0;
        bool text = false;
        if (!m_wsClient->ReceiveMessage(&message, &length, &text))
            return m_wsClient->ProtocolFailed() ? ReceiveResult::Malformed : ReceiveResult::Nothing;
        // A frame's share of the messages is bounded: the rest wait for the next frames.
        int handed = 0;
        do {
            std::vector<uint8_t> joined;
            if (!m_pendingStream.empty()) {
                joined.swap(m_pendingStream);
                joined.insert(joined.end(), message, message + length);
                message = joined.data();
                length = int(joined.size());
            }
            const int64_t packet = PacketLength(message, length);
            if (length == 0) {
                g_DebugConsole.Output("Got a WebSocket message, but UnpackPFS() didn't like it, dropping!\n");
                continue;
            }
            if (packet < 0) return ReceiveResult::Malformed;
            if (packet > length) {
                if (int64_t(length) > kMaxPacketLength) return ReceiveResult::Malformed;
                m_pendingStream.assign(message, message + length);
                g_DebugConsole.Output("Got a WebSocket message, but UnpackPFS() didn't like it, dropping!\n");
                continue;
            }
            PostData(int(packet), message, text ? 2 : 1);
        } while (++handed < kWebSocketMessagesPerFrame && m_wsClient->ReceiveMessage(&message, &length, &text));
        return m_wsClient->ProtocolFailed() ? ReceiveResult::Malformed : ReceiveResult::Data;
    }

    int available = BytesAvailable();
    if (available <= 0 || m_receive.empty()) return ReceiveResult::Nothing;
    const int wanted = available;
    if (!(m_kind == eSocketType_ws && m_server)) {
        // A plain stream is read and cut in pieces of at most kReadPiece bytes, so the bytes are
        // still in the cache when they are cut; the rest of a packet begun earlier is read
        // straight to where it is collected. The packets are those one whole read would give.
        constexpr int kReadPiece = 256 << 10;
        constexpr int kSmallPiece = 16 << 10;
        int total = 0;
        // A frame's share of packets is bounded: once it is reached the rest waits in the system
        // for the next frames (a peer sending tiny packets cannot keep the game in one frame).
        m_packetsThisRead = 0;
        bool shareTaken = false;
        for (int piece = 0; piece < 4096 && total < wanted; ++piece) {
            const int ready = wanted - total;    // counted once: those bytes stay until read
            if (ready <= 0) break;
            if (m_packetsThisRead >= kStreamPacketsPerFrame) {
                shareTaken = true;
                break;
            }
            const bool delivered = !server || (m_state == kSocketState_Connected && !m_debugger);
            if (m_directBlock) {
                const int rest = m_directLength - m_directFill;
                // The header after a large packet is read alone (below); when it is waiting
                // already, it comes in the same read as the block's rest.
                int r;
                if (ready >= rest + 12 && m_directLength >= kLargePacket && delivered && !g_NetworkDebug) {
                    uint8_t header[12];
                    r = Read2(m_directBlock + m_directFill, rest, header, 12);
                    if (r > rest) {
                        m_pendingStream.assign(header, header + (r - rest));
                        r = rest;
                    }
                } else {
                    r = Read(m_directBlock + m_directFill, std::min(ready, rest));
                }
                if (r < 1) break;
                total += r + int(m_pendingStream.size());
                m_directFill += r;
                if (m_directFill == m_directLength) {
                    uint8_t* block = m_directBlock;
                    m_directBlock = nullptr;
                    const int buffer = Buffer_CreateFromData(block, m_directLength, true, eBuffer_Fixed, 1);
                    if (buffer >= 0) PostDataEvent(m_slot, buffer, m_directLength, 0);
                    m_largePackets = m_directLength >= kLargePacket;
                }
                continue;
            }
            const int held = int(m_pendingStream.size());
            const int64_t packet = held >= 12 ? PacketLength(m_pendingStream.data(), held) : 0;
            // A data packet whose rest is still to come goes straight into the buffer its event
            // will carry: no copy of the bytes through the pending buffer.
            if (packet > held && delivered && !g_NetworkDebug && ReadLE32(m_pendingStream.data()) == kPacketMark) {
                m_directLength = int(packet - 12);
                m_directFill = held - 12;
                m_directBlock = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(m_directLength), __FILE__, __LINE__, false));
                std::memcpy(m_directBlock, m_pendingStream.data() + 12, size_t(m_directFill));
                m_pendingStream.clear();
                continue;
            }
            if (packet > held) {
                const int n = int(std::min<int64_t>(ready, packet - held));
                m_pendingStream.resize(size_t(held + n));
                const int r = Read(m_pendingStream.data() + held, n);
                m_pendingStream.resize(size_t(held + (r > 0 ? r : 0)));
                if (r < 1) break;
                total += r;
                const ReceiveResult result = UnpackPFS(nullptr, 0, server, 0);
                if (result != ReceiveResult::Data) return result;
                continue;
            }
            // After a large packet the next header is read alone, so that its payload goes
            // straight into its buffer too; small packets are cut from pieces read in one go.
            if (m_largePackets && delivered && !g_NetworkDebug && held == 0 && ready >= 12) {
                m_pendingStream.resize(12);
                const int r = Read(m_pendingStream.data(), 12);
                m_pendingStream.resize(size_t(r > 0 ? r : 0));
                if (r < 1) break;
                total += r;
                continue;
            }
            // While the packets are tiny (under 64 bytes on average, in this read or the last)
            // the pieces are small too, so the frame's share is not overrun by much.
            const int n = std::min(ready, m_tinyPackets ? kSmallPiece : kReadPiece);
            if (int(m_receive.size()) < n) m_receive.resize(size_t(n) + 16384);
            const int r = Read(m_receive.data(), n);
            if (r < 1) break;
            total += r;
            const ReceiveResult result = UnpackPFS(m_receive.data(), r, server, 0, total >= wanted);
            if (result != ReceiveResult::Data) return result;   // (Gone: the socket is no more)
            m_tinyPackets = int64_t(m_packetsThisRead) * 64 > total;
        }
        // A header begun by this read and not finished in it is what one whole read would have
        // ended with: fewer than 12 bytes, one packet of their own. (Stopped at the frame's
        // share, they are joined to the rest in the next read instead.)
        if (!shareTaken && !m_pendingStream.empty() && m_pendingStream.size() < 12) {
            std::vector<uint8_t> rest;
            rest.swap(m_pendingStream);
            if (server) {
                if (!server->HandlePacket(this, rest.data(), int(rest.size()), 0)) return ReceiveResult::Gone;
            } else {
                PostData(int(rest.size()), rest.data(), 0);
            }
        }
        return total > 0 ? ReceiveResult::Data : ReceiveResult::Nothing;
    }
    int got = 0;
    while (available > 0 && got < wanted) {
        if (available > int(m_receive.size()) - got) m_receive.resize(size_t(got + available + 16384));
        const int r = Read(m_receive.data() + got, std::min(available, wanted - got));
        if (r < 1) break;
        got += r;
        available = BytesAvailable();
    }
    if (got == 0) return ReceiveResult::Nothing;

    if (m_state == kSocketState_AwaitUpgrade) return UnpackPFS(m_receive.data(), got, server, 0);
    return ReadWebSocketFrames(this, m_receive.data(), got, [&](const uint8_t* bytes, int length, bool text) {
        return UnpackPFS(bytes, length, server, text ? 2 : 1);
    });
}

void kkSocket::ReceiveDatagrams()
{
    for (int guard = 0; guard < 4096; ++guard) {   // what arrives while we read waits for the next frame
        const int next = NextDatagramSize();
        if (next < 0) return;
        while (next > int(m_receive.size())) m_receive.resize(m_receive.size() + 32768);
        const int r = ReadFrom(m_receive.data(), int(m_receive.size()));
        if (r < 0) return;
        if (r == 0) continue;   // an empty datagram carries nothing; the ones behind it still come
        if (m_reliable) {
            const int offset = Rely_Filter(m_slot, m_receive.data(), r, m_peerText, m_port);
            if (offset >= 0) PostData(r - offset, m_receive.data() + offset, 0);
        } else {
            PostData(r, m_receive.data(), 0);
        }
    }
}

// ---- Delivery ------------------------------------------------------------------------------------

void kkSocket::PostData(int length, const uint8_t* bytes, int messageType)
{
    ++m_packetsThisRead;
    if (g_NetworkDebug) {
        g_DebugConsole.Output("RCV : ");
        HexDump(bytes, length);
    }
    const uint8_t* payload = bytes;
    int payloadLength = length;
    if (length >= 12 && ReadLE32(payload) == kPacketMark && ReadLE32(payload + 4) == kPacketHeaderLength) {
        // A datagram may announce more than it holds: only what arrived is delivered.
        const int64_t announced = ReadLE32(payload + 8);
        payloadLength = int(std::min<int64_t>(announced, length - 12));
        payload += 12;
    }
    // Only a framed packet says what comes next is framed too (raw bytes are never cut by it).
    m_largePackets = payload != bytes && payloadLength >= kLargePacket;
    // The event's buffer takes a copy of the payload, made once (no zero-fill first).
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(payloadLength > 0 ? payloadLength : 1), __FILE__, __LINE__, false));
    if (payloadLength > 0) std::memcpy(block, payload, size_t(payloadLength));
    const int buffer = Buffer_CreateFromData(block, payloadLength, true, eBuffer_Fixed, 1);
    if (buffer < 0) return;
    PostDataEvent(m_slot, buffer, payloadLength, messageType);
}

// ---- Senders -------------------------------------------------------------------------------------

int kkSocket::WritePacket(const void* data, int length)
{
    if (g_NetworkDebug) {
        g_DebugConsole.Output("WRI : ");
        HexDump(static_cast<const uint8_t*>(data), length);
    }
    uint8_t header[12];
    WriteLE32(header, kPacketMark);
    WriteLE32(header + 4, kPacketHeaderLength);
    WriteLE32(header + 8, uint32_t(length));
    return Write2(header, 12, data, length);
}

int kkSocket::SendUDP(const char* host, int port, const void* data, int length, bool framed)
{
    const void* bytes = data;
    int total = length;
    if (framed) {
        if (m_sendScratch.size() < size_t(length) + 12) m_sendScratch.resize(size_t(length) + 12);
        WriteLE32(m_sendScratch.data(), kPacketMark);
        WriteLE32(m_sendScratch.data() + 4, kPacketHeaderLength);
        WriteLE32(m_sendScratch.data() + 8, uint32_t(length));
        if (length > 0) std::memcpy(m_sendScratch.data() + 12, data, size_t(length));
        bytes = m_sendScratch.data();
        total = length + 12;
    }
    const int r = SendTo(host, port, bytes, total);
    if (r < 0) return r;
    if (r > 0) return -1;   // the host could not be resolved: a failure, not a count
    return total;
}

int kkSocket::SendWebSocket(const void* data, int length, bool framed, bool text)
{
    if (!m_server && !m_wsClient) return -1;
    std::vector<uint8_t> joined;
    if (framed) {
        joined.resize(size_t(length) + 12);
        WriteLE32(joined.data(), kPacketMark);
        WriteLE32(joined.data() + 4, kPacketHeaderLength);
        WriteLE32(joined.data() + 8, uint32_t(length));
        if (length > 0) std::memcpy(joined.data() + 12, data, size_t(length));
        data = joined.data();
        length += 12;
    }
    if (m_server) {
        int capacity = int(m_sendScratch.size());
        if (!EncodeWebSocketFrame(m_sendScratch.data(), &capacity, data, length, text)) {
            m_sendScratch.resize(size_t(capacity));
            EncodeWebSocketFrame(m_sendScratch.data(), &capacity, data, length, text);
        }
        return Write(m_sendScratch.data(), capacity) == capacity ? (framed ? length - 12 : length) : -1;
    }
    return m_wsClient->Send(data, length, text) ? (framed ? length - 12 : length) : -1;
}
