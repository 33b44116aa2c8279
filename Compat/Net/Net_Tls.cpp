/*
 * Runs TLS client sessions with OpenSSL over sockets of the socket layer. The sessions are made
 * from one shared context, which holds the trusted certificates and is created on demand under a
 * lock. Begin ties a session to a socket and a host name, Handshake is repeated until it finishes,
 * and then Send and Recv carry the data. A small custom BIO moves the encrypted bytes through
 * Net_Send and Net_Recv, and failures of Send and Recv come back through Net_LastError as with
 * plain sockets.
 */
#include "Compat/Net/Net_Tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <mutex>

namespace {

std::mutex g_ContextLock;
SSL_CTX* g_Context = nullptr;   // under g_ContextLock; made by the first session after a reset

// The caller must hold g_ContextLock. A failed creation is not remembered, so the next call tries
// again.
SSL_CTX* ClientContext()
{
    if (g_Context) return g_Context;
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (!c) return c;
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(c);
    // Makes the handshake fail when the server's certificate does not lead to a trusted one.
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
    // Partial writes let Send accept part of a large buffer. The second mode lets a caller repeat
    // a blocked write from another address, as long as the bytes are the same.
    SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    g_Context = c;
    return c;
}

// The session's bytes go through the socket layer (no signal on a closed peer).
NetSocket SocketOf(BIO* b) { return NetSocket(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

// The retry flag is how OpenSSL learns that the socket is merely full. Without it SSL_get_error
// would report a failure, and Send would answer kNetErr_ConnReset instead of kNetErr_WouldBlock.
int BioWrite(BIO* b, const char* data, int length)
{
    BIO_clear_retry_flags(b);
    const int r = Net_Send(SocketOf(b), data, length);
    if (r < 0 && Net_LastError() == kNetErr_WouldBlock) BIO_set_retry_write(b);
    return r;
}

int BioRead(BIO* b, char* data, int length)
{
    BIO_clear_retry_flags(b);
    const int r = Net_Recv(SocketOf(b), data, length);
    if (r < 0 && Net_LastError() == kNetErr_WouldBlock) BIO_set_retry_read(b);
    return r;
}

// OpenSSL flushes the BIO during the handshake and treats 0 as failure, so flush must report
// success although nothing is buffered here.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* b)
{
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(b, 1);
    return 1;
}

BIO_METHOD* SocketMethod()
{
    // Built once, even when threads race to it, and kept for the life of the process. It has no
    // destroy callback, so freeing a session leaves the socket open for its owner to close.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "net socket");
        BIO_meth_set_write(m, BioWrite);
        BIO_meth_set_read(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        return m;
    }();
    return method;
}

std::string ErrorText(SSL* ssl)
{
    const long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    // A verification failure is checked first because it names the actual reason, such as an
    // expired certificate.
    if (verify != X509_V_OK) return std::string("certificate rejected: ") + X509_verify_cert_error_string(verify);
    const unsigned long e = ERR_get_error();
    if (!e) return "the connection failed during the TLS handshake";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

} // namespace

bool Net_TlsTrustPem(const char* pem)
{
    std::lock_guard<std::mutex> hold(g_ContextLock);
    SSL_CTX* c = ClientContext();
    if (!c || !pem) return false;
    BIO* in = BIO_new_mem_buf(pem, -1);
    int added = 0;
    // Reads one certificate after another until none can be parsed, so a text with several adds
    // them all.
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        added += X509_STORE_add_cert(SSL_CTX_get_cert_store(c), cert) == 1;
        // The store holds its own reference, so this one is released whether or not the
        // certificate was added.
        X509_free(cert);
    }
    BIO_free(in);
    ERR_clear_error();                          // the end of the text reads as an error
    return added > 0;
}

// The next session builds a new context, without the certificates that Net_TlsTrustPem had added
// to the old one.
void Net_TlsReset()
{
    std::lock_guard<std::mutex> hold(g_ContextLock);
    SSL_CTX_free(g_Context);   // a session still open keeps its own reference
    g_Context = nullptr;
}

NetTlsSession::NetTlsSession() = default;

NetTlsSession::~NetTlsSession() { SSL_free(m_ssl); }

// Only prepares the session; no bytes are sent until Handshake.
bool NetTlsSession::Begin(NetSocket s, const char* host, std::string* error)
{
    auto fail = [&](const char* what) {
        if (error) *error = what;
        SSL_free(m_ssl);
        m_ssl = nullptr;
        return false;
    };
    {
        std::lock_guard<std::mutex> hold(g_ContextLock);
        SSL_CTX* c = ClientContext();
        // SSL_new takes its own reference to the context, so the lock is not needed beyond this
        // block.
        m_ssl = c ? SSL_new(c) : nullptr;
    }
    if (!m_ssl || s == kNetInvalidSocket || !host || !*host) return fail("no TLS session");
    BIO* bio = BIO_new(SocketMethod());
    if (!bio) return fail("no TLS session");
    BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(s)));
    // One BIO serves both directions, and the session now owns it, so the later failures free it
    // along with m_ssl.
    SSL_set_bio(m_ssl, bio, bio);
    // The certificate must name the host: by address for a dotted host, else by name (and the
    // name goes out for servers that keep several certificates).
    uint32_t address = 0;
    X509_VERIFY_PARAM* check = SSL_get0_param(m_ssl);
    if (Net_ParseDotted(host, &address)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(check, host) != 1) return fail("bad host address");
    } else {
        // Still accepts "*.example.com", but not a wildcard inside a label such as
        // "w*.example.com".
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(m_ssl, host) != 1 || SSL_set_tlsext_host_name(m_ssl, host) != 1) return fail("bad host name");
    }
    SSL_set_connect_state(m_ssl);
    return true;
}

