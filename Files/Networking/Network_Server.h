// kkServer: a listening endpoint in a slot of the socket table, serviced once per frame.
//
// A stream server accepts every client waiting (refusing them with "PF:BYE" when it is full or
// the socket table is; its listen queue has room for its maximum), moves on what waits to be sent
// to each client, reads what they sent and notices when they leave; a datagram server reads the
// datagrams that arrived on its one socket. Nothing here waits on a client: a client that stops
// reading only fills its own send queue (kkSocket::Write2). Accepted clients are kkSockets with slots of their own
// and move through their states by what they send (HandlePacket):
//   web-socket server   4 (await upgrade) -> 1 (greeted) -> 2        raw: 4 -> 2
//   protocol server     1 (greeted) -> 2                              raw: 2 at once
// and end in 3 when they leave. The client set keeps the watched sockets in acceptance order;
// the listening socket is its first member.
#pragma once

#include "Files/Networking/Network_Socket.h"

#include <vector>

constexpr int kServerMaxClients = 1014;
constexpr int kListenSpare = 8;     // listen-queue places beyond the maximum, for clients to refuse

// What a debugger server does with its clients, given by the debugger link that makes it: the
// network layer knows the login and the leaving, the link knows the requests.
struct kkDebuggerHandler {
    void (*loggedIn)();                     // a client passed the login
    void (*disconnected)();                 // a logged-in client left
    // A logged-in client's packet; true when it was a debugger request (and was answered).
    bool (*request)(kkSocket* client, const uint8_t* bytes, int length);
};

struct kkServer {
    explicit kkServer(bool raw);
    ~kkServer();
    kkServer(const kkServer&) = delete;
    kkServer& operator=(const kkServer&) = delete;

    // 0, or negative. A server given a debugger handler serves debugger clients (they hold no
    // socket-table slot) and hands their login, leaving and requests to it.
    int Create(uint32_t kind, int port, int maxClients, const kkDebuggerHandler* debugger);
    void SetSlot(int index);
    void Process();
    bool HandlePacket(kkSocket* client, const uint8_t* bytes, int length, int messageType);   // false: client freed
    bool RemoveClient(kkSocket* client);
    void ClientGone(kkSocket* client);      // the peer left or misbehaved: close, free, event
    void DropClient(kkSocket* client);      // a failed login: uncount, free, no event

    kkSocket* m_listen = nullptr;           // owned
    std::vector<kkSocket*> m_clients;       // the watched sockets, listening socket first
    std::vector<uint8_t> m_receive = std::vector<uint8_t>(65536);
    int32_t m_slot = -1;
    bool m_raw;
    uint32_t m_kind = 0;
    int32_t m_maxClients = kServerMaxClients;
    int32_t m_clientCount = 0;
    const kkDebuggerHandler* m_debugger = nullptr;

private:
    void ServiceStream();
    void ServiceDatagrams();
    bool Accept();                          // false when no connection was waiting
    void Refuse(kkSocket* client);
};
