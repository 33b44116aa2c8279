/*
 * Drives the video player through a short clip that the tests write themselves, on a virtual clock
 * in microseconds, so that picture changes, pauses, loops and the end fall at chosen times.
 * Video_Update moves the player on after the clock or a command has changed something, and the
 * outcome is read back as status, pixels and posted events. A second fixture adds a sound track
 * and mixes the audio device by hand. The last tests reach the player through the script
 * functions, looked up by name.
 */
#include "Files/IO/LoadSave.h"
#include "Files/Sound/Video_Player.h"

#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"

#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_String.h"
#include "Platform/Timing.h"
#include "tests/Compat/Video/VideoWriter.h"
#include "tests/Files/IO/PostedEvents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

class VideoPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        Timing_SetSource(&clock);
        // The process id keeps test processes that run side by side from writing the same clip.
        path = testing::TempDir() + "kk_player_" + std::to_string(::getpid()) + ".mkv";
        ASSERT_TRUE(WriteVideo(path, 8, 4, colours));
    }
    void TearDown() override
    {
        // The player is reset while the clock is still installed; the clock is then taken out,
        // because it is a member and dies with the fixture.
        Video_Reset();
        Timing_SetSource(nullptr);
        std::remove(path.c_str());
    }
    // Red of the latest picture's first pixel.
    static int Red()
    {
        // Four bytes a pixel with red first, so 128 bytes for 8 by 4. The reds of the three
        // pictures lie at least 110 apart, so a tolerance of 6 cannot mistake one for another.
        uint8_t pixels[8 * 4 * 4] = {};
        EXPECT_TRUE(Video_CopyFrame(pixels, 8, 4));
        return pixels[0];
    }
    static std::vector<std::string> Types()
    {
        std::vector<std::string> out;
        // Dispatching empties the queue, so a call returns just the video events posted since the
        // call before.
        for (const PostedEvent& e : PostedEvents_Dispatch())
            if (e.subtype == kVideoEventSubtype) out.push_back(e.entries.at("type"));
        return out;
    }
    VirtualTimingSource clock;
    std::string path;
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
    // 50 + 60 + 100 ms of clock time: the position is in milliseconds while the clock counts
    // microseconds.
    EXPECT_NEAR(Video_GetPosition(), 210, 1e-9);
    // At 310 ms the third picture's tenth of a second, from 0.2 to 0.3 s, is over.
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
    clock.Advance(150000);
    Video_Update();
    EXPECT_NEAR(Red(), 10, 6);
    Video_Resume();
    // Only these 150 ms count, which lands in the second picture's span from 0.1 to 0.2 s. If the
    // paused 150 ms counted as well, the clip would already be at its end.
    clock.Advance(150000);
    Video_Update();
    EXPECT_NEAR(Red(), 120, 6);
    clock.Advance(300000);
    Video_Update();                  // the end with loop set: back to the first picture
    EXPECT_EQ(Video_GetStatus(), 2);
    EXPECT_NEAR(Red(), 10, 6);
    // Drops the events so far, so that the check below sees only what closing posts.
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
    EXPECT_EQ(Video_GetStatus(), 2);
}

} // namespace

