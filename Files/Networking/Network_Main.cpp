// The socket table, connections, the per-frame network pass and the network events (the design
// is described in Network_Main.h).
#include "Files/Networking/Network_Main.h"

#include "Compat/Net/Net_Tls.h"

#include "Files/Code/Code_Console.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Networking/Network_Rely.h"
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Files/Networking/Network_WebSocket.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Mutex.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <vector>

// Owns the sockets and servers of a game in a fixed array of slots and moves each of them forward
// once per pass. ConnectWrap starts a connection and either waits for it or leaves pending flags
// on the socket; ProcessNetworking then calls UpdateConnection, which works through those flags
// until a connect-result event is posted. Data is read only when no flag is left. Code that
// reaches a socket through its slot must hold SocketMutex for as long as it uses the pointer,
// since FreeSocket deletes the object under that mutex.
SocketSlot g_SocketSlots[kSocketSlots];
int32_t g_network_connect_timeout = 50000;
bool g_network_async_connect = false;

Mutex& SocketMutex()
{
    static Mutex* s_mutex = new Mutex(MutexName::Socket);   // made on first use, lives to the end
    return *s_mutex;
}

// ---- Slots ---------------------------------------------------------------------------------------

namespace {
// One past the highest slot handed out since every slot was last free (under the socket mutex):
// the per-frame pass looks no further, and most games use no slot at all.
int g_slotsEnd = 0;
} // namespace

// Returns the lowest free index already marked in use, or -1 when the table is full. Both pointers
// are still null at that point, so walkers of the table must cope with a slot that is in use but
// empty.
int AllocSocketSlot()
{
    MutexLock lock(SocketMutex());
    for (int i = 0; i < kSocketSlots; ++i)
        if (!g_SocketSlots[i].inUse) {
            g_SocketSlots[i] = SocketSlot{true, false, nullptr, nullptr};
            // Grows only: taking slot 4 makes it 5, and freeing slot 4 leaves it at 5. It goes
            // back to 0 in FreeAllSockets.
            g_slotsEnd = std::max(g_slotsEnd, i + 1);
            return i;
        }
    return -1;
}

