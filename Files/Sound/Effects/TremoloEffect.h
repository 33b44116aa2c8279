// Amplitude modulation by one oscillator per channel (8); odd channels may run phase-shifted.
#pragma once

#include "Files/Sound/Effects/AudioEffect.h"
#include "Files/Sound/Effects/WavetableLFO.h"

class TremoloEffect : public AudioEffect {
public:
    explicit TremoloEffect(const float* values);
    void Process(float* samples, int channels, int64_t frames) override;
    void SetParam(int index, float value) override;

    OnePoleSmoother intensity;
    WavetableLFO oscillators[8];
};
