// One HTTP transfer, carried out synchronously on the calling thread (over libcurl).
//
// The caller (the runtime's HTTP transport, one worker thread per request) describes the request
// and receives the answer through a sink, in this order: OnResponse once (status, the final
// response's raw header lines, the announced content length or -1), then OnBody for every run of
// body bytes as it arrives. A failure ends the transfer with the name of the operation that
// failed (the names the runtime prints) and a message. Only http and https are spoken; redirects
// are followed (at most 10), never to another scheme.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct NetHttpRequest {
    const char* url = nullptr;
    const char* method = "GET";         // sent as given
    const char* headers = nullptr;      // "Name: value" lines separated by CR LF; may be null
    const uint8_t* body = nullptr;      // null: no body
    size_t bodyLength = 0;
    const char* userAgent = "";
    bool forceSecure = false;           // speak TLS even when the scheme is http
};

struct NetHttpSink {
    virtual ~NetHttpSink() = default;
    virtual void OnResponse(int status, const std::string& rawHeaders, int64_t contentLength) = 0;
    virtual bool OnBody(const uint8_t* bytes, size_t length) = 0;   // false stops the transfer
};

struct NetHttpFailure {
    const char* operation = nullptr;    // null on success: "InternetConnect", "HttpSendRequest" ...
    std::string message;
};

// True when the whole answer was read; otherwise `failure` says where it stopped.
bool NetHttp_Perform(const NetHttpRequest& request, NetHttpSink& sink, NetHttpFailure* failure);
