/*
 * Plays a generated video of three small pictures against a clock that only the tests move, and
 * checks status, picture and posted events. Time passes through clock.Advance and the player acts
 * on it in Video_Update, so the tests alternate the two. Status reads 1 after opening, 2 while
 * playing, 3 when paused and 0 once shut down.
 */
#include "Files/IO/Video_Player.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Platform/Timing.h"
#include "tests/Compat/Video/VideoWriter.h"
#include "tests/Files/IO/PostedEvents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

namespace {

class VideoPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        Timing_SetSource(&clock);
        // The process id keeps test processes running side by side from sharing a file.
        path = testing::TempDir() + "kk_player_" + std::to_string(::getpid()) + ".mkv";
        ASSERT_TRUE(WriteVideo(path, 8, 4, colours));
    }
    void TearDown() override
    {
        // The player is reset before its clock and file go away. The clock is a member of the
        // fixture, so the timing source must not point to it afterwards.
        Video_Reset();
        Timing_SetSource(nullptr);
        std::remove(path.c_str());
    }
    // Red of the latest picture's first pixel.
    static int Red()
    {
        // Four bytes for each of 8 x 4 pixels. Zero lies outside the tolerance of every colour, so
        // an untouched buffer fails too.
        uint8_t pixels[8 * 4 * 4] = {};
        EXPECT_TRUE(Video_CopyFrame(pixels, 8, 4));
        return pixels[0];
    }
    // Each call dispatches the waiting events and starts a new record, so a later call sees only
    // what was posted since.
    static std::vector<std::string> Types()
    {
        std::vector<std::string> out;
        for (const PostedEvent& e : PostedEvents_Dispatch())
            if (e.subtype == kVideoEventSubtype) out.push_back(e.entries.at("type"));
        return out;
    }
    VirtualTimingSource clock;
    std::string path;
    // The reds lie at least 110 apart, so a tolerance of 6 cannot confuse two pictures.
    const std::vector<Rgb> colours = {{10, 10, 10}, {120, 10, 10}, {240, 10, 10}};
};

TEST_F(VideoPlayback, PlaysFrameByFrameOnTheClockThenEnds)
{
    Video_Open(path.c_str());
    EXPECT_EQ(Video_GetStatus(), 1);
    EXPECT_EQ(Video_GetWidth(), 8);
    EXPECT_EQ(Video_GetHeight(), 4);
    Video_Update();
    EXPECT_EQ(Video_GetStatus(), 2);
    EXPECT_EQ(Types(), std::vector<std::string>{"video_start"});
    EXPECT_NEAR(Red(), 10, 6);
    clock.Advance(50000);
    Video_Update();
    EXPECT_NEAR(Red(), 10, 6);      // the second picture is due at 0.1 s
    clock.Advance(60000);
    Video_Update();
    EXPECT_NEAR(Red(), 120, 6);
    clock.Advance(100000);
    Video_Update();
    EXPECT_NEAR(Red(), 240, 6);
    // 50 + 60 + 100 ms since the first update.
    EXPECT_NEAR(Video_GetPosition(), 210, 1e-9);
    clock.Advance(100000);
    Video_Update();                  // past the last picture: closes and shuts down
    EXPECT_EQ(Video_IsClosed(), -1);
    EXPECT_EQ(Video_GetStatus(), 0);
    EXPECT_EQ(Types(), std::vector<std::string>{"video_end"});
    // A new open is allowed once the player has shut down.
    Video_Open(path.c_str());
    EXPECT_EQ(Video_GetStatus(), 1);
}

TEST_F(VideoPlayback, PauseHoldsThePictureLoopRestartsAndCloseEnds)
{
    Video_Open(path.c_str());
    Video_SetLoop(true);
    Video_Update();
    Video_Pause();
    EXPECT_EQ(Video_GetStatus(), 3);
    // Paused time must not count: with it, the next 150 ms would reach 300 instead of the second
    // picture's 100 to 200.
    clock.Advance(150000);
    Video_Update();
    EXPECT_NEAR(Red(), 10, 6);
    Video_Resume();
    clock.Advance(150000);
    Video_Update();
    EXPECT_NEAR(Red(), 120, 6);
    // 450 ms in total. Carrying the excess over would show the second picture, so red 10 proves a
    // restart from zero.
    clock.Advance(300000);
    Video_Update();                  // the end with loop set: back to the first picture
    EXPECT_EQ(Video_GetStatus(), 2);
    EXPECT_NEAR(Red(), 10, 6);
    // Discards earlier events, leaving only those of the close.
    Types();
    Video_Close();
    Video_Update();
    EXPECT_EQ(Video_IsClosed(), -1);
    EXPECT_EQ(Types(), std::vector<std::string>{"video_end"});
}

TEST_F(VideoPlayback, SecondOpenWhilePlayingAndBadFilesAreRefused)
{
    Video_Open((path + ".missing").c_str());
    EXPECT_EQ(Video_IsClosed(), -1);      // the failed player is freed
    EXPECT_EQ(Video_GetDuration(), 0);
    Video_Open(path.c_str());
    Video_Update();
    Video_Open(path.c_str());             // refused: the first keeps playing
    // A reopened player would report 1.
    EXPECT_EQ(Video_GetStatus(), 2);
}

} // namespace

namespace {

RValue CallWith(const char* name, RValue* arg)
{
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
    RValue result;
    BuiltinTable_CallByIndex(id, result, nullptr, nullptr, 1, arg);
    return result;
}
// One argument is passed in every call, 0 where the caller gives none.
RValue CallBuiltin(const char* name, double arg = 0) { RValue v(arg); return CallWith(name, &v); }

TEST_F(VideoPlayback, BuiltinsDriveThePlayer)
{
    InitFunctions_Kuku();
    RValue file;
    RValue_InitString(&file, path.c_str());
    CallWith("video_open", &file);
    RValue_FreeIfRef(&file);
    CallBuiltin("video_enable_loop", 1.0);
    EXPECT_EQ(CallBuiltin("video_is_looping").real, 1.0);
    Video_Update();
    EXPECT_EQ(CallBuiltin("video_get_status").real, 2.0);
    CallBuiltin("video_pause");
    EXPECT_EQ(CallBuiltin("video_get_status").real, 3.0);
    // Milliseconds; still paused, so the position reads back unchanged.
    CallBuiltin("video_seek_to", 150.0);
    EXPECT_EQ(CallBuiltin("video_get_position").real, 150.0);
    CallBuiltin("video_close");
    Video_Update();
    EXPECT_EQ(CallBuiltin("video_get_status").real, 0.0);
    EXPECT_EQ(CallBuiltin("video_get_volume").real, 1.0);
}

} // namespace
