/*
 * Mixes the input with an earlier, interpolated point of a ring buffer, and feeds part of that
 * echo back into the ring. The ring is sized once, from the output format at construction. Process
 * reads before it writes, with writePos marking each channel's newest stored sample.
 */
#include "Files/Sound/Effects/DelayEffect.h"

#include "Files/Sound/Audio_Main.h"

DelayEffect::DelayEffect(const float* v)
{
    SetBypass(v[0]);
    time.SetNow(AudioEffect_Clamp(v[1], 0.0f, 5.0f));
    feedback.SetNow(AudioEffect_Clamp(v[2], 0.0f, 1.0f));
    mix.SetNow(AudioEffect_Clamp(v[3], 0.0f, 1.0f));
    sampleRate = Audio_GetOutputSampleRate();
    const int channels = Audio_GetOutputChannels();
    // At 48000 Hz this is 240001 frames: the newest sample plus 240000 older ones, enough for the
    // full five seconds.
    length = static_cast<uint64_t>(static_cast<float>(sampleRate) * 5.0f + 1.0f);
    line.Resize(channels, static_cast<int64_t>(length));
    writePos.assign(size_t(line.Channels()), 0);
}

void DelayEffect::Process(float* samples, int channels, int64_t frames)
{
    // The line is sized for the output's channels; channels beyond it pass through unchanged.
    const int n = channels < line.Channels() ? channels : static_cast<int>(line.Channels());
    const int64_t len = static_cast<int64_t>(length);
    for (int64_t f = 0; f < frames; ++f) {
        const float T = time.Next();
        const float F = feedback.Next();
        float M = mix.Next();
        // Bypass only silences the echo; the line keeps filling and the ramps keep moving.
        if (bypass) M = 0.0f;
        float* x = samples + f * channels;
        for (int c = 0; c < n; ++c) {
            const float D = static_cast<float>(sampleRate) * T;
            const int64_t i = static_cast<int64_t>(D);
            const int64_t w = static_cast<int64_t>(writePos[c]);
            // With w = 100 and a delay of 9600 frames, a is -9500 and wraps to 230501 in a ring of
            // 240001.
            int64_t a = w - i;
            while (a < 0) a += len;
            int64_t b = a - 1;
            while (b < 0) b += len;
            const float s0 = line.Get(c, a), s1 = line.Get(c, b);
            // s1 is one frame older than s0, so a delay of 9600.25 takes a quarter of the way from
            // s0 to s1. This keeps a gliding time from jumping between whole frames.
            const float out = s0 + (s1 - s0) * (D - static_cast<float>(i));
            // Must use x[c] before the mix below overwrites it, or the echo would be fed back
            // twice.
            const float v = F * out + x[c];
            writePos[c] = (writePos[c] + 1) % length;
            line.Set(c, static_cast<int64_t>(writePos[c]), v);
            x[c] = (1.0f - M) * x[c] + M * out;
        }
    }
}

void DelayEffect::SetParam(int index, float value)
{
    switch (index) {
    case 0: SetBypass(value); break;
    case 1: time.Set(AudioEffect_Clamp(value, 0.0f, 5.0f)); break;
    case 2: feedback.Set(AudioEffect_Clamp(value, 0.0f, 1.0f)); break;
    case 3: mix.Set(AudioEffect_Clamp(value, 0.0f, 1.0f)); break;
    default: break;
    }
}
