// The socket table, the per-frame network pass and the network events.
//
// Scripts see sockets and servers as indices into one table of 1024 slots; the lowest free slot
// is always taken. "SocketMutex" (re-entrant) guards the table, every socket and server in it and
// the reliable-UDP lists; "DsMutex" is taken after it while an event map is filled.
//
// Everything a script learns about a socket arrives as the networking asynchronous event
// (subtype 68) whose map holds "type" and the fields of that type:
//   1 a server has a new client     id (server), socket (client), port, other_port, ip
//   2 a server's client has gone    as 1
//   3 data arrived                  id, buffer, size, ip, port [, message_type 1 binary / 2 text]
//   4 a connect not waited for has finished   socket, id, succeeded, ip, port
// A connection that sends something malformed is closed with a type-2 event (for a socket of a
// script: "id" and "socket" both its own slot).
#pragma once

#include <cstdint>

struct kkSocket;
struct kkServer;
class Mutex;

constexpr int kSocketSlots = 1024;
constexpr int kNetworkEventSubtype = 68;

struct SocketSlot {
    bool inUse = false;
    bool acceptedByServer = false;
    kkSocket* socket = nullptr;     // owned
    kkServer* server = nullptr;     // owned
};
extern SocketSlot g_SocketSlots[kSocketSlots];
Mutex& SocketMutex();

extern int32_t g_network_connect_timeout;   // milliseconds
extern bool g_network_async_connect;

int AllocSocketSlot();
void FreeSocket(int index);
int FreeSocketByObject(kkSocket* socket);
void FreeAllSockets();
void Network_Shutdown();                        // every socket freed, every HTTP worker joined
kkSocket* Socket_SendingSocket(int index);      // the slot's socket, or its server's listening socket

// ---- Connections ---------------------------------------------------------------------------------
int ConnectWrap(kkSocket* socket, const char* url, int port, bool engineProtocol);
void UpdateConnection(kkSocket* socket);
void ProcessNetworking();
void ServiceAllServers();

// ---- Events --------------------------------------------------------------------------------------
void PostServerEvent(int serverSlot, int clientSlot, int port, int otherPort, const char* address, bool connected);
void PostDataEvent(int slot, int buffer, int size, int messageType);   // messageType 0: none
void PostConnectResultEvent(int slot, bool succeeded);

// ---- Helpers for tests and benchmarks ------------------------------------------------------------
int Network_LocalPort(int slot);                // the bound port of a slot's socket or server
// Waits at most `milliseconds` until a socket of the table has something to read.
void Network_WaitForActivity(int milliseconds);
