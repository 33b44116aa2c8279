// The HTTP transport (the design is described in Http_Transport.h).
#include "Files/Networking/Http_Transport.h"

#include "Compat/Net/Net_Http.h"
#include "Files/Code/Code_Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/Thread.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// A nonzero value lets Http_ReapThreads print the error text of failed requests.
uint8_t Http_UsedByScripts = 0;

namespace {

enum class HttpKind { Get, Post, Request };

// Method, headers and body are copied into the record because the request may wait in the queue,
// and a worker reads them after the starting call has returned.
struct HttpRequestFull : HTTP_REQ_CONTEXT {
    HttpRequestFull(const char* url, TAsyncComplete completion, TAsyncFree freeFunction, void* userData)
        : HTTP_REQ_CONTEXT(url, kHttpInitialBuffer, completion, freeFunction, userData, false)
    {
    }
    HttpKind kind = HttpKind::Get;
    std::string method;
    std::string headers;
    std::vector<uint8_t> body;
    // An empty body and no body are different: LoadSave_HttpPost with null text sets this flag
    // with zero bytes.
    bool hasBody = false;
    bool noCookies = false;
    std::string errorText;      // empty: no error
};

struct WorkerSlot {
    Thread* thread;
    HttpRequestFull* request;
};

// The first g_workerCount entries are live, without gaps. A request goes to g_waiting when Start
// finds no free slot.
WorkerSlot g_workers[kHttpMaxWorkers];
int g_workerCount = 0;
std::deque<HttpRequestFull*> g_waiting;     // oldest first

std::string g_lastMethod, g_lastHeaders;
HttpTransportCall g_last{"", "", nullptr, -1, false};

void Note(const char* method, const char* headers, const uint8_t* body, int bodyLength, bool hasCookie)
{
    // The strings must be assigned before their c_str pointers are taken, because assignment can
    // move the text. The body is kept as the caller's pointer and is not copied.
    g_lastMethod = method ? method : "";
    g_lastHeaders = headers ? headers : "";
    g_last = {g_lastMethod.c_str(), g_lastHeaders.c_str(), body, bodyLength, hasCookie};
}

// Receives the answer into the record, as the worker's sink.
struct RecordSink : NetHttpSink {
    explicit RecordSink(HttpRequestFull* r) : request(r) {}
    HttpRequestFull* request;

    // Both run on the request's thread while the pump reads the record on the main thread: they
    // write its fields under "HttpMutex", as the pump reads them.
    void OnResponse(int status, const std::string& rawHeaders, int64_t contentLength) override
    {
        MutexLock hold(HttpRequest_Mutex());
        request->m_status = status;
        LoadSave_ParseHeaders(request, rawHeaders.c_str());
        HttpRequest_SetState(request, kAsyncState_Progress);
        if (contentLength >= 0 && contentLength < INT32_MAX) {
            request->m_contentLength = int32_t(contentLength);
            // The announced length is the server's word: room for it is made only up to a bound,
            // beyond that the buffer grows with the bytes that really arrive.
            const int64_t room = std::min<int64_t>(int64_t(contentLength) + 1, kHttpMaxPreallocation);
            // A failed Grow is ignored here because this is only a head start: OnBody grows again
            // or refuses when bytes arrive. A length of 1000 asks for 1001 bytes if the bound
            // allows.
            if (request->m_bufferSize < room) Grow(room);
        }
    }

    bool OnBody(const uint8_t* bytes, size_t length) override
    {
        MutexLock hold(HttpRequest_Mutex());
        const int64_t needed = int64_t(request->m_bytesReceived) + int64_t(length);
        if (needed >= INT32_MAX) return false;   // counts are 32-bit: a larger answer is refused
        if (needed > request->m_bufferSize) {
            // Growing by half keeps the number of copies low: from 1000, a need for 2000 goes over
            // 1500 to 2250. The cap below still holds needed, which is less than INT32_MAX here.
            int64_t size = request->m_bufferSize > 0 ? request->m_bufferSize : kHttpInitialBuffer;
            while (size < needed) size += size / 2;
            if (!Grow(std::min<int64_t>(size, INT32_MAX - 1))) return false;
        }
        std::memcpy(request->m_pData + request->m_bytesReceived, bytes, length);
        request->m_bytesReceived = int32_t(needed);
        return true;
    }

