// Second-order high-pass and low-pass filters in direct form I, one memory per channel (8).
#pragma once

#include "Files/Sound/Effects/AudioEffect.h"

class TwoPoleFilter : public AudioEffect {
public:
    void Process(float* samples, int channels, int64_t frames) override;
    void SetParam(int index, float value) override;
    static float ClampCutoff(float value);      // 10 .. min(20000, output rate / 2)

    float cutoff = 0.0f, q = 1.0f;
    // Already divided by a0, which is therefore not stored; stale after a change of cutoff or q
    // until Compute runs.
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs of each channel, kept between blocks so that the recurrence
    // runs on without a break.
    float x1[8] = {}, x2[8] = {}, y1[8] = {}, y2[8] = {};

protected:
    TwoPoleFilter(bool highPass, const float* values);
    void Compute();
    // Selects the b formulas in Compute; a1 and a2 are the same for both kinds.
    bool m_highPass;
};

class HPF2Effect : public TwoPoleFilter {
public:
    explicit HPF2Effect(const float* values) : TwoPoleFilter(true, values) {}
};

class LPF2Effect : public TwoPoleFilter {
public:
    explicit LPF2Effect(const float* values) : TwoPoleFilter(false, values) {}
};
