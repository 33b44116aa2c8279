#include "Files/Sound/Effects/TwoPoleFilter.h"

#include "Files/Sound/Audio_Main.h"

#include <cmath>

float TwoPoleFilter::ClampCutoff(float value)
{
    if (!(value >= 10.0f)) return 10.0f;
    const float half = static_cast<float>(Audio_GetOutputSampleRate()) * 0.5f;
    const float limit = half > 20000.0f ? 20000.0f : half;
    return value < limit ? value : limit;
}

TwoPoleFilter::TwoPoleFilter(bool highPass, const float* v) : m_highPass(highPass)
{
    SetBypass(v[0]);
    cutoff = ClampCutoff(v[1]);
    Compute();
    q = AudioEffect_Clamp(v[2], 1.0f, 100.0f);
    Compute();
}

void TwoPoleFilter::Compute()
{
    const float fs = static_cast<float>(Audio_GetOutputSampleRate());
    const float w0 = cutoff * 6.2831855f / fs;
    const float cs = static_cast<float>(std::cos(double(w0)));
    const float sn = static_cast<float>(std::sin(double(w0)));
    const float alpha = sn / (q + q);
    const float a0 = 1.0f + alpha;
    if (m_highPass) {
        b0 = b2 = (1.0f + cs) * 0.5f / a0;
        b1 = (-1.0f - cs) / a0;
    } else {
        b0 = b2 = (1.0f - cs) * 0.5f / a0;
        b1 = (1.0f - cs) / a0;
    }
    a1 = -2.0f * cs / a0;
    a2 = (1.0f - alpha) / a0;
}

namespace {

// One block through N channels' filters, all N in one pass so their recurrences overlap; the
// memories and coefficients stay in registers for the block (the scalar form of each channel's
// recurrence is kept, so the output is the same bit for bit).
template <int N>
void FilterBlock(TwoPoleFilter& t, float* samples, int channels, int64_t frames, int n, bool bypassed)
{
    const float b0 = t.b0, b1 = t.b1, b2 = t.b2, a1 = t.a1, a2 = t.a2;
    float x1[8], x2[8], y1[8], y2[8];
    const int m = N > 0 ? N : n;
    for (int c = 0; c < m; ++c) x1[c] = t.x1[c], x2[c] = t.x2[c], y1[c] = t.y1[c], y2[c] = t.y2[c];
    for (int64_t f = 0; f < frames; ++f) {
        float* x = samples + f * channels;
        for (int c = 0; c < m; ++c) {
            const float in = x[c];
            const float y = b1 * x1[c] + b0 * in + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
            x2[c] = x1[c];
            y2[c] = y1[c];
            x1[c] = in;
            y1[c] = y;
            if (!bypassed) x[c] = y;
        }
    }
    for (int c = 0; c < m; ++c) t.x1[c] = x1[c], t.x2[c] = x2[c], t.y1[c] = y1[c], t.y2[c] = y2[c];
}

} // namespace

void TwoPoleFilter::Process(float* samples, int channels, int64_t frames)
{
    const int n = channels < 8 ? channels : 8;
    const bool bypassed = bypass;       // read once per block: a change applies from the next block
    if (n == 2) FilterBlock<2>(*this, samples, channels, frames, n, bypassed);
    else if (n == 1) FilterBlock<1>(*this, samples, channels, frames, n, bypassed);
    else FilterBlock<0>(*this, samples, channels, frames, n, bypassed);
}

void TwoPoleFilter::SetParam(int index, float value)
{
    switch (index) {
    case 0: SetBypass(value); break;
    case 1: cutoff = ClampCutoff(value); Compute(); break;
    case 2: q = AudioEffect_Clamp(value, 1.0f, 100.0f); Compute(); break;
    default: break;
    }
}
