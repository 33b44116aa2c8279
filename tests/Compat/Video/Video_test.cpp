/*
 * Checks the decoder against files whose contents are known exactly, since each test writes its
 * own input. Pictures are compared by colour and time, sound sample by sample, and both are read
 * again after a seek to the start. Further cases cover a missing file, a text file posing as
 * video, and names that carry a protocol prefix. The process id in the written files' names keeps
 * parallel runs apart.
 */
#include "Compat/Video/Video.h"

#include "tests/Compat/Video/VideoWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Colours pass through 8-bit YUV and back, so rounding is allowed for with a tolerance of 6, while
// alpha must be exactly 255. The size check comes first because a failed ASSERT leaves this helper
// before the reads.
void ExpectColour(const std::vector<uint8_t>& rgba, Rgb c, size_t pixel)
{
    ASSERT_GE(rgba.size(), pixel * 4 + 4);
    EXPECT_NEAR(rgba[pixel * 4 + 0], c.r, 6);
    EXPECT_NEAR(rgba[pixel * 4 + 1], c.g, 6);
    EXPECT_NEAR(rgba[pixel * 4 + 2], c.b, 6);
    EXPECT_EQ(rgba[pixel * 4 + 3], 255);
}

TEST(VideoDecoder, DecodesEveryPictureInOrderWithItsTimeAndSeeksBack)
{
    const std::string path = testing::TempDir() + "kk_video_" + std::to_string(::getpid()) + ".mkv";
    const std::vector<Rgb> colours = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}};
    ASSERT_TRUE(WriteVideo(path, 32, 16, colours));
    VideoDecoder video;
    std::string error;
    ASSERT_TRUE(video.Open(path, &error)) << error;
    EXPECT_EQ(video.Width(), 32);
    EXPECT_EQ(video.Height(), 16);
    std::vector<uint8_t> pixels;
    int64_t time = -1;
    for (size_t k = 0; k < colours.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(video.NextFrame(pixels, &time));
        EXPECT_EQ(pixels.size(), 32u * 16u * 4u);
        // Times are in microseconds: at 10 pictures per second, picture 2 is due at 200000.
        EXPECT_EQ(time, int64_t(k) * 100000);
        ExpectColour(pixels, colours[k], 0);
        // The last pixel, index 511, shows a wrong row stride or a short copy that the first pixel
        // would not.
        ExpectColour(pixels, colours[k], 32 * 16 - 1);
    }
    EXPECT_FALSE(video.NextFrame(pixels, &time));
    // The seek comes after the end was reached, so it also has to bring a finished decoder back to
    // work.
    ASSERT_TRUE(video.Seek(0));
    ASSERT_TRUE(video.NextFrame(pixels, &time));
    EXPECT_EQ(time, 0);
    ExpectColour(pixels, colours[0], 5);
    std::remove(path.c_str());
}

TEST(VideoDecoder, UnreadableOrDamagedFilesAreRefusedWithAMessage)
{
    VideoDecoder video;
    std::string error;
    EXPECT_FALSE(video.Open(testing::TempDir() + "kk_no_such_video.mkv", &error));
    EXPECT_NE(error.find("cannot open video"), std::string::npos);
    const std::string junk = testing::TempDir() + "kk_junk_" + std::to_string(::getpid()) + ".mkv";
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a video at all, only some text", f);
    std::fclose(f);
    EXPECT_FALSE(video.Open(junk, &error));
    EXPECT_FALSE(video.IsOpen());
    std::vector<uint8_t> pixels;
    // A failed open must leave the decoder answering false here.
    EXPECT_FALSE(video.NextFrame(pixels, nullptr));
    std::remove(junk.c_str());
}

TEST(VideoDecoder, TheSoundTrackComesOutWithEveryPictureStillInOrder)
{
    const std::string path = testing::TempDir() + "kk_video_sound_" + std::to_string(::getpid()) + ".mkv";
    const std::vector<Rgb> colours = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}};
    // 2400 samples last 0.3 s, exactly as long as the three pictures.
    std::vector<int16_t> tone(8000 * 3 / 10);
    // The values run from -16000 to 15200. The subtraction wraps in size_t for small k, and the
    // cast to 16 bits brings the negative value back.
    for (size_t k = 0; k < tone.size(); ++k) tone[k] = int16_t((k % 40) * 800 - 16000);   // a saw of 200 Hz
    ASSERT_TRUE(WriteVideo(path, 8, 4, colours, &tone, 8000));
    VideoDecoder video;
    std::string error;
    ASSERT_TRUE(video.Open(path, &error, true)) << error;
    ASSERT_TRUE(video.HasSound());
    EXPECT_EQ(video.SoundRate(), 8000);
    EXPECT_EQ(video.SoundChannels(), 1);
    // Sound taken first reads past pictures, which still come out, all of them, in order.
    std::vector<int16_t> heard;
    // The first 800 samples precede picture 0 in the file, so taking 1000 forces the decoder to
    // read past that picture and keep it.
    EXPECT_EQ(video.TakeSound(heard, 1000), 1000u);
    std::vector<uint8_t> pixels;
    int64_t time = -1;
    for (size_t k = 0; k < colours.size(); ++k) {
        ASSERT_TRUE(video.NextFrame(pixels, &time)) << k;
        ExpectColour(pixels, colours[k], 0);
    }
    EXPECT_FALSE(video.NextFrame(pixels, &time));
    // TakeSound has to append to `heard`: the 1000 samples taken earlier must still be at its
    // front for the comparison with the whole tone.
    while (video.TakeSound(heard, 500) > 0) {
    }
    EXPECT_EQ(heard, tone);                      // lossless at the file's own rate
    // Back to the start: the sound begins again.
    ASSERT_TRUE(video.Seek(0));
    std::vector<int16_t> again;
    EXPECT_EQ(video.TakeSound(again, 40), 40u);
    EXPECT_EQ(again, std::vector<int16_t>(tone.begin(), tone.begin() + 40));
    // Without asking for sound there is none, and the pictures are the same.
    ASSERT_TRUE(video.Open(path, &error));
    EXPECT_FALSE(video.HasSound());
    EXPECT_EQ(video.TakeSound(again, 10), 0u);
    ASSERT_TRUE(video.NextFrame(pixels, &time));
    ExpectColour(pixels, colours[0], 0);
    std::remove(path.c_str());
}

TEST(VideoDecoder, OnlyLocalFilesOpen)
{
    VideoDecoder video;
    std::string error;
    // FFmpeg reads the part before the colon as a protocol, so these would otherwise mean network,
    // standard input or joined files.
    for (const char* name : {"http://127.0.0.1:1/clip.mkv", "tcp://127.0.0.1:1", "pipe:0", "concat:a.mkv|b.mkv"}) {
        EXPECT_FALSE(video.Open(name, &error)) << name;
        EXPECT_FALSE(video.IsOpen()) << name;
    }
}

} // namespace
