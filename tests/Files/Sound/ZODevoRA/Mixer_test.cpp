/*
 * Renders blocks of sound into plain vectors and compares them with values worked out by hand, or
 * in one large scene with a stored hash. Most tests put samples in a buffer, play it on a source
 * and call Block, which mixes and then advances the sources; others call the fetch functions
 * directly to see single samples and frame counts. Output is interleaved, so on a stereo device
 * frame f has its left sample at index f * 2. A second rig runs the silent device on a virtual
 * clock, to show how many blocks and frames a second of sound takes.
 */
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"

#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ALCdevice_null.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Files/Code/Code_Object.h"
#include "Files/Support/Support_DebugPen.h"

namespace {

// A context on an in-memory device with a bus manager: blocks are rendered into vectors.
struct MixerFixture : ::testing::Test {
    VirtualTimingSource clock;
    ALCdevice_struct device;
    ALCcontext* context = nullptr;
    AudioBusManager* buses = nullptr;

    // Also called in the middle of a test, to switch the same device to another output format
    // while the context lives on; the panning state is then set up afresh for the new format.
    void Open(ALenum format, uint32_t rate = 48000)
    {
        device.outputFormat = format;
        device.frequency = rate;
        Panning_Init(&device);
    }
    void SetUp() override
    {
        Timing_SetSource(&clock);
        buses = new AudioBusManager();
        g_pAudioBusManager = buses;
        Open(AL_FORMAT_STEREO_FLOAT32);
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
    }
    void TearDown() override
    {
        alcMakeContextCurrent(nullptr);
        // The context and its sources go before the bus manager, since a source holds a pointer to
        // the bus it plays through.
        alcDestroyContext(context);
        delete buses;
        Panning_Free(&device);
        Timing_SetSource(nullptr);
    }
    // Makes a new buffer and a new source at each call and returns the source's internal record,
    // so that tests can read and set fields the public calls do not reach. Non-positional is the
    // default: panning then stays out of the result, and a sample of 1.0 arrives as 1.0.
    ALsource* PlayBuffer(ALenum format, const void* data, int bytes, int rate, bool nonPositional = true)
    {
        ALuint b = 0, s = 0;
        alGenBuffers(1, &b);
        alBufferData(b, format, data, bytes, rate);
        alGenSources(1, &s);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
        alSourcei(s, AL_SOURCE_NON_POSITIONAL, nonPositional ? 1 : 0);
        alSourcePlay(s);
        return ZODevoRA_FindSource(context, s);
    }
    std::vector<float> Block(int frames)
    {
        // The fill value of -99 is far outside the samples used, so one that the mixer failed to
        // write stands out.
        std::vector<float> out(size_t(frames) * ALFormat_Channels(device.outputFormat), -99.0f);
        Mixer_MixBlock(&device, out.data(), frames, true);
        // The advance comes second because the mix reads the positions that the advance moves on.
        Mixer_AdvanceSources(&device, frames);
        return out;
    }
};

using Mixer = MixerFixture;

TEST_F(Mixer, StepIsFixedPointOfTheRateRatio)
{
    static int16_t data[64] = {};
    ALsource* s = PlayBuffer(AL_FORMAT_MONO16, data, sizeof data, 22050);
    // One mixed frame gives the source its pitch ratio, which is 0 on a source that was never
    // mixed.
    Block(1);
    // 16384 stands for one whole source frame. 22050 / 48000 * 16384 = 7526.4, cut to 7526.
    EXPECT_EQ(Mixer_Step(s, s->currentBuffer, &device), 7526);
}

TEST_F(Mixer, FetchInterpolatesLinearly)
{
    static const int16_t data[4] = {16384, -16384, 0, 0};
    ALsource* s = PlayBuffer(AL_FORMAT_MONO16, data, sizeof data, 48000);
    // Half of 16384, so the sample lies midway between 16384 and -16384, which is 0. No block was
    // mixed, so the pitch ratio has to be set by hand.
    s->fraction = 8192;
    s->pitchRatio = 1.0f;
    // Preset to 9, so that a result of 0 proves the sample was written.
    float out[1] = {9};
    ASSERT_EQ(Fetch_Mono16(out, 1, s->currentBuffer, s, &device), 1);
    EXPECT_EQ(out[0], 0.0f);
}

// The eight-lane fetch of 16-bit mono gives the four-lane loop's samples bit for bit: over runs
// that end on each remainder of 8, at rate ratios below, at and above one, from several fractions,
// and up to a looping buffer's end.
TEST_F(Mixer, WideFetchOfSixteenBitMonoGivesTheSamplesOfTheNarrowOne)
{
    static std::vector<int16_t> tone(5003);
    // The peak stays below 30000 + 600, inside the 16-bit range. The small term that repeats every
    // 7 samples breaks up the smooth sine, so a read from a neighbouring position would change the
    // result.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(30000.0 * std::sin(0.37 * double(i)) + double(i % 7) * 100.0);
    // Fractions run from 0 to 16383, the last value before a whole frame. The step is rate / 48000
    // * pitch: 96000 at pitch 1 gives 2 source frames per output frame, 32000 at 0.61 about 0.41.
    const struct {
        int rate;
        float pitch;
        int32_t fraction;
        int frames;
        bool looping;
    } cases[] = {
        {44100, 1.0f, 0, 1024, true},   {44100, 1.0f, 16383, 1021, false}, {48000, 1.0f, 8192, 1000, true},
        {22050, 1.0f, 1, 1023, true},   {96000, 1.0f, 5000, 1017, true},   {11025, 1.73f, 12345, 999, false},
        {32000, 0.61f, 77, 6000, true}, {44100, 1.0f, 300, 7, false},
    };
    for (const auto& c : cases) {
        // Both vectors start with the same fill, so places that neither pass writes compare equal,
        // and a write by just one of them shows.
        std::vector<float> wide(size_t(c.frames), -9.0f), narrow(size_t(c.frames), -9.0f);
        int got[2] = {};
        for (int pass = 0; pass < 2; ++pass) {
            // A fresh source for each pass, so that the second does not start from anything the
            // first has changed.
            ALsource* s = PlayBuffer(AL_FORMAT_MONO16, tone.data(), int(tone.size() * 2), c.rate);
            s->looping = c.looping;
            s->pitch = c.pitch;
            s->pitchRatio = 1.0f;
            s->samplePosition = 17;
            s->fraction = c.fraction;
            Mixer_SetWideVectors(pass == 0);
            got[pass] = Fetch_Mono16(pass == 0 ? wide.data() : narrow.data(), c.frames, s->currentBuffer, s, &device);
        }
        // The switch is not tied to a device or source, so it is put back for the tests that
        // follow.
        Mixer_SetWideVectors(true);
        EXPECT_EQ(got[0], got[1]) << c.rate << " " << c.frames;
        // Compares raw bytes: unlike ==, this tells 0.0 from -0.0.
        EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), wide.size() * sizeof(float)), 0) << c.rate << " " << c.frames;
    }
}

