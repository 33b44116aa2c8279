/*
 * Checks how the mixer turns a source's placement, distance, cone, gain and velocity into
 * per-channel gains and a pitch ratio. The fixture builds the panning table on a device, then a
 * current context with one source. Tests write source, listener or device fields directly and run
 * the parameter calculation again, so results depend on that state and not on audio output. Fields
 * keep their values between calls within a test, which some later checks rely on.
 */
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"

#include "Files/Sound/ZODevoRA/ALCdevice.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// The table is built before the context exists and freed after the context is destroyed; the
// context is made non-current before it is destroyed.
struct PanningFixture : ::testing::Test {
    ALCdevice_struct device;
    ALCcontext* context = nullptr;
    ALsource* source = nullptr;
    void SetUp() override
    {
        Panning_Init(&device);
        context = alcCreateContext(&device, nullptr);
        alcMakeContextCurrent(context);
        ALuint id = 0;
        alGenSources(1, &id);
        source = ZODevoRA_FindSource(context, id);
    }
    void TearDown() override
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        Panning_Free(&device);
    }
    ALsourceParams Calc(float gain = 1.0f)
    {
        ALsourceParams p;
        Mixer_CalcSourceParams(source, context, &device, gain, &p, true);
        return p;
    }
    // Marking the source relative makes the position an offset from the listener, so the
    // coordinates are direction and distance at once. Leaving out the model switches attenuation
    // off, which lets direction tests read pure panning.
    void Place(float x, float y, float z, ALenum model = AL_NONE)
    {
        source->relative = 1;
        source->position[0] = x;
        source->position[1] = y;
        source->position[2] = z;
        source->distanceModel = model;
    }
};

using Panning = PanningFixture;

// The squares of each expected pair sum to 1: 0.70710677 is the square root of one half, so a
// centred sound is as loud as one on a single speaker.
TEST_F(Panning, StereoDirections)
{
    struct Case {
        float x, y, z;
        float left, right;
    };
    const Case cases[] = {
        {1, 0, 0, 0.0f, 1.0f},                     // on the right speaker
        {-1, 0, 0, 1.0f, 0.0f},                    // on the left speaker
        {0, 0, -1, 0.70710677f, 0.70710677f},      // straight ahead
        {0, 0, 0, 0.70710677f, 0.70710677f},       // at the listener: all ambient
    };
    for (const Case& c : cases) {
        Place(c.x, c.y, c.z);
        const ALsourceParams p = Calc();
        EXPECT_NEAR(p.gains[0], c.left, 1e-6f) << c.x << "," << c.z;
        EXPECT_NEAR(p.gains[1], c.right, 1e-6f) << c.x << "," << c.z;
        EXPECT_EQ(p.pitchRatio, 1.0f);
    }
}

// A quarter turn spans 128 entries. The zero vector has no direction, yet it must still give a
// valid index, 0.
TEST_F(Panning, LutIndexQuadrants)
{
    EXPECT_EQ(Panning_LutIndex(1, 0), 0);
    EXPECT_EQ(Panning_LutIndex(0, 1), 128);
    EXPECT_EQ(Panning_LutIndex(-1, 0), 256);
    EXPECT_EQ(Panning_LutIndex(0, -1), 384);
    EXPECT_EQ(Panning_LutIndex(0, 0), 0);
}

// Clamped inverse limits the distance 20 to 10, giving 1 / (1 + 1 * (10 - 1)) = 0.1. Linear at 5
// gives 1 - 1 * 5 / 10 = 0.5. Exponent at 4 gives 4 to the power -1 = 0.25. The scaled inverse
// runs from 1 at the reference distance to 0 at the maximum.
TEST_F(Panning, DistanceModels)
{
    struct Case {
        ALenum model;
        float ref, max, rolloff, dist;
        float expect;
    };
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 1, 10, 1, 20, 0.1f},
        {AL_INVERSE_DISTANCE_CLAMPED, 20, 10, 1, 20, 1.0f},
        {AL_INVERSE_DISTANCE, 1, FLT_MAX, 1, 4, 0.25f},
        {AL_LINEAR_DISTANCE, 0, 10, 1, 5, 0.5f},
        {AL_LINEAR_DISTANCE, 0, 10, 1, 20, 0.0f},
        {AL_LINEAR_DISTANCE, 0, 10, 2, 10, 0.0f},       // -1, raised to the min gain 0
        {AL_EXPONENT_DISTANCE, 1, FLT_MAX, 1, 4, 0.25f},
        {AL_INVERSE_DISTANCE_SCALED, 1, 100, 1, 100, 0.0f},
        {AL_INVERSE_DISTANCE_SCALED, 1, 100, 1, 1, 1.0f},
        {0, 1, 10, 1, 50, 1.0f},
    };
    for (const Case& c : cases) {
        source->referenceDistance = c.ref;
        source->maxDistance = c.max;
        source->rolloffFactor = c.rolloff;
        source->nonPositional = 1;      // G straight to every output
        Place(0, c.dist, 0, c.model);
        EXPECT_NEAR(Calc().gains[0], c.expect, 1e-6f) << std::hex << c.model << std::dec << " d=" << c.dist;
    }
}

