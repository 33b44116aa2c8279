/*
 * Exercises the public source, buffer, queue, listener and device calls, mostly through returned
 * values and the error code. Some checks look up the internal source or buffer to see state
 * directly. Each test gets a fresh context on its own device, with the error code cleared first.
 * Reading the error also clears it, so the order of calls and error checks matters throughout.
 */
#include "Files/Sound/ZODevoRA/ZODevoRA.h"

#include "Files/Sound/ZODevoRA/ALCdevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A context on a bare device, current for the test.
struct ContextFixture : ::testing::Test {
    ALCdevice_struct device;
    ALCcontext* context = nullptr;
    void SetUp() override
    {
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
        // Drops an error that setup may have left, which the first check of a test would otherwise
        // report.
        alGetError();
    }
    void TearDown() override
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    ALuint Source()
    {
        ALuint id = 0;
        alGenSources(1, &id);
        return id;
    }
    ALuint Buffer(ALenum format, const void* data, int size, int rate)
    {
        ALuint id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, format, data, size, rate);
        return id;
    }
};

using ZODevoRAApi = ContextFixture;

// Deleting a source frees its id but doesn't reset its properties: the new source 2 still has
// pitch 2.0. Code that generates sources must therefore set each property it relies on.
TEST_F(ZODevoRAApi, SourceIdsAreReusedWithTheirProperties)
{
    ALuint ids[2] = {};
    alGenSources(2, ids);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 2u);
    alSourcef(2, AL_PITCH, 2.0f);
    alDeleteSources(1, &ids[1]);
    ALuint again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, 2u);
    float pitch = 0;
    alGetSourcef(again, AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 2.0f);
}