TEST_F(Mixer, FetchConvertsEverySampleFormat)
{
    // Eight-bit samples are centred on 128: (192 - 128) / 128 = 0.5 and (64 - 128) / 128 = -0.5.
    // Sixteen-bit ones are divided by 32768: -16384 gives -0.5 and 8192 gives 0.25.
    static const uint8_t u8[2] = {192, 64};
    static const int16_t s16[2] = {-16384, 8192};
    static const float f32[2] = {0.25f, -0.75f};
    struct Case {
        ALenum format;
        const void* data;
        int bytes;
        MixerFetchFn fetch;
        float expect[2];
    };
    const Case cases[] = {
        {AL_FORMAT_MONO8, u8, 2, Fetch_Mono8, {0.5f, -0.5f}},
        {AL_FORMAT_MONO16, s16, 4, Fetch_Mono16, {-0.5f, 0.25f}},
        {AL_FORMAT_MONO_FLOAT32, f32, 8, Fetch_MonoFloat, {0.25f, -0.75f}},
        {AL_FORMAT_STEREO8, u8, 2, Fetch_Stereo8, {0.5f, -0.5f}},
        {AL_FORMAT_STEREO16, s16, 4, Fetch_Stereo16, {-0.5f, 0.25f}},
        {AL_FORMAT_STEREO_FLOAT32, f32, 8, Fetch_StereoFloat, {0.25f, -0.75f}},
    };
    for (const Case& c : cases) {
        ALsource* s = PlayBuffer(c.format, c.data, c.bytes, 48000);
        s->pitchRatio = 1.0f;
        // The lookup goes by channel count and bytes per sample alone, so 4 bytes always means
        // float.
        EXPECT_EQ(Mixer_FindFetch(ALFormat_Channels(c.format), ALFormat_Bytes(c.format)), c.fetch);
        float out[2] = {};
        // The two samples make two mono frames or a single stereo frame. For stereo the expected
        // count is therefore 0, although both samples are written.
        const int frames = 2 / ALFormat_Channels(c.format);
        // Every frame is written; the step off the last one ends the data and is not counted.
        EXPECT_EQ(c.fetch(out, frames, s->currentBuffer, s, &device), frames - 1) << std::hex << c.format;
        EXPECT_EQ(out[0], c.expect[0]) << std::hex << c.format;
        EXPECT_EQ(out[1], c.expect[1]) << std::hex << c.format;
    }
    // Null is the answer for a combination without a fetch: 8-byte samples, or four channels.
    EXPECT_EQ(Mixer_FindFetch(1, 8), nullptr);
    EXPECT_EQ(Mixer_FindFetch(4, 2), nullptr);
}

