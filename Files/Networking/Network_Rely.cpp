// Reliable UDP (the design is described in Network_Rely.h).
#include "Files/Networking/Network_Rely.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Console.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Platform/Mutex.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

// Numbers outgoing datagrams, keeps a copy of each until it is acknowledged, and sorts incoming
// ones into payloads, duplicates and acknowledgements. SendUDPInternal and SendAck both build a
// datagram, send it and append it to g_pending. Rely_Filter records received numbers per peer and
// erases pending entries named by an incoming acknowledgement. Rely_Update must be called
// regularly, since it flushes due acknowledgements and resends from the front of g_pending. Only
// SendUDPInternal takes the socket mutex itself.
constexpr int kRing = 255;
constexpr float kAckAfter = 1.0f;      // seconds since a peer's last flush
constexpr float kResendAfter = 3.0f;   // seconds since a datagram's last send

// Holds the finished bytes, checksum included, so a resend carries the same number and the
// receiver can recognise it as a duplicate.
struct RelyPending {
    uint32_t sequence;
    std::vector<uint8_t> datagram;
    std::string host;
    int port;
    int socket;
    int64_t sentAt;
};

// A peer is identified by host, port and local slot together. The ring serves two purposes:
// entries from readIndex up to writeIndex still await acknowledgement, while the older ones stay
// only for duplicate detection.
struct RelyPeer {
    std::string host;
    int port;
    int socket;
    uint32_t numbers[kRing] = {};
    uint8_t readIndex = 0;
    uint8_t writeIndex = 0;
    int64_t flushedAt;
};

// Starts at 1 because unused ring entries are 0, so a known peer's number 0 would be taken for a
// duplicate.
uint32_t g_sequence = 1;
std::list<RelyPending> g_pending;      // oldest send first
std::list<RelyPeer> g_peers;           // in order of creation
RelyDropHook g_dropHook = nullptr;

float Seconds(int64_t micros) { return float(double(micros) / 1e6); }

// Sends a whole reliable datagram unframed through a slot's socket.
int SendThrough(int slot, const std::string& host, int port, const std::vector<uint8_t>& datagram)
{
    if (slot < 0 || slot >= kSocketSlots || !g_SocketSlots[slot].inUse) return -1;
    kkSocket* s = Socket_SendingSocket(slot);
    if (!s) return -1;
    // A dropped datagram reports its full size, so callers treat it as sent.
    if (g_dropHook && g_dropHook(datagram.data(), int(datagram.size()))) return int(datagram.size());
    return s->SendUDP(host.c_str(), port, datagram.data(), int(datagram.size()), false);
}

std::vector<uint8_t> Build(uint8_t type, uint32_t sequence, const uint8_t* body, size_t length)
{
    std::vector<uint8_t> d(12 + length);
    d[4] = type;
    WriteLE32(d.data() + 8, sequence);
    if (length) std::memcpy(d.data() + 12, body, length);
    // The checksum goes in last because it covers everything after itself: a 5-byte body makes 17
    // bytes, of which 13 are summed.
    WriteLE32(d.data(), Crc32_Compute(d.data() + 4, d.size() - 4));
    return d;
}

// Equal indexes mean empty, so at most 254 of the 255 entries may wait. With readIndex 250 and
// writeIndex 3 the result is (3 - 250 + 255) % 255 = 8.
int Waiting(const RelyPeer& p) { return (int(p.writeIndex) - int(p.readIndex) + kRing) % kRing; }

void SendAck(RelyPeer& peer)
{
    // Returning here leaves flushedAt alone, so a number arriving after a long silence is
    // acknowledged at the next Rely_Update.
    if (Waiting(peer) == 0) return;
    std::vector<uint8_t> body;
    for (int i = peer.readIndex; i != peer.writeIndex; i = (i + 1) % kRing) {
        uint8_t word[4];
        WriteLE32(word, peer.numbers[i]);
        body.insert(body.end(), word, word + 4);
    }
    const uint32_t sequence = g_sequence++;
    RelyPending pending{sequence, Build(2, sequence, body.data(), body.size()), peer.host, peer.port, peer.socket, Timing_Time()};
    // The result can be ignored: the datagram becomes pending either way and Rely_Update tries it
    // again.
    SendThrough(peer.socket, peer.host, peer.port, pending.datagram);
    g_pending.push_back(std::move(pending));
    peer.readIndex = peer.writeIndex;
    peer.flushedAt = Timing_Time();
}

} // namespace

