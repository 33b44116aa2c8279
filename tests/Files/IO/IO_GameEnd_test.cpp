// The input's end (a game's end): what the last game held or recorded is not the next game's.
#include "Compat/Host/Host.h"
#include "Files/IO/IO_Gesture.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/IO_Record.h"
#include "tests/KKTestReset.h"

#include <gtest/gtest.h>

namespace {

void StartInput()
{
    HostOptions o;
    o.kind = HostBackendKind::Headless;
    Host_Init(o);
    IO_Init();
    IO_StartFrame();
}

// Every pointer record taken and a key and a button held when the game ends: the next game's
// first touch gets the first record, and nothing reads as held.
TEST(InputGameEnd, ContactsKeysAndButtonsHeldAtTheEndAreLetGo)
{
    StartInput();
    IO_RecordKeyDown('K', 0, false);
    IO_RecordMouseDown(3, 0, 0);
    for (int i = 0; i < IO_POINTER_RECORD_COUNT; ++i) ASSERT_EQ(IO_RecordPointerDown(uint32_t(100 + i), i, i), i);
    IO_CopyInputBlock();
    IO_StartFrame();
    ASSERT_TRUE(IO_KeyDown('K'));
    ASSERT_EQ(IO_RecordPointerDown(7, 1, 1), -1);
    KKTest_ResetRuntime();

    StartInput();
    EXPECT_EQ(IO_RecordPointerDown(7, 1, 1), 0);
    EXPECT_EQ(IO_RecordPointerDown(8, 2, 2), 1);
    IO_StartFrame();
    EXPECT_FALSE(IO_KeyDown('K'));
    EXPECT_FALSE(IO_MouseButtonDown(3, 0));
    IO_End();
}

TEST(InputGameEnd, AReplayStillRecordingEndsWithTheInput)
{
    StartInput();
    InputReplay_StartRecording(INPUT_REPLAY_KEYBOARD);
    InputReplay_RecordFrame();
    RecordFile_Open(nullptr, "/nonexistent/playback.rec");
    ASSERT_TRUE(InputReplay_Recording());
    ASSERT_TRUE(RecordFile_Playing());
    KKTest_ResetRuntime();

    EXPECT_FALSE(InputReplay_Recording());
    EXPECT_TRUE(InputReplay_RecordBytes().empty());
    EXPECT_EQ(InputReplay_FrameCount(), 0);
    EXPECT_FALSE(RecordFile_Playing());
    // So the next game can record one of its own.
    StartInput();
    InputReplay_StartRecording(INPUT_REPLAY_KEYBOARD);
    EXPECT_TRUE(InputReplay_Recording());
    IO_End();
}

} // namespace

// Gesture settings a game changed (a long drag time makes every press a tap, a zero one a drag)
// are the defaults again for the next game.
TEST(InputGameEnd, TheNextGameStartsWithTheDefaultGestureSettings)
{
    g_GestureSettings.dragTime = 0;
    g_GestureSettings.tapCount = false;
    KKTest_ResetRuntime();
    EXPECT_EQ(g_GestureSettings.dragTime, GestureSettings{}.dragTime);
    EXPECT_TRUE(g_GestureSettings.tapCount);
}
