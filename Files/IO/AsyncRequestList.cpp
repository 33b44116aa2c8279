// The asynchronous request list (the design is described in AsyncRequestList.h).
#include "Files/IO/AsyncRequestList.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_String.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Platform/Mutex.h"

#include <cstring>
#include <string>

namespace {

// The list itself: singly linked through m_pNext, with g_tail null exactly when g_head is null.
// Both pointers are read and changed under HttpMutex.
HTTP_REQ_CONTEXT* g_head = nullptr;
HTTP_REQ_CONTEXT* g_tail = nullptr;   // the last record, so appending does not walk the list
int32_t g_nextId = 0;

// The initialisation of a local static is thread-safe, so two producers arriving first at the same
// moment still get one mutex. It is never deleted, so code that runs during exit can still lock
// it.
Mutex& HttpMutex()
{
    static Mutex* s_mutex = new Mutex(MutexName::Http);   // made on first use, lives to the end
    return *s_mutex;
}

// Unlinks the record; false when it is not in the list. Caller holds "HttpMutex".
bool Unlink(HTTP_REQ_CONTEXT* request)
{
    // Keeps the node before the one examined, because a singly linked list offers no way back.
    // Unlinking C from A, B, C finds previous = B, which becomes the new tail; unlinking a sole
    // record leaves both head and tail null.
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT* r = g_head; r; previous = r, r = r->m_pNext)
        if (r == request) {
            (previous ? previous->m_pNext : g_head) = request->m_pNext;
            if (g_tail == request) g_tail = previous;
            request->m_pNext = nullptr;
            return true;
        }
    return false;
}

void DestroyMapIfLive(int index)
{
    // The lookup makes a second destroy harmless: -1 and the index of a map that is already gone
    // are both ignored.
    if (index >= 0 && DsMap_Get(index)) DsMap_DestroyIndex(index);
}

// ---- Posted events -------------------------------------------------------------------------------
struct PostedEvent {
    // Owned by the event: the pump destroys it after the dispatch, and AsyncEvent_Free does so
    // when the completion never ran.
    int32_t map;
    int32_t subtype;
    int32_t buffer;     // -1: none
};

int AsyncEvent_Complete(HTTP_REQ_CONTEXT*, void* userData, int* asyncMap)
{
    const auto* posted = static_cast<const PostedEvent*>(userData);
    *asyncMap = posted->map;
    return posted->subtype;
}

// Runs after the dispatch in the pump, where the map is normally gone already, and from
// AsyncRequests_Clear, where it is still live because no completion ran. The script can read the
// buffer during the event, since it is deleted only here.
void AsyncEvent_Free(HTTP_REQ_CONTEXT* request)
{
    auto* posted = static_cast<PostedEvent*>(request->m_pUserData);
    if (!posted) return;
    DestroyMapIfLive(posted->map);
    if (posted->buffer >= 0 && Buffer_Get(posted->buffer)) Buffer_Delete(posted->buffer);
    MemoryManager::Free(posted);
    request->m_pUserData = nullptr;
}

// The record is linked as Running, which the pump passes over, and becomes Finished only once it
// is fully built. From then on a pump on another thread may delete it, so the returned pointer
// must not be relied on without HttpMutex.
HTTP_REQ_CONTEXT* Post(int mapIndex, int bufferIndex, int subtype)
{
    auto* posted = static_cast<PostedEvent*>(MemoryManager::Alloc(sizeof(PostedEvent), __FILE__, __LINE__, true));
    *posted = {mapIndex, subtype, bufferIndex};
    auto* request = new HTTP_REQ_CONTEXT(nullptr, 0, AsyncEvent_Complete, AsyncEvent_Free, posted, true);
    HttpRequest_SetState(request, kAsyncState_Finished);
    return request;
}

} // namespace

// Links the new record into the list. With A, B listed, a record C without append gives C, A, B,
// and a posted D then gives C, A, B, D.
HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int bufferSize, TAsyncComplete completion, TAsyncFree freeFunction,
                                   void* userData, bool append)
    : m_pUserData(userData), m_pCompletion(completion), m_pFree(freeFunction)
{
    MutexLock http(HttpMutex());
    // Needed for the g_DsMaps.Add at the end, and taken after HttpMutex to keep the lock order.
    DsMutexLock ds;
    if (bufferSize > 0) {
        m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(bufferSize), __FILE__, __LINE__, false));
        std::memset(m_pData, 0xFF, size_t(bufferSize));
        m_bufferSize = bufferSize;
    }
    // The record gets the value before the increment, so the first id after a start or
    // AsyncRequests_Clear is 0.
    m_id = g_nextId++;
    if (url) m_pUrl = kk_strdup(url);
    if (append && g_tail) {
        g_tail->m_pNext = this;
        g_tail = this;
    } else {
        m_pNext = g_head;
        g_head = this;
        if (!g_tail) g_tail = this;
    }
    m_headerMap = g_DsMaps.Add(new CDS_Map(256));
}

// Must run on a record that is already unlinked, otherwise its neighbours and g_tail would keep
// pointing at freed memory.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MutexLock http(HttpMutex());
    MemoryManager::Free(m_pData);
    MemoryManager::Free(m_pUrl);
    m_pData = nullptr;
    m_pUrl = nullptr;
    if (m_headerMap >= 0) {
        DsMutexLock ds;
        if (g_DsMaps.Get(m_headerMap)) g_DsMaps.Destroy(m_headerMap);
        m_headerMap = -1;
    }
}

HTTP_REQ_CONTEXT* AsyncEvent_PostMap(int mapIndex, int subtype) { return Post(mapIndex, -1, subtype); }

