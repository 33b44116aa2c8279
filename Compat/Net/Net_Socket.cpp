// The socket layer over POSIX sockets (the design is described in Net_Socket.h).
#include "Compat/Net/Net_Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// One value per thread. A successful call does not reset it, so it means something only right
// after a call that reported failure.
thread_local int32_t t_lastError = 0;

// errno -> the runtime's error numbers.
const struct {
    int system;
    int32_t code;
} kErrnoMap[] = {
    {EINTR, kNetErr_Interrupted},       {EBADF, kNetErr_BadHandle},         {EACCES, kNetErr_Access},
    {EFAULT, kNetErr_Fault},            {EINVAL, kNetErr_Invalid},          {EMFILE, kNetErr_TooManyFiles},
    {ENFILE, kNetErr_TooManyFiles},     {EAGAIN, kNetErr_WouldBlock},       {EINPROGRESS, kNetErr_WouldBlock},
    {EALREADY, kNetErr_Already},        {ENOTSOCK, kNetErr_NotSocket},      {EDESTADDRREQ, kNetErr_DestAddrRequired},
    {EMSGSIZE, kNetErr_MessageSize},    {EPROTOTYPE, kNetErr_ProtoType},    {EPROTONOSUPPORT, kNetErr_ProtoNoSupport},
    {EOPNOTSUPP, kNetErr_OpNotSupported}, {EADDRINUSE, kNetErr_AddrInUse}, {EADDRNOTAVAIL, kNetErr_AddrNotAvailable},
    {ENETUNREACH, kNetErr_NetUnreachable}, {ECONNABORTED, kNetErr_ConnAborted}, {ECONNRESET, kNetErr_ConnReset},
    {EPIPE, kNetErr_ConnReset},         {ENOBUFS, kNetErr_NoBuffers},       {EISCONN, kNetErr_IsConnected},
    {ENOTCONN, kNetErr_NotConnected},   {ETIMEDOUT, kNetErr_TimedOut},      {ECONNREFUSED, kNetErr_ConnRefused},
    {EHOSTUNREACH, kNetErr_HostUnreachable},
};