// Returns 1 when finished, 0 to be called again once the socket is ready, and -1 on failure.
int NetTlsSession::Handshake(std::string* error)
{
    if (!m_ssl) return -1;
    // SSL_get_error also looks at this thread's error queue, so an entry left by earlier work
    // would make a mere wait look like a failure.
    ERR_clear_error();
    const int r = SSL_do_handshake(m_ssl);
    if (r == 1) return 1;
    const int e = SSL_get_error(m_ssl, r);
    // Records which readiness to wait for before the next call: writable when true, otherwise
    // readable.
    m_wantsWrite = e == SSL_ERROR_WANT_WRITE;
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return 0;
    if (error) *error = ErrorText(m_ssl);
    return -1;
}

int NetTlsSession::Send(const void* data, int length)
{
    if (!m_ssl) {
        Net_SetLastError(kNetErr_NotConnected);
        return -1;
    }
    if (length <= 0) return 0;
    ERR_clear_error();
    const int r = SSL_write(m_ssl, data, length);
    if (r > 0) return r;
    const int e = SSL_get_error(m_ssl, r);
    // TLS may need to read before it can write, so both directions count as "would block".
    Net_SetLastError(e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? kNetErr_WouldBlock : kNetErr_ConnReset);
    return -1;
}

int NetTlsSession::Recv(void* data, int length)
{
    if (!m_ssl) {
        Net_SetLastError(kNetErr_NotConnected);
        return -1;
    }
    if (length <= 0) return 0;
    ERR_clear_error();
    const int r = SSL_read(m_ssl, data, length);
    if (r > 0) return r;
    const int e = SSL_get_error(m_ssl, r);
    // The peer closed the session properly, which reads as the end of the stream, like 0 from
    // Net_Recv.
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        Net_SetLastError(kNetErr_WouldBlock);
        return -1;
    }
    // A peer that drops the connection without closing the session also ends it.
    if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
    Net_SetLastError(kNetErr_ConnReset);
    return -1;
}

// Decrypted bytes can be waiting inside the session while the socket itself has nothing to read.
// Check this before Net_Wait, which sees only the socket and could wait with data at hand.
bool NetTlsSession::Pending() const { return m_ssl && SSL_pending(m_ssl) > 0; }
