// HTTP requests against a local server started by the test: status, headers and body through
// the HTTP built-ins, progress while a body arrives, and the queue beyond the worker limit.
#include "Files/Function/Function_File.h"
#include "Files/Networking/Http_Transport.h"
#include "tests/Files/Networking/HttpTestServer.h"
#include "tests/Files/Networking/NetTestKit.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Win32/Startup_Builtins.h"

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace {

// Requests run on worker threads, so a test starts them, calls Finish and then looks up each
// outcome in events by request id. The server is a member of the fixture and is destroyed only
// after TearDown has run, so it outlives the workers that talk to it.
struct Http : NetFixture {
    void SetUp() override
    {
        int id = -1;   // the network group may be registered already
        // The lookup goes by name because a table that merely holds entries would not prove that
        // the file group is among them.
        if (!BuiltinTable_Find("http_get", &id)) InitFunctions_File();
        Error_ClearLast();
    }
    // A test that stops early at a failed ASSERT can leave requests running; they are waited for
    // here, while the server still exists.
    void TearDown() override { Http_WaitForWorkers(); }
    // Every request ended and its event dispatched.
    void Finish()
    {
        // The wait comes first, so one pump is enough to find the final event of each request.
        Http_WaitForWorkers();
        PumpEvents(&events);
    }
    // Gives the event that ended the request, or null if there was none. The pointer goes into
    // events and is good only until that container changes.
    const NetEvent* ById(int id)
    {
        // Status 1 marks a progress report, which carries the same id as the final event and would
        // otherwise be found first.
        for (const NetEvent& e : events)
            if (e.Number("id") == id && e.Number("status") != 1) return &e;
        return nullptr;
    }
    HttpTestServer server;
};

TEST_F(Http, BuiltinsReceiveStatusHeadersAndBody)
{
    const int hello = int(Real("http_get", {server.Url("/hello")}));
    const int missing = int(Real("http_get", {server.Url("/missing")}));
    const int post = int(Real("http_post_string", {server.Url("/echo"), "a=1&b=2"}));
    // The key is followed by a number and a text; the header value travels in the text.
    const int headers = DsMap_CreateWithPairs(1, "Content-Type", 0.0, "text/plain");
    const int put = int(Real("http_request", {server.Url("/echo"), "PUT", headers, "body text"}));
    const int big = int(Real("http_get", {server.Url("/big")}));
    // Ids are handed out in call order, without a gap between two requests.
    EXPECT_EQ(missing, hello + 1);
    Finish();

    // ASSERT ends the test here if the event is missing, before the lines below dereference the
    // pointer.
    ASSERT_NE(ById(hello), nullptr);
    EXPECT_EQ(ById(hello)->subtype, 62);
    EXPECT_EQ((*ById(hello))["result"], "hello world");
    EXPECT_EQ(ById(hello)->Number("http_status"), 200);
    EXPECT_EQ(ById(hello)->Number("status"), 0);
    EXPECT_EQ((*ById(hello))["header:X-Test"], "yes");
    EXPECT_EQ((*ById(hello))["url"], server.Url("/hello"));
    EXPECT_EQ(ById(missing)->Number("http_status"), 404);
    EXPECT_EQ((*ById(missing))["result"], "nope");
    // The server echoes method, content type and body, so this also pins the form content type
    // that http_post_string adds by itself.
    EXPECT_EQ((*ById(post))["result"], "POST|application/x-www-form-urlencoded|a=1&b=2");
    EXPECT_EQ((*ById(put))["result"], "PUT|text/plain|body text");
    EXPECT_EQ((*ById(big))["result"], std::string(300000, 'z')) << "read to the end without a length, the buffer growing";
}

TEST_F(Http, AnswerIntoAnEmptyBuffer)
{
    // One byte of room, so the eleven bytes of the answer fit only if the buffer grows.
    const int buffer = Buffer_Create(1, eBuffer_Grow, 1);
    // With a buffer id as the last argument the answer goes into that buffer; -1 stands in for the
    // header map.
    const int id = int(Real("http_request", {server.Url("/hello"), "GET", -1, buffer}));
    Finish();
    ASSERT_NE(ById(id), nullptr);
    // For an answer into a buffer, "result" holds the byte count and not the text: "hello world"
    // is 11 bytes.
    EXPECT_EQ(ById(id)->Number("result"), 11);
    EXPECT_EQ(ById(id)->Number("sizeDownloaded"), 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer_Get(buffer)->m_data), 11), "hello world");
}

TEST_F(Http, FailedTransferEndsWithAnEventAndItsErrorLine)
{
    Http_UsedByScripts = 1;
    const int id = int(Real("http_get", {"http://127.0.0.1:1/"}));
    // Only Finish runs under the capture, so the error line has to be written during the wait or
    // the pump to be found.
    const std::string console = Console([&] { Finish(); });
    EXPECT_NE(console.find("HttpError:InternetConnect: "), std::string::npos) << console;
    ASSERT_NE(ById(id), nullptr);
    EXPECT_EQ(ById(id)->Number("status"), -1);
}