namespace {

// The audio layer up on a device of the test's own, mixed block by block.
class VideoSound : public VideoPlayback {
protected:
    void SetUp() override
    {
        VideoPlayback::SetUp();
        std::remove(path.c_str());              // the picture-only file of the base
        path = testing::TempDir() + "kk_player_sound_" + std::to_string(::getpid()) + ".mkv";
        // 14400 samples are 0.3 s at 48000 Hz, as long as three pictures of 0.1 s. The sign flips
        // at each sample, so the level is the same wherever in the track a block is taken.
        tone.resize(48000 * 3 / 10);
        for (size_t k = 0; k < tone.size(); ++k) tone[k] = int16_t(k % 2 ? 12000 : -12000);
        ASSERT_TRUE(WriteVideo(path, 8, 4, colours, &tone, 48000));
        g_pAudioBusManager = &buses;
        device.outputFormat = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 48000;
        Panning_Init(&device);
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
    }
    void TearDown() override
    {
        // The player goes first, while the context and the buses that its sound plays through
        // still exist. The base teardown later removes the clip with sound, since path names that
        // one by then.
        Video_Reset();
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        Panning_Free(&device);
        g_pAudioBusManager = nullptr;
        VideoPlayback::TearDown();
    }
    // The loudest output sample of one block of 480 frames.
    float Loudest()
    {
        std::vector<float> out(480 * 2, 0.0f);
        Mixer_MixBlock(&device, out.data(), 480, true);
        Mixer_AdvanceSources(&device, 480);
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        return peak;
    }
    std::vector<int16_t> tone;
    AudioBusManager buses;
    ALCdevice_struct device;
    ALCcontext* context = nullptr;
};

TEST_F(VideoSound, TheSoundTrackPlaysPausesFollowsTheVolumeAndStopsWithThePicture)
{
    Video_Open(path.c_str());
    EXPECT_EQ(Loudest(), 0.0f);                 // nothing before the player starts
    Video_Update();
    const float full = Loudest();
    EXPECT_GT(full, 0.1f);
    Video_Pause();
    EXPECT_EQ(Loudest(), 0.0f);
    Video_Resume();
    Video_SetVolume(0.5);
    Video_Update();
    // Measured against the level heard before, so the check does not depend on the absolute gain
    // of the output.
    EXPECT_NEAR(Loudest(), full * 0.5f, full * 0.05f);
    // The clock runs on: the feed keeps up block after block until the end.
    for (int f = 0; f < 5; ++f) {
        // Five steps of 20 ms stay well short of the clip's end at 300 ms.
        clock.Advance(20000);
        Video_Update();
        EXPECT_GT(Loudest(), 0.01f) << f;
    }
    Video_Close();
    Video_Update();
    EXPECT_EQ(Video_IsClosed(), -1);
    EXPECT_EQ(Loudest(), 0.0f);
}

} // namespace

namespace {

// Finds the function's index by name, then calls it with exactly one argument and hands back the
// result by value.
RValue CallWith(const char* name, RValue* arg)
{
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
    RValue result;
    BuiltinTable_CallByIndex(id, result, nullptr, nullptr, 1, arg);
    return result;
}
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
    CallBuiltin("video_seek_to", 150.0);
    // The seek shows in the position at once, although the player is paused and no update has run.
    EXPECT_EQ(CallBuiltin("video_get_position").real, 150.0);
    CallBuiltin("video_close");
    Video_Update();
    EXPECT_EQ(CallBuiltin("video_get_status").real, 0.0);
    EXPECT_EQ(CallBuiltin("video_get_volume").real, 1.0);
}

TEST_F(VideoPlayback, AFileOfTheGameFolderOpensByItsName)
{
    InitFunctions_Kuku();
    const std::string bundle = testing::TempDir() + "kk_bundle_" + std::to_string(::getpid()) + "/";
    // The quotes keep a temporary path with spaces in one piece for the shell.
    ASSERT_EQ(std::system(("mkdir -p '" + bundle + "save' && cp '" + path + "' '" + bundle + "clip.mkv'").c_str()), 0);
    // Both folders are given with a closing slash. The bare file name below can be found only
    // through them.
    LoadSave_SetFolders(bundle.c_str(), (bundle + "save/").c_str());
    RValue file;
    RValue_InitString(&file, "clip.mkv");
    CallWith("video_open", &file);
    RValue_FreeIfRef(&file);
    EXPECT_EQ(Video_GetStatus(), 1);
    EXPECT_EQ(Video_GetWidth(), 8);
    // The player lets go of the clip before its folder is deleted.
    Video_Reset();
    std::system(("rm -rf '" + bundle + "'").c_str());
}

} // namespace
