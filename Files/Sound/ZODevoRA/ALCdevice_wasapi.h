// The output device over the platform's shared-mode, event-driven render endpoint: its thread
// waits for the endpoint's event and mixes straight into the room the endpoint has.
#pragma once

#include "Files/Sound/ZODevoRA/ALCdevice.h"

class AudioRenderClient;
struct AudioMixFormat;

struct ALCdevice_wasapi : ALCdevice_struct {
    ~ALCdevice_wasapi() override;
    void OpenPlayback(const char* name) override;   // AL_INVALID_VALUE when there is no endpoint
    void StopPlayback() override;
    void StartPlayback() override;
    void StartMixerThread() override;
    void StopMixerThread() override;

    // One pass of the playback thread after its wait; false when the endpoint failed.
    bool RenderPass();

    ALCdeviceThread thread;
    AudioRenderClient* client = nullptr;
};

// Device format for an endpoint mix format (channels, float or 16 or 8 bits).
ALenum ALCdevice_FormatForMix(int channels, int bitsPerSample, bool isFloat);