// The texts the runtime prints for the error numbers it knows.
const struct {
    int32_t code;
    const char* text;
} kErrorTexts[] = {
    {10004, "Error (WSAEINTR): interrupted system call\n"},
    {10009, "Error (WSAEBADF): bad file number\n"},
    {10013, "Error (WSAEACCES): permission denied\n"},
    {10014, "Error (WSAEFAULT): bad address\n"},
    {10022, "Error (WSAEINVAL): invalid argument\n"},
    {10024, "Error (WSAEMFILE): too many open files\n"},
    {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {10037, "Error (WSAEALREADY): operation already in progress\n"},
    {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

// Translates errno and returns -1, so callers can write "return Fail()". It must directly follow
// the failed system call, before anything else can change errno. A value absent from the table is
// reported as kNetErr_Invalid.
int Fail()
{
    const int e = errno;
    int32_t code = kNetErr_Invalid;
    for (const auto& m : kErrnoMap)
        if (m.system == e) {
            code = m.code;
            break;
        }
    t_lastError = code;
    return -1;
}

// Passes results of zero or more through unchanged, so it serves calls that return a descriptor or
// a byte count as well as those that return 0.
int Check(int r) { return r < 0 ? Fail() : r; }

// Turns host order into the network order the system expects: 0x7F000001 with port 80 is stored as
// the bytes 7F 00 00 01 and 00 50.
sockaddr_in Address(uint32_t address, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

int SetInt(NetSocket s, int level, int name, int value)
{
    return Check(setsockopt(s, level, name, &value, sizeof value));
}

} // namespace

int32_t Net_LastError() { return t_lastError; }
void Net_SetLastError(int32_t code) { t_lastError = code; }

// A linear search over a short table. Not every error number has an entry: 10054
// (kNetErr_ConnReset) gives null, so callers need a fallback text.
const char* Net_ErrorText(int32_t code)
{
    for (const auto& t : kErrorTexts)
        if (t.code == code) return t.text;
    return nullptr;
}

// Close-on-exec keeps the descriptor from passing to programs this process starts, where it would
// hold the connection open after Net_Close.
NetSocket Net_CreateStream() { return Check(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)); }
NetSocket Net_CreateDatagram() { return Check(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)); }
// An invalid handle counts as closed already: the result is 0 and the last error stays as it was.
int Net_Close(NetSocket s) { return s < 0 ? 0 : Check(close(s)); }

int Net_SetNonBlocking(NetSocket s, bool on)
{
    // The current flags are read first because F_SETFL replaces the whole set; only O_NONBLOCK
    // changes.
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return Fail();
    return Check(fcntl(s, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK)) < 0 ? -1 : 0;
}

int Net_SetNoDelay(NetSocket s, bool on) { return SetInt(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }
int Net_SetReuseAddress(NetSocket s, bool on) { return SetInt(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }
int Net_SetBroadcast(NetSocket s, bool on) { return SetInt(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

int Net_SetLinger(NetSocket s, bool on, int seconds)
{
    // With `on` and 0 seconds, closing a TCP socket discards unsent data and resets the connection
    // instead of ending it in order.
    linger l{on ? 1 : 0, seconds};
    return Check(setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int Net_SetTimeouts(NetSocket s, uint32_t receiveMs, uint32_t sendMs)
{
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. A value
    // of 0 means no time-out, so the call may wait without limit.
    timeval r{time_t(receiveMs / 1000), suseconds_t((receiveMs % 1000) * 1000)};
    timeval w{time_t(sendMs / 1000), suseconds_t((sendMs % 1000) * 1000)};
    // The two options are set separately, so when the second one fails the new receive time-out
    // stays in force.
    if (Check(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r)) < 0) return -1;
    return Check(setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w));
}

// Reading SO_ERROR also clears it, so a pending error is reported once and the next call gives 0
// unless a new one has come up.
int Net_SocketError(NetSocket s)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &value, &length) < 0) return Fail();
    if (value == 0) return 0;
    // The option's value is itself an errno number. Putting it in errno lets Fail translate it, so
    // ECONNREFUSED returns 10061 and also becomes the last error.
    errno = value;
    Fail();
    return t_lastError;
}

// Port 0 lets the system choose a free port, which Net_LocalPort then reports.
int Net_Bind(NetSocket s, uint32_t address, uint16_t port)
{
    const sockaddr_in a = Address(address, port);
    return Check(bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int Net_Listen(NetSocket s, int backlog) { return Check(listen(s, backlog)); }

NetSocket Net_Accept(NetSocket s, uint32_t* address, uint16_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // On Linux the accepted socket inherits neither close-on-exec nor non-blocking mode. The first
    // is asked for here; the second is left for the caller to set.
    const int r = accept4(s, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
    if (r < 0) return Fail();
    if (address) *address = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return r;
}

int Net_Connect(NetSocket s, uint32_t address, uint16_t port)
{
    const sockaddr_in a = Address(address, port);
    // On a non-blocking handle this normally fails with EINPROGRESS, which the table turns into
    // kNetErr_WouldBlock. The caller then waits for writability with Net_Wait and reads the
    // outcome from Net_SocketError.
    return Check(connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

int Net_LocalPort(NetSocket s)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) < 0) return Fail();
    return ntohs(a.sin_port);
}

// Both output pointers are written without a test, so neither may be null here, unlike in
// Net_Accept. They stay untouched on failure.
int Net_PeerName(NetSocket s, uint32_t* address, uint16_t* port)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &length) < 0) return Fail();
    *address = ntohl(a.sin_addr.s_addr);
    *port = ntohs(a.sin_port);
    return 0;
}

int Net_BytesAvailable(NetSocket s)
{
    int n = 0;
    if (ioctl(s, FIONREAD, &n) < 0) return Fail();
    return n;
}

int Net_Send(NetSocket s, const void* data, int length)
{
    // Refused before the conversion to size_t, which would turn -1 into an enormous length.
    if (length < 0) return Net_SetLastError(kNetErr_Invalid), -1;
    // Without MSG_NOSIGNAL, writing to a closed peer raises SIGPIPE, which ends the process by
    // default. With it the call fails with EPIPE, reported as kNetErr_ConnReset.
    return int(Check(int(send(s, data, size_t(length), MSG_NOSIGNAL))));
}

namespace {
// Hands both buffers to the system as one message, so they need not be joined first. The count
// covers the two together and may stop inside either: with 4 and 100 bytes, a result of 50 means
// all of `a` and 46 bytes of `b` went out.
int SendBoth(NetSocket s, const void* a, int aLength, const void* b, int bLength, int flags)
{
    if (aLength < 0 || bLength < 0) return Net_SetLastError(kNetErr_Invalid), -1;
    // iovec has no const form, hence the casts; sendmsg only reads from the buffers.
    iovec parts[2] = {{const_cast<void*>(a), size_t(aLength)}, {const_cast<void*>(b), size_t(bLength)}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    return int(Check(int(sendmsg(s, &message, MSG_NOSIGNAL | flags))));
}
} // namespace

int Net_Send2(NetSocket s, const void* a, int aLength, const void* b, int bLength) { return SendBoth(s, a, aLength, b, bLength, 0); }

int Net_Send2Now(NetSocket s, const void* a, int aLength, const void* b, int bLength)
{
    // MSG_DONTWAIT affects this one call and leaves the handle's own blocking mode alone.
    return SendBoth(s, a, aLength, b, bLength, MSG_DONTWAIT);
}

int Net_Recv(NetSocket s, void* data, int length)
{
    if (length < 0) return Net_SetLastError(kNetErr_Invalid), -1;
    // On a stream, 0 means the peer has finished sending, provided `length` was above 0; asking
    // for 0 bytes gives 0 as well.
    return int(Check(int(recv(s, data, size_t(length), 0))));
}

int Net_Recv2(NetSocket s, void* a, int aLength, void* b, int bLength)
{
    if (aLength < 0 || bLength < 0) return Net_SetLastError(kNetErr_Invalid), -1;
    // The system fills the parts in order: with room for 10 and 20, a result of 15 means `a` is
    // full and `b` holds 5.
    iovec parts[2] = {{a, size_t(aLength)}, {b, size_t(bLength)}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    return int(Check(int(recvmsg(s, &message, 0))));
}

int Net_SendTo(NetSocket s, const void* data, int length, uint32_t address, uint16_t port)
{
    if (length < 0) return Net_SetLastError(kNetErr_Invalid), -1;
    const sockaddr_in a = Address(address, port);
    return Check(int(sendto(s, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a)));
}

int Net_RecvFrom(NetSocket s, void* data, int length, uint32_t* address, uint16_t* port)
{
    if (length < 0) return Net_SetLastError(kNetErr_Invalid), -1;
    sockaddr_in a{};
    socklen_t alength = sizeof a;
    // One call takes one whole datagram, and what does not fit is lost: 100 bytes read into room
    // for 60 return 60. Net_NextDatagramSize gives the room needed beforehand.
    const int r = int(recvfrom(s, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&a), &alength));
    if (r < 0) return Fail();
    if (address) *address = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return r;
}

int Net_NextDatagramSize(NetSocket s)
{
    // MSG_TRUNC makes a peek into no room report the datagram's whole length.
    return int(Check(int(recv(s, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT))));
}

int Net_Wait(const NetSocket* handles, int count, uint8_t* ready, int timeoutMs, bool writable)
{
    // With no handles it returns at once, whatever the time-out, so it cannot serve as a sleep.
    if (count <= 0) return 0;
    std::vector<pollfd> fds(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) fds[size_t(i)] = {handles[i], short(writable ? POLLOUT : POLLIN), 0};
    // poll takes a negative time-out as "wait for ever"; here it becomes a look without waiting.
    const int r = poll(fds.data(), nfds_t(count), timeoutMs < 0 ? 0 : timeoutMs);
    // `ready` has not been written at this point, so its contents mean nothing after -1. A signal
    // can end the wait this way, as kNetErr_Interrupted.
    if (r < 0) return Fail();
    int n = 0;
    for (int i = 0; i < count; ++i) {
        // poll also reports errors and hang-ups that were not asked for, so any event counts as
        // ready and the following read or write shows the cause. Negative handles are skipped by
        // poll and stay not ready.
        const bool on = fds[size_t(i)].revents != 0 && handles[i] >= 0;
        ready[i] = on ? 1 : 0;
        n += on ? 1 : 0;
    }
    return n;
}

bool Net_ParseDotted(const char* text, uint32_t* address)
{
    if (!text) return false;
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.') return false;
            ++p;
        }
        if (*p < '0' || *p > '9') return false;
        uint32_t n = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) n = n * 10 + uint32_t(*p++ - '0'), ++digits;
        // The loop stops after four digits, so `n` cannot exceed 9999 or overflow. "256" fails by
        // value and "0001" by length, while "010" is read as decimal 10.
        if (n > 255 || digits > 3) return false;
        value = value << 8 | n;
    }
    if (*p) return false;
    *address = value;
    return true;
}