int SendUDPInternal(int slot, const char* host, int port, int bufferIndex, int size, bool reliable)
{
    MutexLock lock(SocketMutex());
    if (slot < 0 || slot >= kSocketSlots || !g_SocketSlots[slot].inUse) return -1;
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) return -1;
    size = std::clamp(size, 0, buffer->m_size);   // never read past the script's buffer
    const SocketSlot& entry = g_SocketSlots[slot];
    kkSocket* s = entry.server ? entry.server->m_listen : entry.socket;
    if (!s) return -1;
    if (reliable && s->m_reliable && !entry.server) {
        const uint32_t sequence = g_sequence++;
        RelyPending pending{sequence, Build(1, sequence, buffer->m_data, size_t(size)), host ? host : "", port, slot, Timing_Time()};
        const int r = SendThrough(slot, pending.host, port, pending.datagram);
        // Stored even when the send failed, so a negative result does not mean the datagram will
        // never go out.
        g_pending.push_back(std::move(pending));
        if (r < 0) return r;
        // Reports body bytes only: a 5-byte body sends 17 and returns 5. An empty body sends 12
        // and returns -4.
        return r > 12 ? r - 12 : -4;
    }
    // A server's listening socket is never reliable: network_send_udp frames its datagram there.
    return s->SendUDP(host, port, buffer->m_data, size, reliable);
}

int Rely_Filter(int slot, const uint8_t* bytes, int length, const char* sender, int port)
{
    // The length test comes first so that bytes[4] exists. Type 0 has an 8-byte header; the others
    // need 12 to hold their number.
    if (length < 8 || (length < 12 && bytes[4] != 0)) {
        g_DebugConsole.Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", sender, port);
        return -1;
    }
    if (Crc32_Compute(bytes + 4, size_t(length - 4)) != ReadLE32(bytes)) {
        g_DebugConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", sender, port);
        return -1;
    }
    switch (bytes[4]) {
    case 0: return 8;
    case 1: return Rely_NoteReceived(slot, sender, port, ReadLE32(bytes + 8)) ? 12 : -1;
    case 2: {
        if (!Rely_NoteReceived(slot, sender, port, ReadLE32(bytes + 8))) return -1;
        // A trailing fragment under 4 bytes is ignored; a length of 20 yields the numbers at 12
        // and 16.
        for (int at = 12; at + 4 <= length; at += 4) {
            const uint32_t number = ReadLE32(bytes + at);
            auto it = std::find_if(g_pending.begin(), g_pending.end(), [&](const RelyPending& p) { return p.sequence == number; });
            if (it != g_pending.end()) g_pending.erase(it);
        }
        return -1;
    }
    default:
        g_DebugConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", sender, port);
        return -1;
    }
}

bool Rely_NoteReceived(int slot, const char* sender, int port, uint32_t sequence)
{
    auto it = std::find_if(g_peers.begin(), g_peers.end(),
                           [&](const RelyPeer& p) { return p.host == sender && p.port == port && p.socket == slot; });
    if (it == g_peers.end()) {
        g_peers.emplace_back();
        it = std::prev(g_peers.end());
        it->host = sender;
        it->port = port;
        it->socket = slot;
        it->flushedAt = Timing_Time();
    } else if (std::find(std::begin(it->numbers), std::end(it->numbers), sequence) != std::end(it->numbers)) {
        g_DebugConsole.Output("Already received packet %u from %s:%d\n", sequence, sender, port);
        return false;
    }
    it->numbers[it->writeIndex] = sequence;
    it->writeIndex = uint8_t((it->writeIndex + 1) % kRing);
    // Flushes at 254, since one more entry would make the indexes equal and the full ring look
    // empty.
    if (Waiting(*it) == kRing - 1) SendAck(*it);
    return true;
}

void Rely_Update()
{
    if (g_peers.empty() && g_pending.empty()) return;   // no clock read for nothing to do
    const int64_t now = Timing_Time();
    for (RelyPeer& peer : g_peers)
        if (Seconds(now - peer.flushedAt) > kAckAfter) SendAck(peer);
    while (!g_pending.empty()) {
        RelyPending& oldest = g_pending.front();
        // Sends append at the back, so if the front is not due, nothing behind it is.
        if (Seconds(now - oldest.sentAt) <= kResendAfter) return;
        RelyPending taken = std::move(oldest);
        g_pending.pop_front();
        // A datagram that cannot be sent here is given up for good, and the next oldest gets its
        // turn.
        if (SendThrough(taken.socket, taken.host, taken.port, taken.datagram) < 0) continue;
        taken.sentAt = Timing_Time();
        g_pending.push_back(std::move(taken));
        return;
    }
}

void Rely_Reset()
{
    // g_sequence keeps counting, so peers that remember earlier numbers do not discard new
    // datagrams as duplicates.
    g_pending.clear();
    g_peers.clear();
}

// Includes unacknowledged acknowledgements, which wait in the same list as data.
int Rely_PendingCount() { return int(g_pending.size()); }

void Rely_SetDropHook(RelyDropHook hook) { g_dropHook = hook; }