void FreeSocket(int index)
{
    if (index < 0 || index >= kSocketSlots) {
        g_DebugConsole.Output("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    MutexLock lock(SocketMutex());
    SocketSlot& slot = g_SocketSlots[index];
    if (!slot.inUse) return;
    // Cleared first, so a nested call for the same index stops at the check above and nothing is
    // deleted twice.
    slot.inUse = false;
    slot.acceptedByServer = false;
    if (kkServer* server = slot.server) {
        // The accepted clients go before the server, because RemoveClient on the live server tells
        // which of them are its own. A server in slot 0 with clients in slots 1 and 2 frees all
        // three; clients of another server stay.
        for (SocketSlot& other : g_SocketSlots)
            if (other.acceptedByServer && other.socket && server->RemoveClient(other.socket)) {
                other.acceptedByServer = false;
                delete other.socket;
                other.socket = nullptr;
                other.inUse = false;
            }
        delete server;
    } else if (kkSocket* socket = slot.socket) {
        // The socket may be a client in some server's list. Each server is asked to drop it before
        // the delete, or its next Process would use a dangling pointer.
        for (SocketSlot& other : g_SocketSlots)
            if (other.inUse && other.server) other.server->RemoveClient(socket);
        socket->Close();
        socket->m_state = kSocketState_Closed;
        delete socket;
    }
    slot.socket = nullptr;
    slot.server = nullptr;
}

// Returns the index that was freed, or -1 if no slot holds the socket. The mutex stays held from
// the search to the free, so the slot cannot change hands in between.
int FreeSocketByObject(kkSocket* socket)
{
    MutexLock lock(SocketMutex());
    for (int i = 0; i < kSocketSlots; ++i)
        if (g_SocketSlots[i].inUse && g_SocketSlots[i].socket == socket) {
            FreeSocket(i);
            return i;
        }
    // A socket without a slot (a debugger client) is still the caller's to end.
    return -1;
}

void FreeAllSockets()
{
    // Each call locks for itself. Freeing a server empties its clients' slots too, and the loop
    // passes over those later without effect.
    for (int i = 0; i < kSocketSlots; ++i) FreeSocket(i);
    MutexLock lock(SocketMutex());
    // Valid only because every slot is free now; with a live slot left, the frame pass would stop
    // visiting it.
    g_slotsEnd = 0;
    Rely_Reset();
}

void Network_Shutdown()
{
    FreeAllSockets();
    // Runs before the flag is cleared, so failures reaped here are still logged for the game that
    // made the requests.
    Http_WaitForWorkers();
    Http_UsedByScripts = 0;   // the next game's transfers report errors once it makes one
    Net_TlsReset();           // no session is being made: the sockets and workers are gone
}

// Lets scripts use a server index where a socket is expected: the server's listening socket stands
// in for it. Returns null for an index out of range or a free slot. It takes no lock, so the
// caller must hold SocketMutex.
kkSocket* Socket_SendingSocket(int index)
{
    if (index < 0 || index >= kSocketSlots || !g_SocketSlots[index].inUse) return nullptr;
    const SocketSlot& slot = g_SocketSlots[index];
    return slot.server ? slot.server->m_listen : slot.socket;
}

// ---- Events --------------------------------------------------------------------------------------

void PostServerEvent(int serverSlot, int clientSlot, int port, int otherPort, const char* address, bool connected)
{
    // Each field is a key, a number and a text, where a null text means the number counts. The
    // leading 6 must equal the number of such groups, because a variable argument list does not
    // carry its own length.
    const int map = DsMap_CreateWithPairs(6, "type", connected ? 1.0 : 2.0, static_cast<const char*>(nullptr), "id",
                                          double(serverSlot), static_cast<const char*>(nullptr), "socket", double(clientSlot),
                                          static_cast<const char*>(nullptr), "port", double(port), static_cast<const char*>(nullptr),
                                          "other_port", double(otherPort), static_cast<const char*>(nullptr), "ip", 0.0,
                                          address ? address : "");
    AsyncEvent_PostMap(map, kNetworkEventSubtype);
}

void PostDataEvent(int slot, int buffer, int size, int messageType)
{
    // Keeps the socket alive while its address text and port are copied into the map.
    MutexLock lock(SocketMutex());
    const kkSocket* s = Socket_SendingSocket(slot);
    const char* ip = s ? s->m_peerText : "";
    const double port = s ? s->m_port : 0;
    // message_type is added only when it is not 0, so plain sockets produce a map without that
    // key, and the count rises from 6 to 7 with it.
    const int map = messageType
                        ? DsMap_CreateWithPairs(7, "type", 3.0, static_cast<const char*>(nullptr), "id", double(slot),
                                                static_cast<const char*>(nullptr), "buffer", double(buffer),
                                                static_cast<const char*>(nullptr), "size", double(size),
                                                static_cast<const char*>(nullptr), "ip", 0.0, ip, "port", port,
                                                static_cast<const char*>(nullptr), "message_type", double(messageType),
                                                static_cast<const char*>(nullptr))
                        : DsMap_CreateWithPairs(6, "type", 3.0, static_cast<const char*>(nullptr), "id", double(slot),
                                                static_cast<const char*>(nullptr), "buffer", double(buffer),
                                                static_cast<const char*>(nullptr), "size", double(size),
                                                static_cast<const char*>(nullptr), "ip", 0.0, ip, "port", port,
                                                static_cast<const char*>(nullptr));
    // The buffer travels with the map in one event, so the script finds it under the index stored
    // as "buffer".
    AsyncEvent_PostMapAndBuffer(map, buffer, kNetworkEventSubtype);
}

void PostConnectResultEvent(int slot, bool succeeded)
{
    MutexLock lock(SocketMutex());
    const kkSocket* s = Socket_SendingSocket(slot);
    // "id" and "socket" both carry the connecting slot, as no server is involved. A slot freed in
    // the meantime still gives an event, with an empty ip and port 0.
    const int map = DsMap_CreateWithPairs(6, "type", 4.0, static_cast<const char*>(nullptr), "socket", double(slot),
                                          static_cast<const char*>(nullptr), "id", double(slot), static_cast<const char*>(nullptr),
                                          "succeeded", succeeded ? 1.0 : 0.0, static_cast<const char*>(nullptr), "ip", 0.0,
                                          s ? s->m_peerText : "", "port", s ? double(s->m_port) : 0.0,
                                          static_cast<const char*>(nullptr));
    AsyncEvent_PostMap(map, kNetworkEventSubtype);
}

// ---- Connections ---------------------------------------------------------------------------------

namespace {

// The timeout is in milliseconds and the clock in microseconds: 50000 allows 50,000,000 ticks. The
// product is made in 64 bits, since in 32 bits it would overflow above about 2,147,483 ms.
bool InTime(int64_t start) { return Timing_Time() - start <= int64_t(g_network_connect_timeout) * 1000; }

// The connection is made: the engine handshake follows when wanted, else the connect succeeded.
void Connected(kkSocket* s)
{
    if (s->m_handshakeWanted) {
        // Step 0 makes a socket that is connected a second time start the handshake from the
        // beginning. No event is posted yet, because the connect counts as done only when the
        // handshake succeeds.
        s->m_handshakeStep = 0;
        s->m_handshakeRunning = true;
    } else {
        PostConnectResultEvent(s->m_slot, true);
    }
}

void DropWebSocketClient(kkSocket* s)
{
    delete s->m_wsClient;
    // Other code tests this pointer to see whether a client exists, so it must not keep the
    // deleted address. Calling this without a client is harmless.
    s->m_wsClient = nullptr;
}

} // namespace

void ServiceAllServers()
{
    MutexLock lock(SocketMutex());
    for (SocketSlot& slot : g_SocketSlots)
        if (slot.inUse && slot.server) slot.server->Process();
}

// Returns 0 when the connection is made, or merely started in async mode, and a negative value on
// failure. Only the async path ends in an event; a waited-for connect reports through the return
// value alone.
int ConnectWrap(kkSocket* s, const char* url, int port, bool engineProtocol)
{
    if (Socket_IsWebSocketKind(s->m_kind)) {
        auto* parsed = new WebSocketURL;
        if (!ParseWebSocketURL(parsed, url, s->m_kind == eSocketType_wss)) {
            delete parsed;
            return -1;
        }
        // The old URL is replaced only after the new one has parsed, so a bad URL leaves the
        // socket as it was.
        delete s->m_url;
        s->m_url = parsed;
        if (s->m_kind == eSocketType_wss && !parsed->secure) {
            g_DebugConsole.Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", url);
            parsed->secure = 1;
            // Port 80 belongs to the insecure scheme, so it moves to 443 with the upgrade. Any
            // other port in the URL is kept: 8080 stays 8080.
            if (parsed->port == 80) parsed->port = 443;
        }
        // A port given by the script wins over the URL's, and 0 means the URL decides. This comes
        // after the upgrade, so an explicit 80 is not turned into 443.
        if (port != 0) parsed->port = uint16_t(port);
    }
    s->m_handshakeWanted = s->m_engineProtocol = engineProtocol;
    s->m_connectStart = Timing_Time();
    if (Socket_IsWebSocketKind(s->m_kind)) {
        // A reconnect must not leak or keep polling the client of the previous attempt.
        DropWebSocketClient(s);
        s->m_wsClient = new KKWebSocketClient(s->m_slot, *s->m_url, s->m_subProtocol);
        s->m_wsConnectPending = true;
    } else {
        const int r = s->Connect(url, port);
        if (r != 0) {
            g_DebugConsole.Output("Socket ConnectWrap failed error:%d\n", r);
            // Callers treat only negative values as failure, so a positive error code becomes -1.
            return r > 0 ? -1 : r;
        }
    }
    // The pending state set above is enough: the frame pass picks the connection up from here and
    // posts the outcome.
    if (g_network_async_connect) {
        g_DebugConsole.Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n", engineProtocol ? 1 : 0,
                              s->m_slot);
        return 0;
    }
    if (Socket_IsWebSocketKind(s->m_kind)) {
        g_DebugConsole.Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", s->m_slot,
                              s->m_url->host.c_str());
        int state = 0;
        // Each turn waits at most 50 ms, which bounds the turns even on a clock that stands still.
        const int turns = g_network_connect_timeout / 50 + 1;
        // With the default of 50000 ms this allows 1001 turns. State 0 means still connecting and
        // 1 connected; any other value ends the wait as a failure.
        for (int turn = 0; turn < turns && InTime(s->m_connectStart); ++turn) {
            state = s->m_wsClient->WaitConnection(50);
            if (state != 0) break;
            // The script is blocked here, so a server in this same program would not get its frame
            // pass. Serving it in the loop lets a program connect to itself.
            ServiceAllServers();
        }
        // Cleared whatever the outcome, or the next frame pass would report this connect again as
        // an event.
        s->m_wsConnectPending = false;
        if (state != 1) {
            DropWebSocketClient(s);
            return -1;
        }
    }
    if (engineProtocol) {
        // m_handshakeRunning stays false here because this loop drives the handshake itself;
        // setting it would have the frame pass continue the handshake too.
        s->m_handshakeStep = 0;
        int r = 1;
        const int turns = g_network_connect_timeout + 2;   // each turn waits at most 1 ms
        for (int turn = 0; turn < turns; ++turn) {
            // 1 means more steps are needed, 2 finished and 0 refused. Running out of turns leaves
            // 1, which the test below treats as a failure like 0.
            r = s->ProcessPFSHandshake();
            if (r != 1) break;
            ServiceAllServers();
            // Waiting for readable data keeps the loop from spinning. It applies to plain sockets
            // only, as a WebSocket's traffic goes through its client.
            if (!s->m_wsClient && s->m_socket != kNetInvalidSocket) {
                uint8_t ready = 0;
                Net_Wait(&s->m_socket, 1, &ready, 1, false);
            }
        }
        if (r != 2) {
            DropWebSocketClient(s);
            s->m_wsConnectPending = false;
            s->Close();
            return -1;
        }
    }
    g_DebugConsole.Output("Socket(%d): Synchronous connection completed\n", s->m_slot);
    return 0;
}

