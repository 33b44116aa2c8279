// The silent output device: mixes in blocks of updateSize frames at the pace of the runtime clock
// and throws the frames away, so sources play, advance and stop in real time without hardware.
// Its thread waits on the real clock, never through the runtime's sleep (which on the headless
// host would move the game's virtual clock); frame-stepped, it has no thread at all.
#pragma once

#include "Files/Sound/ZODevoRA/ALCdevice.h"

struct ALCdevice_null : ALCdevice_struct {
    ~ALCdevice_null() override;
    void StartMixerThread() override;
    void StopMixerThread() override { thread.RequestStop(); }

    // One check of the thread loop: mixes every whole block due by now; returns the blocks mixed.
    int Step(int64_t now);
    void BeginStepping(int64_t now);      // allocates the mix buffer and sets the start time

    bool frameStepped = false;            // no thread: the frame's audio tick calls Step
    ALCdeviceThread thread;
    uint8_t* mixBuffer = nullptr;
    int64_t t0 = 0;
};
