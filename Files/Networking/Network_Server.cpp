// kkServer: creation, the per-frame service, accepting and refusing, and the per-packet dispatch
// by client state (the design is described in Network_Server.h).
#include "Files/Networking/Network_Server.h"

#include "Files/Code/Code_Console.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_WebSocket.h"
#include "Platform/Mutex.h"

#include <algorithm>
#include <cstring>

// Runs one listening endpoint, a frame at a time. Create opens and binds the socket and stores it
// only once all of that has worked; Process then polls it without waiting and either takes and
// reads stream clients or drains datagrams. HandlePacket judges what arrived by the client's
// m_state: upgrade, login or data to post. m_clients holds the listening socket and the accepted
// clients, m_clientCount the clients alone, so both must change together.
kkServer::kkServer(bool raw) : m_raw(raw) { InitWinsock(); }

kkServer::~kkServer() { delete m_listen; }

int kkServer::Create(uint32_t kind, int port, int maxClients, const kkDebuggerHandler* debugger)
{
    m_maxClients = maxClients;
    m_kind = kind;
    m_debugger = debugger;
    if (kind == eSocketType_bluetooth || kind >= 8) return -1;
    auto* s = new kkSocket(kind);
    // Set before CreateServerSocket, which picks the linger option by it; Accept later reads it
    // from the listening socket to mark its clients as debugger clients.
    s->m_debugger = debugger != nullptr;
    if (s->CreateServerSocket() == kNetInvalidSocket) {
        g_DebugConsole.Output("Error: Can't open main server socket\n");
        delete s;
        return -1;
    }
    int r = s->Bind(0, port);
    if (r < 0) {
        g_DebugConsole.Output("cannot bind port \n");
        delete s;
        return r;
    }
    if (Socket_IsStreamKind(kind)) {
        // Room in the queue for every client the server may take, and a few to refuse.
        r = s->Listen(maxClients + kListenSpare);
        if (r < 0) {
            g_DebugConsole.Output("cannot listen on selected port\n");
            delete s;
            return r;
        }
    }
    const int bound = Net_LocalPort(s->m_socket);
    // With port 0 the system chooses, so the real number is read back: a request for 0 that was
    // bound to 50123 stores 50123. If the lookup fails, the requested number is kept.
    s->m_port = port != 0 || bound < 0 ? port : bound;
    s->m_server = nullptr;
    m_listen = s;
    m_clients.assign(1, s);
    return 0;
}

// Call this after Create: before it there is no listening socket to take the index, and Create
// does not copy m_slot to the one it makes.
void kkServer::SetSlot(int index)
{
    m_slot = index;
    if (m_listen) m_listen->m_slot = index;
}

bool kkServer::RemoveClient(kkSocket* client)
{
    // The search starts behind the listening socket, so that one cannot be removed here; the empty
    // test keeps the iterator from stepping past the end.
    auto it = std::find(m_clients.begin() + (m_clients.empty() ? 0 : 1), m_clients.end(), client);
    if (it == m_clients.end()) return false;
    m_clients.erase(it);
    --m_clientCount;
    return true;
}

void kkServer::Process()
{
    if (!m_listen) return;
    if (Socket_IsStreamKind(m_kind)) ServiceStream();
    else ServiceDatagrams();
}

void kkServer::ServiceStream()
{
    MutexLock lock(SocketMutex());
    // What waits to be sent to each client moves on first: a client that reads slowly only
    // holds up its own queue.
    for (kkSocket* client : m_clients) client->FlushSendQueue();
    // A snapshot of the set: clients that come and go during the walk are seen next frame.
    const std::vector<kkSocket*> watched = m_clients;
    std::vector<NetSocket> handles(watched.size());
    for (size_t i = 0; i < watched.size(); ++i) handles[i] = watched[i]->m_socket;
    std::vector<uint8_t> ready(watched.size());
    const int n = Net_Wait(handles.data(), int(handles.size()), ready.data(), 0, false);
    if (n < 0) ReportWSAError();
    if (n <= 0) return;
    for (size_t i = 0; i < watched.size(); ++i) {
        if (!ready[i]) continue;
        kkSocket* s = watched[i];
        // Accept returns true for a refused connection too, so a full server still empties its
        // listen queue, up to kSocketSlots connections in one pass.
        if (s == m_listen) {
            // Every connection waiting is taken (or refused) now, not one a frame.
            for (int taken = 0; taken < kSocketSlots && Accept(); ++taken) {}
            continue;
        }
        if (std::find(m_clients.begin(), m_clients.end(), s) == m_clients.end()) continue;   // freed meanwhile
        // The socket was reported ready, so reading nothing means the peer has closed. After Gone
        // the client is already freed and s must not be touched again.
        switch (s->Receive(this)) {
        case ReceiveResult::Nothing:
        case ReceiveResult::Malformed: ClientGone(s); break;
        case ReceiveResult::Data:
        case ReceiveResult::Gone: break;
        }
    }
}

