/*
 * Drives the audio effects directly with small blocks of samples, then tests the structs that hold
 * their parameters and the buses they are placed in. An effect is built from an array of values in
 * parameter order, with bypass first, and Process rewrites interleaved samples in place, given the
 * channel and frame counts. An AudioEffectStruct keeps the script-side values and a list of the
 * instances made for bus slots, so one property change reaches each of them. The bus tests point
 * the global manager at a local one and must clear it before that goes out of scope.
 */
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Effects/BitcrusherEffect.h"
#include "Files/Sound/Effects/DelayEffect.h"
#include "Files/Sound/Effects/GainEffect.h"
#include "Files/Sound/Effects/Reverb1.h"
#include "Files/Sound/Effects/TremoloEffect.h"
#include "Files/Sound/Effects/TwoPoleFilter.h"
#include "Files/Sound/Effects/WavetableLFO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Takes the default values from the effect's own parameter table, so a test only has to set the
// ones it is about.
std::vector<float> Defaults(int type)
{
    const AudioEffectParamTable t = AudioEffect_GetParamTable(type);
    std::vector<float> v;
    for (int i = 0; i < t.count; ++i) v.push_back(t.params[i].defaultValue);
    return v;
}

// Peak of the second half of a filtered mono sine (after the start-up transient).
float SinePeak(AudioEffect& e, float hz)
{
    std::vector<float> x(9600);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(6.2831853f * hz * float(i) / 48000.0f);
    e.Process(x.data(), 1, int64_t(x.size()));
    float peak = 0;
    // The second half is 4800 frames, 0.1 s. Even at 50 Hz that covers five full periods, so the
    // peak is really reached.
    for (size_t i = x.size() / 2; i < x.size(); ++i) peak = std::fmax(peak, std::fabs(x[i]));
    return peak;
}

TEST(AudioEffects, GainGlidesAndRunsOnWhileBypassed)
{
    GainEffect g(false, 1.0f);
    // Sets a target only; the gain moves there frame by frame. Both pairs of checks fit one
    // exponential fall that halves about every 26.4 frames: 0.01 is about 6.6 halvings, or some
    // 175 frames.
    g.SetParam(1, 0.0f);
    std::vector<float> x(200, 1.0f);
    g.Process(x.data(), 1, 200);
    EXPECT_GE(x[25], 0.5f);
    EXPECT_LT(x[26], 0.5f);     // below 0.5 after 27 frames
    EXPECT_GE(x[174], 0.01f);
    EXPECT_LT(x[175], 0.01f);   // below 0.01 after 176 frames

    // While bypassed the samples stay untouched but the gain keeps gliding, so it has already
    // arrived when bypass is switched off.
    GainEffect b(true, 1.0f);
    b.SetParam(1, 0.0f);
    std::vector<float> y(200, 1.0f);
    b.Process(y.data(), 1, 200);
    EXPECT_EQ(y[199], 1.0f);
    EXPECT_LT(b.CurrentGain(), 0.01f);
}

TEST(AudioEffects, BitcrusherQuantises)
{
    // The order is bypass, gain, factor, resolution, mix. The block is one frame of four channels.
    // Positive samples are scaled by 32767 and negative ones by 32768, so 0.3 becomes 9830 /
    // 32767, and 2 and -2 are clipped to exactly 1 and -1.
    const float v[] = {0, 1, 1, 16, 1};
    BitcrusherEffect e(v);
    float x[4] = {0.3f, -0.3f, 2.0f, -2.0f};
    e.Process(x, 4, 1);
    EXPECT_FLOAT_EQ(x[0], std::round(0.3f * 32767) / 32767);
    EXPECT_FLOAT_EQ(x[1], std::round(-0.3f * 32768) / 32768);
    EXPECT_EQ(x[2], 1.0f);
    EXPECT_EQ(x[3], -1.0f);
    // Factor 20 holds one captured sample for 20 frames.
    const float h[] = {0, 1, 20, 16, 1};
    BitcrusherEffect hold(h);
    std::vector<float> ramp(40);
    for (int i = 0; i < 40; ++i) ramp[size_t(i)] = float(i) / 64.0f;
    hold.Process(ramp.data(), 1, 40);
    // Frame 19 still repeats the sample of frame 0. Frame 20 captures a new one, 20 / 64, which
    // then holds up to frame 39. The tolerance covers the 16-bit rounding.
    EXPECT_EQ(ramp[19], 0.0f);
    EXPECT_NEAR(ramp[20], 20.0f / 64.0f, 1e-4f);
    EXPECT_NEAR(ramp[39], 20.0f / 64.0f, 1e-4f);
}

