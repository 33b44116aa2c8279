/*
 * Supplies what the effects share: parameter ranges and defaults, the interleaved sample block,
 * two ways of smoothing a value, and the factory. A caller looks up a type's table, fills an array
 * of values in that order and passes it to AudioEffect_Create, whose result it then owns. Later
 * changes reach the smoothers as new targets, and each Next call moves the value one frame closer.
 */
#include "Files/Sound/Effects/AudioEffect.h"

#include "Files/Sound/Effects/BitcrusherEffect.h"
#include "Files/Sound/Effects/DelayEffect.h"
#include "Files/Sound/Effects/GainEffect.h"
#include "Files/Sound/Effects/Reverb1.h"
#include "Files/Sound/Effects/TremoloEffect.h"
#include "Files/Sound/Effects/TwoPoleFilter.h"
#include "Platform/MemoryManager.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// The order of entries must match the v[] indices in the constructor and the cases in SetParam.
// BitcrusherEffect, DelayEffect and Reverb1Effect repeat these limits as literals when clamping,
// so a changed range has to be changed there too.
const AudioEffectParam kBitcrusher[] = {
    {"bypass", 0, 1, 0, true}, {"gain", 0, FLT_MAX, 1.0f, false}, {"factor", 1, 100, 20, true},
    {"resolution", 2, 16, 8, true}, {"mix", 0, 1, 0.8f, false}};
const AudioEffectParam kDelay[] = {
    {"bypass", 0, 1, 0, true}, {"time", 0, 5, 0.2f, false}, {"feedback", 0, 1, 0.5f, false}, {"mix", 0, 1, 0.35f, false}};
const AudioEffectParam kGain[] = {{"bypass", 0, 1, 0, true}, {"gain", 0, FLT_MAX, 0.5f, false}};
const AudioEffectParam kHPF2[] = {{"bypass", 0, 1, 0, true}, {"cutoff", 10, 20000, 1500, false}, {"q", 1, 100, 1.5f, false}};
const AudioEffectParam kLPF2[] = {{"bypass", 0, 1, 0, true}, {"cutoff", 10, 20000, 500, false}, {"q", 1, 100, 1.5f, false}};
const AudioEffectParam kReverb1[] = {
    {"bypass", 0, 1, 0, true}, {"size", 0, 1, 0.7f, false}, {"damp", 0, 1, 0.1f, false}, {"mix", 0, 1, 0.35f, false}};
const AudioEffectParam kTremolo[] = {{"bypass", 0, 1, 0, true}, {"rate", 0, 20, 5, false}, {"intensity", 0, 1, 1, false},
                                     {"offset", 0, 1, 0, false}, {"shape", 0, 4, 0, true}};

// Takes the count from the array type, so adding an entry to a table updates its count by itself.
template <size_t N>
AudioEffectParamTable Table(const AudioEffectParam (&t)[N])
{
    return {t, static_cast<int>(N)};
}

} // namespace

AudioEffectParamTable AudioEffect_GetParamTable(int type)
{
    switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return Table(kBitcrusher);
    case AUDIO_EFFECT_DELAY: return Table(kDelay);
    case AUDIO_EFFECT_GAIN: return Table(kGain);
    case AUDIO_EFFECT_HPF2: return Table(kHPF2);
    case AUDIO_EFFECT_LPF2: return Table(kLPF2);
    case AUDIO_EFFECT_REVERB1: return Table(kReverb1);
    case AUDIO_EFFECT_TREMOLO: return Table(kTremolo);
    default: return {nullptr, 0};
    }
}

// ---- AudioBuffer -------------------------------------------------------------------------------
AudioBuffer::~AudioBuffer() { MemoryManager::Free(m_data); }

void AudioBuffer::Resize(int64_t channels, int64_t frames)
{
    if (channels < 1) channels = 1;
    if (frames < 1) frames = 1;
    // Both dimensions must fit for the block to be reused: going from 2 x 480 to 1 x 960
    // reallocates although the sample count is equal. Old samples need no copying, since the block
    // is cleared below in either case.
    if (m_capacityChannels < channels || m_capacityFrames < frames) {
        MemoryManager::Free(m_data);
        m_data = static_cast<float*>(
            MemoryManager::Alloc(uint64_t(channels) * uint64_t(frames) * sizeof(float), "Files\\Sound\\Audio_Bus", 40, false));
        m_capacityChannels = channels;
        m_capacityFrames = frames;
    }
    m_channels = channels;
    m_frames = frames;
    if (m_data) std::memset(m_data, 0, size_t(channels) * size_t(frames) * sizeof(float));
}

float AudioBuffer::Get(int64_t channel, int64_t frame) const
{
    // Reads outside the current size, or without memory, give silence; Set drops such writes.
    if (channel < 0 || frame < 0 || channel >= m_channels || frame >= m_frames || !m_data) return 0.0f;
    return m_data[channel + frame * m_channels];
}

void AudioBuffer::Set(int64_t channel, int64_t frame, float value)
{
    if (channel < 0 || frame < 0 || channel >= m_channels || frame >= m_frames || !m_data) return;
    m_data[channel + frame * m_channels] = value;
}

// ---- Smoothing ---------------------------------------------------------------------------------
OnePoleSmoother::OnePoleSmoother(float value, float k)
    : target(value), oneMinusC(0), c(std::exp(k)), current(value)
{
    // Computed in the body because oneMinusC is declared before c and would otherwise be
    // initialised from a c that has no value yet. The two weights add up to 1, so the smoother
    // settles on the target itself.
    oneMinusC = 1.0f - c;
}

// Starts a full-length glide from wherever the value is now, even in the middle of an earlier one.
// From 0.2 to 0.92 over 720 frames the increment is 0.001.
void LinearRamp::Set(float value)
{
    target = value;
    stepsLeft = length;
    increment = (target - current) / static_cast<float>(length);
}

void LinearRamp::SetNow(float value)
{
    target = current = value;
    increment = 0.0f;
    stepsLeft = 0;
}

float LinearRamp::Next()
{
    if (stepsLeft > 0) {
        --stepsLeft;
        current += increment;
    } else {
        // The call after the last step lands exactly on the target, removing the rounding error
        // that the repeated additions have built up.
        current = target;
        increment = 0.0f;
    }
    return current;
}

// ---- Creation ----------------------------------------------------------------------------------
float AudioEffect_Clamp(float value, float lo, float hi)
{
    // Written as a negated test because every comparison with NaN is false; a plain value < lo
    // would let NaN through.
    if (!(value >= lo)) return lo;
    return value > hi ? hi : value;
}

int AudioEffect_ClampInt(float value, int lo, int hi)
{
    // Clamping comes first because converting a float outside the int range is undefined. With
    // limits 1 and 100, 7.9 gives 7 and 1e12 gives 100.
    return static_cast<int>(AudioEffect_Clamp(value, float(lo), float(hi)));
}

AudioEffect* AudioEffect_Create(int type, const float* v)
{
    // The array must hold a value for each entry of the type's table, as its length is not passed.
    if (!v) return nullptr;
    switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return new BitcrusherEffect(v);
    case AUDIO_EFFECT_DELAY: return new DelayEffect(v);
    case AUDIO_EFFECT_GAIN: return new GainEffect(v[0] != 0.0f, v[1]);
    case AUDIO_EFFECT_HPF2: return new HPF2Effect(v);
    case AUDIO_EFFECT_LPF2: return new LPF2Effect(v);
    case AUDIO_EFFECT_REVERB1: return new Reverb1Effect(v);
    case AUDIO_EFFECT_TREMOLO: return new TremoloEffect(v);
    default: return nullptr;
    }
}