TEST_F(Mixer, SourceEndingInsideABlockSoundsItsFramesThenStops)
{
    static const float data[100] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
    const std::vector<float> out = Block(160);
    // The fetch stops at the step that runs off the last frame and does not count that step's
    // frame: 99 frames sound, nothing after.
    for (int f = 0; f < 160; ++f) EXPECT_EQ(out[size_t(f) * 2], f < 99 ? 1.0f : 0.0f) << f;
    EXPECT_EQ(s->state, AL_STOPPED);
    // A source playing one attached buffer rewinds to 0 and keeps that buffer when it stops. A
    // queue that runs out ends with no current buffer instead.
    EXPECT_EQ(s->samplePosition, 0u);
    EXPECT_NE(s->currentBuffer, nullptr);
}

TEST_F(Mixer, LoopingWrapsAndNeverStops)
{
    static const float data[3] = {0.1f, 0.2f, 0.3f};
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
    // Set after the play call but before the first block, which is early enough for the wrap.
    alSourcei(s->id, AL_LOOPING, 1);
    const std::vector<float> out = Block(8);
    for (int f = 0; f < 8; ++f) EXPECT_FLOAT_EQ(out[size_t(f) * 2], data[f % 3]) << f;
    EXPECT_EQ(s->state, AL_PLAYING);
    EXPECT_EQ(s->samplePosition, 2u);     // 8 mod 3
    // Going round the same buffer does not count as finishing it.
    EXPECT_EQ(s->buffersProcessed, 0);
}

TEST_F(Mixer, QueueAdvancesThroughItsBuffersThenStops)
{
    static const float a[4] = {1, 1, 1, 1};
    static const float b[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    ALuint ids[2] = {}, s = 0;
    alGenBuffers(2, ids);
    alBufferData(ids[0], AL_FORMAT_MONO_FLOAT32, a, sizeof a, 48000);
    alBufferData(ids[1], AL_FORMAT_MONO_FLOAT32, b, sizeof b, 48000);
    alGenSources(1, &s);
    alSourcei(s, AL_SOURCE_NON_POSITIONAL, 1);
    alSourceQueueBuffers(s, 2, ids);
    alSourcePlay(s);
    ALsource* src = ZODevoRA_FindSource(context, s);
    // Six frames take all four of the first buffer and two of the second, so one buffer is done
    // and the second is current. The join falls inside the block without a gap.
    std::vector<float> out = Block(6);
    const float expect[6] = {1, 1, 1, 1, 0.5f, 0.5f};
    for (int f = 0; f < 6; ++f) EXPECT_FLOAT_EQ(out[size_t(f) * 2], expect[f]) << f;
    EXPECT_EQ(src->buffersProcessed, 1);
    EXPECT_EQ(src->currentBuffer->id, ids[1]);
    out = Block(6);
    // Frames 2 and 3 of the second buffer are left; the step off frame 3 ends the queue and is
    // not counted.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    // Index 2 is the left sample of frame 1, which the fetch does not count and the mixer leaves
    // silent.
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_EQ(src->state, AL_STOPPED);
    EXPECT_EQ(src->currentBuffer, nullptr);
    EXPECT_EQ(src->buffersProcessed, 2);
}

TEST_F(Mixer, SourceStartedInsideABlockStartsLate)
{
    static std::vector<float> data(48000, 1.0f);
    // Both times are in microseconds and are set before the source is played. The 10000 between
    // them are 480 frames at 48000 Hz, so frames 0 to 479 stay silent.
    Mixer_SetLastBlockTime(1000000);
    Audio_SetTickTime(1010000);       // 10 ms after the last block
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), int(data.size() * 4), 48000);
    const std::vector<float> out = Block(1600);
    EXPECT_EQ(out[479 * 2], 0.0f);
    EXPECT_EQ(out[480 * 2], 1.0f);
    // Only the frames that sounded move the position: 1600 - 480 = 1120.
    EXPECT_EQ(s->samplePosition, 1120u);
}

