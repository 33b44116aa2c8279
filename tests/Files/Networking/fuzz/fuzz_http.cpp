// libFuzzer target of the HTTP answer reader: each input is the whole answer a loopback peer sends
// to one http_get (called through the built-in table), after which it closes the connection. The
// transport's worker reads it; the frame's asynchronous step then runs the request's completion,
// which posts the event map that the data structures' shutdown sweep frees again.
#include "Compat/Net/Net_Socket.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/fuzz/FuzzKit.h"

#include <string>
#include <thread>

using namespace fuzzkit;

namespace {

NetSocket g_listen = kNetInvalidSocket;
std::string g_url;

void Init()
{
    static const bool ready = [] {
        Fuzz_InitFileGroup();
        g_listen = Net_CreateStream();
        Net_SetReuseAddress(g_listen, true);
        if (Net_Bind(g_listen, 0x7F000001, 0) != 0 || Net_Listen(g_listen, 4) != 0) std::abort();
        g_url = "http://127.0.0.1:" + std::to_string(Net_LocalPort(g_listen)) + "/answer";
        return true;
    }();
    (void)ready;
}

// One connection: the request's head is read, the answer sent, the connection closed.
void Answer(const uint8_t* data, size_t size)
{
    uint8_t ready = 0;
    if (Net_Wait(&g_listen, 1, &ready, 5000, false) != 1) return;
    const NetSocket c = Net_Accept(g_listen, nullptr, nullptr);
    if (c == kNetInvalidSocket) return;
    std::string request;
    char chunk[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int r = Net_Recv(c, chunk, sizeof chunk);
        if (r <= 0) break;
        request.append(chunk, size_t(r));
    }
    for (size_t at = 0; at < size;) {
        const int sent = Net_Send(c, data + at, int(std::min<size_t>(size - at, 1 << 20)));
        if (sent <= 0) break;
        at += size_t(sent);
    }
    Net_Close(c);
}

// Seeds: answers as servers send them (the reader's own test server's forms).
void WriteSeeds()
{
    Fuzz_Seed("length", std::string("HTTP/1.1 200 OK\r\nX-Test: yes\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world"));
    Fuzz_Seed("close", std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + std::string(3000, 'z'));
    Fuzz_Seed("chunked", std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: a=b\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
    Fuzz_Seed("missing", std::string("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\nContent-Type: text/plain\r\n\r\nnope"));
    Fuzz_Seed("short", std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"));
}

} // namespace

FUZZ_SEEDS(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Init();
    std::thread peer([&] { Answer(data, size); });
    RValue id = Fuzz_Call("http_get", {Text(g_url.data(), g_url.size())});
    RValue_FreeIfRef(&id);
    peer.join();
    Http_WaitForWorkers();
    AsyncRequests_Pump([](int) {});
    DS_FreeAll();
    return 0;
}
