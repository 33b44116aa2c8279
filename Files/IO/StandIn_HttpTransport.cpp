// Minimal stand-in for the HTTP transport, to be replaced by the networking module: every request is recorded and fails at once.
#include "Files/IO/StandIn_HttpTransport.h"

#include <string>

namespace {
// These own the text that g_last points into. Assigning to them may move their buffers, so Note
// fills both before it rebuilds g_last.
std::string g_method, g_headers;
HttpTransportCall g_last{"", "", nullptr, -1, false};

// Passes the callbacks and userData on to the new record and calls none of them itself.
HTTP_REQ_CONTEXT* Fail(const char* url, TAsyncComplete completion, TAsyncFree freeFunction, void* userData)
{
    auto* r = new HTTP_REQ_CONTEXT(url, 0, completion, freeFunction, userData, false);
    r->m_status = 0;
    HttpRequest_SetState(r, kAsyncState_Finished);
    return r;
}

void Note(const char* method, const char* headers, const uint8_t* body, int bodyLength, bool hasCookie)
{
    // A null method or header text is recorded as "", so a reader of g_last gets a valid string
    // either way.
    g_method = method ? method : "";
    g_headers = headers ? headers : "";
    // The body is kept as a bare pointer, not copied, unlike the two strings.
    g_last = {g_method.c_str(), g_headers.c_str(), body, bodyLength, hasCookie};
}
} // namespace

HTTP_REQ_CONTEXT* LoadSave_HttpGet(const char* url, TAsyncComplete completion, TAsyncFree freeFunction, void* userData)
{
    Note("GET", "", nullptr, -1, false);
    return Fail(url, completion, freeFunction, userData);
}

HTTP_REQ_CONTEXT* LoadSave_HttpPost(const char* url, const char* text, TAsyncComplete completion, TAsyncFree freeFunction,
                                    void* userData)
{
    Note("POST", "", reinterpret_cast<const uint8_t*>(text), -1, false);
    return Fail(url, completion, freeFunction, userData);
}

HTTP_REQ_CONTEXT* LoadSave_HttpRequest(const char* url, const char* method, const char* headers, const uint8_t* body,
                                       TAsyncComplete completion, TAsyncFree freeFunction, void* userData, int bodyLength,
                                       bool hasCookie)
{
    // Recorded before Fail, so the call is already noted when its request reaches the finished
    // state.
    Note(method, headers, body, bodyLength, hasCookie);
    return Fail(url, completion, freeFunction, userData);
}

const HttpTransportCall& HttpTransport_LastCall() { return g_last; }