TEST_F(ZODevoRAApi, PropertyRangesAndErrors)
{
    const ALuint s = Source();
    struct Case {
        ALenum param;
        float value;
        ALenum error;
    };
    const Case cases[] = {
        {AL_PITCH, -1.0f, AL_INVALID_VALUE},        {AL_GAIN, -0.5f, AL_INVALID_VALUE},
        {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE}, {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE},
        {AL_DOPPLER_FACTOR, 2.0f, AL_INVALID_VALUE}, {AL_POSITION, 1.0f, AL_INVALID_ENUM},
        {AL_MAX_DISTANCE, 10.0f, AL_NO_ERROR},       {AL_CONE_OUTER_GAIN, 0.5f, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        alSourcef(s, c.param, c.value);
        // Reading the error clears it, so each row is judged on its own.
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param;
    }
    // A small positive pitch is raised to 0.001 without an error, whereas the negative pitch in
    // the table is refused.
    alSourcef(s, AL_PITCH, 0.0001f);
    float v = 0;
    alGetSourcef(s, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 0.001f);
    // AL_GAIN reads back the applied gain: the new value only after a block is mixed.
    alSourcef(s, AL_GAIN, 0.5f);
    alGetSourcef(s, AL_GAIN, &v);
    EXPECT_EQ(v, 1.0f);
    // Unknown ids: setters ignore them, getters name them.
    alSourcef(99, AL_GAIN, 0.5f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetSourcef(99, AL_GAIN, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alGetSourcef(s, AL_GAIN, nullptr);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    ALint i = 0;
    // Reads the 10.0 stored by the table's AL_MAX_DISTANCE row, so this check depends on that loop
    // having run.
    alGetSourcei(s, AL_MAX_DISTANCE, &i);
    EXPECT_EQ(i, 10);
    // No buffer has been attached or queued yet, so the source has no type.
    alGetSourcei(s, AL_SOURCE_TYPE, &i);
    EXPECT_EQ(i, AL_UNDETERMINED);
}

// The second failure replaces the first: the invalid value from the gain call is lost when the
// position call reports an invalid enum. Standard OpenAL instead keeps the first error until it is
// read.
TEST_F(ZODevoRAApi, LastErrorWinsAndGetErrorClears)
{
    alListenerf(AL_GAIN, -1.0f);
    alListenerf(AL_POSITION, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alDistanceModel(0xD009);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDistanceModel(0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(ZODevoRAApi, BufferDataChecksSizesAndFormats)
{
    static const int16_t data[4] = {};
    ALuint b = 0;
    alGenBuffers(1, &b);
    // A 16-bit stereo frame takes 4 bytes, so 6 bytes are refused, while the 8 bytes used later
    // make 2 frames.
    alBufferData(b, AL_FORMAT_STEREO16, data, 6, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // Eight bytes would be one whole quad frame, so the error comes from the format and not the
    // size.
    alBufferData(b, AL_FORMAT_QUAD16, data, 8, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alBufferData(b, AL_FORMAT_STEREO16, data, 8, 44100);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(context->bufferHead->sampleCount, 2u);
    ALint v = 0;
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    // Refilling a buffer that no source holds is allowed and replaces its format, as the 32 bits
    // read back show.
    alBufferData(b, AL_FORMAT_MONO_FLOAT32, data, 8, 44100);
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 32);
    alGetBufferi(0, AL_BITS, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_FALSE(alIsBuffer(0));
    EXPECT_TRUE(alIsBuffer(b));
}

TEST_F(ZODevoRAApi, BufferRulesOfPlayingSources)
{
    static int16_t data[44100] = {};
    const ALuint b = Buffer(AL_FORMAT_MONO16, data, sizeof data, 44100);
    const ALuint s = Source();
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    // The sound lasts one second, 44100 samples at 44100 Hz. Ten seconds would be sample 441000,
    // so the position is held at the end, 44100.
    alSourcef(s, AL_SEC_OFFSET, 10.0f);
    EXPECT_EQ(ZODevoRA_FindSource(context, s)->samplePosition, 44100u);
    alSourcePlay(s);
    // Setting a buffer is refused during playback even when it is the one already attached.
    alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    // A buffer a source still holds is neither refilled nor freed under it.
    alBufferData(b, AL_FORMAT_MONO16, data, 2, 22050);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDeleteBuffers(1, &b);
    // The refused deletion is seen from the id still being valid.
    EXPECT_TRUE(alIsBuffer(b));
    alSourceStop(s);
    // Stopping comes first because a playing source refuses a buffer change; setting 0 then
    // releases the buffer so that it can be deleted.
    alSourcei(s, AL_BUFFER, 0);
    alDeleteBuffers(1, &b);
    EXPECT_FALSE(alIsBuffer(b));
}

TEST_F(ZODevoRAApi, QueueAndUnqueue)
{
    static int16_t data[8] = {};
    const ALuint b1 = Buffer(AL_FORMAT_MONO16, data, 16, 8000);
    const ALuint b2 = Buffer(AL_FORMAT_MONO16, data, 16, 8000);
    const ALuint s = Source();
    const ALuint both[3] = {b1, 0, b2};
    // The 0 in the middle is skipped without ending the call, so two buffers are queued and the
    // first becomes current.
    alSourceQueueBuffers(s, 3, both);
    ALint queued = 0;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(ZODevoRA_FindSource(context, s)->currentBuffer->id, b1);
    // A buffer already in a queue is not threaded into a second one.
    const ALuint other = Source();
    alSourceQueueBuffers(other, 1, &b2);
    alGetSourcei(other, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
    ALuint out[2] = {};
    // Nothing has been played, so no buffer counts as processed and none can be taken back.
    // Stopping marks the whole queue as processed, even for a source that never started, and the
    // ids then come out in the order they were queued.
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(s);
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], b1);
    EXPECT_EQ(out[1], b2);
    // The variable is reused here for the attached buffer's id; 0 shows that emptying the queue
    // leaves none current.
    alGetSourcei(s, AL_BUFFER, &queued);
    EXPECT_EQ(queued, 0);
}

TEST_F(ZODevoRAApi, DeviceQueries)
{
    EXPECT_EQ(alcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(alcGetString(&device, ALC_DEVICE_SPECIFIER), "ZODevoRA Device");
    // Starts at 7 so that reading 0 proves the query wrote its result.
    ALCint v = 7;
    alcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, &v);
    EXPECT_EQ(v, 0);
    // Capture has to begin before the call that prints. The message shows the parameter in
    // decimal, so 0x1234 appears as 4660, and its spelling of the name differs in case from the
    // device string.
    testing::internal::CaptureStdout();
    alcGetIntegerv(&device, 0x1234, 1, &v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZODevoRa alcGetIntegerv currently does not support parameter 4660\n");
}

} // namespace
