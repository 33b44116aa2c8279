// Test helper: a self-signed certificate for 127.0.0.1 made on the spot, and a TLS web-socket
// server on a thread of its own that takes one connection, answers its upgrade and echoes each
// text message back until the client leaves. Every wait is bounded by socket time-outs.
#pragma once

#include "Compat/Net/Net_Socket.h"
#include "Files/Networking/Network_WebSocket.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

// Owns the key and the certificate through raw pointers that the destructor frees, so hand it
// around by reference; a copy would free both twice.
struct TestCertificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string pem;

    // Valid for a day, naming `altName` (for example "IP:127.0.0.1" or "DNS:example.test").
    explicit TestCertificate(const char* altName)
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        // The version field counts from zero: 2 means version 3, the one that allows the
        // extensions added below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Starting a minute in the past keeps the certificate from being not yet valid when it is
        // checked at once.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kk test"), -1, -1, 0);
        // Issuer and subject are the same name, which together with signing by its own key makes
        // it self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // The alternative name is what the client's host check compares with. The CA constraint
        // lets the certificate stand as its own authority once it is trusted.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, altName}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}})
            if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
                // The certificate stores a copy of the extension, so ours is still to be freed.
                X509_add_ext(cert, ext, -1);
                X509_EXTENSION_free(ext);
            }
        // Signing comes last because the signature covers everything set above; a later change
        // would invalidate it.
        X509_sign(cert, key, EVP_sha256());
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* text = nullptr;
        // The pointer leads into the BIO's own memory and the text has no terminating zero, so it
        // is copied by length before the BIO is freed.
        const long n = BIO_get_mem_data(out, &text);
        pem.assign(text, size_t(n));
        BIO_free(out);
    }
    ~TestCertificate()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// Runs one TLS web-socket conversation on a background thread. The constructor is listening and
// has set the port before the thread starts, so a client may connect as soon as it returns. Serve
// accepts and does the TLS handshake, then Talk answers the upgrade and echoes messages. The echo
// count is shared with the test's thread under a lock, and the destructor waits for the
// conversation to end.
class TlsEchoServer {
public:
    explicit TlsEchoServer(const TestCertificate& certificate)
    {
        std::signal(SIGPIPE, SIG_IGN);          // a client that drops out must not end the test
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_context, certificate.cert);
        SSL_CTX_use_PrivateKey(m_context, certificate.key);
        m_listen = Net_CreateStream();
        Net_Bind(m_listen, 0x7F000001, 0);
        Net_Listen(m_listen, 1);
        port = uint16_t(Net_LocalPort(m_listen));
        m_thread = std::thread([this] { Serve(); });
    }
    ~TlsEchoServer()
    {
        // Join first: Serve uses the listening socket and the context until it returns.
        m_thread.join();
        Net_Close(m_listen);
        SSL_CTX_free(m_context);
    }

    uint16_t port = 0;

    // Waits at most 5 s until the server has echoed `count` messages; false when it has not.
    bool WaitForEchoes(int count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The condition is tested before sleeping, so echoes counted before this call are not
        // missed.
        return m_changed.wait_for(hold, std::chrono::seconds(5), [&] { return m_echoes >= count; });
    }

private:
    void Serve()
    {
        uint8_t ready = 0;
        // Without a client the thread gives up after five seconds, so the destructor's join still
        // returns.
        if (Net_Wait(&m_listen, 1, &ready, 5000, false) <= 0) return;
        NetSocket s = Net_Accept(m_listen, nullptr, nullptr);
        if (s == kNetInvalidSocket) return;
        // Blocking mode lets each SSL call wait for its data, with the time-outs below as the
        // limit.
        Net_SetNonBlocking(s, false);
        Net_SetTimeouts(s, 5000, 5000);
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, s);
        // A client that refuses the certificate normally fails the handshake here, and Talk is
        // skipped.
        if (SSL_accept(ssl) == 1) {
            Talk(ssl);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        // SSL_set_fd leaves the socket in our ownership, so SSL_free does not close it.
        Net_Close(s);
    }
    void Talk(SSL* ssl)
    {
        std::string request;
        // Reading byte by byte stops exactly after the blank line, so nothing of the first frame
        // is swallowed with the request.
        char c;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 && SSL_read(ssl, &c, 1) == 1) request += c;
        const size_t at = request.find("Sec-WebSocket-Key: ");
        if (at == std::string::npos) return;
        // 19 is the length of "Sec-WebSocket-Key: "; the key runs from there to the end of its
        // line.
        const std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: " + WebSocket_AcceptKey(key) + "\r\n\r\n";
        SSL_write(ssl, answer.data(), int(answer.size()));
        // Masked client frames of up to 125 bytes, echoed unmasked until the close frame.
        for (int turn = 0; turn < 100; ++turn) {
            // Two header bytes, then the four mask bytes that client frames must carry.
            unsigned char head[6];
            if (SSL_read(ssl, head, 2) != 2 || SSL_read(ssl, head + 2, 4) != 4) return;
            const int opcode = head[0] & 0x0F, length = head[1] & 0x7F;
            unsigned char payload[125];
            // Lengths 126 and 127 announce a longer length field, which ends the conversation
            // here. An empty payload skips the read, since reading zero bytes would not report
            // success.
            if (length > 125 || (length > 0 && SSL_read(ssl, payload, length) != length)) return;
            for (int k = 0; k < length; ++k) payload[k] ^= head[2 + (k & 3)];
            if (opcode == 8) return;
            // Same opcode, final bit set, no mask. "over tls" comes back as 0x81, 8 and its eight
            // bytes; the buffer fits 2 + 125.
            unsigned char frame[127] = {uint8_t(0x80 | opcode), uint8_t(length)};
            std::copy(payload, payload + length, frame + 2);
            SSL_write(ssl, frame, length + 2);
            // Counted after the write, so a waiter that sees the count knows the echo was already
            // handed to TLS.
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_echoes;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock; changes are announced through m_changed.
    int m_echoes = 0;
    SSL_CTX* m_context = nullptr;
    NetSocket m_listen = kNetInvalidSocket;
    std::thread m_thread;
};