// Returns the error number itself instead of -1, and stores it as the last error too. The resolver
// may wait on the network, so the call can block.
int Net_LookupHost(const char* name, uint32_t* address)
{
    addrinfo* list = nullptr;
    // No hints are given, so the list may mix address families; the loop below takes the first
    // IPv4 entry.
    const int r = getaddrinfo(name, nullptr, nullptr, &list);
    if (r != 0) {
        const int32_t code = r == EAI_AGAIN ? kNetErr_TryAgain : r == EAI_FAIL ? kNetErr_NoRecovery
                           : r == EAI_NODATA ? kNetErr_NoData : kNetErr_HostNotFound;
        t_lastError = code;
        return code;
    }
    // Stays in place when the name resolves but has no IPv4 address, for example a host with IPv6
    // only.
    int result = kNetErr_NoData;
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            *address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            result = 0;
            break;
        }
    freeaddrinfo(list);
    if (result) t_lastError = result;
    return result;
}

void Net_DottedText(uint32_t address, char* out, size_t size)
{
    // The highest byte comes first, the reverse of Net_ParseDotted. A buffer of 16 bytes holds the
    // longest text and its terminator.
    std::snprintf(out, size, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

void Net_RandomBytes(void* bytes, size_t length)
{
    auto* p = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        // May give fewer bytes than asked, so pointer and remaining length move together; after
        // the loop they describe the part still unfilled.
        const ssize_t r = getrandom(p, length, 0);
        if (r <= 0) break;
        p += r;
        length -= size_t(r);
    }
    if (length > 0) {   // no random source: a seeded generator still gives unpredictable-enough keys
        std::random_device device;
        for (size_t i = 0; i < length; ++i) p[i] = uint8_t(device());
    }
}
