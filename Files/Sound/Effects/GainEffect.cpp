#include "Files/Sound/Effects/GainEffect.h"

#include <cfloat>

GainEffect::GainEffect(bool bypassed, float value) : gain(AudioEffect_Clamp(value, 0.0f, FLT_MAX), SMOOTH_K_240)
{
    bypass = bypassed;
}

void GainEffect::Process(float* samples, int channels, int64_t frames)
{
    for (int64_t f = 0; f < frames; ++f) {
        const float g = gain.Next();        // the glide runs on while bypassed
        if (bypass) continue;
        float* x = samples + f * channels;
        for (int c = 0; c < channels; ++c) x[c] *= g;
    }
}

void GainEffect::SetParam(int index, float value)
{
    if (index == 0) SetBypass(value);
    else if (index == 1) gain.Set(AudioEffect_Clamp(value, 0.0f, FLT_MAX));
}