// An answer cut short (the connection closed before the announced length) is a failure, although
// part of its body arrived: "status" -1, no file written, the buffer left as it was.
TEST_F(Http, AnswerCutShortIsAFailure)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const auto save = std::filesystem::temp_directory_path() / ("kk_http_" + std::to_string(::getpid()));
    std::filesystem::create_directories(save);
    LoadSave_SetFolders(save.c_str(), save.c_str());
    // Puts an earlier file in place, so the test can tell a download that was dropped from one
    // that replaced it.
    ASSERT_TRUE(LoadSave_WriteSaveFile("short.bin", "old", 3));
    // Announces 100,000 bytes and sends 5,000, so the read ends 95,000 bytes early.
    server.AddRaw("/short", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 's'));
    Http_UsedByScripts = 1;
    // The same broken answer goes to the three possible targets: a text result, a file and a
    // buffer.
    const int text = int(Real("http_get", {server.Url("/short")}));
    const int file = int(Real("http_get_file", {server.Url("/short"), "short.bin"}));
    const int buffer = Buffer_Create(1, eBuffer_Grow, 1);
    const int into = int(Real("http_request", {server.Url("/short"), "GET", -1, buffer}));
    const std::string console = Console([&] { Finish(); });
    EXPECT_NE(console.find("HttpError:InternetReadFile: "), std::string::npos) << console;
    for (int id : {text, file, into}) {
        ASSERT_NE(ById(id), nullptr) << id;
        EXPECT_EQ(ById(id)->Number("status"), -1) << id;
        // The status line did arrive, so "http_status" stays 200; only "status" tells that the
        // transfer failed.
        EXPECT_EQ(ById(id)->Number("http_status"), 200) << id;
    }
    EXPECT_EQ((*ById(text))["result"], std::string(5000, 's')) << "what arrived stays readable";
    uint32_t size = 0;
    // The returned block belongs to the caller and goes back through MemoryManager::Free.
    uint8_t* kept = LoadSave_ReadSaveFile("short.bin", &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept), size), "old");
    MemoryManager::Free(kept);
    EXPECT_EQ(Buffer_Get(buffer)->m_position, 0);
    std::filesystem::remove_all(save);
}

// A huge announced length is not taken as the room to make ahead.
TEST_F(Http, HugeContentLengthIsNotPreallocated)
{
    server.AddRaw("/huge", "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n" + std::string(10, 'h'));
    // These are static because the callback is passed as a plain function and so cannot capture
    // locals.
    static int32_t room = 0;
    static int32_t status = 0;
    LoadSave_HttpGet(server.Url("/huge").c_str(), [](HTTP_REQ_CONTEXT* r, void*, int*) {
        room = r->m_bufferSize;
        // Ten of 2,000,000,000 bytes arrived, so the request does not count as complete and status
        // becomes -1.
        status = HttpRequest_Complete(r) ? 0 : -1;
        return 0;
    }, nullptr, nullptr);
    Console([&] { Finish(); });
    EXPECT_LE(room, kHttpMaxPreallocation);
    // Zero is the starting value, so this also fails if the callback never ran.
    EXPECT_GT(room, 0);
    EXPECT_EQ(status, -1);
}

int Ignore(HTTP_REQ_CONTEXT*, void*, int*) { return 0; }

// Waits (boundedly) for another thread to reach a state the test cannot be told of.
template <typename F>
bool Eventually(F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The state is tested before the clock, so one that is already reached succeeds without
    // waiting.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Nine requests at once: eight run, the ninth waits (state 9) and starts when one has ended;
// while the bodies arrive, the frame pump reports progress.
TEST_F(Http, NinthRequestWaitsForAWorkerAndProgressIsReported)
{
    std::vector<HTTP_REQ_CONTEXT*> requests;
    for (int i = 0; i < 9; ++i) requests.push_back(LoadSave_HttpGet(server.Url("/hold").c_str(), Ignore, nullptr, nullptr));
    // Holds as soon as the calls return: the server keeps the /hold answers open, so no worker can
    // finish in between.
    EXPECT_EQ(Http_RunningWorkers(), 8);
    EXPECT_EQ(requests[8]->m_state, kHttpState_WaitingGet);
    ASSERT_TRUE(Eventually([&] { return server.Held() == 8; }));
    // Reaching the server is not enough for a progress report; each running request must also have
    // received a body byte.
    ASSERT_TRUE(Eventually([&] {
        for (int i = 0; i < 8; ++i)
            if (requests[size_t(i)]->m_bytesReceived < 1) return false;
        return true;
    }));
    PumpEvents(&events);
    // Eight events and not nine: the waiting request has nothing to report.
    ASSERT_EQ(events.size(), 8u);
    for (const NetEvent& e : events) {
        EXPECT_EQ(e.Number("status"), 1);
        EXPECT_EQ(e.Number("contentLength"), 5);
        // One byte of the announced five has arrived, and the rest is held back until Release.
        EXPECT_EQ(e.Number("sizeDownloaded"), 1);
    }
    EXPECT_EQ(requests[8]->m_state, kHttpState_WaitingGet);
    server.Release();
    Http_WaitForWorkers();
    EXPECT_EQ(Http_RunningWorkers(), 0);
    // The ninth request reached the server as well, so the wait above also covered a request that
    // was still queued when it began.
    EXPECT_EQ(server.Held(), 9);
}

} // namespace
