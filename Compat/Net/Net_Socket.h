// The socket layer: IPv4 stream and datagram sockets in the shape the networking module expects.
//
// Handles are small integers (`NetSocket`), invalid as kNetInvalidSocket. Every call that fails
// leaves its error for Net_LastError, translated into the runtime's own error numbers (the
// 10000-series codes the networking module prints with Net_ErrorText), so callers never see the
// system's errno values. Nothing here blocks unless asked to: reads take what is available,
// sends never raise a signal on a closed peer, and waiting is done with explicit time-outs.
// Addresses are IPv4 in host byte order (127.0.0.1 is 0x7F000001); ports are host order too.
#pragma once

#include <cstddef>
#include <cstdint>

using NetSocket = int;
constexpr NetSocket kNetInvalidSocket = -1;

// Error numbers reported by Net_LastError (the ones the runtime prints have texts).
enum : int32_t {
    kNetErr_None = 0,
    kNetErr_Interrupted = 10004,
    kNetErr_BadHandle = 10009,
    kNetErr_Access = 10013,
    kNetErr_Fault = 10014,
    kNetErr_Invalid = 10022,
    kNetErr_TooManyFiles = 10024,
    kNetErr_WouldBlock = 10035,
    kNetErr_InProgress = 10036,
    kNetErr_Already = 10037,
    kNetErr_NotSocket = 10038,
    kNetErr_DestAddrRequired = 10039,
    kNetErr_MessageSize = 10040,
    kNetErr_ProtoType = 10041,
    kNetErr_ProtoNoSupport = 10043,
    kNetErr_OpNotSupported = 10045,
    kNetErr_AddrInUse = 10048,
    kNetErr_AddrNotAvailable = 10049,
    kNetErr_NetUnreachable = 10051,
    kNetErr_ConnAborted = 10053,
    kNetErr_ConnReset = 10054,
    kNetErr_NoBuffers = 10055,
    kNetErr_IsConnected = 10056,
    kNetErr_NotConnected = 10057,
    kNetErr_TimedOut = 10060,
    kNetErr_ConnRefused = 10061,
    kNetErr_HostUnreachable = 10065,
    kNetErr_ServiceNotFound = 10108,
    kNetErr_HostNotFound = 11001,
    kNetErr_TryAgain = 11002,
    kNetErr_NoRecovery = 11003,
    kNetErr_NoData = 11004,
};

int32_t Net_LastError();                    // the last failure of this thread
void Net_SetLastError(int32_t code);
const char* Net_ErrorText(int32_t code);    // the printed text (ends in a line break); null when none

// ---- Handles -------------------------------------------------------------------------------------
NetSocket Net_CreateStream();               // TCP
NetSocket Net_CreateDatagram();             // UDP
int Net_Close(NetSocket s);

// Options; each returns 0 or -1.
int Net_SetNonBlocking(NetSocket s, bool on);
int Net_SetNoDelay(NetSocket s, bool on);
int Net_SetLinger(NetSocket s, bool on, int seconds);
int Net_SetReuseAddress(NetSocket s, bool on);
int Net_SetBroadcast(NetSocket s, bool on);
int Net_SetTimeouts(NetSocket s, uint32_t receiveMs, uint32_t sendMs);
int Net_SocketError(NetSocket s);           // the pending error as an error number (0: none), -1 on failure

// ---- Connections ---------------------------------------------------------------------------------
int Net_Bind(NetSocket s, uint32_t address, uint16_t port);      // address 0: every interface
int Net_Listen(NetSocket s, int backlog);
NetSocket Net_Accept(NetSocket s, uint32_t* address, uint16_t* port);
int Net_Connect(NetSocket s, uint32_t address, uint16_t port);   // -1 with kNetErr_WouldBlock while under way
int Net_LocalPort(NetSocket s);                                  // the bound port, -1 on failure
int Net_PeerName(NetSocket s, uint32_t* address, uint16_t* port);

// ---- Data ------------------------------------------------------------------------------------------
int Net_BytesAvailable(NetSocket s);        // bytes the system holds for reading; -1 on failure
int Net_Send(NetSocket s, const void* data, int length);        // count sent, or -1
int Net_Send2(NetSocket s, const void* a, int aLength, const void* b, int bLength);   // both in order, one call
// As Net_Send2, never waiting even on a blocking handle: what the system cannot take at once is
// left (the count says how much went); -1 with kNetErr_WouldBlock when it took nothing.
int Net_Send2Now(NetSocket s, const void* a, int aLength, const void* b, int bLength);
int Net_Recv(NetSocket s, void* data, int length);              // count read, 0 at end, -1
int Net_Recv2(NetSocket s, void* a, int aLength, void* b, int bLength);   // fills a, then b, in one call
int Net_SendTo(NetSocket s, const void* data, int length, uint32_t address, uint16_t port);
int Net_RecvFrom(NetSocket s, void* data, int length, uint32_t* address, uint16_t* port);
// The size of the datagram at the head of a datagram socket's queue (0 for an empty one), without
// taking it and without waiting; -1 when none is waiting. The system's count of bytes available
// says 0 for an empty datagram as for none, so readers that trust it never get past one.
int Net_NextDatagramSize(NetSocket s);

// ---- Waiting ---------------------------------------------------------------------------------------
// Waits at most timeoutMs (0: a look without waiting) until one of the handles is readable (or,
// with `writable`, writable; a failed connect counts as ready). Sets ready[i] per handle and
// returns the count of ready handles, or -1 on failure.
int Net_Wait(const NetSocket* handles, int count, uint8_t* ready, int timeoutMs, bool writable);

// ---- Names -----------------------------------------------------------------------------------------
bool Net_ParseDotted(const char* text, uint32_t* address);       // "a.b.c.d" only
int Net_LookupHost(const char* name, uint32_t* address);         // 0, or a resolver error number
void Net_DottedText(uint32_t address, char* out, size_t size);   // whole, up to 15 characters
// Fills `bytes` from the system's random source (web-socket keys and masks).
void Net_RandomBytes(void* bytes, size_t length);
