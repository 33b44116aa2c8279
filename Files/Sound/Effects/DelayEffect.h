// Echo with feedback over a delay line of up to five seconds.
#pragma once

#include "Files/Sound/Effects/AudioEffect.h"

#include <vector>

class DelayEffect : public AudioEffect {
public:
    explicit DelayEffect(const float* values);
    void Process(float* samples, int channels, int64_t frames) override;
    void SetParam(int index, float value) override;

    LinearRamp time, feedback, mix;     // seconds 0 .. 5, 0 .. 1, 0 .. 1
    AudioBuffer line;                   // channels x length
    std::vector<uint64_t> writePos;     // one per channel
    uint64_t length = 0;
    int64_t sampleRate = 48000;
};
