/*
 * Checks how output devices are chosen and opened and how captured sound is converted, without
 * real hardware. The output tests steer SDL's audio driver through an environment variable: an
 * unknown driver leads to the silent fallback, the dummy driver to a working endpoint. The capture
 * tests hand packets to the converter and to a device object directly, then read the samples back
 * from its ring buffer.
 */
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ALCdevice_capture_wasapi.h"
#include "Files/Sound/ZODevoRA/ALCdevice_null.h"
#include "Files/Sound/ZODevoRA/ALCdevice_wasapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(OutputDevices, FormatFromTheEndpointMixFormat)
{
    struct Case {
        int channels, bits;
        bool isFloat;
        ALenum format;
    };
    // Three channels come out as mono, and 24-bit integer stereo comes out as float stereo, so the
    // result need not have the endpoint's own channel count or sample type.
    const Case cases[] = {
        {2, 32, true, AL_FORMAT_STEREO_FLOAT32}, {6, 16, false, AL_FORMAT_51CHN16}, {4, 8, false, AL_FORMAT_QUAD8},
        {8, 32, true, AL_FORMAT_71CHN32},        {1, 16, false, AL_FORMAT_MONO16},  {3, 32, true, AL_FORMAT_MONO_FLOAT32},
        {2, 24, false, AL_FORMAT_STEREO_FLOAT32},
    };
    for (const Case& c : cases) EXPECT_EQ(ALCdevice_FormatForMix(c.channels, c.bits, c.isFloat), c.format) << c.channels;
}

TEST(OutputDevices, FallsBackToTheSilentDevice)
{
    // The variable belongs to the whole process and outlives the test, so the tests that depend on
    // it set it themselves.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStdout();
    ALCdevice* device = alcOpenDevice(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not initialize audio output device.  Falling back to use dummy output.\n");
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_EQ(device->outputFormat, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->frequency, 48000u);
    EXPECT_STREQ(alcGetString(device, ALC_DEVICE_SPECIFIER), "ZODevoRA Device");
    EXPECT_TRUE(alcCloseDevice(device));
}

TEST(OutputDevices, OpensTheHostsDummyEndpoint)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
    EXPECT_EQ(device->outputFormat, AL_FORMAT_STEREO_FLOAT32);
    EXPECT_EQ(device->outputChannels, 2);
    EXPECT_TRUE(alcCloseDevice(device));
}

TEST(OutputDevices, InitDefaultDeviceSucceedsOnce)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    int argc = 0;
    // A non-null argc is refused, and no context is left behind.
    EXPECT_FALSE(alInitDefaultDevice(&argc, nullptr));
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // Captured and dropped, just to keep the fallback message out of the test's own output.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(alInitDefaultDevice(nullptr, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(alInitDefaultDevice(nullptr, nullptr));
    ALCcontext* context = alcGetCurrentContext();
    // The init call returned only a flag, so the device is reached through its context, before the
    // current context is cleared.
    ALCdevice* device = context->device;
    alcMakeContextCurrent(nullptr);
    alcCloseDevice(device);
    alcDestroyContext(context);
}

TEST(CaptureDevice, ConvertsPackets)
{
    std::vector<float> stereo(480 * 2);
    for (size_t i = 0; i < 480; ++i) {
        stereo[i * 2] = float(i) / 1000.0f;
        stereo[i * 2 + 1] = 0.5f;
    }
    int16_t out[CAPTURE_BLOCK_SAMPLES];
    // Going from 48000 to 16000 Hz keeps one frame in three, 480 to 160. Sample 1 comes from frame
    // 3, whose channels 0.003 and 0.5 are averaged: (98.3 + 16383.5) / 2, cut to 8240.
    ASSERT_EQ(Capture_ConvertPacket(stereo.data(), 480, 2, 32, 48000, out), 160);
    EXPECT_EQ(out[1], int16_t((0.5f * 32767 + 0.003f * 32767) * 0.5f));     // every third frame
    std::vector<float> mono(160, 0.25f);
    EXPECT_EQ(Capture_ConvertPacket(mono.data(), 160, 1, 32, 16000, out), 160);
    EXPECT_EQ(out[0], int16_t(0.25f * 32767));
    std::vector<int16_t> pcm(441, 7);
    // At 44100 Hz the 441 frames come back as 441 samples: none are dropped at this rate.
    EXPECT_EQ(Capture_ConvertPacket(pcm.data(), 441, 1, 16, 44100, out), 441);
    EXPECT_EQ(Capture_ConvertPacket(mono.data(), 40, 4, 32, 16000, out), -1);
    std::vector<float> loud(4, 3.0f);
    // 3.0 scales to 98301, far beyond what 16 bits hold.
    Capture_ConvertPacket(loud.data(), 4, 1, 32, 16000, out);
    EXPECT_EQ(out[0], 32767);       // limited, never an undefined conversion
}

TEST(CaptureDevice, StoresWholeSamplesAndReportsUnhandledFormats)
{
    ALCdevice_capture_wasapi device;
    device.ring.Reset(64000);
    device.channels = 1;
    device.bitsPerSample = 16;
    device.StartCapture();
    std::vector<int16_t> packet(2048, 5);
    // 20 packets of 2048 make 40960 samples, more than the 32000 that 64000 bytes can hold. The
    // count stops at 31999, one sample short of a full ring.
    for (int i = 0; i < 20; ++i) device.HandlePacket(reinterpret_cast<uint8_t*>(packet.data()), 2048, false);
    EXPECT_EQ(device.AvailableCaptureSamples(), 31999);
    int16_t read[4] = {};
    device.ReadCaptureSamples(read, 4);
    EXPECT_EQ(read[3], 5);
    device.StopCapture();       // open but not capturing: silence
    device.ring.Reset(64000);
    device.HandlePacket(reinterpret_cast<uint8_t*>(packet.data()), 4, false);
    device.ReadCaptureSamples(read, 4);
    EXPECT_EQ(read[0], 0);
    device.channels = 4;
    device.bitsPerSample = 32;
    testing::internal::CaptureStdout();
    device.HandlePacket(reinterpret_cast<uint8_t*>(packet.data()), 4, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unhandled input format : 4 channels, 32 bits per sample\n");
}

TEST(CaptureDevice, OpeningAnUnknownNameFails)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    testing::internal::CaptureStdout();
    EXPECT_EQ(alcCaptureOpenDevice("no such microphone", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not find device no such microphone\n");
}

} // namespace
