// Repeatable input: the -record / -playback file and the input replay.
#include "Files/IO/IO_Record.h"

#include "Compat/Host/Host.h"
#include "Files/Base/Common.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Support/Support_Data_Structures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The events the request list dispatches, with their maps' string entries.
struct AsyncEventPosted {
    int subtype;
    std::vector<std::pair<std::string, std::string>> entries;
};
// Grows for the whole run and is never cleared, so a test compares its size before and after a
// step instead of expecting a fixed count.
std::vector<AsyncEventPosted> g_posted;
// Called by the pump for each dispatched event. It copies the strings out of the g_AsyncLoadIndex
// map while the callback runs; a null value string becomes empty text, since std::string cannot be
// built from null.
void RecordAsync(int subtype)
{
    AsyncEventPosted e{subtype, {}};
    if (CDS_Map* map = DsMap_Get(g_AsyncLoadIndex))
        map->ForEach([&](CDS_MapEntry* entry) {
            const char* value = entry->m_Value.AsString();
            e.entries.emplace_back(entry->m_Key.AsString(), value ? value : "");
        });
    g_posted.push_back(std::move(e));
}
// Pumps before returning, so events queued since the last call are already in the list. Calling it
// just before a step therefore also clears older events out of the queue.
const std::vector<AsyncEventPosted>& DispatchedAsyncEvents()
{
    AsyncRequests_Pump(RecordAsync);
    return g_posted;
}

void StartHost()
{
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    Host_Init(o);
}