    // Call with "HttpMutex" held, or the pump could read m_pData while it is being replaced. The
    // received bytes are copied before the old block is released, and a failed allocation leaves
    // the record unchanged.
    bool Grow(int64_t size)
    {
        auto* data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(size), __FILE__, __LINE__, false));
        if (!data) return false;
        if (request->m_pData && request->m_bytesReceived > 0) std::memcpy(data, request->m_pData, size_t(request->m_bytesReceived));
        MemoryManager::Free(request->m_pData);
        request->m_pData = data;
        request->m_bufferSize = int32_t(size);
        return true;
    }
};

// Carries out one transfer, blocking in NetHttp_Perform while RecordSink fills the record. The
// local request borrows pointers into that record, so the record must live until the thread has
// ended. The Finished state is not set here but by Http_ReapThreads after the join.
int64_t Http_WorkerThread(Thread* thread)
{
    auto* r = static_cast<HttpRequestFull*>(thread->userData);
    NetHttpRequest request;
    request.url = r->m_pUrl;
    request.userAgent = "Playforge HTTP";
    switch (r->kind) {
    case HttpKind::Get: request.method = "GET"; break;
    case HttpKind::Post:
        request.method = "POST";
        request.headers = "Content-Type: application/x-www-form-urlencoded";
        break;
    case HttpKind::Request:
        request.method = r->method.c_str();
        request.headers = r->headers.c_str();
        if (r->method == "POST") HttpRequest_SetState(r, kHttpState_SendingPost);
        else if (r->method == "GET") HttpRequest_SetState(r, kHttpState_Sent);
        break;
    }
    if (r->hasBody) {
        request.body = r->body.data();
        request.bodyLength = r->body.size();
    }
    // A URL naming port 443 is spoken to over TLS whatever its scheme says.
    if (const char* scheme = r->m_pUrl ? std::strstr(r->m_pUrl, "://") : nullptr) {
        const char* host = scheme + 3;
        // The authority ends at the first slash, question mark or hash, so ":443" in a path or
        // query is not taken for the port. The text after the last colon must be exactly 443:
        // "host:443" matches, "host:8443" does not.
        const char* end = host + std::strcspn(host, "/?#");
        const std::string authority(host, end);
        const size_t colon = authority.rfind(':');
        request.forceSecure = colon != std::string::npos && authority.compare(colon + 1, std::string::npos, "443") == 0;
    }
    if (r->kind != HttpKind::Request) HttpRequest_SetState(r, kHttpState_Sent);
    RecordSink sink(r);
    NetHttpFailure failure;
    if (!NetHttp_Perform(request, sink, &failure)) {
        r->m_failed = 1;
        r->errorText = std::string(failure.operation ? failure.operation : "HttpSendRequest") + ": " + failure.message + "\n";
        if (r->errorText.size() > 511) r->errorText.resize(511);
        return 0xFFFFFFFF;
    }
    return 0;
}

// False when every worker slot is taken.
bool StartHttpThread(HttpRequestFull* request)
{
    if (g_workerCount >= kHttpMaxWorkers) return false;
    auto* thread = new Thread;
    if (!thread->Start(Http_WorkerThread, request, "Http Thread", kThreadPriority_Normal)) {
        g_DebugConsole.Output("Create Http Thread: error %d\n", thread->lastError);
        delete thread;
        // Returning true after a failed start keeps Start from queueing the request that has just
        // been removed.
        HttpRequest_Remove(request);
        return true;
    }
    g_workers[g_workerCount++] = {thread, request};
    return true;
}

