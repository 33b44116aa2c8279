// Audio effect framework: the processing effects of the bus slots and the blocks they work on.
//
// Every block handed to a bus or an effect is an AudioBuffer layout: channels x frames 32-bit
// floats, interleaved (sample of channel c in frame f at f * channels + c), full scale +-1.0.
// An AudioEffect processes such a block in place on the mixer thread, under the bus lock.
// Parameters arrive from the main thread without that lock: each is one 32-bit field read at most
// once per frame (the filters' coefficients and bypass, the gain's bypass and a settled gain's
// target once per block), and the ramps and smoothers below make a change audible only gradually.
//
// Each kind has one ordered descriptor table {name, minimum, maximum, default, integer}; a
// parameter's position in it is its index everywhere. Index 0 is always "bypass".
#pragma once

#include <cstddef>
#include <cstdint>

enum AudioEffectType : int32_t {
    AUDIO_EFFECT_BITCRUSHER = 0,
    AUDIO_EFFECT_DELAY = 1,
    AUDIO_EFFECT_GAIN = 2,
    AUDIO_EFFECT_HPF2 = 3,
    AUDIO_EFFECT_LPF2 = 4,
    AUDIO_EFFECT_REVERB1 = 5,
    AUDIO_EFFECT_TREMOLO = 6,
    AUDIO_EFFECT_TYPE_COUNT = 7,
};

struct AudioEffectParam {
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    bool integer;           // the struct rounds values down to whole numbers
};

struct AudioEffectParamTable {
    const AudioEffectParam* params;
    int count;
};

// The descriptor table of a kind; empty for a type outside 0 .. 6.
AudioEffectParamTable AudioEffect_GetParamTable(int type);

// channels x frames interleaved floats; capacity only grows, every Resize clears.
class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    virtual ~AudioBuffer();
    virtual void Resize(int64_t channels, int64_t frames);
    float Get(int64_t channel, int64_t frame) const;
    void Set(int64_t channel, int64_t frame, float value);
    float* Data() { return m_data; }
    int64_t Channels() const { return m_channels; }
    int64_t Frames() const { return m_frames; }

private:
    float* m_data = nullptr;
    int64_t m_capacityChannels = 0, m_capacityFrames = 0;
    int64_t m_channels = 0, m_frames = 0;
};

// Gain smoothing: current = c * current + (1 - c) * target each frame.
struct OnePoleSmoother {
    float target;
    float oneMinusC;
    float c;
    float current;

    OnePoleSmoother(float value, float k);      // c = exp(k)
    void Set(float value) { target = value; }
    float Next() { return current = c * current + oneMinusC * target; }
};
constexpr float SMOOTH_K_240 = -0.026179938f;    // -2 pi / 240
constexpr float SMOOTH_K_720 = -0.008726646f;    // -2 pi / 720

// Linear glide over 720 frames to each new value.
struct LinearRamp {
    float target = 0.0f;
    float current = 0.0f;
    float increment = 0.0f;
    int64_t stepsLeft = 0;
    int64_t length = 720;

    void Set(float value);
    void SetNow(float value);      // no glide
    float Next();                  // advances one frame, returns the value to use
};

class AudioEffect {
public:
    virtual ~AudioEffect() = default;
    virtual void Process(float* samples, int channels, int64_t frames) = 0;
    virtual void SetParam(int index, float value) = 0;
    void SetBypass(float value) { bypass = !(value == 0.0f); }
    bool bypass = false;
};

// A new processing effect of the type from its parameter values in index order; null for a
// type outside 0 .. 6.
AudioEffect* AudioEffect_Create(int type, const float* values);

float AudioEffect_Clamp(float value, float lo, float hi);    // NaN gives lo
int AudioEffect_ClampInt(float value, int lo, int hi);       // clamped, then truncated