// Puts the running test's name into the path so that tests do not share files. It must be called
// from inside a test, because current_test_info() is null elsewhere.
std::string TempFile(const char* name)
{
    return testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// A few frames of varied input; returns a summary of what each frame showed.
std::string DriveFrames(bool liveInput)
{
    // Events are queued before IO_StartFrame, which turns them into that frame's state. Each frame
    // adds six flag digits, the text so far and a bar: only W held with "h" typed gives
    // "100000h|".
    std::string seen;
    for (int f = 0; f < 4; ++f) {
        if (liveInput) {
            if (f == 0) IO_RecordKeyDown('W', 0, false);
            if (f == 1) IO_RecordChar('h');
            if (f == 2) { IO_RecordKeyUp('W', 0); IO_RecordMouseDown(2, 5, 6); IO_RecordWheelDown(0, 0, 0); }
            if (f == 3) IO_RecordMouseUp(2, 5, 6);
        }
        IO_StartFrame();
        seen += std::to_string(IO_KeyDown('W')) + std::to_string(IO_KeyPressed('W')) +
                std::to_string(IO_KeyReleased('W')) + std::to_string(IO_MouseButtonDown(2, 0)) +
                std::to_string(IO_MouseButtonReleased(2, 0)) + std::to_string(IO_MouseWheelDown(0)) +
                IO_GetKeyboardString() + "|";
    }
    return seen;
}

TEST(RecordFile, PlaybackRepeatsTheRecordedRunAndIgnoresLiveInput)
{
    StartHost();
    const std::string path = TempFile("run.rec");
    // The options are set before IO_Init, here and in the playback run below.
    IO_SetRecordingOptions(path.c_str(), nullptr);
    IO_Init();
    const std::string recorded = DriveFrames(true);
    IO_End();

    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The stream opens at its end, so tellg gives the file size: four frames make exactly four
    // fixed-size records, with no header or trailer.
    EXPECT_EQ(static_cast<long>(in.tellg()), 4L * RECORD_FILE_FRAME_SIZE);

    // Both switches: only playback happens, and the file is not rewritten.
    IO_SetRecordingOptions(path.c_str(), path.c_str());
    IO_Init();
    EXPECT_TRUE(RecordFile_Playing());
    EXPECT_FALSE(RecordFile_Recording());
    // Starts the playback run from empty text, so that the "h" in its summary has to come from the
    // file.
    IO_SetKeyboardString("");
    EXPECT_EQ(DriveFrames(false), recorded);

    // After the last record the down flags stay and edges clear; live input is ignored.
    IO_RecordKeyDown('Q', 0, false);
    // This is the fifth frame, one past the four records. The button release belonged to the
    // fourth, so its edge must be gone now, while the typed text stays.
    IO_StartFrame();
    EXPECT_FALSE(IO_KeyDown('Q'));
    EXPECT_FALSE(IO_MouseButtonReleased(2, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "h");
    IO_End();
}

TEST(RecordFile, TruncatedRecordIsReportedAndNotApplied)
{
    StartHost();
    const std::string path = TempFile("cut.rec");
    {
        std::ofstream out(path, std::ios::binary);
        std::string record(RECORD_FILE_FRAME_SIZE, '\0');
        record[4112 + 'K'] = 1;                 // key K down in the first record
        // One whole record and 100 bytes of a second: the first frame applies, the second read
        // comes up short.
        out << record << std::string(100, '\x01');
    }
    IO_SetRecordingOptions(nullptr, path.c_str());
    IO_Init();
    IO_StartFrame();
    EXPECT_TRUE(IO_KeyDown('K'));
    // Capture starts after the good frame, so the message found can only come from the short
    // record.
    testing::internal::CaptureStdout();
    IO_StartFrame();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("damaged"), std::string::npos) << out;
    EXPECT_TRUE(IO_KeyDown('K'));
    EXPECT_FALSE(IO_KeyDown(1));                // the partial record's bytes were not applied
    IO_End();
}

TEST(RecordFile, DecodeKeepsTheTextTerminated)
{
    uint8_t record[RECORD_FILE_FRAME_SIZE];
    std::memset(record, 'a', sizeof record);     // no terminator anywhere, flags all "7"
    EXPECT_FALSE(RecordFile_Decode(record, sizeof record - 1));
    EXPECT_TRUE(RecordFile_Decode(record, sizeof record));
    EXPECT_EQ(g_FrameInput.text[IO_STRING_CAPACITY], 0u);
    // The terminator is forced into the last slot, so text without one of its own gets the full
    // capacity as its length.
    EXPECT_EQ(g_KeyboardStringLength, IO_STRING_CAPACITY);
    // The flag byte 'a' is 0x61 in the record but reads back as 1.
    EXPECT_EQ(g_FrameInput.down[5], 1);
}

// A folder of its own as bundle and save area, so the working folder never lies inside it.
inline std::string ReplayFolder()
{
    // Built once per process from the test that asks first, so Replay tests running in one process
    // share that folder. The trailing slash lets callers append a file name directly.
    static const std::string dir = [] {
        const std::string d = testing::TempDir() + "kk_replay_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

struct Replay : ::testing::Test {
    void SetUp() override
    {
        StartHost();
        const std::string dir = ReplayFolder();
        LoadSave_SetFolders(dir.c_str(), dir.c_str());
        // Clears both record file paths before IO_Init, so that a path set by an earlier test
        // cannot start file recording or playback here.
        IO_SetRecordingOptions(nullptr, nullptr);
        IO_Init();
    }
    void TearDown() override { IO_End(); }
    // Takes a plain function pointer, so only lambdas without captures fit. That is why the replay
    // test builds its file name again inside the lambda.
    static std::string Capture(void (*f)())
    {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Replay, RecordSaveLoadPlayRepeatsInputAndRandomNumbers)
{
    Random_SetSeed(1234);
    const std::string name = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".rpl";
    InputReplay_StartRecording(INPUT_REPLAY_DEVICE0 | INPUT_REPLAY_KEYBOARD);
    // Drawn after recording starts, so it is the first number a replay has to reproduce.
    const uint32_t first = Random_Next();
    const std::string recorded = DriveFrames(true);
    EXPECT_EQ(InputReplay_FrameCount(), 4);
    InputReplay_Save(name.c_str());
    // The first save used up the record buffer, so a second one has nothing to write.
    EXPECT_EQ(Capture([] { InputReplay_Save("again.rpl"); }), "Unable to find RecordBuffer, can't save recording\n");

    // Moves the generator elsewhere, so the match after the load shows that InputReplay_Load
    // itself restores the random state, before playback starts.
    Random_SetSeed(99);
    const std::string loaded = Capture([] {
        InputReplay_Load((std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".rpl").c_str());
    });
    EXPECT_EQ(loaded, "Found input playback of 4 frames \n");
    EXPECT_EQ(Random_Next(), first);

    InputReplay_StartPlayback();
    EXPECT_EQ(Capture([] { InputReplay_StartRecording(4); }), "Input already playing back, can't record\n");
    const std::string played = DriveFrames(false);
    // The keyboard text is not part of a replay; compare the flags only.
    auto flags = [](std::string s) {
        std::string f;
        for (char c : s) if (c == '0' || c == '1' || c == '|') f += c;
        return f;
    };
    EXPECT_EQ(flags(played), flags(recorded));

    const size_t before = DispatchedAsyncEvents().size();
    // All four recorded frames have been played, so this fifth one finds the end of the buffer and
    // stops the playback.
    const std::string end = Capture([] { IO_StartFrame(); });
    EXPECT_NE(end.find("Ending playback as we have reached the end of the buffer"), std::string::npos);
    EXPECT_FALSE(InputReplay_Playing());
    ASSERT_EQ(DispatchedAsyncEvents().size(), before + 1);
    // Refers into g_posted, so no further event may be dispatched while it is used: growing the
    // vector could move its elements.
    const AsyncEventPosted& e = DispatchedAsyncEvents().back();
    EXPECT_EQ(e.subtype, 75);
    ASSERT_EQ(e.entries.size(), 1u);
    EXPECT_EQ(e.entries[0].first, "type");
    EXPECT_EQ(e.entries[0].second, "ReplayPlaybackStopped");
}

TEST_F(Replay, FrameBlockSizeFollowsTheFlags)
{
    // Block sizes in bytes: keyboard 4 * 773 = 3092, one device 4 * 21 = 84, ten devices 840, and
    // no flags nothing.
    const struct { int32_t flags; size_t block; } rows[] = {
        {INPUT_REPLAY_KEYBOARD, 4 * (2 + 256 * 3 + 3)},
        {INPUT_REPLAY_DEVICE0, 4 * (4 + 15 + 2)},
        {INPUT_REPLAY_DEVICE0 | INPUT_REPLAY_ALL_DEVICES, 10 * 4 * (4 + 15 + 2)},
        {0, 0},
    };
    for (const auto& row : rows) {
        InputReplay_StartRecording(row.flags);
        // Starting a recording may already put bytes in the buffer; subtracting them leaves the
        // size of one frame's block.
        const size_t header = InputReplay_RecordBytes().size();
        InputReplay_RecordFrame();
        EXPECT_EQ(InputReplay_RecordBytes().size() - header, row.block) << row.flags;
        // Saving ends the recording; without it the next row's start would be refused.
        InputReplay_Save("flags.rpl");
    }
}

TEST_F(Replay, RefusalsAndDamagedFiles)
{
    EXPECT_EQ(Capture([] { InputReplay_Load("missing.rpl"); }), "Unable to load file unable to playback input missing.rpl\n");
    EXPECT_EQ(Capture([] { InputReplay_PlayFrame(); }), "Unable to find PlayBuffer, can't playback frame\n");
    EXPECT_EQ(Capture([] { InputReplay_RecordFrame(); }), "Not recording, can't record frame\n");

    InputReplay_StartRecording(4);
    EXPECT_EQ(Capture([] { InputReplay_StartRecording(4); }), "Input already recording, can't record\n");
    EXPECT_EQ(Capture([] { InputReplay_StartPlayback(); }), "Input already recording, can't playback\n");
    // Ends the recording, which would otherwise make the InputReplay_StartPlayback below refuse.
    InputReplay_Save("ok.rpl");

    // Not a compressed stream: reported; a playback then ends at once with the System Event.
    const std::string dir = ReplayFolder();
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load reads them.
    std::ofstream(dir + "junk.rpl", std::ios::binary) << "this is not a replay";
    EXPECT_NE(Capture([] { InputReplay_Load("junk.rpl"); }).find("damaged"), std::string::npos);
    InputReplay_StartPlayback();
    const size_t before = DispatchedAsyncEvents().size();
    Capture([] { InputReplay_PlayFrame(); });
    EXPECT_FALSE(InputReplay_Playing());
    EXPECT_EQ(DispatchedAsyncEvents().size(), before + 1);
}

} // namespace