HTTP_REQ_CONTEXT* AsyncEvent_PostMapAndBuffer(int mapIndex, int bufferIndex, int subtype)
{
    return Post(mapIndex, bufferIndex, subtype);
}

// Neither the completion nor the free function runs, so whatever m_pUserData holds remains the
// caller's concern. A record the pump has already unlinked is not found and nothing is deleted.
void HttpRequest_Remove(HTTP_REQ_CONTEXT* request)
{
    MutexLock http(HttpMutex());
    if (request && Unlink(request)) delete request;
}

Mutex& HttpRequest_Mutex() { return HttpMutex(); }

void HttpRequest_SetState(HTTP_REQ_CONTEXT* request, int state)
{
    MutexLock http(HttpMutex());
    // Once this stores Finished and the mutex is released, the pump may delete the record, so it
    // has to be the producer's last access.
    request->m_state = state;
}

// Searching by id lets a producer finish a record without keeping a pointer that may have been
// deleted. The fill function must not remove the record, because its state is written afterwards.
bool HttpRequest_FinishById(int id, void (*fill)(HTTP_REQ_CONTEXT* request, void* user), void* user)
{
    MutexLock http(HttpMutex());
    for (HTTP_REQ_CONTEXT* r = g_head; r; r = r->m_pNext)
        if (r->m_id == id) {
            if (fill) fill(r, user);
            r->m_state = kAsyncState_Finished;
            return true;
        }
    return false;
}

// The value is only a forecast: after the mutex is released another thread can create a record and
// take this id.
int HttpRequest_NextId()
{
    MutexLock http(HttpMutex());
    return g_nextId;
}

void AsyncRequests_Pump(TAsyncDispatch dispatch)
{
    MutexLock http(HttpMutex());
    DsMutexLock ds;
    HTTP_REQ_CONTEXT* r = g_head;
    while (r) {
        if (!r->m_active) {
            r = r->m_pNext;
            continue;
        }
        if (r->m_pUpdate) r->m_pUpdate(r);
        // The pump leaves the state at Progress, so the event repeats on later passes until the
        // producer changes the state.
        if (r->m_state == kAsyncState_Progress && r->m_pCompletion) {
            g_AsyncLoadIndex = DsMap_CreateWithPairs(5, "id", double(r->m_id), static_cast<const char*>(nullptr),
                                                     "status", 1.0, static_cast<const char*>(nullptr), "url", 0.0,
                                                     r->m_pUrl ? r->m_pUrl : "", "contentLength",
                                                     double(r->m_contentLength), static_cast<const char*>(nullptr),
                                                     "sizeDownloaded", double(r->m_bytesReceived),
                                                     static_cast<const char*>(nullptr));
            if (dispatch) dispatch(kAsyncSubtype_Http);
            DestroyMapIfLive(g_AsyncLoadIndex);
            g_AsyncLoadIndex = -1;
        }
        // Read after m_pUpdate on purpose: an update that finishes its record, as
        // AsyncSaveLoad_Process does, gets it completed in this same visit.
        if (r->m_state != kAsyncState_Finished) {
            r = r->m_pNext;
            continue;
        }
        // Unlinked before any callback, so an event that removes or finishes this id no longer
        // finds it and cannot delete it a second time.
        Unlink(r);
        if (r->m_pCompletion) {
            g_AsyncLoadIndex = -1;
            int map = -1;
            const int subtype = r->m_pCompletion(r, r->m_pUserData, &map);
            g_AsyncLoadIndex = map;
            // A subtype below 60 raises no event, but its map is still destroyed below.
            if (subtype >= 60 && dispatch) dispatch(subtype);
            DestroyMapIfLive(g_AsyncLoadIndex);
            g_AsyncLoadIndex = -1;
        }
        if (r->m_pFree) r->m_pFree(r);
        delete r;
        // Callbacks may have added or removed records, so a saved next pointer could be stale.
        // Restarting at the head also picks up events posted during the dispatch.
        r = g_head;
    }
}

void LoadSave_ParseHeaders(HTTP_REQ_CONTEXT* request, const char* headers)
{
    if (!request || !headers) return;
    DsMutexLock ds;
    CDS_Map* map = g_DsMaps.Get(request->m_headerMap);
    if (!map) return;
    const char* p = headers;
    while (*p) {
        const size_t length = std::strcspn(p, "\r\n");
        const std::string line(p, length);
        p += length;
        while (*p == '\r' || *p == '\n') ++p;
        // Splits at the first ": ". In "Content-Type: text/html" it is at 12, so the key is the
        // first 12 characters and the value starts at 14. A status line such as "HTTP/1.1 200 OK"
        // has none and is skipped.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        RValue key, value;
        RValue_InitString(&key, line.substr(0, colon).c_str());
        RValue_InitString(&value, line.substr(colon + 2).c_str());
        map->Add(&key, &value);
        RValue_FreeIfRef(&key);
        RValue_FreeIfRef(&value);
    }
}

void AsyncRequests_Clear()
{
    MutexLock http(HttpMutex());
    while (HTTP_REQ_CONTEXT* r = g_head) {
        // Each record leaves the list before its free function runs, and g_tail is cleared with
        // the last one so that a later append cannot write to a deleted record.
        g_head = r->m_pNext;
        if (!g_head) g_tail = nullptr;
        r->m_pNext = nullptr;
        if (r->m_pFree) r->m_pFree(r);
        delete r;
    }
    g_nextId = 0;   // the next game's requests are numbered from the start again
}

int AsyncRequests_Count()
{
    MutexLock http(HttpMutex());
    int n = 0;
    for (const HTTP_REQ_CONTEXT* r = g_head; r; r = r->m_pNext) ++n;
    return n;
}

int32_t* AsyncRequest_CounterAddress() { return &g_nextId; }
