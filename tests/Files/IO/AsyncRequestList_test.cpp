// The asynchronous request list: posting order, async_load during and after each event, what a
// posted map and buffer become, progress reports, shared ids, response headers, and the bundle
// read on the job workers.
#include "Files/IO/AsyncRequestList.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/LoadSave.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_JobPool.h"
#include "tests/Files/IO/AsyncRequestsKit.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace async_kit;

TEST_F(AsyncRequests, PostedEventsArriveInOrderWithTheirMapsForTheEventOnly)
{
    const int a = Tagged("first"), b = Tagged("second");
    const int buffer = Buffer_Create(4, eBuffer_Fixed, 1);
    // Posting hands the map over to the list, and the second call below hands over the buffer as
    // well. The pump destroys them after their events, so the poster must not delete them itself.
    AsyncEvent_PostMap(a, 63);
    AsyncEvent_PostMapAndBuffer(b, buffer, 73);
    AsyncRequests_Pump(Record);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].subtype, 63);
    // The map's index is visible through g_AsyncLoadIndex only while the event runs; after the
    // pump it is -1 again.
    EXPECT_EQ(g_seen[0].map, a);
    EXPECT_EQ(g_seen[0].tag, "first");
    EXPECT_EQ(g_seen[1].subtype, 73);
    EXPECT_EQ(g_seen[1].tag, "second");
    EXPECT_EQ(g_AsyncLoadIndex, -1);
    EXPECT_EQ(DsMap_Get(a), nullptr);
    EXPECT_EQ(DsMap_Get(b), nullptr);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    EXPECT_EQ(AsyncRequests_Count(), 0);
    AsyncRequests_Pump(Record);
    EXPECT_EQ(g_seen.size(), 2u);   // each record once
}

// A completion that fills in a result map but returns a subtype below 60. The map is still the
// pump's to destroy.
int LowSubtype(HTTP_REQ_CONTEXT*, void*, int* asyncMap)
{
    *asyncMap = Tagged("never seen");
    return 59;
}

TEST_F(AsyncRequests, CompletionBelowSixtyIsDeletedWithoutAnEventAndIdsAreShared)
{
    const int before = HttpRequest_NextId();
    int highest = 0, count = 0;
    const int mapsBefore = DS_GetTableStats(DS_KIND_MAP, &highest, &count);
    AsyncEvent_PostMap(Tagged("x"), 63);
    AsyncEvent_PostMap(Tagged("y"), 63);
    auto* r = new HTTP_REQ_CONTEXT("http://127.0.0.1/", 4, LowSubtype, nullptr, nullptr, false);
    // Posted events and requests draw on one id counter. The two posts took before and before + 1,
    // which leaves before + 2 for this request.
    EXPECT_EQ(r->m_id, before + 2);
    EXPECT_EQ(r->m_pData[3], 0xFF);
    HttpRequest_SetState(r, kAsyncState_Finished);
    g_seen.clear();
    AsyncRequests_Pump(Record);
    // Three records were finished but only the two posted ones raise an event.
    EXPECT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(DS_GetTableStats(DS_KIND_MAP, &highest, &count), mapsBefore);   // header and result maps gone too
}

TEST_F(AsyncRequests, ProgressIsReportedWhileRunningThenTheResult)
{
    auto* r = new HTTP_REQ_CONTEXT("http://127.0.0.1/f", 0, LowSubtype, nullptr, nullptr, false);
    // No transfer runs here; the counters and the state are set by hand as a download in progress
    // would leave them.
    r->m_contentLength = 100;
    r->m_bytesReceived = 40;
    HttpRequest_SetState(r, kAsyncState_Progress);
    // Static, so that the lambda can write to it without a capture and still convert to a plain
    // function pointer.
    static std::string progress;
    AsyncRequests_Pump([](int subtype) {
        progress = std::to_string(subtype) + " " + Entry(g_AsyncLoadIndex, "status") + " " + Entry(g_AsyncLoadIndex, "url") +
                   " " + Entry(g_AsyncLoadIndex, "sizeDownloaded") + "/" + Entry(g_AsyncLoadIndex, "contentLength");
    });
    EXPECT_EQ(progress, "62 1 http://127.0.0.1/f 40/100");
    // A progress report does not use the request up: it stays listed until it finishes or is
    // removed.
    EXPECT_EQ(AsyncRequests_Count(), 1);
    // The first value of a repeated header wins, so A stays 1. Parsing carries on past the blank
    // line, accepts both line endings and splits only at the first colon, which keeps "x: y"
    // whole.
    LoadSave_ParseHeaders(r, "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nA: 2\nB: x: y\n");
    EXPECT_EQ(Entry(r->m_headerMap, "A"), "1");
    EXPECT_EQ(Entry(r->m_headerMap, "B"), "x: y");
    HttpRequest_Remove(r);
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(AsyncRequests, ShutdownEmptiesTheListWithoutEvents)
{
    const int map = Tagged("t");
    AsyncEvent_PostMap(map, 63);
    g_seen.clear();
    AsyncRequests_Clear();
    AsyncRequests_Pump(Record);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(DsMap_Get(map), nullptr);
}

// Global because the completion is a plain function without captures. The mutex guards every
// field, since the completion writes them from a worker while the test reads them.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string bytes;
    uint64_t user = 0;
} g_done;

TEST_F(AsyncRequests, BundleReadRunsOnAJobWorker)
{
    {
        std::lock_guard<std::mutex> lock(g_done.m);   // a repeated run must not read the last run's result
        g_done.done = false;
        g_done.bytes.clear();
        g_done.user = 0;
    }
    TempTree tree;
    tree.Dir("game");
    tree.Dir("save");
    ASSERT_EQ(chdir(tree.Path("game").c_str()), 0);
    LoadSave_SetFolders(tree.Path("game").c_str(), tree.Path("save").c_str());
    tree.Write("game/page.bin", "pixels");
    EXPECT_FALSE(LoadSave_ReadBundleFileAsync("page.bin", [](uint8_t*, uint32_t, uint64_t) {}, 0));   // no workers yet
    CJobManager jobs;
    jobs.Init(3);
    jobs.StartThreads();
    g_pJobManager = &jobs;
    // Runs on a worker and owns the block it is given: it copies the bytes out, then frees them. A
    // failed read arrives as a null block.
    auto completion = [](uint8_t* block, uint32_t size, uint64_t user) {
        std::lock_guard<std::mutex> lock(g_done.m);
        g_done.bytes = block ? std::string(reinterpret_cast<char*>(block), size) : "<null>";
        g_done.user = user;
        g_done.done = true;
        MemoryManager::Free(block);
        g_done.cv.notify_all();
    };
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("page.bin", completion, 42));
    {
        std::unique_lock<std::mutex> lock(g_done.m);
        // The predicate covers a completion that ran before the wait began as well as spurious
        // wake-ups.
        g_done.cv.wait(lock, [] { return g_done.done; });
        EXPECT_EQ(g_done.bytes, "pixels");
        EXPECT_EQ(g_done.user, 42u);
        // Cleared so that the next wait cannot pass on this result.
        g_done.done = false;
    }
    // The request itself is accepted; the failure comes later, through the completion.
    ASSERT_TRUE(LoadSave_ReadBundleFileAsync("../outside.bin", completion, 7));
    {
        std::unique_lock<std::mutex> lock(g_done.m);
        g_done.cv.wait(lock, [] { return g_done.done; });
        EXPECT_EQ(g_done.bytes, "<null>");
    }
    // The workers stop before the pointer is cleared and before the manager leaves scope.
    jobs.Shutdown();
    g_pJobManager = nullptr;
}

} // namespace