// The angle between the source's direction and the line to the listener is compared with the cone
// angles as they stand, without halving. At 135 degrees, halfway from 90 to 180, the gain is
// halfway between 1 and the outer gain 0. With equal angles there is no range to interpolate over,
// and the boundary counts as inside.
TEST_F(Panning, ConeWeights)
{
    source->nonPositional = 1;
    source->coneInnerAngle = 90;
    source->coneOuterAngle = 180;
    source->coneOuterGain = 0;
    Place(0, 0, -1);
    source->direction[2] = 1;       // pointing at the listener: angle 0
    EXPECT_FLOAT_EQ(Calc().gains[0], 1.0f);
    source->direction[0] = 1;       // 45 degrees off the line to the listener... direction (1,0,1)
    source->direction[2] = -1;      // now (1,0,-1): 135 degrees
    EXPECT_NEAR(Calc().gains[0], 0.5f, 1e-5f);
    source->coneInnerAngle = source->coneOuterAngle = 135;    // no fade zone, on the boundary
    EXPECT_EQ(Calc().gains[0], 1.0f);
}

// The listener gain multiplies after the source limits: 2.0 is capped at 1, then halved to 0.5.
// Scaling first would give 1.0. With crossed limits the minimum 0.8 holds, and 0.8 * 0.5 = 0.4.
TEST_F(Panning, GainLimitsAndListenerGain)
{
    source->nonPositional = 1;
    context->listenerGain = 0.5f;
    EXPECT_FLOAT_EQ(Calc(2.0f).gains[0], 0.5f);
    source->minGain = 0.8f;
    source->maxGain = 0.2f;     // min above max wins
    EXPECT_FLOAT_EQ(Calc(1.0f).gains[0], 0.4f);
}

// The source closes in at a tenth of the speed of sound, 343.3, so the pitch rises by 1 / 0.9,
// about 1.11. A Doppler factor of 0 must give exactly 1.
TEST_F(Panning, Doppler)
{
    Place(0, 0, -10);
    source->velocity[2] = 34.33f;       // straight at the listener
    EXPECT_NEAR(Calc().pitchRatio, 343.3f / (343.3f - 34.33f), 1e-4f);
    source->dopplerFactor = 0;
    EXPECT_EQ(Calc().pitchRatio, 1.0f);
}

TEST_F(Panning, SurroundLayouts)
{
    device.outputFormat = AL_FORMAT_51CHN16;
    // Channel count, speaker order and gain table follow outputFormat only once this runs again.
    Panning_Init(&device);
    EXPECT_EQ(device.outputChannels, 6);
    const int order[6] = {PAN_FRONT_LEFT, PAN_FRONT_RIGHT, PAN_FRONT_CENTER, PAN_LFE, PAN_BACK_LEFT, PAN_BACK_RIGHT};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(device.speakerToChannel[i], order[i]);
    source->nonPositional = 1;
    ALsourceParams p = Calc(0.5f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.gains[i], 0.5f);
    EXPECT_EQ(p.pitchRatio, 1.0f);
    // Straight ahead on 5.1 sounds on the centre speaker alone (plus the unpanned LFE).
    source->nonPositional = 0;
    Place(0, 0, -1);
    p = Calc();
    EXPECT_NEAR(p.gains[2], 1.0f, 1e-6f);
    EXPECT_NEAR(p.gains[0], 0.0f, 1e-6f);
    EXPECT_EQ(p.gains[3], 1.0f);
    // Every table entry keeps constant power over its speakers.
    for (ALenum format : {AL_FORMAT_QUAD16, AL_FORMAT_61CHN16, AL_FORMAT_71CHN32}) {
        device.outputFormat = format;
        Panning_Init(&device);
        for (int k = 0; k < PAN_LUT_SIZE; ++k) {
            float power = 0;
            // Summing up to AL_MAX_CHANNELS means a stray weight in an unused slot would also
            // break the total of 1.
            for (int c = 0; c < AL_MAX_CHANNELS; ++c) power += device.panningTable[k][c] * device.panningTable[k][c];
            EXPECT_NEAR(power, 1.0f, 1e-5f) << std::hex << format << std::dec << " " << k;
        }
    }
}

} // namespace
