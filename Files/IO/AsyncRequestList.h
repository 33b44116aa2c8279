// The asynchronous request list: work that finishes outside the frame, turned into events.
//
// HTTP transfers, asynchronous buffer saves and loads, dialogs and device notices are records of
// one list guarded by "HttpMutex". Producers on any thread create records (HTTP requests at the
// head, posted events at the tail so that they keep their posting order) and set their state; the
// frame's asynchronous step walks the list once per frame (AsyncRequests_Pump):
//
//   1 running --producer--> 3 progress to report (an event of subtype 62 with "status" 1)
//             --producer--> 7 finished --pump--> completion, event, free function, deleted
//
// A finished record's completion fills `async_load` with a ds_map and returns the event subtype;
// subtypes of 60 and above are dispatched, then the map is destroyed and `async_load` is -1 again.
// Lock order: "HttpMutex" before DsMutex, everywhere (creation, destruction, the pump); events are
// dispatched with both held, so a producer never sees a record half-deleted.
#pragma once

#include "Files/IO/AsyncEvent.h"
#include "Platform/Mutex.h"

#include <cstdint>

struct HTTP_REQ_CONTEXT;
using TAsyncComplete = int (*)(HTTP_REQ_CONTEXT* request, void* userData, int* asyncMap);   // → event subtype
using TAsyncFree = void (*)(HTTP_REQ_CONTEXT* request);
using TAsyncUpdate = void (*)(HTTP_REQ_CONTEXT* request);

enum : int32_t {
    kAsyncState_Running = 1,
    kAsyncState_Progress = 3,
    kAsyncState_Finished = 7,
};
constexpr int kAsyncSubtype_Http = 62;

struct HTTP_REQ_CONTEXT {
    // Creates the record and links it (at the tail when `append` is set and the list is not empty).
    HTTP_REQ_CONTEXT(const char* url, int bufferSize, TAsyncComplete completion, TAsyncFree freeFunction,
                     void* userData, bool append);
    virtual ~HTTP_REQ_CONTEXT();   // frees data, url and the header map; does not unlink
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    uint8_t* m_pData = nullptr;         // buffer size bytes, each 0xFF at creation; null for size 0
    void* m_pUserData;
    char* m_pUrl = nullptr;
    TAsyncComplete m_pCompletion;
    TAsyncFree m_pFree;
    TAsyncUpdate m_pUpdate = nullptr;   // called every frame while active
    uint8_t m_active = 1;
    int32_t m_state = kAsyncState_Running;
    int32_t m_id;
    int32_t m_status = 200;             // HTTP status
    int32_t m_headerMap = -1;           // ds_map of the response headers
    int32_t m_reserved = 0;
    int32_t m_bufferSize = 0;
    int32_t m_bytesReceived = 0;
    int32_t m_contentLength = -1;
    uint8_t m_failed = 0;               // the transfer ended with an error: what arrived is not the whole answer
};

// True when the answer arrived whole and holds at least one byte: what the completions report as
// success. A transfer cut short (a connection closed before its announced length) is a failure
// even though part of the body was received.
inline bool HttpRequest_Complete(const HTTP_REQ_CONTEXT* request)
{
    return !request->m_failed && request->m_bytesReceived > 0;
}

// The frame's asynchronous step. `dispatch` performs the Other event of the subtype on the
// instances while `async_load` (g_AsyncLoadIndex) names the event's map.
using TAsyncDispatch = void (*)(int subtype);
void AsyncRequests_Pump(TAsyncDispatch dispatch);

// The counter request ids are taken from (each new request takes the value and increments it);
// the runner interface hands its address to extensions, dialogs report the next id.
int32_t* AsyncRequest_CounterAddress();
inline int32_t AsyncRequest_NextId() { return *AsyncRequest_CounterAddress(); }
void HttpRequest_Remove(HTTP_REQ_CONTEXT* request);         // unlinks and deletes; unknown records are left alone
void HttpRequest_SetState(HTTP_REQ_CONTEXT* request, int state);   // under "HttpMutex"
// "HttpMutex" itself (recursive): a producer holds it while it writes the fields of a listed
// record that the pump reads (status, lengths, received bytes, headers).
Mutex& HttpRequest_Mutex();
// Under "HttpMutex": the listed record with this id gets `fill` called on it and is marked
// finished; false (nothing called) when no record of that id is listed any more.
bool HttpRequest_FinishById(int id, void (*fill)(HTTP_REQ_CONTEXT* request, void* user), void* user);
int HttpRequest_NextId();                                   // the id the next record will get
// Adds "Name: value" lines of the text to the record's header map (first value of a name kept).
void LoadSave_ParseHeaders(HTTP_REQ_CONTEXT* request, const char* headers);
// Shutdown: the list is emptied without running completions, and the ids start from 0 again.
void AsyncRequests_Clear();
int AsyncRequests_Count();
