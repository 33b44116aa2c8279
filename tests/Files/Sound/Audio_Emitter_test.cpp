// Emitters, the listener and the falloff models on the engine.
#include "AudioTestKit.h"

namespace {

using audiotest::ConsoleText;
using audiotest::Engine;

// Tests here place a short looping tone on emitters and look at what reaches the mixer's sources.
// Setters act either at once or at the next tick, so a test calls Frame where a tick is needed and
// Mix where a mixed block is enough.
struct Emitters : Engine {
    int snd = -1;
    void SetUp() override
    {
        Engine::SetUp();
        snd = AddSound("snd_tone", 101, audiotest::WavImage(audiotest::Sine(9600, 1, 200, 48000), 1, 48000));
        Start();
        Frame();
    }
    // The per-channel gains the mixer gives a voice on an emitter at (x, y, z).
    std::vector<float> GainsAt(float x, float y, float z)
    {
        const int e = Audio_CreateEmitter();
        Audio_EmitterPosition(e, x, y, z);
        Audio_EmitterFalloff(e, 100, 300, 1);
        const int32_t v = Audio_PlaySound(SoundPlayParams::On(e, snd, true, 0));
        // Mixing fills in the source's current gains. They are copied out before the voice is
        // stopped at once and the emitter freed, so the next call starts with neither left over.
        Mix();
        ALsource* s = SourceOf(v);
        std::vector<float> g{s->currentGains[0], s->currentGains[1]};
        Audio_StopVoice(Audio_FindVoice(v), true);
        Audio_FreeEmitter(e);
        return g;
    }
};

TEST_F(Emitters, FalloffModelsAttenuateByDistance)
{
    // At 50, inside the reference distance, the gain is full. At 200 an inverse law gives 100 /
    // (100 + 100), a linear one 1 - 100 / 200 and a power law 100 / 200, so all of them come to
    // 0.5. Model 0 does not attenuate.
    const struct {
        int model;
        float ratio;    // gain at 200 ahead over gain at 50 ahead, reference 100, maximum 300, factor 1
    } cases[] = {{0, 1.0f}, {2, 0.5f}, {4, 0.5f}, {6, 0.5f}};
    for (const auto& c : cases) {
        Audio_SetFalloffModel(c.model);
        const std::vector<float> near = GainsAt(0, 0, 50), far = GainsAt(0, 0, 200);
        // Both points lie straight ahead, so the panning is the same and cancels out in each
        // channel's ratio.
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(far[size_t(k)] / near[size_t(k)], c.ratio, 1e-4) << c.model;
    }
}

TEST_F(Emitters, SidesPanMirrored)
{
    const std::vector<float> one = GainsAt(100, 0, 0), other = GainsAt(-100, 0, 0);
    // Without this check a sound panned to the centre would pass the mirror test too.
    EXPECT_GT(std::fabs(one[0] - one[1]), 0.1f);
    EXPECT_NEAR(one[0], other[1], 1e-5);
    EXPECT_NEAR(one[1], other[0], 1e-5);
}

TEST_F(Emitters, UnknownFalloffModelIsReportedAtEachPositionalPlay)
{
    ConsoleText console;
    Audio_SetFalloffModel(9);
    // The unknown model is stored although it was reported, which is why the play below complains
    // again.
    EXPECT_EQ(Audio_GetFalloffModel(), 9);
    Audio_PlaySound(SoundPlayParams::At(snd, false, 0, 10, 0, 0, 1, 100, 1));
    EXPECT_EQ(console.Take(), "Attempting to set audio falloff to unknown model\nAudio falloff is an unknown model\n");
}

TEST_F(Emitters, TableReusesFreedEntriesAndGrowsByEight)
{
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    Audio_EmitterGain(3, 0.25f);
    Audio_EmitterPitch(3, -1.0f);       // negative pitch ignored
    EXPECT_EQ(Audio_GetEmitterPitch(3), 1.0f);
    Audio_FreeEmitter(3);
    EXPECT_FALSE(Audio_EmitterExists(3));
    // The freed entry is handed out again with fresh settings: the gain of 0.25 set before is back
    // to 1.
    EXPECT_EQ(Audio_CreateEmitter(), 3);
    EXPECT_EQ(Audio_GetEmitterGain(3), 1.0f);
    CEmitter* e = Audio_GetEmitter(3);
    EXPECT_EQ(e->falloffRef, 100.0f);
    EXPECT_EQ(e->falloffMax, 100000.0f);
    EXPECT_EQ(e->GetBus(), g_pAudioBusManager->GetMainBus());
    for (int i = 4; i < 8; ++i) Audio_CreateEmitter();
    EXPECT_EQ(Audio_EmitterTableLength(), 8);
    // Entries 0 to 7 fill the table of 8, so the ninth emitter makes it grow to 16.
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_EmitterTableLength(), 16);
    // A negative gain is clamped to 0, unlike a negative pitch, which leaves the old value.
    Audio_EmitterGain(8, -1.0f);
    EXPECT_EQ(Audio_GetEmitterGain(8), 0.0f);
    int last = 0, length = 0;
    EXPECT_EQ(Audio_EmitterStats(&last, &length), 9);
    EXPECT_EQ(last, 8);
}

