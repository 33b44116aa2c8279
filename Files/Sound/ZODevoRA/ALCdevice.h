// Devices of the mixer: the base every output and capture device derives from, and the entry
// points that open and close the output device.
//
// An output device owns the thread that calls Mixer_MixBlock and Mixer_AdvanceSources for each
// block, and the place the mixed frames go. Opening tries the real render endpoint
// (ALCdevice_wasapi) and falls back to the silent ALCdevice_null, so the rest of the audio system
// always has a device and a running mixer. The thread of every device is stopped through a flag
// written under its "TermMutex" and read without it; the destructor waits for the thread.
#pragma once

#include "Files/Sound/Audio_Worker.h"
#include "Files/Sound/ZODevoRA/ZODevoRA.h"

#include <atomic>
#include <cstdint>

struct ALCdevice_struct {
    ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    // Slots in order; the base does nothing.
    virtual ~ALCdevice_struct() = default;
    virtual void OpenPlayback(const char* /*name*/) {}
    virtual void StopPlayback() {}
    virtual void StartPlayback() {}
    virtual void StartMixerThread() {}
    virtual void StopMixerThread() {}
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void OpenCapture(int /*frequency*/, int /*bufferBytes*/) {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void ReadCaptureSamples(void* /*buffer*/, int /*count*/) {}
    virtual int AvailableCaptureSamples() { return 0; }

    ALenum outputFormat = AL_FORMAT_STEREO16;
    uint32_t frequency = 48000;
    uint32_t updateSize = 1600;         // block of the silent device
    uint32_t listenerMask = 1;
    // Panning state (ZODevoRA_Panning.h)
    int outputChannels = 2;
    int speakerToChannel[AL_MAX_CHANNELS] = {};
    float (*panningTable)[AL_MAX_CHANNELS] = nullptr;    // 512 entries, owned
};

// The thread record of a device: the thread and its stop flag.
struct ALCdeviceThread {
    AudioWorker thread;
    Mutex termMutex{"TermMutex"};
    std::atomic<bool> stop{false};

    void RequestStop()
    {
        termMutex.Lock();
        stop.store(true, std::memory_order_relaxed);
        termMutex.Unlock();
    }
    bool StopRequested() const { return stop.load(std::memory_order_relaxed); }
};

// On a virtual clock (the headless host) sound time is game time: the output device opened is
// the silent one without a thread of its own, and the frame's audio tick mixes what is due on the
// main thread (alcStepFrame). Nothing of the audio then sleeps or moves the clock.
void alcSetFrameStepped(bool on);
void alcStepFrame(ALCdevice* device, int64_t now);      // mixes the blocks due by `now`, if frame-stepped

ALCdevice* alcOpenDevice(const char* name);             // never null
ALCboolean alcCloseDevice(ALCdevice* device);
bool alInitDefaultDevice(int* argumentCount, char** argumentVector);
ALCcontext* alGetDefaultContext();                      // the context alInitDefaultDevice made