HTTP_REQ_CONTEXT* Start(HttpRequestFull* request, int waitingState)
{
    if (!StartHttpThread(request)) {
        HttpRequest_SetState(request, waitingState);
        g_waiting.push_back(request);
    }
    return request;
}

void CopyBody(HttpRequestFull* r, const uint8_t* body, int length)
{
    if (!body) return;
    // A negative length means NUL-terminated text. A length of zero still counts as a body.
    const size_t n = length < 0 ? std::strlen(reinterpret_cast<const char*>(body)) : size_t(length);
    r->body.assign(body, body + n);
    r->hasBody = true;
}

} // namespace

HTTP_REQ_CONTEXT* LoadSave_HttpGet(const char* url, TAsyncComplete completion, TAsyncFree freeFunction, void* userData)
{
    Note("GET", "", nullptr, -1, false);
    auto* r = new HttpRequestFull(url, completion, freeFunction, userData);
    return Start(r, kHttpState_WaitingGet);
}

HTTP_REQ_CONTEXT* LoadSave_HttpPost(const char* url, const char* text, TAsyncComplete completion, TAsyncFree freeFunction,
                                    void* userData)
{
    Note("POST", "", reinterpret_cast<const uint8_t*>(text), -1, false);
    auto* r = new HttpRequestFull(url, completion, freeFunction, userData);
    r->kind = HttpKind::Post;
    CopyBody(r, reinterpret_cast<const uint8_t*>(text ? text : ""), -1);
    return Start(r, kHttpState_WaitingPost);
}

HTTP_REQ_CONTEXT* LoadSave_HttpRequest(const char* url, const char* method, const char* headers, const uint8_t* body,
                                       TAsyncComplete completion, TAsyncFree freeFunction, void* userData, int bodyLength,
                                       bool hasCookie)
{
    Note(method, headers, body, bodyLength, hasCookie);
    auto* r = new HttpRequestFull(url, completion, freeFunction, userData);
    r->kind = HttpKind::Request;
    r->method = method ? method : "GET";
    r->headers = headers ? headers : "";
    r->noCookies = hasCookie;
    CopyBody(r, body, bodyLength);
    return Start(r, kHttpState_WaitingRequest);
}

void Http_ReapThreads()
{
    for (int i = 0; i < g_workerCount;) {
        WorkerSlot& slot = g_workers[i];
        if (slot.thread->IsRunning()) {
            ++i;
            continue;
        }
        // The join comes first: after it the worker no longer touches the record, so errorText can
        // be read without the lock and the Finished state cannot be overwritten by the worker.
        slot.thread->Join();
        if (!slot.request->errorText.empty() && Http_UsedByScripts)
            g_DebugConsole.Output("HttpError:%s\n", slot.request->errorText.c_str());
        HttpRequest_SetState(slot.request, kAsyncState_Finished);
        delete slot.thread;
        // The last live entry fills the gap and i stays put, so that entry is examined next. With
        // slots A, B, C and A finished, C moves to index 0.
        slot = g_workers[--g_workerCount];
        // This is a loop because a thread that fails to start leaves the slot free for the next
        // waiting request.
        while (g_workerCount < kHttpMaxWorkers && !g_waiting.empty()) {
            HttpRequestFull* next = g_waiting.front();
            g_waiting.pop_front();
            // Set before the thread starts, so that it cannot overwrite a state the worker sets.
            HttpRequest_SetState(next, kAsyncState_Running);
            StartHttpThread(next);
        }
    }
}

int Http_RunningWorkers() { return g_workerCount; }

void Http_WaitForWorkers()
{
    // Every turn ends at least one transfer (each is bounded by its own time-outs).
    while (g_workerCount > 0) {
        // Http_ReapThreads also starts waiting requests, so the outer loop drains the queue too.
        // It joins these threads again, so Join must accept a second call.
        for (int i = 0; i < g_workerCount; ++i) g_workers[i].thread->Join();
        Http_ReapThreads();
    }
}

// The reference is to one shared record, which the next request call overwrites.
const HttpTransportCall& HttpTransport_LastCall() { return g_last; }
