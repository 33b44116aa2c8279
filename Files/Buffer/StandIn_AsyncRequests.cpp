// Minimal stand-in for the asynchronous request list with its frame pump, the async event maps and the async event dispatch, to be replaced by their modules.
#include "Files/Buffer/StandIn_AsyncRequests.h"

#include "Platform/MemoryManager.h"

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

int g_AsyncLoad = -1;
void (*g_pAsyncEventHook)(int subtype) = nullptr;

namespace {
HTTP_REQ_CONTEXT* g_head = nullptr;
int g_nextId = 0;
std::vector<std::map<std::string, double>*> g_maps;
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

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() { MemoryManager::Free(m_pUrl); }

void HttpRequest_Pump()
{
    HTTP_REQ_CONTEXT* r = g_head;
    while (r) {
        if (!r->m_active) { r = r->m_pNext; continue; }
        if (r->m_pUpdate) r->m_pUpdate(r);
        if (r->m_state != 7) { r = r->m_pNext; continue; }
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
        r = g_head;
    }
}

int DsMap_CreateWithPairs(int count, ...)
{
    auto* m = new std::map<std::string, double>;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        const double real = va_arg(args, double);
        (void)va_arg(args, const char*);   // text values are not kept by the stand-in
        m->emplace(key, real);
    }
    va_end(args);
    g_maps.push_back(m);
    return int(g_maps.size()) - 1;
}

void DsMap_DestroyIndex(int index)
{
    if (index < 0 || index >= int(g_maps.size())) return;
    delete g_maps[size_t(index)];
    g_maps[size_t(index)] = nullptr;
}

bool DsMap_FindReal(int index, const char* key, double* out)
{
    if (index < 0 || index >= int(g_maps.size()) || !g_maps[size_t(index)]) return false;
    auto it = g_maps[size_t(index)]->find(key);
    if (it == g_maps[size_t(index)]->end()) return false;
    *out = it->second;
    return true;
}

void Run_DispatchAsyncEvent(int subtype)
{
    if (g_pAsyncEventHook) g_pAsyncEventHook(subtype);
}
