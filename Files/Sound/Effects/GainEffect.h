// Smoothed volume; every audio bus also embeds one as its gain.
#pragma once

#include "Files/Sound/Effects/AudioEffect.h"

class GainEffect : public AudioEffect {
public:
    explicit GainEffect(bool bypassed = false, float gain = 1.0f);
    void Process(float* samples, int channels, int64_t frames) override;
    void SetParam(int index, float value) override;
    float TargetGain() const { return gain.target; }
    float CurrentGain() const { return gain.current; }

    OnePoleSmoother gain;
};