bool kkServer::Accept()
{
    const NetSocket handle = m_listen->Accept();
    if (handle == kNetInvalidSocket) return false;   // nothing was taken: no client to wrap
    auto* client = new kkSocket(handle, m_kind, true);
    client->m_server = this;
    if (m_clientCount >= m_maxClients) return Refuse(client), true;
    int slot = -1;
    if (m_listen->m_debugger) {
        client->m_debugger = true;
    } else {
        slot = AllocSocketSlot();
        if (slot < 0) return Refuse(client), true;
        g_SocketSlots[slot].socket = client;
        g_SocketSlots[slot].acceptedByServer = true;
    }
    // Counted and listed before the greeting goes out, because DropClient undoes both if that send
    // fails.
    ++m_clientCount;
    m_clients.push_back(client);
    client->GetPeerName();
    g_DebugConsole.Output("Client(%d) Connected: %s\n", slot, client->m_peerText);
    client->m_port = m_listen->m_port;
    client->m_slot = slot;
    Net_SetNonBlocking(client->m_socket, true);
    if (!m_raw && m_kind != eSocketType_ws) {
        client->m_state = kSocketState_Greeted;
        // Write counts queued bytes as accepted, so a slow client passes; less than 18 comes back
        // only when the send failed.
        if (client->Write(kGreeting, kGreetingLength) < kGreetingLength) {
            g_DebugConsole.Output("send error\n");
            DropClient(client);
            return true;
        }
    }
    if (m_kind == eSocketType_ws) {
        client->m_state = kSocketState_AwaitUpgrade;
    } else if (m_raw) {
        client->m_state = kSocketState_Connected;
        PostServerEvent(m_slot, slot, client->m_port, int(client->m_otherPort), client->m_peerText, true);
    }
    return true;
}

void kkServer::Refuse(kkSocket* client)
{
    client->GetPeerName();
    g_DebugConsole.Output("Client Refused: %s\n", client->m_peerText);
    // Close empties the send queue, so any part of this goodbye that the system did not take at
    // once is lost.
    if (client->Write("PF:BYE", 6) < 6) g_DebugConsole.Output("send error\n");
    client->Close();
    delete client;
}

void kkServer::DropClient(kkSocket* client)
{
    // The list entry goes first: a pointer left in m_clients would be used by the next frame's
    // flush.
    RemoveClient(client);
    FreeSocketByObject(client);
}

void kkServer::ClientGone(kkSocket* client)
{
    g_DebugConsole.Output("Client(%d) Disconnected: %s\n", client->m_slot, client->m_peerText);
    // The event is posted after the client is freed, so its values are copied out first; the old
    // state is kept as well, since m_state is overwritten below.
    const int port = client->m_port;
    const int otherPort = int(client->m_otherPort);
    char address[64];
    std::memcpy(address, client->m_peerText, sizeof address);
    const uint32_t state = client->m_state;
    RemoveClient(client);
    client->Close();
    client->m_state = kSocketState_Closed;
    if (client->m_debugger) {
        if (state >= kSocketState_Connected && m_debugger) m_debugger->disconnected();
        delete client;
        return;
    }
    const int slot = FreeSocketByObject(client);
    if (state >= kSocketState_Connected) PostServerEvent(m_slot, slot, port, otherPort, address, false);
}

void kkServer::ServiceDatagrams()
{
    kkSocket* s = m_listen;
    uint8_t ready = 0;
    const int n = Net_Wait(&s->m_socket, 1, &ready, 0, false);
    if (n < 0) ReportWSAError();
    if (n <= 0) return;
    // At most 4096 datagrams are taken in a call, so a steady stream of them cannot hold up the
    // frame.
    for (int guard = 0; guard < 4096; ++guard) {
        const int next = s->NextDatagramSize();
        if (next < 0) return;
        while (next > int(m_receive.size())) m_receive.resize(m_receive.size() + 32768);
        // The buffer has grown in 32768-byte steps until the datagram fits: starting from 65536,
        // one of 70000 bytes makes it 98304.
        const int r = s->ReadFrom(m_receive.data(), int(m_receive.size()));
        if (r < 0) return;
        if (r == 0) continue;   // an empty datagram carries nothing; the ones behind it still come
        s->m_otherPort = uint32_t(s->m_port);
        HandlePacket(s, m_receive.data(), r, 0);
    }
}

bool kkServer::HandlePacket(kkSocket* client, const uint8_t* bytes, int length, int messageType)
{
    const bool datagram = !Socket_IsStreamKind(m_kind);
    if (!datagram && client->m_state == kSocketState_AwaitUpgrade) return HandleWebSocketUpgrade(this, client, bytes, length);
    if (!datagram && client->m_state == kSocketState_Greeted) {
        if (length >= 12 && ReadLE32(bytes) == kClientSignature1 && ReadLE32(bytes + 4) == kClientSignature2 &&
            ReadLE32(bytes + 8) == 16) {
            uint8_t confirmation[12];
            WriteLE32(confirmation, kServerSignature1);
            WriteLE32(confirmation + 4, kServerSignature2);
            WriteLE32(confirmation + 8, 12);
            if (m_kind == eSocketType_ws) client->SendWebSocket(confirmation, 12, false, false);
            else client->Write(confirmation, 12);
            client->m_state = kSocketState_Connected;
            if (client->m_debugger && m_debugger) return m_debugger->loggedIn(), true;
            PostServerEvent(m_slot, client->m_slot, client->m_port, int(client->m_otherPort), client->m_peerText, true);
            return true;
        }
        g_DebugConsole.Output("ERROR: login failed\n");
        DropClient(client);
        return false;
    }
    if (!datagram && client->m_debugger && m_debugger && client->m_state == kSocketState_Connected &&
        m_debugger->request(client, bytes, length))
        return true;
    // A datagram server has no login, so its data always passes. Stream bytes that arrive in
    // another state are dropped, yet the result is true because the client still exists.
    if (datagram || client->m_state == kSocketState_Connected) client->PostData(length, bytes, messageType);
    return true;
}
