// Comb-and-all-pass reverberator, run separately on the first two channels (8 parallel combs
// into 4 series all-passes each); further channels pass unchanged.
#pragma once

#include "Files/Sound/Effects/AudioEffect.h"

struct Reverb1Comb {
    float damp1 = 0, damp2 = 1, feedback = 0, filterStore = 0;
    float* buffer = nullptr;
    int64_t index = 0, size = 0;
};

struct Reverb1Allpass {
    float feedback = 0.5f;
    float* buffer = nullptr;
    int64_t index = 0, size = 0;
};

class Reverb1Effect : public AudioEffect {
public:
    explicit Reverb1Effect(const float* values);
    ~Reverb1Effect() override;
    Reverb1Effect(const Reverb1Effect&) = delete;
    Reverb1Effect& operator=(const Reverb1Effect&) = delete;
    void Process(float* samples, int channels, int64_t frames) override;
    void SetParam(int index, float value) override;
    void SetSize(float size);
    void SetDamp(float damp);

    float room = 0, damp = 0;
    LinearRamp mix;
    Reverb1Comb combs[16];          // 0 .. 7 channel 0, 8 .. 15 channel 1
    Reverb1Allpass allpasses[8];    // 0 .. 3 channel 0, 4 .. 7 channel 1
};
