/*
 * Coarsens sound in time and in level: one frame's samples are captured and repeated for factor
 * frames, rounded to a limited number of steps and blended with the input by mix. Gain and mix
 * glide per frame, while factor and resolution take effect at once.
 */
#include "Files/Sound/Effects/BitcrusherEffect.h"

#include <cfloat>
#include <cmath>

BitcrusherEffect::BitcrusherEffect(const float* v)
    : gain(AudioEffect_Clamp(v[1], 0.0f, FLT_MAX), SMOOTH_K_720),
      factor(AudioEffect_ClampInt(v[2], 1, 100)),
      resolution(AudioEffect_ClampInt(v[3], 2, 16))
{
    SetBypass(v[0]);
    mix.SetNow(AudioEffect_Clamp(v[4], 0.0f, 1.0f));
}

void BitcrusherEffect::Process(float* samples, int channels, int64_t frames)
{
    // held has eight entries, so channels beyond the eighth pass through unchanged.
    const int n = channels < 8 ? channels : 8;
    for (int64_t f = 0; f < frames; ++f) {
        const float g = gain.Next();
        const float m = mix.Next();
        // Resolution 8 gives L = 128 and P = 127, the reach of a signed 8-bit sample on each side
        // of zero. An input of 0.5 becomes round(63.5) / 127 = 64 / 127, about 0.504.
        const int32_t L = static_cast<int32_t>(std::pow(2.0, double(resolution - 1)));
        const int32_t P = L - 1;
        const int32_t hold = factor > 0 ? factor : 1;
        const bool bypassed = bypass;
        float* x = samples + f * channels;
        for (int c = 0; c < n; ++c) {
            if (holdCounter == 0) {
                const float v = g * x[c];
                // Limits the captured sample to full scale; NaN fails both tests and becomes 1.
                held[c] = v < -1.0f ? -1.0f : (v < 1.0f ? v : 1.0f);
            }
            if (!bypassed) {
                const float q = static_cast<float>(held[c] > 0.0f ? P : L);
                held[c] = std::round(q * held[c]) / q;
                x[c] = (1.0f - m) * x[c] + m * held[c];
            }
        }
        // Advances once per frame, after all channels, so they capture together. If factor drops
        // from 20 to 4 at count 15, 16 % 4 = 0 and a new capture follows at once.
        holdCounter = (holdCounter + 1) % uint64_t(hold);
    }
}

void BitcrusherEffect::SetParam(int index, float value)
{
    switch (index) {
    case 0: SetBypass(value); break;
    case 1: gain.Set(AudioEffect_Clamp(value, 0.0f, FLT_MAX)); break;
    case 2: factor = AudioEffect_ClampInt(value, 1, 100); break;
    case 3: resolution = AudioEffect_ClampInt(value, 2, 16); break;
    case 4: mix.Set(AudioEffect_Clamp(value, 0.0f, 1.0f)); break;
    default: break;
    }
}