TEST(AudioEffects, BitcrusherMixRampsOver720Frames)
{
    const float v[] = {0, 1, 1, 16, 0};
    BitcrusherEffect e(v);
    e.SetParam(4, 1.0f);
    std::vector<float> x(800, 0.0f);
    e.Process(x.data(), 1, 800);
    EXPECT_NEAR(e.mix.current, 1.0f, 1e-5f);
    // With no steps left the mix has to be exactly the target, without the rounding error that
    // adding up 720 small steps would leave.
    EXPECT_EQ(e.mix.stepsLeft, 0);
    EXPECT_EQ(e.mix.current, 1.0f);
}

TEST(AudioEffects, DelayEchoes)
{
    struct Case {
        float time, feedback;
        int64_t echoAt;
    };
    // The echo comes one frame after the set time: 0.001 s is 48 frames, so it is heard at frame
    // 49, and time 0 gives frame 1. With mix 1 the direct sound is gone, so frame 0 is silent.
    const Case cases[] = {{0, 0, 1}, {0.001f, 0, 49}};
    for (const Case& c : cases) {
        const float v[] = {0, c.time, c.feedback, 1};
        DelayEffect e(v);
        std::vector<float> x(200 * 2, 0.0f);
        x[0] = 1.0f;
        // A different level on the right shows whether the channels keep separate delay lines.
        x[1] = 0.5f;
        e.Process(x.data(), 2, 200);
        for (int64_t f = 0; f < 200; ++f) {
            EXPECT_NEAR(x[size_t(f) * 2], f == c.echoAt ? 1.0f : 0.0f, 1e-4f) << c.time << " " << f;
            EXPECT_NEAR(x[size_t(f) * 2 + 1], f == c.echoAt ? 0.5f : 0.0f, 1e-4f) << c.time << " " << f;
        }
    }
    const float fb[] = {0, 0, 1, 1};        // feedback 1 repeats without decay
    DelayEffect e(fb);
    std::vector<float> x(10 * 2, 0.0f);
    x[0] = 1.0f;
    e.Process(x.data(), 2, 10);
    for (int f = 1; f < 10; ++f) EXPECT_EQ(x[size_t(f) * 2], 1.0f) << f;
    const float by[] = {1, 0.1f, 0.5f, 1};
    DelayEffect bypassed(by);
    float y[2] = {0.25f, 0.5f};
    bypassed.Process(y, 2, 1);
    EXPECT_EQ(y[0], 0.25f);
    // 240001 is 5 s at 48000 Hz plus one frame. The line is sized apart from the 0.1 s set here,
    // so a later change of time needs no new memory.
    EXPECT_EQ(bypassed.length, 240001u);
}

TEST(AudioEffects, FiltersPassAndStop)
{
    const float lp[] = {0, 500, 1.5f};
    const float hp[] = {0, 1500, 1.5f};
    struct Case {
        const float* values;
        bool high;
        float hz;
        float minPeak, maxPeak;
    };
    // Each filter is tested a factor of ten below and above its cutoff. A second-order slope falls
    // by 40 dB over that distance, to about 0.01, so 0.02 leaves some room.
    const Case cases[] = {
        {lp, false, 50, 0.95f, 1.05f},
        {lp, false, 5000, 0.0f, 0.02f},     // about -40 dB
        {hp, true, 150, 0.0f, 0.02f},
        {hp, true, 15000, 0.95f, 1.05f},
    };
    for (const Case& c : cases) {
        // The cast gives both branches a common type; pointers to two different effect classes
        // can't be mixed in a conditional expression.
        std::unique_ptr<AudioEffect> e(c.high ? static_cast<AudioEffect*>(new HPF2Effect(c.values)) : new LPF2Effect(c.values));
        const float peak = SinePeak(*e, c.hz);
        EXPECT_GE(peak, c.minPeak) << c.hz;
        EXPECT_LE(peak, c.maxPeak) << c.hz;
    }
    const float big[] = {0, 25000, 1.5f};
    LPF2Effect clamped(big);
    EXPECT_EQ(clamped.cutoff, 20000.0f);
}

