/*
 * Builds a reverb tail for the first two channels. Each input sample feeds eight comb filters side
 * by side, whose sum passes through four allpass filters in turn and is then blended with the
 * input by mix. Size sets how much each comb feeds back and damp how quickly high frequencies fade
 * from it. Each channel has its own filters, so the two never share state.
 */
#include "Files/Sound/Effects/Reverb1.h"

#include "Platform/MemoryManager.h"

namespace {
// The second row serves the second channel, each length 23 samples above the one over it, so the
// two tails differ. The second half of kAllpassSizes is offset the same way.
constexpr int64_t kCombSizes[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617,
                                    1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640};
constexpr int64_t kAllpassSizes[8] = {556, 441, 341, 225, 579, 464, 364, 248};

float* NewLine(int64_t size)
{
    return static_cast<float*>(MemoryManager::Alloc(uint64_t(size) * sizeof(float), "Files\\Sound\\Effects\\Reverb1", __LINE__, true));
}
} // namespace

Reverb1Effect::Reverb1Effect(const float* v)
{
    for (int i = 0; i < 16; ++i) {
        combs[i].size = kCombSizes[i];
        combs[i].buffer = NewLine(kCombSizes[i]);
    }
    for (int i = 0; i < 8; ++i) {
        allpasses[i].size = kAllpassSizes[i];
        allpasses[i].buffer = NewLine(kAllpassSizes[i]);
        allpasses[i].feedback = 0.5f;
    }
    SetBypass(v[0]);
    SetSize(v[1]);
    SetDamp(v[2]);
    mix.SetNow(AudioEffect_Clamp(v[3], 0.0f, 1.0f));
}

Reverb1Effect::~Reverb1Effect()
{
    for (Reverb1Comb& c : combs) MemoryManager::Free(c.buffer);
    for (Reverb1Allpass& a : allpasses) MemoryManager::Free(a.buffer);
}

void Reverb1Effect::SetSize(float size)
{
    // Maps size 0 .. 1 to a feedback of 0.7 .. 0.98; the default 0.7 gives 0.896. Staying below 1
    // is what makes the tail die away.
    room = AudioEffect_Clamp(size, 0.0f, 1.0f) * 0.28f + 0.7f;
    for (Reverb1Comb& c : combs) c.feedback = AudioEffect_Clamp(room, 0.0f, 1.0f);
}

void Reverb1Effect::SetDamp(float value)
{
    // Maps to 0 .. 0.4, so 0.1 gives damp1 = 0.04 and damp2 = 0.96. The two add up to 1, so
    // damping leaves the level of the lowest frequencies alone.
    damp = AudioEffect_Clamp(value, 0.0f, 1.0f) * 0.4f;
    for (Reverb1Comb& c : combs) {
        c.damp1 = AudioEffect_Clamp(damp, 0.0f, 1.0f);
        c.damp2 = 1.0f - c.damp1;
    }
}

void Reverb1Effect::Process(float* samples, int channels, int64_t frames)
{
    // Mono uses only the first half of the filters; channels after the second are left as they
    // are.
    const int n = channels >= 2 ? 2 : 1;
    for (int64_t f = 0; f < frames; ++f) {
        float M = mix.Next();
        // The filters still run while bypassed, so the tail stays current for when bypass ends.
        if (bypass) M = 0.0f;
        float* x = samples + f * channels;
        for (int c = 0; c < n; ++c) {
            // Scaled down because eight combs are summed and each builds up level through its
            // feedback.
            const float in = x[c] * 0.015f;
            float s = 0.0f;
            for (int k = 0; k < 8; ++k) {
                Reverb1Comb& comb = combs[c * 8 + k];
                if (!comb.buffer) continue;
                const float out = comb.buffer[comb.index];
                // A low-pass inside the loop: every pass around the comb loses more treble, as
                // damp1 carries over part of the previous result.
                comb.filterStore = out * comb.damp2 + comb.damp1 * comb.filterStore;
                comb.buffer[comb.index] = comb.filterStore * comb.feedback + in;
                comb.index = (comb.index + 1) % comb.size;
                s += out;
            }
            for (int k = 0; k < 4; ++k) {
                Reverb1Allpass& ap = allpasses[c * 4 + k];
                if (!ap.buffer) continue;
                const float b = ap.buffer[ap.index];
                ap.buffer[ap.index] = b * ap.feedback + s;
                ap.index = (ap.index + 1) % ap.size;
                // Comes after the buffer write, which needs the s that entered this stage; the new
                // s is the input of the next one.
                s = b - s;
            }
            x[c] = (1.0f - M) * x[c] + s * M;
        }
    }
}

void Reverb1Effect::SetParam(int index, float value)
{
    switch (index) {
    case 0: SetBypass(value); break;
    case 1: SetSize(value); break;
    case 2: SetDamp(value); break;
    case 3: mix.Set(AudioEffect_Clamp(value, 0.0f, 1.0f)); break;
    default: break;
    }
}
