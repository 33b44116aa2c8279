#include "Files/Sound/Effects/GainEffect.h"

#include "Files/Sound/Effects/AudioVector.h"

#include <cfloat>

GainEffect::GainEffect(bool bypassed, float value) : gain(AudioEffect_Clamp(value, 0.0f, FLT_MAX), SMOOTH_K_240)
{
    bypass = bypassed;
}

void GainEffect::Process(float* samples, int channels, int64_t frames)
{
    const bool bypassed = bypass;       // read once per block: a change applies from the next block
    int64_t f = 0;
    float g = gain.current;
    while (f < frames) {
        const float before = gain.current;
        g = gain.Next();        // the glide runs on while bypassed
        if (!bypassed) {
            float* x = samples + f * channels;
            for (int c = 0; c < channels; ++c) x[c] *= g;
        }
        ++f;
        if (g == before) break;
    }
    // Settled: the smoother maps its value onto itself, so every further frame of the block gets
    // the same gain (a new target is taken up from the next block); a gain of 1 changes nothing.
    if (f < frames && !bypassed && g != 1.0f) Audio_Scale(samples + f * channels, g, (frames - f) * channels);
}

void GainEffect::SetParam(int index, float value)
{
    if (index == 0) SetBypass(value);
    else if (index == 1) gain.Set(AudioEffect_Clamp(value, 0.0f, FLT_MAX));
}