TEST(AudioEffects, ReverbSettingsAndChannels)
{
    std::vector<float> v = Defaults(AUDIO_EFFECT_REVERB1);
    // Values 1 to 3 are size, damping and mix. Size 1 gives the combs a feedback of 0.98 and size
    // 0 gives 0.7, which stays below 1 so that the tail dies away. The two damping factors add up
    // to 1.
    v[1] = 1;
    v[2] = 1;
    v[3] = 1;
    Reverb1Effect r(v.data());
    EXPECT_FLOAT_EQ(r.combs[0].feedback, 0.98f);
    EXPECT_FLOAT_EQ(r.combs[15].damp1, 0.4f);
    EXPECT_FLOAT_EQ(r.combs[15].damp2, 0.6f);
    r.SetSize(0);
    EXPECT_FLOAT_EQ(r.combs[3].feedback, 0.7f);
    // Channels from the third on pass unchanged; every frame is processed.
    std::vector<float> x(6 * 4000, 0.0f);
    for (int c = 0; c < 6; ++c) x[size_t(c)] = 1.0f;
    r.Process(x.data(), 6, 4000);
    for (int c = 2; c < 6; ++c) EXPECT_EQ(x[size_t(c)], 1.0f);
    EXPECT_EQ(x[6 * 3000 + 2], 0.0f);
    float tail = 0;
    // Starts at frame 1000, long after the single impulse in frame 0, so anything found here is
    // reverberation. Absolute values keep opposite signs from cancelling.
    for (int f = 1000; f < 4000; ++f) tail += std::fabs(x[size_t(f) * 6]) + std::fabs(x[size_t(f) * 6 + 1]);
    EXPECT_GT(tail, 0.0f);
    // Mix 0 leaves the input as it is.
    v[3] = 0;
    Reverb1Effect dry(v.data());
    float y[2] = {0.5f, -0.5f};
    dry.Process(y, 2, 1);
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_EQ(y[1], -0.5f);
}

TEST(AudioEffects, WavetableShapesAndOffsets)
{
    WavetableLFO o;
    o.SetShape(2);
    EXPECT_NEAR(o.Tick(), 0.0f, 1e-6f);     // rate 0 at construction: stands still
    o.phase = 0.5f;
    EXPECT_NEAR(o.Tick(), 1.0f, 1e-6f);
    o.SetRate(25);
    EXPECT_EQ(o.rate, 20.0f);
    o.phase = 0.0f;
    // Only the difference to the previous offset is added to the phase: 0.25 and then another 0.5
    // give 0.75. No Tick runs in between, so the rate has no part in the result.
    o.SetOffset(0.25f);
    o.SetOffset(0.75f);
    EXPECT_FLOAT_EQ(o.phase, 0.75f);
    o.SetOffset(0.9f);
    o.SetOffset(0.1f);
    EXPECT_NEAR(o.phase, 0.1f, 1e-6f);      // moved by -0.8
}

TEST(AudioEffects, TremoloSquareAlternates)
{
    // 5 Hz is a cycle of 9600 frames, so the square switches at 4800; frames 100 and 5000 lie on
    // either side. The offset of 0.5 puts the right channel half a cycle ahead.
    const float v[] = {0, 5, 1, 0.5f, 3};
    TremoloEffect t(v);
    std::vector<float> x(9600 * 2, 1.0f);
    t.Process(x.data(), 2, 9600);
    EXPECT_NEAR(x[100 * 2], 0.0f, 1e-6f);           // left silent in the first half cycle
    EXPECT_NEAR(x[100 * 2 + 1], 1.0f, 1e-6f);       // right, half a cycle on, loud
    EXPECT_NEAR(x[5000 * 2], 1.0f, 1e-6f);
    EXPECT_NEAR(x[5000 * 2 + 1], 0.0f, 1e-6f);
    // With the third value, the intensity, at 0, the samples must come out unchanged.
    const float none[] = {0, 5, 0, 0, 3};
    TremoloEffect flat(none);
    std::vector<float> y(100, 0.5f);
    flat.Process(y.data(), 1, 100);
    EXPECT_EQ(y[99], 0.5f);
}

