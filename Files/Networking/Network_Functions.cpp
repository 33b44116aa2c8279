// The network built-ins: thin checks over the socket table and the operations of the sockets.
//
// Misuse a script can correct raises a runtime error with its fixed text; conditions of the
// machine (a busy port, an unreachable host) are console lines and negative results. Every
// built-in that touches the table holds "SocketMutex" while it does. Sizes a script names are
// bounded by the buffer it names, so no send reads past a buffer.
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Networking/Network_Rely.h"
#include "Files/Networking/Network_Server.h"
#include "Files/Networking/Network_Socket.h"
#include "Files/Data/Data_CommandLine.h"
#include "Platform/Mutex.h"

#include <algorithm>

// Turns script calls into operations on the sockets and servers of the slot table. A script first
// creates a socket or server and gets its slot index, which the connect, send, configure and
// destroy calls then take as their first or second argument. The creating and connecting built-ins
// share helpers that differ by a flag, and the sends look up their socket through
// Socket_SendingSocket and their bytes through SendBuffer. Handlers that return a number store the
// failure value before any check, so an early return leaves it in place. InitFunctions_Networking
// empties the table and registers the handlers.
#define NET_BUILTIN(name)                                                                          \
    static void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,        \
                         [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

namespace {

bool g_winsockStarted = false;

void StartWinsock()
{
    // Several built-ins can be the first network call of a program, so each asks for the start and
    // only the first request does the work. The flag is not cleared afterwards, so a later game in
    // the same process does not initialise again.
    if (g_winsockStarted) return;
    InitWinsock();
    g_winsockStarted = true;
}

// Surplus arguments are accepted; only a shortfall fails.
bool Enough(int argc, int count) { return argc >= count; }

// Gives null for an index out of range, a free slot and a slot that holds a server, so a caller
// needs only one test. The caller must hold SocketMutex while it uses the pointer, because
// FreeSocket deletes the object.
kkSocket* SlotSocket(int index)
{
    if (index < 0 || index >= kSocketSlots || !g_SocketSlots[index].inUse) return nullptr;
    return g_SocketSlots[index].socket;
}

// The buffer of a send and the count of its bytes that may be sent.
IBuffer* SendBuffer(RValue* args, int bufferArg, int sizeArg, int* size)
{
    IBuffer* buffer = Buffer_Get(KKGI32(args, bufferArg));
    // A request is cut to the buffer instead of refused: 500 bytes of a 100-byte buffer become
    // 100, and -5 becomes 0. Without a buffer the size is left untouched, which is why callers
    // start it at 0.
    if (buffer) *size = std::clamp(KKGI32(args, sizeArg), 0, buffer->m_size);
    return buffer;
}

// Returns the new slot index, or -1. With bind set, the second argument is the local port and the
// socket is bound at once; otherwise that argument is not read.
int CreateSocket(RValue* args, bool bind)
{
    StartWinsock();
    const uint32_t kind = KKGU32(args, 0);
    if (kind == eSocketType_bluetooth) {
        RaiseRuntimeError("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (Socket_IsWebSocketKind(kind) && !IsWindows8OrNewer()) {
        g_DebugConsole.Output("WebSocket is only available on Windows 8 and newer\n");
        return -1;
    }
    // The slot is reserved only after the kind has been accepted, so the refusals above have
    // nothing to give back.
    const int slot = AllocSocketSlot();
    if (slot < 0) {
        RaiseRuntimeError("Cannot allocate any more sockets");
        return -1;
    }
    auto* s = new kkSocket(kind);
    // Network events name a socket by m_slot, so it has to be set before anything can connect or
    // receive.
    s->m_slot = slot;
    // The frame pass skips a socket whose receive buffer is empty, so without this allocation
    // nothing would ever be read from it.
    s->AllocReceiveBuffer(65536);
    {
        MutexLock lock(SocketMutex());
        // From here the table owns the socket, and a later failure must go through FreeSocket, not
        // a plain delete.
        g_SocketSlots[slot].socket = s;
    }
    if (!bind) {
        // Datagram sockets get their system socket right away, since they can be used without a
        // connect. The other kinds leave this function without one.
        if (Socket_IsDatagramPolled(kind)) s->CreateSocket();
        return slot;
    }
    s->CreateSocket();
    // Kind 3 skips the bind and its port argument is ignored. For the rest a failed bind, such as
    // a port already taken, releases the slot and gives -1 without a script error.
    if (kind != 3 && s->Bind(0, KKGI32(args, 1)) < 0) {
        FreeSocket(slot);
        return -1;
    }
    return slot;
}

// The raw flag is handed to the kkServer constructor and is the only difference between the two
// server built-ins.
int CreateServer(RValue* args, bool raw)
{
    // Held to the end, so the frame pass cannot process a server that is in the table but not yet
    // listening. AllocSocketSlot and FreeSocket take the same mutex again, which works because it
    // is re-entrant.
    MutexLock lock(SocketMutex());
    StartWinsock();
    const uint32_t kind = KKGU32(args, 0);
    const int port = KKGI32(args, 1);
    const int maximum = KKGI32(args, 2);
    // The accepted range is 1 to kServerMaxClients, both ends included. It is checked before a
    // slot is taken.
    if (maximum > kServerMaxClients) {
        RaiseRuntimeError("Maximum number of clients for server must be less than %d on this platform", kServerMaxClients);
        return -1;
    }
    if (maximum < 1) {
        RaiseRuntimeError("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == eSocketType_bluetooth) {
        RaiseRuntimeError("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (kind == eSocketType_wss) {
        RaiseRuntimeError("Error: WSS not yet implemented");
        return -1;
    }
    const int slot = AllocSocketSlot();
    if (slot < 0) {
        RaiseRuntimeError("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new kkServer(raw);
    g_SocketSlots[slot].server = server;
    // The server is already in its slot here, so FreeSocket both deletes it and frees the index
    // when it cannot listen.
    if (server->Create(kind, port, maximum, nullptr) < 0) {
        FreeSocket(slot);
        return -1;
    }
    server->SetSlot(slot);
    return slot;
}

// The four connect built-ins; a slot that holds no socket cannot be connected.
int Connect(RValue* args, bool protocol, bool async)
{
    const int index = KKGI32(args, 0);
    // A negative index is a script error, while an index past the table, a free slot or a server
    // gives a quiet -1 below.
    if (index < 0) {
        RaiseRuntimeError("Illegal socket index");
        return -1;
    }
    MutexLock lock(SocketMutex());
    kkSocket* s = SlotSocket(index);
    // A socket that a server accepted is already connected and belongs to that server, so it may
    // not be connected elsewhere.
    if (!s || g_SocketSlots[index].acceptedByServer) return -1;
    const char* url = KKGS(args, 1);
    const int port = KKGI32(args, 2);
    // The mode is a global that the connect code reads. The async built-ins force it on for this
    // one call and then restore the script's own setting; the others follow whatever
    // network_set_config chose.
    const bool before = g_network_async_connect;
    if (async) g_network_async_connect = true;
    int r;
    // WebSocket kinds need the URL parsing and client of ConnectWrap even in a raw connect, where
    // protocol is false and no engine handshake follows.
    if (protocol || Socket_IsWebSocketKind(s->m_kind)) r = ConnectWrap(s, url, port, protocol);
    else r = s->Connect(url, port);
    g_network_async_connect = before;
    // An async call returns the socket's own index to show that the attempt has begun; its outcome
    // comes later as a type-4 event. A waiting call returns the connect's result, 0 for success.
    if (async) return r < 0 ? -1 : index;
    return r;
}

} // namespace

NET_BUILTIN(network_create_socket)
{
    Result_SetReal(result, -1);
    if (Enough(argc, 1)) Result_SetReal(result, CreateSocket(args, false));
}

NET_BUILTIN(network_create_socket_ext)
{
    Result_SetReal(result, -1);
    if (Enough(argc, 2)) Result_SetReal(result, CreateSocket(args, true));
}

NET_BUILTIN(network_create_server)
{
    Result_SetReal(result, -1);
    if (Enough(argc, 3)) Result_SetReal(result, CreateServer(args, false));
}

NET_BUILTIN(network_create_server_raw)
{
    Result_SetReal(result, -1);
    if (Enough(argc, 3)) Result_SetReal(result, CreateServer(args, true));
}

NET_BUILTIN(network_connect)
{
    Result_SetReal(result, -1);
    StartWinsock();
    if (argc != 3) return RaiseRuntimeError("Illegal argument count");
    Result_SetReal(result, Connect(args, true, false));
}

NET_BUILTIN(network_connect_async)
{
    Result_SetReal(result, -1);
    StartWinsock();
    if (argc != 3) return RaiseRuntimeError("Illegal argument count");
    Result_SetReal(result, Connect(args, true, true));
}

NET_BUILTIN(network_connect_raw)
{
    Result_SetReal(result, -1);
    StartWinsock();
    if (Enough(argc, 3)) Result_SetReal(result, Connect(args, false, false));
}

NET_BUILTIN(network_connect_raw_async)
{
    Result_SetReal(result, -1);
    StartWinsock();
    if (Enough(argc, 3)) Result_SetReal(result, Connect(args, false, true));
}

NET_BUILTIN(network_send_packet)
{
    Result_SetReal(result, -1);
    if (!Enough(argc, 3)) return;
    MutexLock lock(SocketMutex());
    kkSocket* s = Socket_SendingSocket(KKGI32(args, 0));
    int size = 0;
    IBuffer* buffer = SendBuffer(args, 1, 2, &size);
    if (!s || !buffer) return;
    // The third argument separates a packet from a raw WebSocket send, which passes false there.
    if (Socket_IsWebSocketKind(s->m_kind)) Result_SetReal(result, s->SendWebSocket(buffer->m_data, size, true, false));
    else Result_SetReal(result, s->WritePacket(buffer->m_data, size));
}

NET_BUILTIN(network_send_raw)
{
    Result_SetReal(result, -1);
    if (!Enough(argc, 3)) return;
    const int options = argc > 3 ? KKGI32(args, 3) : 0;
    // Both bits set is tested before the range, so 3, 7 and -1 get this message, while 4 falls
    // through to the next one.
    if ((options & 3) == 3)
        return RaiseRuntimeError("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
    if (options > 3 || options < 0) return RaiseRuntimeError("network_send_raw() - Invalid 'options' parameter");
    MutexLock lock(SocketMutex());
    kkSocket* s = Socket_SendingSocket(KKGI32(args, 0));
    int size = 0;
    IBuffer* buffer = SendBuffer(args, 1, 2, &size);
    if (!s || !buffer) return;
    // Only the text bit is passed on, so options 0 and 1 send the same way.
    if (Socket_IsWebSocketKind(s->m_kind)) return Result_SetReal(result, s->SendWebSocket(buffer->m_data, size, false, options & 2));
    // Reached only by sockets that are not WebSockets, for which just option 0 is valid.
    if (options & 1) return RaiseRuntimeError("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
    if (options & 2) return RaiseRuntimeError("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
    Result_SetReal(result, s->Write(buffer->m_data, size));
}

NET_BUILTIN(network_send_broadcast)
{
    Result_SetReal(result, -1);
    if (!Enough(argc, 4)) return;
    StartWinsock();
    MutexLock lock(SocketMutex());
    kkSocket* s = Socket_SendingSocket(KKGI32(args, 0));
    int size = 0;
    IBuffer* buffer = SendBuffer(args, 2, 3, &size);
    if (!buffer) return RaiseRuntimeError("Illegal Buffer ID");
    if (!s) return;
    const int r = s->Broadcast(KKGI32(args, 1), buffer->m_data, size);
    // Broadcast reports success as 0, but scripts expect a byte count as from the other sends, so
    // 0 becomes the size. Sending 32 bytes thus returns 32, and any other result is passed
    // through.
    Result_SetReal(result, r == 0 ? size : r);
}

NET_BUILTIN(network_send_udp)
{
    Result_SetReal(result, -1);
    if (Enough(argc, 5))
        Result_SetReal(result, SendUDPInternal(KKGI32(args, 0), KKGS(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4), true));
}

NET_BUILTIN(network_send_udp_raw)
{
    Result_SetReal(result, -1);
    if (Enough(argc, 5))
        Result_SetReal(result, SendUDPInternal(KKGI32(args, 0), KKGS(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4), false));
}

NET_BUILTIN(network_resolve)
{
    if (!Enough(argc, 1)) return RValue_SetString(&result, "");
    MutexLock lock(SocketMutex());
    StartWinsock();
    RValue_SetString(&result, ResolveToText(KKGS(args, 0)).c_str());
}

NET_BUILTIN(network_destroy)
{
    // FreeSocket takes the mutex and checks the index itself, and a slot that is already free is
    // left alone. Destroying a server also frees the slots of its clients.
    if (Enough(argc, 1)) FreeSocket(KKGI32(args, 0));
}

NET_BUILTIN(network_set_timeout)
{
    Result_SetReal(result, 0);
    if (!Enough(argc, 3)) return;
    MutexLock lock(SocketMutex());
    if (kkSocket* s = Socket_SendingSocket(KKGI32(args, 0))) Result_SetReal(result, s->SetTimeouts(KKGU32(args, 1), KKGU32(args, 2)));
}

NET_BUILTIN(network_set_config)
{
    Result_SetReal(result, 0);
    if (!Enough(argc, 1)) return;
    MutexLock lock(SocketMutex());
    const int option = KKGI32(args, 0);
    if (option < 0 || option > 5) {
        RaiseRuntimeError("network_set_config : unknown parameter");
        Result_SetReal(result, -1);
        return;
    }
    // Option 5 needs a slot and a text, the others a single value or slot. Too few arguments leave
    // the result at 0.
    if (!Enough(argc, option == 5 ? 3 : 2)) return;
    // Options 0 and 1 set globals for all connects and name no slot, so they are handled before
    // the second argument is read as an index.
    if (option == 0) {
        g_network_connect_timeout = KKGI32(args, 1);
        return;
    }
    if (option == 1) {
        g_network_async_connect = KKGB(args, 1);
        return;
    }
    const int index = KKGI32(args, 1);
    if (index < 0 || index >= kSocketSlots || !g_SocketSlots[index].inUse) return;
    const bool server = g_SocketSlots[index].server != nullptr;
    switch (option) {
    case 2:
        if (server) return RaiseRuntimeError("unable to enable reliable UDP on a server it must be a socket");
        g_SocketSlots[index].socket->m_reliable = true;
        return;
    case 3:
        if (server) return RaiseRuntimeError("unable to disable reliable UDP on a server it must be a socket");
        g_SocketSlots[index].socket->m_reliable = false;
        return;
    case 4: Result_SetReal(result, Socket_SendingSocket(index)->SetAbortiveClose()); return;
    case 5:
        if (server) return RaiseRuntimeError("unable to set WS Protocol on a server it must be a socket");
        // ConnectWrap hands this text to the WebSocket client it creates, so it has to be set
        // before the connect and does not change a running connection.
        g_SocketSlots[index].socket->m_subProtocol = KKGS(args, 2);
        return;
    }
}

void InitFunctions_Networking()
{
    {
        MutexLock lock(SocketMutex());
        // Slots are overwritten without deleting what they point to, so sockets of an earlier game
        // must have been freed before this runs.
        for (SocketSlot& slot : g_SocketSlots) slot = SocketSlot{};
    }
    g_NetworkDebug = g_RunOptions.networkDebug;
    // An argument count of -1 marks the two built-ins that check argc themselves because their
    // later arguments depend on the options or are optional.
    static const BuiltinRow kRows[] = {
        {"network_create_socket", F_network_create_socket, 1},
        {"network_create_socket_ext", F_network_create_socket_ext, 2},
        {"network_create_server", F_network_create_server, 3},
        {"network_create_server_raw", F_network_create_server_raw, 3},
        {"network_connect", F_network_connect, 3},
        {"network_connect_async", F_network_connect_async, 3},
        {"network_connect_raw", F_network_connect_raw, 3},
        {"network_connect_raw_async", F_network_connect_raw_async, 3},
        {"network_send_packet", F_network_send_packet, 3},
        {"network_send_raw", F_network_send_raw, -1},
        {"network_send_broadcast", F_network_send_broadcast, 4},
        {"network_send_udp", F_network_send_udp, 5},
        {"network_send_udp_raw", F_network_send_udp_raw, 5},
        {"network_resolve", F_network_resolve, 1},
        {"network_destroy", F_network_destroy, 1},
        {"network_set_timeout", F_network_set_timeout, 3},
        {"network_set_config", F_network_set_config, -1},
    };
    BuiltinRows_Add(kRows);
}
