// Minimal stand-in for the asynchronous request list with its frame pump, the async event maps and the async event dispatch, to be replaced by their modules.
#include "Files/Buffer/StandIn_AsyncRequests.h"

#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

// Keeps pending requests on a singly linked list and drives them to completion. A constructed
// request links itself in, and the pump runs its update callback on each pass until the state is
// 7. The pump then unlinks it, runs its completion, dispatches the returned event while
// g_AsyncLoad holds the map index, and destroys the map and the request. The hook sees the
// dispatched subtype.
int g_AsyncLoad = -1;
void (*g_pAsyncEventHook)(int subtype) = nullptr;

namespace {
HTTP_REQ_CONTEXT* g_head = nullptr;
int g_nextId = 0;
} // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int, TAsyncComplete completion, TAsyncFree freeFunction,
                                   void* userData, bool append)
    : m_pUserData(userData), m_pCompletion(completion), m_pFree(freeFunction), m_id(g_nextId++)
{
    if (url) m_pUrl = kk_strdup(url);
    if (append && g_head) {
        HTTP_REQ_CONTEXT* tail = g_head;
        while (tail->m_pNext) tail = tail->m_pNext;
        tail->m_pNext = this;
    } else {
        m_pNext = g_head;
        g_head = this;
    }
}

// Does not unlink the request, so it must be off the list before deletion, as the pump ensures.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() { MemoryManager::Free(m_pUrl); }

void HttpRequest_Pump()
{
    HTTP_REQ_CONTEXT* r = g_head;
    while (r) {
        if (!r->m_active) { r = r->m_pNext; continue; }
        if (r->m_pUpdate) r->m_pUpdate(r);
        if (r->m_state != 7) { r = r->m_pNext; continue; }
        // Unlinking comes before the callbacks, so a completion can add new requests without
        // disturbing this removal.
        HTTP_REQ_CONTEXT** link = &g_head;
        while (*link != r) link = &(*link)->m_pNext;
        *link = r->m_pNext;
        if (r->m_pCompletion) {
            g_AsyncLoad = -1;
            const int subtype = r->m_pCompletion(r, r->m_pUserData, &g_AsyncLoad);
            if (subtype >= 60) Run_DispatchAsyncEvent(subtype);
            if (g_AsyncLoad >= 0) DsMap_DestroyIndex(g_AsyncLoad);
            g_AsyncLoad = -1;
        }
        if (r->m_pFree) r->m_pFree(r);
        delete r;
        // Callbacks may have changed the list, so the walk restarts; active requests nearer the
        // head are updated again.
        r = g_head;
    }
}

bool DsMap_FindReal(int index, const char* key, double* out)
{
    CDS_Map* map = DsMap_Get(index);
    if (!map) return false;
    RValue k;
    RValue_InitString(&k, key);
    CDS_MapEntry* entry = map->Find(&k);
    RValue_FreeIfRef(&k);
    if (!entry) return false;
    *out = RValue_ToReal(&entry->m_Value);
    return true;
}

void Run_DispatchAsyncEvent(int subtype)
{
    if (g_pAsyncEventHook) g_pAsyncEventHook(subtype);
}