TEST_F(Mixer, GainChangesRampAcrossTheBlock)
{
    static std::vector<float> data(4800, 1.0f);
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), int(data.size() * 4), 48000);
    std::vector<float> out = Block(1600);
    // A new source sounds at its full gain from the first frame on; there is no ramp up from 0.
    // Index 3199 is the right sample of the last frame.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3199], 1.0f);
    alSourcef(s->id, AL_GAIN, 0.0f);
    float g = -1;
    alGetSourcef(s->id, AL_GAIN, &g);
    // Until a block has been mixed, reading the gain back gives the old value, not the one just
    // set.
    EXPECT_EQ(g, 1.0f);
    out = Block(1600);
    // The gain falls by 1/1600 a frame: 0.75 at frame 400, 0.5 at 800. The last frame is still
    // just above 0, and the target itself belongs to the start of the next block.
    for (int f : {0, 1, 400, 800, 1599}) {
        EXPECT_NEAR(out[size_t(f) * 2], 1.0f - f / 1600.0f, 1e-5f) << f;
        EXPECT_NEAR(out[size_t(f) * 2 + 1], 1.0f - f / 1600.0f, 1e-5f) << f;
    }
    alGetSourcef(s->id, AL_GAIN, &g);
    EXPECT_EQ(g, 0.0f);
}

TEST_F(Mixer, OutputConversionLimitsIntegerFormats)
{
    static const float loud[6] = {1.5f, -1.5f, 0.5f, -0.25f, 0, 0};   // a silent frame after the two mixed
    PlayBuffer(AL_FORMAT_STEREO_FLOAT32, loud, sizeof loud, 48000);
    // Float output is not limited, so 1.5 passes through unchanged.
    std::vector<float> f = Block(2);
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], -1.5f);

    Open(AL_FORMAT_STEREO16);
    // The same source is rewound and set playing by hand, so the second format receives the same
    // two frames. Block is not used here because it collects floats.
    ALsource* s = context->sourceHead;
    s->samplePosition = 0;
    s->state = AL_PLAYING;
    int16_t out[4] = {};
    Mixer_MixBlock(&device, out, 2, true);
    // 1.5 and -1.5 stop at the ends of the 16-bit range. The others are scaled by 32768: 0.5 gives
    // 16384 and -0.25 gives -8192.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 16384);
    EXPECT_EQ(out[3], -8192);
}

