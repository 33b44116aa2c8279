// The HTTP transport: every asynchronous HTTP request on a worker thread of its own.
//
// The HTTP built-ins, sprite loading from a URL and extensions create a request record on the
// asynchronous request list through the three LoadSave_Http* calls, which return at once. At most
// 8 workers run at a time; a request beyond them waits in the list (state 9 GET, 8 POST, 10 a
// general request) and is started when a worker slot frees. A worker connects, sends, reads the
// status, the response headers (into the record's header map) and the body (into the record's
// data, grown by half its size whenever it fills), setting state 5 when the request was sent, 3
// while the body arrives (the frame pump then posts progress events). Once per frame, before the
// pump walks the list, Http_ReapThreads finds the workers that have ended, sets their records to
// state 7 (the pump then runs the completion) and starts the oldest waiting request.
//
//   1 started (or 8/9/10 waiting -> 1) -> 5/6 sent -> 3 reading the body -> 7 ended (reaper)
//
// A failure never raises a script error: the worker stops, the record keeps what was read, is
// marked failed (its completion reports failure even when part of the body arrived) and carries an
// error text, which the reaper prints as "HttpError:%s" once a script has used HTTP.
#pragma once

#include "Files/IO/AsyncRequestList.h"

#include <cstdint>

enum : int32_t {
    kHttpState_Sent = 5,
    kHttpState_SendingPost = 6,
    kHttpState_WaitingPost = 8,
    kHttpState_WaitingGet = 9,
    kHttpState_WaitingRequest = 10,
};
constexpr int kHttpMaxWorkers = 8;
constexpr int kHttpInitialBuffer = 131072;
constexpr int kHttpMaxPreallocation = 8 << 20;   // most room made ahead for an announced length

HTTP_REQ_CONTEXT* LoadSave_HttpGet(const char* url, TAsyncComplete completion, TAsyncFree freeFunction, void* userData);
HTTP_REQ_CONTEXT* LoadSave_HttpPost(const char* url, const char* text, TAsyncComplete completion, TAsyncFree freeFunction,
                                    void* userData);
// bodyLength < 0: the body is a zero-terminated text.
HTTP_REQ_CONTEXT* LoadSave_HttpRequest(const char* url, const char* method, const char* headers, const uint8_t* body,
                                       TAsyncComplete completion, TAsyncFree freeFunction, void* userData, int bodyLength,
                                       bool hasCookie);
// Set by every HTTP built-in; the transport logs a failed request's error only when it is set.
extern uint8_t Http_UsedByScripts;
void Http_ReapThreads();                // once per frame, before the request list is walked
int Http_RunningWorkers();
// Joins every worker, and those of the requests that were waiting, reaping each (shutdown, tests).
void Http_WaitForWorkers();

// What the last request handed to the transport (for the tests of its callers).
struct HttpTransportCall {
    const char* method;     // "GET", "POST" or the request's own
    const char* headers;    // own copies, valid until the next call
    const uint8_t* body;    // the caller's bytes, valid only during the call's own frame
    int bodyLength;         // -1: the whole text
    bool hasCookie;
};
const HttpTransportCall& HttpTransport_LastCall();