TEST_F(Emitters, VoicesFollowTheirEmitterAndTakeItsSettings)
{
    const int e = Audio_CreateEmitter();
    Audio_EmitterSetListenerMask(e, 1);
    const int32_t v = Audio_PlaySound(SoundPlayParams::On(e, snd, true, 0));
    ALsource* s = SourceOf(v);
    Audio_EmitterPosition(e, 30, 40, 50);
    // A move reaches the source only with the next tick, while gain, pitch and bus below take
    // effect at once.
    EXPECT_EQ(s->position[0], 0.0f);
    Frame();
    EXPECT_EQ(s->position[0], 30.0f);
    EXPECT_EQ(s->position[2], 50.0f);
    Audio_EmitterGain(e, 0.5f);
    EXPECT_FLOAT_EQ(s->gain, 0.5f);
    Audio_EmitterPitch(e, 2.0f);
    EXPECT_FLOAT_EQ(s->pitch, 2.0f);
    AudioBus* bus = g_pAudioBusManager->CreateBus();
    Audio_EmitterSetBus(e, bus);
    EXPECT_EQ(s->bus, bus);
    EXPECT_EQ(Audio_BusGetEmitters(bus), std::vector<int>{e});
    Audio_FreeEmitter(e);       // soft stop, back to the main bus
    EXPECT_EQ(s->gain, 0.0f);
    EXPECT_TRUE(Audio_BusGetEmitters(bus).empty());
    EXPECT_EQ(s->bus, g_pAudioBusManager->GetMainBus());
    bus->Free();
}

TEST_F(Emitters, ListenerIsListenerZeroOnly)
{
    Audio_ListenerPosition(1, 5, 5, 5);
    EXPECT_EQ(Audio_GetListener()->x, 0.0f);
    Audio_ListenerPosition(0, 5, 6, 7);
    Frame();
    EXPECT_EQ(alcGetCurrentContext()->listenerPosition[1], 6.0f);
    EXPECT_EQ(Audio_ListenerGetData(1), -1);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    EXPECT_EQ(Audio_GetListenerCount(), 1);
    Audio_SetMasterGain(0, -2.0f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
    const int map = Audio_GetListenerInfo(0);
    ASSERT_GE(map, 0);
    // RecordAsync turns the map's entries into texts while the event runs, numbers by %g, hence
    // "1" and "0" below. The event just posted is the last in the list.
    AsyncEvent_PostMap(map, 75);    // read the map's entries back through the event list
    const auto& e = audiotest::Posted().back();
    EXPECT_EQ(Value(e, "name"), "default");
    EXPECT_EQ(Value(e, "mask"), "1");
    EXPECT_EQ(Value(e, "index"), "0");
}

} // namespace