TEST_F(Mixer, ChannelWeightsSplitStereoSources)
{
    struct Case {
        int outChannels;
        float left[8];
        float right[8];
    };
    // Entries not listed are zero. One output takes half of each side; with six or eight outputs,
    // channels 2 and 3 take half of each side, and the others carry one side in full.
    const Case cases[] = {
        {1, {0.5f}, {0.5f}},
        {2, {1, 0}, {0, 1}},
        {4, {1, 0, 1, 0}, {0, 1, 0, 1}},
        {6, {1, 0, 0.5f, 0.5f, 1, 0}, {0, 1, 0.5f, 0.5f, 0, 1}},
        {8, {1, 0, 0.5f, 0.5f, 1, 0, 1, 0}, {0, 1, 0.5f, 0.5f, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        for (int k = 0; k < c.outChannels; ++k) {
            EXPECT_EQ(Mixer_StereoChannelGain(2, c.outChannels, 0, k), c.left[k]) << c.outChannels << " " << k;
            EXPECT_EQ(Mixer_StereoChannelGain(2, c.outChannels, 1, k), c.right[k]) << c.outChannels << " " << k;
            // A mono source goes to each output at full weight.
            EXPECT_EQ(Mixer_StereoChannelGain(1, c.outChannels, 0, k), 1.0f);
        }
    }
    // An output count without a layout, such as three, gets weight 0.
    EXPECT_EQ(Mixer_StereoChannelGain(2, 3, 0, 0), 0.0f);
}

TEST_F(Mixer, StereoSourceOnAMonoDeviceContributesHalfOfEachChannel)
{
    Open(AL_FORMAT_MONO_FLOAT32);
    static const float data[4] = {0.5f, 0.25f, 0, 0};
    PlayBuffer(AL_FORMAT_STEREO_FLOAT32, data, sizeof data, 48000);
    std::vector<float> out = Block(1);
    // 0.5 * 0.5 + 0.25 * 0.5 = 0.375.
    EXPECT_FLOAT_EQ(out[0], 0.375f);
}

TEST_F(Mixer, ListenerMaskMismatchIsNeverMixedNorMoved)
{
    static const float data[4] = {1, 1, 1, 1};
    // The mask has to be set before the source is made and played, because the source takes it
    // over from there.
    alSetPlayListenerMask(2);
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
    EXPECT_EQ(s->listenerMask, 2u);
    for (int i = 0; i < 3; ++i) {
        const std::vector<float> out = Block(8);
        EXPECT_EQ(out[0], 0.0f);
    }
    // A pitch ratio still at 0 shows that the mixer skipped the source entirely, not that it mixed
    // it silently. The source also stays playing, so such a sound does not end by itself.
    EXPECT_EQ(s->pitchRatio, 0.0f);
    EXPECT_EQ(s->samplePosition, 0u);
    EXPECT_EQ(s->state, AL_PLAYING);
}

TEST_F(Mixer, DoubleFormatsHaveNoMixingFunction)
{
    static const double data[2] = {1, 1};
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_DOUBLE_EXT, data, sizeof data, 48000);
    testing::internal::CaptureStdout();
    // The message comes once per block and the source is not stopped, hence the same line twice.
    Block(4);
    Block(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "no mixing function for 1 source channels 8 source bytes\nno mixing function for 1 source channels 8 source bytes\n");
    EXPECT_EQ(s->state, AL_PLAYING);
}

TEST_F(Mixer, BusesProcessSourcesRoutedToThem)
{
    static std::vector<float> data(64, 1.0f);
    AudioBus* bus = buses->CreateBus();
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data.data(), int(data.size() * 4), 48000);
    alSourceBus(s->id, bus);
    bus->bypass = true;     // a bypassed bus passes its input unchanged
    AudioEffectStruct* gain = AudioEffectStruct::Create(AUDIO_EFFECT_GAIN, nullptr);
    bus->SetEffect(0, gain);
    std::vector<float> out = Block(4);
    EXPECT_EQ(out[0], 1.0f);
    // The main bus's gain applies to everything; its glide starts at once.
    buses->GetMainBus()->gain.SetParam(1, 0.0f);
    out = Block(4);
    // Four frames are too short for the glide to reach 0, so the output has only just begun to
    // fall from 1.
    EXPECT_LT(out[0], 1.0f);
    EXPECT_GT(out[0], 0.9f);
    EXPECT_EQ(s->bus, bus);
    // Deleting an effect clears the bus slot that pointed to it, so it may go before the bus does.
    delete gain;
    EXPECT_EQ(bus->slots[0].effect, nullptr);
    bus->Free();
}

TEST_F(Mixer, NoBusManagerRendersNothing)
{
    static const float data[4] = {1, 1, 1, 1};
    PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
    g_pAudioBusManager = nullptr;
    float out[4] = {7, 7, 7, 7};
    Mixer_MixBlock(&device, out, 2, true);
    // The value put there beforehand is still in place: without a bus manager the mixer leaves the
    // output untouched, and does not fill it with silence.
    EXPECT_EQ(out[0], 7.0f);
    // Put back so that the teardown finds the manager as SetUp left it.
    g_pAudioBusManager = buses;
}

// A context on a silent device, on the virtual clock, with a bus manager; undone at the end.
struct SilentDeviceRig {
    VirtualTimingSource clock;
    AudioBusManager buses;
    ALCcontext* context = nullptr;

    // The rig must exist before the device is opened or stepped, so that its clock and bus manager
    // are in place by then. Attach follows once there is a device.
    SilentDeviceRig()
    {
        Timing_SetSource(&clock);
        g_pAudioBusManager = &buses;
        Mixer_SetLastBlockTime(0);      // as the engine's first tick does: no block before this clock
    }
    void Attach(ALCdevice* device)
    {
        context = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(context);
    }
    // A second of mono sound at the device's rate, playing: its source.
    static ALuint PlayOneSecond()
    {
        static std::vector<int16_t> data(48000, 1000);
        ALuint b = 0, s = 0;
        alGenBuffers(1, &b);
        alBufferData(b, AL_FORMAT_MONO16, data.data(), int(data.size() * 2), 48000);
        alGenSources(1, &s);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
        alSourcePlay(s);
        return s;
    }
    ~SilentDeviceRig()
    {
        alcMakeContextCurrent(nullptr);
        // A test that destroys the context itself sets the pointer to null, which prevents a
        // second destruction here.
        if (context) alcDestroyContext(context);
        g_pAudioBusManager = nullptr;
        Timing_SetSource(nullptr);
    }
};

