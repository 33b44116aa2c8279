// The capture device: opens a recording endpoint by name and keeps a thread that pulls its
// packets, converts them to 16-bit mono (float input resampled to 16000 Hz by 14-bit
// fixed-point stepping, nearest earlier sample) and stores them in a ring buffer read by the
// ALC capture calls. While open but not capturing, the thread stores silence per packet.
#pragma once

#include "Compat/Audio/AudioEndpoint.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"

constexpr int CAPTURE_BLOCK_SAMPLES = 2048;

struct ALCdevice_capture_wasapi : ALCdevice_struct {
    ALCdevice_capture_wasapi();
    ~ALCdevice_capture_wasapi() override;
    void OpenCapture(int frequency, int bufferBytes) override;
    void CloseCapture() override;
    void StartCapture() override { capturing.store(1, std::memory_order_relaxed); }
    void StopCapture() override { capturing.store(0, std::memory_order_relaxed); }
    void ReadCaptureSamples(void* buffer, int count) override;
    int AvailableCaptureSamples() override;

    // One packet: stores its converted samples; the thread calls it for every packet.
    void HandlePacket(const uint8_t* data, uint32_t frames, bool silentFlag);

    ALCdeviceThread thread;
    AudioByteRing ring;
    std::string endpointName;
    AudioCaptureClient* client = nullptr;
    int captureFrequency = 16000;
    int channels = 0;
    int bitsPerSample = 0;
    std::atomic<uint8_t> capturing{0};
    float inputBlock[CAPTURE_BLOCK_SAMPLES] = {};
    int16_t outputBlock[CAPTURE_BLOCK_SAMPLES] = {};
};

// Converts one packet of (channels, bits) input at frequency to 16-bit mono; returns the count of
// samples written to out (at most CAPTURE_BLOCK_SAMPLES), -1 for a format it does not handle.
int Capture_ConvertPacket(const void* input, uint32_t frames, int channels, int bits, int frequency, int16_t* out);

const char* Capture_EnumerateDevices();             // names, each NUL-ended, list ended by ""
ALCdevice* Capture_OpenByName(const char* name);
ALCdevice* alcCaptureOpenDevice(const char* name, uint32_t frequency, ALenum format, ALsizei bufferSize);
void alcCaptureStart(ALCdevice* device);
void alcCaptureStop(ALCdevice* device);
void alcCaptureSamples(ALCdevice* device, void* buffer, ALsizei samples);
ALCboolean alcCaptureCloseDevice(ALCdevice* device);
