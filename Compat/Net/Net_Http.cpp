// One HTTP transfer over libcurl (the contract is described in Net_Http.h).
#include "Compat/Net/Net_Http.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

// State the libcurl callbacks share through their user pointer. It lives on the stack of
// NetHttp_Perform, which is enough because the transfer ends before that function returns.
struct Transfer {
    NetHttpSink* sink;
    CURL* curl;
    std::string headers;        // of the response being received
    bool announced = false;     // OnResponse has been called
    bool stopped = false;       // the sink asked to stop

    // Runs from the first body write, or after the transfer when no body came. The flag keeps
    // OnResponse to one call and ahead of the first OnBody.
    void Announce()
    {
        if (announced) return;
        announced = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
        sink->OnResponse(int(status), headers, int64_t(length));
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // After a 301 followed by a 200, only the lines of the 200 are left for OnResponse.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t->headers.clear();   // a new response (redirect, 100)
    // A line that would take the text past 1048576 bytes is dropped whole. The full count is still
    // returned, since any other count makes libcurl abort the transfer.
    if (t->headers.size() + n <= 1 << 20) t->headers.append(data, n);       // header text is bounded
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    t->Announce();
    const size_t n = size * count;
    if (!t->sink->OnBody(reinterpret_cast<const uint8_t*>(data), n)) {
        // The short count makes libcurl fail the transfer with a write error; this flag lets
        // NetHttp_Perform tell that from a network failure.
        t->stopped = true;
        return 0;
    }
    return n;
}

// Errors of the address or the connection name their own step. The rest depend on progress: a
// time-out before any body byte is "HttpSendRequest", one after it "InternetReadFile".
const char* OperationOf(CURLcode code, bool announced)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "InternetCanonicalizeUrl";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return "InternetConnect";
    default: return announced ? "InternetReadFile" : "HttpSendRequest";
    }
}

} // namespace

bool NetHttp_Perform(const NetHttpRequest& request, NetHttpSink& sink, NetHttpFailure* failure)
{
    static std::once_flag s_init;
    // Global set-up must run once before any transfer, and several worker threads may get here
    // together.
    std::call_once(s_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    failure->operation = nullptr;
    failure->message.clear();

    CURL* curl = curl_easy_init();
    if (!curl) {
        failure->operation = "InternetOpen";
        failure->message = "cannot start a transfer";
        return false;
    }
    std::string url = request.url ? request.url : "";
    if (request.forceSecure && url.compare(0, 7, "http://") == 0) url = "https://" + url.substr(7);

    curl_slist* headers = nullptr;
    if (request.headers) {
        const char* p = request.headers;
        while (*p) {
            // Splits at any run of CR or LF, so "A: 1\r\nB: 2" becomes two list entries and blank
            // lines vanish.
            const size_t length = std::strcspn(p, "\r\n");
            std::string line(p, length);
            p += length;
            while (*p == '\r' || *p == '\n') ++p;
            // The library writes the body's true length itself.
            if (line.empty() || strncasecmp(line.c_str(), "Content-Length:", 15) == 0) continue;
            headers = curl_slist_append(headers, line.c_str());
        }
    }
    // A header name without a value removes the one libcurl would add itself, so a large body is
    // sent without waiting for a "100 Continue".
    headers = curl_slist_append(headers, "Expect:");

    Transfer t{&sink, curl, {}};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);     // a stalled server frees its worker
    // Less than 1 byte a second for 120 seconds ends the transfer. There is no limit on the total
    // time, so a slow but steady download runs on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    const char* method = request.method ? request.method : "GET";
    if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodyLength));
        // libcurl keeps this pointer and does not copy the bytes, so the body must stay valid
        // until the transfer ends. The explicit size above lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body));
        // The body options already select POST; for another method only the verb is replaced and
        // the body still goes out.
        if (std::strcmp(method, "POST") != 0) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    } else if (std::strcmp(method, "GET") == 0) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (std::strcmp(method, "HEAD") == 0) {
        // Tells libcurl that no body follows. With only the verb changed it would wait for the
        // bytes that Content-Length announces.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }

    const CURLcode code = curl_easy_perform(curl);
    const bool ok = code == CURLE_OK;
    if (ok) t.Announce();
    else if (!t.stopped) {
        failure->operation = OperationOf(code, t.announced);
        failure->message = curl_easy_strerror(code);
    } else {
        failure->operation = "InternetReadFile";
        failure->message = "the answer could not be stored";
    }
    // The handle refers to this list without owning it, so the list is freed only after the
    // transfer is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}