TEST(SilentDevice, PlaysASecondOfSoundInThirtyBlocks)
{
    SilentDeviceRig rig;
    ALCdevice_null device;
    Panning_Init(&device);
    rig.Attach(&device);
    const ALuint s = SilentDeviceRig::PlayOneSecond();
    device.BeginStepping(0);
    int blocks = 0;
    ALint state = 0;
    // The clock moves in steps of 1 ms, and two seconds bound the loop in case the source never
    // stops. Step returns how many blocks it mixed at that time.
    for (int64_t now = 0; now <= 2000000; now += 1000) {
        rig.clock.now = now;
        blocks += device.Step(now);
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) break;
    }
    EXPECT_EQ(state, AL_STOPPED);
    // One second in 30 blocks makes 1600 frames a block at 48000 Hz.
    EXPECT_EQ(blocks, 30);
}

TEST(SilentDevice, FrameSteppedItHasNoThreadAndMixesOnlyWhenTheFrameSaysSo)
{
    // On the virtual clock the device is the silent one even where an endpoint would open; it has
    // no thread, and a second of sound ends after a second of frames, the clock moved by the
    // frames alone.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SilentDeviceRig rig;
    // Switched on only around the opening, so that devices opened by later tests are not affected.
    alcSetFrameStepped(true);
    ALCdevice* device = alcOpenDevice(nullptr);
    alcSetFrameStepped(false);
    auto* silent = dynamic_cast<ALCdevice_null*>(device);
    ASSERT_NE(silent, nullptr);
    EXPECT_FALSE(silent->thread.thread.Started());
    rig.Attach(device);
    const ALuint s = SilentDeviceRig::PlayOneSecond();
    ALint state = 0;
    int frames = 0;
    for (; frames < 120 && state != AL_STOPPED; ++frames) {
        rig.clock.now += 16667;
        alcStepFrame(device, Timing_Time());
        // The step must not move the clock: after each frame it shows exactly the sum of the 16667
        // us steps.
        EXPECT_EQ(rig.clock.now, int64_t(frames + 1) * 16667);
        alGetSourcei(s, AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(state, AL_STOPPED);
    // 60 frames of 16667 us are just over a second. The upper bound leaves room for the sound to
    // end at a block's edge and not at the exact frame.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 62);
    // Done here and not left to the rig, because the context has to go before its device is
    // closed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(rig.context);
    rig.context = nullptr;
    EXPECT_TRUE(alcCloseDevice(device));
}

TEST_F(Mixer, FetchCountsTheFramesBeforeTheStepThatEndsTheData)
{
    // A non-looping buffer of 5 frames at several steps. Worked by hand: at pitch 1.5 (step 24576)
    // the frames are 1, (2+3)/2, 4, then (5+5)/2 at frame 4 with no neighbour; that fourth step runs
    // off the end, so it is written but not counted.
    static const float data[5] = {1, 2, 3, 4, 5};
    // At pitch 2 the fetch reads 1, 3 and 5, and at pitch 4 it reads 1 and 5. In both the 5 is the
    // frame whose step runs off the end, which leaves counts of 2 and 1.
    const struct {
        float pitch;
        int frames;
        std::vector<float> first;
    } cases[] = {{1.0f, 4, {1, 2, 3, 4}}, {2.0f, 2, {1, 3}}, {1.5f, 3, {1, 2.5f, 4}}, {4.0f, 1, {1}}};
    for (const auto& c : cases) {
        ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
        s->pitch = c.pitch;
        s->pitchRatio = 1.0f;
        // Room for 16 samples is more than any case needs, so the count is limited by the data and
        // not by the output.
        std::vector<float> fetched(16, -1.0f);
        const int n = Fetch_MonoFloat(fetched.data(), 16, s->currentBuffer, s, &device);
        EXPECT_EQ(n, c.frames) << c.pitch;
        for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(fetched[size_t(i)], c.first[size_t(i)]) << c.pitch;
        alSourceStop(s->id);
    }
}

TEST_F(Mixer, BlockOfASourceEndingInsideItMatchesTheHandComputedBuffer)
{
    // Pitch 1.5, stereo float device at full gain: the left channel carries 0.1, 0.25, 0.4 and then
    // silence (see the fetch count above); the right channel is the same.
    static const float data[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
    alSourcef(s->id, AL_PITCH, 1.5f);
    // The positions are 0, 1.5 and 3, and then 4.5, from where the step leaves the data; 0.25 is
    // midway between 0.2 and 0.3.
    const std::vector<float> out = Block(8);
    const float expect[8] = {0.1f, 0.25f, 0.4f, 0, 0, 0, 0, 0};
    for (int f = 0; f < 8; ++f) {
        EXPECT_FLOAT_EQ(out[size_t(f) * 2], expect[f]) << f;
        EXPECT_FLOAT_EQ(out[size_t(f) * 2 + 1], expect[f]) << f;
    }
    EXPECT_EQ(s->state, AL_STOPPED);
}

TEST_F(Mixer, FreeingABusMovesItsSourcesToTheMainBus)
{
    static const float data[256] = {0.5f};
    ALsource* s = PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
    AudioBus* bus = buses->CreateBus();
    alSourceBus(s->id, bus);
    Block(16);
    // Freed as the collector frees it: through the base class, which must reach the bus's own Free.
    KKObjectBase* object = bus;
    object->Free(false);
    EXPECT_EQ(s->bus, buses->GetMainBus());
    // The freed bus leaves an empty slot in the manager's list, so code that walks the list has to
    // expect null entries.
    EXPECT_EQ(std::count(buses->Buses().begin(), buses->Buses().end(), nullptr), 1);
    Block(16);      // reaches no freed bus (the sanitizer build would say)
}

TEST_F(Mixer, DebugViewHasARowPerStartedSource)
{
    static const float data[64] = {};
    PlayBuffer(AL_FORMAT_MONO_FLOAT32, data, sizeof data, 48000);
    ALuint idle = 0;
    alGenSources(1, &idle);         // initial: no row
    // A pen that keeps the texts, as the overlay's text log does, in place of drawing them.
    std::vector<std::string> texts;
    // The pen holds plain function pointers, and only lambdas without captures convert to those. A
    // static pointer is how the first one reaches the test's vector.
    static std::vector<std::string>* log;
    log = &texts;
    const DebugPen pen = {
        [](float, float, uint32_t, uint32_t, const char* text) {
            log->push_back(text);
            return int(std::strlen(text)) * 8;
        },
        [](float, float, float, float, uint32_t) {},
        [](const char* text, int maxChars) { return int(std::min(std::strlen(text), size_t(maxChars))) * 8; },
        [] { return 15.0f; }};
    Mixer_DrawDebug(pen);
    log = nullptr;
    // Stops the test here if texts are missing, as the lines below index up to 8.
    ASSERT_GE(texts.size(), 9u);
    EXPECT_EQ(texts[0], "Audio Debug!");
    EXPECT_EQ(texts[1], "Active Sources");
    EXPECT_EQ(texts[3], "-1");          // no active engine voice: no buffer shown
    EXPECT_EQ(texts[7], "none      ");
    EXPECT_EQ(texts[8], "00000000");
    EXPECT_EQ(texts.size(), 9u);        // one row; a source without a queue draws no queue boxes
}

} // namespace

// Every sample format and channel count, resampled up and down, looping and ending, moving (gain
// ramps), through a bus with two filters and a gliding gain, in blocks of uneven length: the output
// is pinned bit for bit by a hash, so a change to the arithmetic of the fetch, the ramps or the
// effects shows here.
TEST_F(Mixer, MixedSceneIsPinnedBitForBit)
{
    static std::vector<int16_t> s16(3001), st16(2 * 1500);
    static std::vector<uint8_t> u8(999), st8(2 * 700);
    static std::vector<float> f32(2000), stf(2 * 1200);
    for (size_t i = 0; i < s16.size(); ++i) s16[i] = int16_t(12000.0 * std::sin(0.013 * double(i)));
    // Even indices, the left channel, have their sign turned, so left and right are never just the
    // same signal.
    for (size_t i = 0; i < st16.size(); ++i) st16[i] = int16_t(9000.0 * std::sin(0.021 * double(i)) * (i % 2 ? 1 : -1));
    for (size_t i = 0; i < u8.size(); ++i) u8[i] = uint8_t(128 + int(100.0 * std::sin(0.05 * double(i))));
    for (size_t i = 0; i < st8.size(); ++i) st8[i] = uint8_t(128 + int(90.0 * std::cos(0.031 * double(i))));
    for (size_t i = 0; i < f32.size(); ++i) f32[i] = float(0.6 * std::sin(0.007 * double(i)));
    // The right channel runs 50 steps ahead in phase, which gives the two sides different samples.
    for (size_t i = 0; i < stf.size(); ++i) stf[i] = float(0.4 * std::cos(0.017 * double(i + i % 2 * 50)));
    // The two voices that do not loop end inside the third block: 2000 frames at pitch 1.3 last
    // about 1538 output frames, and 3001 frames at twice the output rate about 1500, both between
    // 1357 and 2357.
    const struct {
        ALenum format;
        const void* data;
        int bytes, rate;
        bool looping;
        float pitch;
    } voices[] = {
        {AL_FORMAT_MONO16, s16.data(), int(s16.size() * 2), 44100, true, 1.0f},
        {AL_FORMAT_MONO8, u8.data(), int(u8.size()), 22050, true, 1.0f},
        {AL_FORMAT_MONO_FLOAT32, f32.data(), int(f32.size() * 4), 48000, false, 1.3f},
        {AL_FORMAT_STEREO16, st16.data(), int(st16.size() * 2), 32000, true, 1.0f},
        {AL_FORMAT_STEREO8, st8.data(), int(st8.size()), 11025, true, 1.7f},
        {AL_FORMAT_STEREO_FLOAT32, stf.data(), int(stf.size() * 4), 48000, true, 0.7f},
        {AL_FORMAT_MONO16, s16.data(), int(s16.size() * 2), 96000, false, 1.0f},
    };
    Mixer_SetLastBlockTime(0);
    AudioBus* bus = buses->CreateBus();
    AudioEffectStruct* lpf = AudioEffectStruct::Create(AUDIO_EFFECT_LPF2, nullptr);
    AudioEffectStruct* hpf = AudioEffectStruct::Create(AUDIO_EFFECT_HPF2, nullptr);
    AudioEffectStruct* gain = AudioEffectStruct::Create(AUDIO_EFFECT_GAIN, nullptr);
    bus->SetEffect(0, lpf);
    bus->SetEffect(2, hpf);
    buses->GetMainBus()->SetEffect(0, gain);
    CEmitter emitter;
    buses->SetEmitterBus(&emitter, bus);
    bus->gain.SetParam(1, 0.8f);
    std::vector<ALuint> ids;
    for (size_t v = 0; v < std::size(voices); ++v) {
        // Positional, unlike in most tests, so the panning gains are part of the result as well.
        ALsource* s = PlayBuffer(voices[v].format, voices[v].data, voices[v].bytes, voices[v].rate, false);
        alSourcei(s->id, AL_LOOPING, voices[v].looping ? 1 : 0);
        alSourcef(s->id, AL_PITCH, voices[v].pitch);
        // The seven voices stand in a row from x = -3 to x = 3. Those with odd numbers go through
        // the filtered bus.
        alSource3f(s->id, AL_POSITION, float(v) - 3.0f, 0.0f, -1.0f);
        if (v % 2) alSourceBus(s->id, bus);
        ids.push_back(s->id);
    }
    uint64_t hash = 14695981039346656037ull;
    // Lengths of 1, 4 and 7 frames run the short remainders of the mixing loops, and the long ones
    // their main part. A round is 6440 frames, so nearly 0.4 s is rendered in three.
    const int lengths[] = {1024, 333, 1000, 1, 4, 7, 1024, 2048, 999};
    for (int round = 0; round < 3; ++round) {
        for (size_t b = 0; b < std::size(lengths); ++b) {
            // Voices 0, 1 and 2 are moved in turn, one a round, just before a block of four
            // frames, so the gain change has to fit in a very short ramp.
            if (b == 4) alSource3f(ids[size_t(round) % ids.size()], AL_POSITION, 2.0f, 0.0f, float(round) - 1.0f);
            // Voice 3 fades to a quarter in the second round and back to full in the third, each
            // time over 1024 frames.
            if (b == 6) alSourcef(ids[3], AL_GAIN, round == 1 ? 0.25f : 1.0f);
            if (b == 2 && round == 1) bus->gain.SetParam(1, 1.0f);
            for (float x : Block(lengths[b])) {
                uint32_t bits;
                std::memcpy(&bits, &x, 4);
                // The raw bits go in, and the multiplication after each sample makes the order
                // count too. A difference in the last bit of one sample, or two samples swapped,
                // is enough to change the result.
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }
    }
    EXPECT_EQ(hash, 2715877912448001786ull);
    // The emitter is detached before the bus it points to is freed.
    buses->SetEmitterBus(&emitter, nullptr);
    delete lpf;
    delete hpf;
    delete gain;
    bus->Free();
}