// Handles one stage per call: the plain connect, the WebSocket connect or the handshake. A
// handshake wanted after a connect therefore starts on the next pass at the earliest.
void UpdateConnection(kkSocket* s)
{
    if (s->m_connectPending) {
        const int r = s->PollConnect();
        if (r == 0) {
            if (InTime(s->m_connectStart)) return;
            g_DebugConsole.Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", s->m_slot,
                                  (long long)s->m_connectStart, (long long)Timing_Time());
            // The flag goes down before the event, so one attempt gives one result and later
            // passes do not time out again.
            s->m_connectPending = false;
            s->Close();
            PostConnectResultEvent(s->m_slot, false);
            return;
        }
        s->m_connectPending = false;
        if (r < 0) {
            s->Close();
            PostConnectResultEvent(s->m_slot, false);
            return;
        }
        Connected(s);
        return;
    }
    if (s->m_wsConnectPending) {
        // A missing client reads as 2, which is neither pending nor connected and so ends the
        // attempt as a failure.
        const int r = s->m_wsClient ? s->m_wsClient->PollConnection() : 2;
        if (r == 0 && InTime(s->m_connectStart)) return;
        if (r == 0) g_DebugConsole.Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", s->m_slot,
                                          (long long)s->m_connectStart, (long long)Timing_Time());
        s->m_wsConnectPending = false;
        if (r == 1) return Connected(s);
        DropWebSocketClient(s);
        PostConnectResultEvent(s->m_slot, false);
        return;
    }
    if (s->m_handshakeRunning) {
        const int r = s->ProcessPFSHandshake();
        if (r == 0) {
            DropWebSocketClient(s);
            s->m_wsConnectPending = false;
            s->Close();
            s->m_handshakeRunning = false;
            PostConnectResultEvent(s->m_slot, false);
        } else if (r == 2) {
            PostConnectResultEvent(s->m_slot, true);
            s->m_handshakeRunning = false;
        }
    }
}

