// TLS client sessions over the socket layer's connected, non-blocking stream sockets.
//
// A session wraps one socket that is already connected; the handshake and every read and write
// step without waiting, in the socket layer's own terms (-1 with kNetErr_WouldBlock while the
// session waits for the peer), so a caller that polls a plain socket polls a secure one the same
// way. The bytes pass through the socket layer's own send and receive, so a peer that goes away
// never raises a signal.
//
// The peer is always checked: its certificate chain must lead to a trusted authority (the
// system's store, plus whatever Net_TlsTrustPem added) and name the host asked for, by DNS name
// or by IP address for a dotted host. TLS 1.2 is the oldest version spoken. There is no switch
// that turns the checks off; a test trusts its own self-signed certificate explicitly instead.
#pragma once

#include "Compat/Net/Net_Socket.h"

#include <string>

class NetTlsSession {
public:
    NetTlsSession();
    ~NetTlsSession();
    NetTlsSession(const NetTlsSession&) = delete;
    NetTlsSession& operator=(const NetTlsSession&) = delete;

    // Starts a client session on connected socket `s` (still owned by the caller) for `host`.
    bool Begin(NetSocket s, const char* host, std::string* error);
    // Advances the handshake: 1 done, 0 waiting for the peer, -1 failed with the reason.
    int Handshake(std::string* error);
    bool WantsWrite() const { return m_wantsWrite; }   // the handshake waits to write, not to read
    // As Net_Send and Net_Recv: the count, -1 with kNetErr_WouldBlock while waiting, -1 with
    // another error on failure; Recv gives 0 once the peer has closed.
    int Send(const void* data, int length);
    int Recv(void* data, int length);
    bool Pending() const;                   // decrypted bytes wait to be read

private:
    struct ssl_st* m_ssl = nullptr;
    bool m_wantsWrite = false;
};

// Adds the PEM certificates of `pem` to the authorities every later session trusts, beside the
// system's store; false when it holds none. For a test's own certificate.
bool Net_TlsTrustPem(const char* pem);
// The networking's end: the added authorities go with the shared client context, which the next
// session makes afresh. A certificate trusted before would otherwise stand beside a new one of the
// same name, and the store checks a chain against the first it finds.
void Net_TlsReset();
