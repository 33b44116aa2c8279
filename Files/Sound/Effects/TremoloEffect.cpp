/*
 * Multiplies up to eight channels by their own low-frequency oscillators and blends the result
 * with the dry signal by a smoothed intensity. The constructor and SetParam read the same
 * parameters in the same order and clamp them to the same ranges. Only the odd oscillators take
 * the offset, which sets the two channels of a stereo pair apart.
 */
#include "Files/Sound/Effects/TremoloEffect.h"

#include "Files/Sound/Audio_Main.h"

TremoloEffect::TremoloEffect(const float* v) : intensity(AudioEffect_Clamp(v[2], 0.0f, 1.0f), SMOOTH_K_720)
{
    SetBypass(v[0]);
    const float rate = AudioEffect_Clamp(v[1], 0.0f, 20.0f);
    for (WavetableLFO& o : oscillators) o.SetRate(rate);
    const float offset = AudioEffect_Clamp(v[3], 0.0f, 1.0f);
    for (int i = 1; i < 8; i += 2) oscillators[i].SetOffset(offset);
    const int shape = AudioEffect_ClampInt(v[4], 0, 4);
    for (WavetableLFO& o : oscillators) o.SetShape(shape);
    const int rateHz = Audio_GetOutputSampleRate();
    // Without a positive output rate the oscillators are timed for 48000 Hz.
    for (WavetableLFO& o : oscillators) o.SetSampleRate(uint64_t(rateHz > 0 ? rateHz : 48000));
}

void TremoloEffect::Process(float* samples, int channels, int64_t frames)
{
    const int n = channels < 8 ? channels : 8;
    for (int64_t f = 0; f < frames; ++f) {
        const bool bypassed = bypass;
        const float b = intensity.Next();
        float* x = samples + f * channels;
        for (int c = 0; c < n; ++c) {
            // Ticks even while bypassed, so the phase keeps running and the effect returns in
            // step.
            const float v = oscillators[c].Tick();
            if (!bypassed) x[c] = (1.0f - b) * x[c] + x[c] * v * b;
        }
    }
}

void TremoloEffect::SetParam(int index, float value)
{
    switch (index) {
    case 0: SetBypass(value); break;
    case 1: for (WavetableLFO& o : oscillators) o.SetRate(AudioEffect_Clamp(value, 0.0f, 20.0f)); break;
    case 2: intensity.Set(AudioEffect_Clamp(value, 0.0f, 1.0f)); break;
    case 3: for (int i = 1; i < 8; i += 2) oscillators[i].SetOffset(AudioEffect_Clamp(value, 0.0f, 1.0f)); break;
    case 4: for (WavetableLFO& o : oscillators) o.SetShape(AudioEffect_ClampInt(value, 0, 4)); break;
    default: break;
    }
}
