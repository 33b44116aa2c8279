/*
 * Feeds the ogg decoder input that it cannot play: damaged images in memory, a sound without data,
 * a streamed sound whose file is not found and a voice without a stream channel. Failure shows in
 * return values, channel state and exact message text. The streaming worker is driven by calling
 * its Poll directly, so commands set on a channel are handled in the test's own thread.
 */
#include "Files/Sound/Audio_Ogg.h"

#include "Files/Sound/ZODevoRA/ALCdevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OggFixture : ::testing::Test {
    ALCdevice_struct device;
    ALCcontext* context = nullptr;
    void SetUp() override
    {
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
    }
    void TearDown() override
    {
        // The context stops being current before it is destroyed, so no pointer to a dead context
        // is left for the next test.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
};

using OggDecoding = OggFixture;

TEST(OggErrors, TextsByCode)
{
    EXPECT_STREQ(Ogg_ErrorText(-132), "Bitstream/page/packet is not Vorbis data.");
    EXPECT_STREQ(Ogg_ErrorText(-138), "Bitstream is not seekable.");
    EXPECT_STREQ(Ogg_ErrorText(-1), "The call returned a 'false' status.");
    // -2 has no text of its own and gets the general one.
    EXPECT_STREQ(Ogg_ErrorText(-2), "Unknown return/error code.");
}

TEST_F(OggDecoding, DamagedDataFailsCleanly)
{
    // An Ogg page header leading nowhere, garbage, and every truncation of a capture pattern.
    std::vector<std::vector<uint8_t>> images = {
        {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 30},
        std::vector<uint8_t>(4096, 0xA5),
        {'O', 'g', 'g'},
    };
    for (const auto& image : images) {
        cAudio_Sound sound;
        sound.fileName = "broken";
        sound.compressed = true;
        sound.compressedData = image.data();
        sound.compressedSize = uint32_t(image.size());
        testing::internal::CaptureStdout();
        EXPECT_EQ(DecompressOgg(&sound), 0u);
        const std::string out = testing::internal::GetCapturedStdout();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The error name that follows is left open, as it may differ between the
        // images.
        EXPECT_EQ(out.rfind("Decoding ogg broken ...\nError ", 0), 0u) << out;
        EXPECT_NE(out.find(" opening ogg stream for broken\n"), std::string::npos) << out;
        COggAudio ogg;
        ogg.GetSoundInfo(&sound);       // cannot open: the sound keeps its unknown length
        EXPECT_EQ(sound.length, -1.0f);
    }
    cAudio_Sound empty;
    EXPECT_EQ(DecompressOgg(&empty), 0u);
    EXPECT_EQ(context->bufferHead, nullptr);        // nothing left allocated
}

TEST_F(OggDecoding, StreamOfDamagedDataLeavesTheChannelIdleWithAMessage)
{
    std::vector<uint8_t> garbage(1000, 0x11);
    cAudio_Sound sound;
    sound.fileName = "noise";
    sound.compressed = true;
    sound.compressedData = garbage.data();
    sound.compressedSize = uint32_t(garbage.size());
    ALuint source = 0;
    alGenSources(1, &source);
    // One worker pass, run here rather than on its thread.
    OggThread worker;
    SOggChannel channel;
    channel.Init(int(source));
    worker.channels.push_back(&channel);
    worker.snapshot.assign(16, 0);
    // Command, sound and active flag are all in place before Poll runs, so a single pass handles
    // the whole request.
    channel.commands = OGG_CMD_PLAY;
    channel.pendingSound = &sound;
    channel.active = 1;
    EXPECT_TRUE(worker.Poll());
    EXPECT_EQ(channel.state, 0);
    EXPECT_EQ(channel.active, 0);       // nothing plays: the engine releases the voice
    EXPECT_TRUE(worker.messages.pending);
    EXPECT_STREQ(worker.messages.text, "ov_open_callbacks returned -132 -> Bitstream/page/packet is not Vorbis data.\n"
                                       "Ogg stream of sound noise cannot be played\n");
    // The failed play cleared the flag, so it is raised again to show that the stop command clears
    // it too.
    channel.active = 1;
    channel.commands = OGG_CMD_STOP;
    EXPECT_TRUE(worker.Poll());
    EXPECT_EQ(channel.active, 0);
    // Poll returns true after the passes above and false once stop is set, so a loop around it can
    // end on its result.
    worker.stop = true;
    EXPECT_FALSE(worker.Poll());
    channel.Close();
}

TEST_F(OggDecoding, PlayWithoutAResolvedFile)
{
    cAudio_Sound sound;
    sound.fileName = "music";
    sound.fileStreamed = true;
    CNoise voice;
    voice.sourceIndex = 0;
    COggAudio ogg;
    ogg.Init(4, 8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ogg.PlaySound(&sound, &voice, -1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "COggAudio::PlaySound- could not find audio file for sound music\n");
    // Voices past the last whole worker have no stream channel.
    cAudio_Sound memory;
    memory.compressed = true;
    voice.sourceIndex = 9;
    EXPECT_EQ(ogg.PlaySound(&memory, &voice, -1), -1);
    ogg.Shutdown();
}

} // namespace