void ProcessNetworking()
{
    MutexLock lock(SocketMutex());
    // The end is read again after each slot: a server may hand out a slot as it accepts.
    for (int i = 0; i < g_slotsEnd; ++i) {
        SocketSlot& slot = g_SocketSlots[i];
        if (!slot.inUse) continue;
        if (slot.server) {
            slot.server->Process();
            continue;
        }
        kkSocket* s = slot.socket;
        if (!s) continue;
        // Data left from earlier sends goes out before anything is read, even for sockets that a
        // server accepted.
        s->FlushSendQueue();
        UpdateConnection(s);
        // Accepted sockets are left to their server's Process; reading them here as well would
        // split their stream between two readers. The flags are tested after UpdateConnection, so
        // a connect without a handshake that completes in this pass can already be read in it.
        if (s->m_receive.empty() || slot.acceptedByServer || s->m_connectPending || s->m_wsConnectPending || s->m_handshakeRunning)
            continue;
        if (Socket_IsStreamKind(s->m_kind)) {
            if (s->Receive(nullptr) == ReceiveResult::Malformed) {
                // The peer broke the protocol: this connection ends, the program goes on.
                DropWebSocketClient(s);
                // Only the connection ends. The slot and its kkSocket remain until the script
                // destroys them, so the index in the event stays valid.
                s->Close();
                // Half a message from the broken connection must not be joined to the first bytes
                // of a new one if the script connects this socket again.
                s->m_pendingStream.clear();
                PostServerEvent(i, i, s->m_port, int(s->m_otherPort), s->m_peerText, false);
            }
        } else if (Socket_IsDatagramPolled(s->m_kind)) {
            s->ReceiveDatagrams();
        }
    }
    // Runs once after all slots, with the mutex still held, because the mutex also guards the
    // reliable-UDP lists.
    Rely_Update();
}

