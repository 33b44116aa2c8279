// The engine on builder-made games: playing, mixing, voices, stops and channel counts.
#include "AudioTestKit.h"

namespace {

using audiotest::ConsoleText;
using audiotest::Engine;
using audiotest::kFrames;

using EnginePlay = Engine;

TEST_F(EnginePlay, WavSoundMixesItsSamplesThenEnds)
{
    const std::vector<int16_t> samples = audiotest::Sine(1000, 1, 440, 48000);
    const int snd = AddSound("snd_beep", 101, audiotest::WavImage(samples, 1, 48000));
    Start();
    Frame();
    const int32_t voice = Audio_PlaySound(SoundPlayParams::Plain(snd, 0, false));
    EXPECT_EQ(voice, AUDIO_VOICE_BASE + 1);
    ALsource* s = SourceOf(voice);
    ASSERT_NE(s, nullptr);
    Mix();
    // Started this block: constant gains, the samples scaled by them, nothing else.
    for (int f = 0; f < kFrames; ++f)
        for (int k = 0; k < 2; ++k)
            ASSERT_FLOAT_EQ(out[size_t(f) * 2 + k], float(samples[size_t(f)]) / 32768.0f * s->currentGains[k]) << f;
    EXPECT_GT(s->currentGains[0], 0.5f);
    EXPECT_TRUE(Audio_IsPlaying(voice));
    Frame();
    // Samples 800 to 998; the step off the last sample ends the sound and is not mixed.
    for (int f = 0; f < 199; ++f) ASSERT_FLOAT_EQ(out[size_t(f) * 2], float(samples[size_t(800 + f)]) / 32768.0f * s->currentGains[0]);
    for (int f = 199; f < kFrames; ++f) ASSERT_EQ(out[size_t(f) * 2], 0.0f) << f;
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_FALSE(Audio_IsPlaying(snd));
    // The finished voice's slot is taken again, under a new id.
    EXPECT_EQ(Audio_PlaySound(SoundPlayParams::Plain(snd, 0, false)), AUDIO_VOICE_BASE + 2);
    EXPECT_EQ(Audio_VoicePool().size(), 1u);
    EXPECT_NEAR(Audio_GetSoundLength(snd), 1000.0 / 48000.0, 1e-6);
}

TEST_F(EnginePlay, OggSoundsStreamedAndDecodedOnLoadMixTheSameFrames)
{
    const std::vector<int16_t> samples = audiotest::Sine(9600, 1, 300, 48000);
    const std::vector<uint8_t> ogg = audiotest::OggImage(samples, 1, 48000);
    ASSERT_GT(ogg.size(), 100u);
    ASSERT_EQ(std::memcmp(ogg.data(), "OggS", 4), 0);
    const int streamed = AddSound("snd_stream", 102, ogg);
    const int decoded = AddSound("snd_decoded", 103, ogg);
    ConsoleText console;
    Start();
    EXPECT_EQ(Audio_GetType(streamed), 0);
    EXPECT_NEAR(Audio_GetSoundLength(streamed), 0.2, 1e-3);
    EXPECT_NEAR(Audio_GetSoundLength(decoded), 0.2, 1e-3);

    Frame();
    const int32_t a = Audio_PlaySound(SoundPlayParams::Plain(decoded, 0, false));
    Mix();
    const std::vector<float> fromBuffer = out;
    Audio_StopVoice(Audio_FindVoice(a), true);
    Frame();
    const int32_t b = Audio_PlaySound(SoundPlayParams::Plain(streamed, 0, false));
    ASSERT_GT(b, a);
    EXPECT_TRUE(Audio_IsPlaying(b));
    Frame();        // the stream worker (polled from the tick) opens the stream and starts its source
    ALsource* s = SourceOf(b);
    ASSERT_NE(s, nullptr);
    // The decoded frames are the stream's frames, and resemble what was encoded.
    double worst = 0;
    for (size_t i = 0; i < fromBuffer.size(); ++i) {
        ASSERT_FLOAT_EQ(out[i], fromBuffer[i]) << i;
        worst = std::max(worst, std::fabs(out[i] / s->currentGains[i % 2] - samples[i / 2] / 32768.0));
    }
    EXPECT_LT(worst, 0.05);
    EXPECT_GT(Audio_GetTrackPos(b), 0.0f);
}

// A streamed sound whose data cannot be decoded plays nothing: once its worker has tried, the
// voice is released and neither it nor the sound counts as playing.
TEST_F(EnginePlay, StreamThatCannotBeDecodedStopsCountingAsPlaying)
{
    std::vector<uint8_t> damaged = audiotest::OggImage(audiotest::Sine(4800, 1, 300, 48000), 1, 48000);
    for (size_t i = 28; i < damaged.size(); ++i) damaged[i] = uint8_t(i * 7);   // the first page's header survives
    const int broken = AddSound("snd_broken", 102, damaged);
    ConsoleText console;
    Start();
    Frame();
    const int32_t voice = Audio_PlaySound(SoundPlayParams::Plain(broken, 0, false));
    ASSERT_GT(voice, 0);
    EXPECT_TRUE(Audio_IsPlaying(voice));   // until the worker has tried to open it
    Frame();
    Frame();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_FALSE(Audio_IsPlaying(broken));
    const std::string log = console.Take();
    EXPECT_NE(log.find("Ogg stream of sound snd_broken.snd cannot be played"), std::string::npos) << log;
}

TEST_F(EnginePlay, VoicesAreStolenByPriorityAndSoftStopsGoFirst)
{
    const int snd = AddSound("snd_loop", 101, audiotest::WavImage(audiotest::Sine(4800, 1, 100, 48000), 1, 48000));
    Start();
    Audio_SetChannelCount(4);
    ASSERT_EQ(Audio_SourceCount(), 4);
    auto play = [&](float priority) {
        SoundPlayParams p = SoundPlayParams::Plain(snd, priority, true);
        return Audio_PlaySound(p);
    };
    std::vector<int32_t> v;
    for (float p : {5.0f, 1.0f, 1.0f, 3.0f}) v.push_back(play(p));
    Mix();
    EXPECT_EQ(play(1.0f), -1);                  // nothing strictly below priority 1
    const int32_t stolen = play(2.0f);          // the first of the two at priority 1
    EXPECT_NE(stolen, -1);
    EXPECT_EQ(Audio_FindVoice(v[1]), nullptr);
    EXPECT_NE(Audio_FindVoice(v[2]), nullptr);
    Audio_StopSound(v[0]);                      // soft: priority -1e9, the next to go
    EXPECT_NE(play(0.5f), -1);
    EXPECT_NE(Audio_FindVoice(v[3]), nullptr);
    EXPECT_NE(Audio_FindVoice(v[2]), nullptr);
}

TEST_F(EnginePlay, SoftStopSoundsTwoMoreFramesAtZeroGain)
{
    const int snd = AddSound("snd_loop", 101, audiotest::WavImage(audiotest::Sine(4800, 1, 100, 48000), 1, 48000));
    Start();
    Frame();
    const int32_t voice = Audio_PlaySound(SoundPlayParams::Plain(snd, 0, true));
    CNoise* v = Audio_FindVoice(voice);
    ALsource* s = SourceOf(voice);
    Mix();
    Audio_StopSound(snd);
    EXPECT_EQ(s->gain, 0.0f);
    EXPECT_EQ(s->state, AL_PLAYING);
    Frame();
    EXPECT_EQ(s->state, AL_PLAYING);
    Frame();
    EXPECT_EQ(s->state, AL_STOPPED);
    EXPECT_FALSE(v->active);
}

TEST_F(EnginePlay, ChannelCountsRoundUp)
{
    Start();
    const struct {
        int asked, made;
    } cases[] = {{2, 4}, {3, 6}, {5, 6}, {7, 10}, {1, 4}, {16, 16}};
    for (const auto& c : cases) {
        ConsoleText console;
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_SourceCount(), c.made) << c.asked;
        EXPECT_EQ(Audio_VoiceLimit(), c.made);
    }
    ConsoleText console;
    Audio_SetChannelCount(16);
    EXPECT_EQ(console.Take(), "");
}

TEST(EngineOff, NothingRunsWithoutTheOptionsFlagOrWithNoAudio)
{
    ALCdevice_struct device;
    g_Options.audioEnabled = false;
    EXPECT_FALSE(Audio_InitWithDevice(&device));
    EXPECT_EQ(Audio_PlaySound(SoundPlayParams::Plain(0, 0, false)), -1);
    EXPECT_EQ(Audio_GetPitch(0), 1.0f);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    g_Options.audioEnabled = true;
    g_AudioNoAudio = true;
    EXPECT_FALSE(Audio_InitWithDevice(&device));
    EXPECT_FALSE(g_Options.audioEnabled);
    g_AudioNoAudio = false;
}

} // namespace
