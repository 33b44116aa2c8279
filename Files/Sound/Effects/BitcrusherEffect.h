// Sample-rate reduction by holding samples, and bit-depth reduction.
#pragma once

#include "Files/Sound/Effects/AudioEffect.h"

class BitcrusherEffect : public AudioEffect {
public:
    explicit BitcrusherEffect(const float* values);
    void Process(float* samples, int channels, int64_t frames) override;
    void SetParam(int index, float value) override;

    OnePoleSmoother gain;
    int32_t factor;         // a new input sample every factor frames
    int32_t resolution;     // bits of the output
    LinearRamp mix;
    float held[8] = {};
    uint64_t holdCounter = 0;
};