// ---- Helpers -------------------------------------------------------------------------------------

int Network_LocalPort(int slot)
{
    MutexLock lock(SocketMutex());
    const kkSocket* s = Socket_SendingSocket(slot);
    // For a server this is the port of its listening socket. -1 stands for a free slot, an index
    // out of range or a socket without a system handle.
    return s && s->m_socket != kNetInvalidSocket ? Net_LocalPort(s->m_socket) : -1;
}

void Network_WaitForActivity(int milliseconds)
{
    std::vector<NetSocket> handles;
    {
        // The handles are copied under the mutex and the wait happens after its release, so other
        // threads can use the table in the meantime.
        MutexLock lock(SocketMutex());
        for (const SocketSlot& slot : g_SocketSlots) {
            if (!slot.inUse) continue;
            if (slot.server)
                for (const kkSocket* c : slot.server->m_clients) handles.push_back(c->m_socket);
            else if (slot.socket && slot.socket->m_socket != kNetInvalidSocket)
                handles.push_back(slot.socket->m_socket);
        }
    }
    // Net_Wait needs one flag per handle, but the flags are not read afterwards: callers only want
    // the wait and let the frame pass find what arrived.
    std::vector<uint8_t> ready(handles.size());
    Net_Wait(handles.data(), int(handles.size()), ready.data(), milliseconds, false);
}
