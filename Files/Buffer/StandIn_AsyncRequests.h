// Minimal stand-in for the asynchronous request list with its frame pump, the async event maps and the async event dispatch, to be replaced by their modules.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;
using TAsyncComplete = int (*)(HTTP_REQ_CONTEXT* request, void* userData, int* asyncMap);   // → event subtype
using TAsyncFree = void (*)(HTTP_REQ_CONTEXT* request);
using TAsyncUpdate = void (*)(HTTP_REQ_CONTEXT* request);

struct HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT(const char* url, int bufferSize, TAsyncComplete completion, TAsyncFree freeFunction,
                     void* userData, bool append);
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    void* m_pUserData;
    char* m_pUrl = nullptr;
    TAsyncComplete m_pCompletion;
    TAsyncFree m_pFree;
    TAsyncUpdate m_pUpdate = nullptr;
    uint8_t m_active = 1;
    int32_t m_state = 1;        // 7 finished
    int32_t m_id;
};

void HttpRequest_Pump();        // the frame's asynchronous step: updates, completes and dispatches

extern int g_AsyncLoad;         // the async_load map during an asynchronous event, else -1

// Event maps: n triples {key, real, text or null}.
bool DsMap_FindReal(int index, const char* key, double* out);   // reader for the stand-in's users

void Run_DispatchAsyncEvent(int subtype);
extern void (*g_pAsyncEventHook)(int subtype);   // sees every dispatched event (g_AsyncLoad is set)