TEST(AudioEffectStructs, CreationClampsAndRounds)
{
    AudioEffectStruct* g = AudioEffectStruct::Create(AUDIO_EFFECT_GAIN, nullptr);
    RValue v;
    ASSERT_TRUE(g->GetProperty("type", &v));
    EXPECT_EQ(v.i32, 2);
    ASSERT_TRUE(g->GetProperty("gain", &v));
    EXPECT_FLOAT_EQ(float(v.real), 0.5f);
    // The type is fixed at creation and can be read but not written.
    EXPECT_FALSE(g->SetProperty("type", RValue(3.0)));
    delete g;

    KKObjectBase& params = *KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    params.AddReal("factor", 3.7, 7);
    params.AddReal("resolution", 40.0, 7);
    params.AddReal("gain", -1.0, 7);
    AudioEffectStruct* b = AudioEffectStruct::Create(AUDIO_EFFECT_BITCRUSHER, &params);
    // The factor loses its fraction, 3.7 to 3, the resolution is limited to 16 and the gain to 0.
    // The mix wasn't given and takes its default of 0.8.
    EXPECT_EQ(b->params[2], 3.0f);
    EXPECT_EQ(b->params[3], 16.0f);
    EXPECT_EQ(b->params[1], 0.0f);
    EXPECT_FLOAT_EQ(b->params[4], 0.8f);
    b->SetProperty("bypass", RValue(0.4));
    EXPECT_EQ(b->params[0], 0.0f);
    b->SetProperty("bypass", RValue(1.0));
    EXPECT_EQ(b->params[0], 1.0f);
    delete b;

    KKObjectBase& high = *KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    high.AddReal("cutoff", 30000.0, 7);
    AudioEffectStruct* h = AudioEffectStruct::Create(AUDIO_EFFECT_HPF2, &high);
    EXPECT_EQ(h->params[1], 20000.0f);
    // Later changes are limited like the values at creation: 5 is raised to the lowest cutoff, 10.
    h->SetParam(1, 5.0f);
    EXPECT_EQ(h->params[1], 10.0f);
    delete h;
    EXPECT_EQ(AudioEffectStruct::Create(7, nullptr), nullptr);
}

TEST(AudioEffectStructs, OneStructInTwoBuses)
{
    AudioBusManager manager;
    g_pAudioBusManager = &manager;
    AudioBus* a = manager.CreateBus();
    AudioBus* b = manager.CreateBus();
    AudioEffectStruct* d = AudioEffectStruct::Create(AUDIO_EFFECT_DELAY, nullptr);
    // Each slot gets its own instance of the effect, because a delay line can't be shared between
    // two signals. The struct lists both.
    a->SetEffect(0, d);
    b->SetEffect(3, d);
    ASSERT_EQ(d->instances.size(), 2u);
    d->SetProperty("mix", RValue(0.9));
    // Checks the target, because the audible mix only moves towards it while samples are
    // processed.
    for (AudioEffect* e : d->instances) EXPECT_FLOAT_EQ(static_cast<DelayEffect*>(e)->mix.target, 0.9f);
    a->SetEffect(0, nullptr);
    ASSERT_EQ(d->instances.size(), 1u);
    EXPECT_EQ(d->instances[0], b->slots[3].instance);
    delete d;       // clears the slot that still holds it
    EXPECT_EQ(b->slots[3].instance, nullptr);
    EXPECT_EQ(b->slots[3].effect, nullptr);
    a->Free();
    b->Free();
    // The manager is a local variable, so the global pointer must not outlive this test.
    g_pAudioBusManager = nullptr;
}

TEST(AudioBuses, PropertiesAndBypass)
{
    AudioBusManager manager;
    g_pAudioBusManager = &manager;
    AudioBus* bus = manager.CreateBus();
    RValue v;
    ASSERT_TRUE(bus->GetProperty("gain", &v));
    EXPECT_EQ(v.real, 1.0);
    bus->SetProperty("gain", RValue(-3.0));
    bus->GetProperty("gain", &v);
    EXPECT_EQ(v.real, 0.0);
    bus->SetProperty("gain", RValue(0.5));
    bus->GetProperty("gain", &v);
    EXPECT_EQ(v.real, 0.5);
    RValue e;
    bus->GetEffectsElement(0, &e);
    EXPECT_EQ(RValue_GetKind(&e), RVK_UNDEFINED);

    // A bypassed bus with a reverberator passes its input unchanged and unscaled.
    AudioEffectStruct* r = AudioEffectStruct::Create(AUDIO_EFFECT_REVERB1, nullptr);
    bus->SetEffect(0, r);
    CEmitter emitter;
    manager.SetEmitterBus(&emitter, bus);
    // The bus gain is still 0.5 here, so a scaled sample would come out as 0.375 instead of 0.75.
    bus->bypass = true;
    // The buffers need their size, 2 channels of 4 frames, before a sample can be put into the
    // bus.
    manager.ResizeBuffers(1, 2, 4);
    bus->GetBuffer().Set(0, 0, 0.75f);
    AudioBuffer out;
    out.Resize(2, 4);
    manager.ProcessBuses(out.Data(), 2, 4);
    EXPECT_EQ(out.Get(0, 0), 0.75f);
    // Freeing a bus moves its emitters to the main bus, without listing them there.
    bus->Free();
    EXPECT_EQ(emitter.GetBus(), manager.GetMainBus());
    EXPECT_TRUE(manager.GetMainBus()->emitters.empty());
    delete r;
    g_pAudioBusManager = nullptr;
}

} // namespace
