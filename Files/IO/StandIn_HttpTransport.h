// Minimal stand-in for the HTTP transport, to be replaced by the networking module: every request is recorded and fails at once.
#pragma once

#include "Files/IO/AsyncRequestList.h"

#include <cstdint>

// Each creates a request record at the head of the request list and ends it: no network here, so
// nothing is received and the record is finished with HTTP status 0.
HTTP_REQ_CONTEXT* LoadSave_HttpGet(const char* url, TAsyncComplete completion, TAsyncFree freeFunction, void* userData);
HTTP_REQ_CONTEXT* LoadSave_HttpPost(const char* url, const char* text, TAsyncComplete completion, TAsyncFree freeFunction,
                                    void* userData);
HTTP_REQ_CONTEXT* LoadSave_HttpRequest(const char* url, const char* method, const char* headers, const uint8_t* body,
                                       TAsyncComplete completion, TAsyncFree freeFunction, void* userData, int bodyLength,
                                       bool hasCookie);

// What the last request handed to the transport (for the tests of its callers).
struct HttpTransportCall {
    const char* method;     // "GET", "POST" or the request's own
    const char* headers;    // own copies, valid until the next call
    const uint8_t* body;    // the caller's bytes, valid only during the call's own frame
    int bodyLength;         // -1: the whole text
    bool hasCookie;
};
const HttpTransportCall& HttpTransport_LastCall();
