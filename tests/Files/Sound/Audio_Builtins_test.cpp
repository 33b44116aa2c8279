// Sound properties, play parameters and the sound built-ins.
#include "AudioTestKit.h"
#include "tests/KKTestReset.h"

#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_Array.h"

namespace {

using audiotest::ConsoleText;
using audiotest::Engine;

// Tests here share a small game with a one-second mono tone and two short sounds under one name.
// The sounds have to be added before Start, because Start builds the data file from the
// description as it stands then. One frame is run afterwards, so each test body meets an engine
// that has already ticked and mixed once, with nothing playing.
struct Sounds : Engine {
    int snd = -1, twin = -1;
    void SetUp() override
    {
        Engine::SetUp();
        snd = AddSound("snd_tone", 101, audiotest::WavImage(audiotest::Sine(48000, 1, 200, 48000), 1, 48000));
        AddSound("snd_twin", 101, audiotest::WavImage(audiotest::Sine(100, 1, 200, 48000), 1, 48000));
        // Only the second of the equally named sounds is kept, as the lookup by name is expected
        // to answer the later one.
        twin = AddSound("snd_twin", 101, audiotest::WavImage(audiotest::Sine(100, 1, 200, 48000), 1, 48000));
        Start();
        Frame();
    }
};

TEST_F(Sounds, UnknownIdsAnswerNeutralValues)
{
    // The ids run from negative to far past the three sounds, and no voice has been played yet.
    // Pitch and listener mask answer 1, where gain and position answer 0 and type and length -1.
    for (int32_t id : {-1, 77, 100000, 250000, 399999, 400000, 999999}) {
        EXPECT_FALSE(Audio_IsPlaying(id)) << id;
        EXPECT_FALSE(Audio_IsPaused(id)) << id;
        EXPECT_FALSE(Audio_Exists(id)) << id;
        EXPECT_EQ(Audio_GetType(id), -1) << id;
        EXPECT_STREQ(Audio_GetName(id), "<undefined>") << id;
        EXPECT_EQ(Audio_GetGain(id), 0.0f) << id;
        EXPECT_EQ(Audio_GetPitch(id), 1.0f) << id;
        EXPECT_EQ(Audio_GetSoundLength(id), -1.0f) << id;
        EXPECT_EQ(Audio_GetTrackPos(id), 0.0f) << id;
        EXPECT_EQ(Audio_GetSoundListenerMask(id), 1u) << id;
    }
    EXPECT_EQ(Audio_FindSoundByName("snd_twin"), twin);
    EXPECT_EQ(Audio_FindSoundByName("nothing"), -1);
}

TEST_F(Sounds, PitchGainAndPositionSettings)
{
    // Pitch is clamped at both ends: 0 is raised to 0.0039 and 1000 is cut to 256, while 2 lies
    // between and is kept. The low end is 0.0039 itself, as 1/256 (0.00390625) would fail the
    // float comparison.
    const struct {
        float asked, stored;
    } pitches[] = {{0.0f, 0.0039f}, {1000.0f, 256.0f}, {2.0f, 2.0f}};
    for (const auto& p : pitches) {
        Audio_SetPitch(snd, p.asked);
        EXPECT_FLOAT_EQ(Audio_GetPitch(snd), p.stored);
    }
    // The loop leaves the sound at pitch 2, so it is put back before a voice is played from it.
    Audio_SetPitch(snd, 1.0f);
    const int32_t v = Audio_PlaySound(SoundPlayParams::Plain(snd, 0, true));
    ALsource* s = SourceOf(v);
    // A negative gain becomes 0, and with a ramp time of 0 the source has it at once, without
    // waiting for a tick.
    Audio_SoundGain(v, -1.0f, 0.0f);
    EXPECT_EQ(Audio_GetGain(v), 0.0f);
    EXPECT_EQ(s->gain, 0.0f);
    Audio_SoundGain(v, 1.0f, 1000.0f);         // reached after one second of frames
    // Each frame is 20 ms, so 25 of them cover 500 of the ramp's 1000 ms and the gain stands half
    // way between 0 and 1. After 25 more it has to be exactly 1 on both voice and source.
    for (int i = 0; i < 25; ++i) Frame();
    EXPECT_NEAR(Audio_GetGain(v), 0.5f, 1e-3);
    for (int i = 0; i < 25; ++i) Frame();
    EXPECT_EQ(Audio_GetGain(v), 1.0f);
    EXPECT_EQ(s->gain, 1.0f);
    // The sound's start offset moves only within its length.
    Audio_SetTrackPos(snd, 0.5f);
    EXPECT_EQ(Audio_GetTrackPos(snd), 0.5f);
    // The tone is 48000 frames at 48000 Hz, so 1.0 is exactly its length. That offset is refused,
    // not clamped, and the earlier 0.5 stays.
    Audio_SetTrackPos(snd, 1.0f);
    EXPECT_EQ(Audio_GetTrackPos(snd), 0.5f);
    Audio_SetTrackPos(v, 0.25f);
    // No block is mixed between the set and this read, so the voice has not moved on from 0.25.
    EXPECT_NEAR(Audio_GetTrackPos(v), 0.25f, 1e-4);
    Audio_PauseSound(v);
    EXPECT_TRUE(Audio_IsPaused(v));
    EXPECT_TRUE(Audio_IsPlaying(v));     // a paused voice counts as playing
    // The voice was paused by its own id; resuming by the sound's index reaches it too.
    Audio_ResumeSound(snd);
    EXPECT_FALSE(Audio_IsPaused(v));
    Audio_SetSoundListenerMask(v, 6);
    EXPECT_EQ(Audio_GetSoundListenerMask(v), 6u);
    EXPECT_EQ(s->listenerMask, 6u);
}

TEST_F(Sounds, PlayParametersFromAStruct)
{
    KKObjectBase& params = *KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    KKObjectBase& position = *KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    params.AddReal("sound", double(snd), 7);
    params.AddBool("loop", true, 7);
    position.AddReal("x", 10.0, 7);
    params.AddObject("position", &position, 7);
    // Only x was given, so y falls back to 0. The position alone makes this kind 1, and with no
    // falloff members the reference is 0 and the maximum 1.
    const SoundPlayParams p = SoundPlayParams::FromStruct(&params);
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.x, 10.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.falloffRef, 0.0f);
    EXPECT_EQ(p.falloffMax, 1.0f);
    EXPECT_TRUE(p.loop);
    const int32_t v = Audio_PlaySound(p);
    EXPECT_EQ(SourceOf(v)->position[0], 10.0f);

    // The same struct now gets two bad members. A string is not looked up as a sound name, even
    // though snd_tone exists, so the first play reports index -1 and says nothing of the emitter:
    // the sound is checked first. With the number put back, the second play gets as far as emitter
    // 99, which is not replaced by the position still in the struct.
    params.AddReal("emitter", 99.0, 7);
    params.AddString("sound", "snd_tone", 7);
    ConsoleText console;
    EXPECT_EQ(Audio_PlaySound(SoundPlayParams::FromStruct(&params)), -1);
    params.AddReal("sound", double(snd), 7);
    EXPECT_EQ(Audio_PlaySound(SoundPlayParams::FromStruct(&params)), -1);
    EXPECT_EQ(console.Take(), "Error: No sound found for asset index -1\nError: No emitter found for index 99\n");
}

// ---- Built-ins -----------------------------------------------------------------------------------
struct Builtins : Sounds {
    void SetUp() override
    {
        Sounds::SetUp();
        // The built-in table outlives a single test, so the functions are registered only while it
        // is empty; doing it for each test would add them again.
        if (BuiltinTable_Count() == 0) InitFunctions_Sound();
    }
    // Calls a built-in by name through the table, with no self or other instance. A string result
    // is a reference the test must release with RValue_FreeIfRef.
    RValue Call(const char* name, std::vector<RValue> args)
    {
        int index = -1;
        EXPECT_TRUE(BuiltinTable_Find(name, &index)) << name;
        RValue result;
        BuiltinTable_CallByIndex(index, result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
};

TEST_F(Builtins, RegisterInTheirOrder)
{
    // The group lies in the table in its order, its first record MCI_command, its 104th audio_debug.
    int base = -1;
    ASSERT_TRUE(BuiltinTable_Find("MCI_command", &base));
    // Offsets count from MCI_command, wherever the group starts in the table. A record added or
    // dropped in between shifts all later ones, so the sampled rows after it would show another
    // name.
    const struct {
        int index;
        const char* name;
    } rows[] = {{0, "MCI_command"}, {9, "audio_play_sound"}, {10, "audio_play_sound_on"}, {31, "audio_play_music"},
                {71, "audio_free_play_queue"}, {93, "audio_sync_group_debug"}, {103, "audio_debug"}};
    for (const auto& r : rows) {
        const char* name = nullptr;
        TRoutine routine;
        int argc;
        ASSERT_TRUE(BuiltinTable_Get(base + r.index, &name, &routine, &argc));
        EXPECT_STREQ(name, r.name);
    }
}

TEST_F(Builtins, PlayTakesOneToFourTrailingArguments)
{
    RValue undefined;
    undefined.kind = RVK_UNDEFINED;
    // Trailing arguments are gain, offset and pitch in that order, then the listener mask. An
    // undefined one keeps its default, so the third case has gain 1 with offset 0.25. The last
    // case passes five, one too many, and none is taken: gain stays 1, not 0.5.
    const struct {
        std::vector<RValue> trailing;
        float gain, offset, pitch;
    } cases[] = {
        {{}, 1.0f, 0.0f, 1.0f},
        {{RValue(0.5)}, 0.5f, 0.0f, 1.0f},
        {{undefined, RValue(0.25)}, 1.0f, 0.25f, 1.0f},
        {{RValue(0.5), RValue(0.25), RValue(2.0), RValue(1.0), RValue(0.0)}, 1.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args = {RValue(double(snd)), RValue(0.0), RValue(0.0)};
        args.insert(args.end(), c.trailing.begin(), c.trailing.end());
        const RValue r = Call("audio_play_sound", args);
        CNoise* v = Audio_FindVoice(int32_t(r.real));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->gain.Get(), c.gain);
        // Nothing is mixed after the play, so the track position is still the start offset.
        EXPECT_NEAR(Audio_GetTrackPos(v->voiceId), c.offset, 1e-4);
        EXPECT_EQ(v->pitch, c.pitch);
        EXPECT_EQ(v->listenerMask, 1u);
    }
}

TEST_F(Builtins, ResultsAndNoAudio)
{
    EXPECT_EQ(Call("audio_get_listener_count", {}).real, 1.0);
    EXPECT_EQ(Call("audio_get_listener_info", {RValue(1.0)}).real, -1.0);
    // Group 0 counts as loaded from the start: a request to load it answers 0 and its progress is
    // already 100.
    EXPECT_EQ(Call("audio_group_is_loaded", {RValue(0.0)}).real, 1.0);
    EXPECT_EQ(Call("audio_group_load", {RValue(0.0)}).real, 0.0);
    EXPECT_EQ(Call("audio_group_load_progress", {RValue(0.0)}).real, 100.0);
    RValue name = Call("audio_get_name", {RValue(double(snd))});
    EXPECT_STREQ(name.AsString(), "snd_tone");
    RValue_FreeIfRef(&name);
    {
        ConsoleText console;
        EXPECT_EQ(Call("audio_music_is_playing", {}).real, 0.0);
        EXPECT_EQ(console.Take(), "audio_music_is_playing :: deprecated function\n");
    }
    RValue reply = Call("MCI_command", {RValue(0.0)});
    EXPECT_STREQ(reply.AsString(), "");
    RValue_FreeIfRef(&reply);
    const RValue bus = Call("audio_bus_create", {});
    ASSERT_EQ(RValue_GetKind(&bus), RVK_OBJECT);
    EXPECT_EQ(bus.obj->m_objectKind, OBJECT_KIND_AUDIOBUS);

    // With -noaudio the built-ins leave their result as the caller set it, but these three run.
    g_AudioNoAudio = true;
    // Calls the routine itself with a result preset to 42, so that a result left alone can be told
    // from one written as 0.
    auto direct = [](const char* n, std::vector<RValue> args) {
        int index = -1;
        BuiltinTable_Find(n, &index);
        const char* name;
        TRoutine routine;
        int argc;
        BuiltinTable_Get(index, &name, &routine, &argc);
        RValue result(42.0);
        routine(result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    };
    EXPECT_EQ(direct("audio_play_sound", {RValue(double(snd)), RValue(0.0), RValue(0.0)}).real, 42.0);
    EXPECT_EQ(direct("audio_emitter_create", {}).real, 42.0);
    EXPECT_EQ(direct("audio_sound_is_playable", {RValue(double(snd))}).real, 0.0);
    EXPECT_EQ(direct("audio_system_is_available", {}).real, 1.0);
    // The flag is global and would silence the tests that run after this one.
    g_AudioNoAudio = false;
}

} // namespace

namespace {

// The structs' properties as scripts reach them: accessors on the kind's prototype.
RValue ReadMember(KKObjectBase* object, const char* name)
{
    RValue out;
    out.kind = RVK_UNDEFINED;
    // The accessor is found on the prototype, not on the object, under the slot of the property's
    // name.
    RValue* accessor = object->m_prototype->FindVar(Variable_FindSlot(name));
    EXPECT_TRUE(accessor && Property_CallGetter(accessor->obj, object, &out, ARRAY_INDEX_NONE)) << name;
    return out;
}

// An index is handed on to the setter to write one element of an array property; without it the
// property is written whole. The function returns void because ASSERT_NE needs that to leave
// early.
void WriteMember(KKObjectBase* object, const char* name, const RValue& value, int64_t index = ARRAY_INDEX_NONE)
{
    RValue* accessor = object->m_prototype->FindVar(Variable_FindSlot(name));
    ASSERT_NE(accessor, nullptr) << name;
    Property_CallSetter(accessor->obj, object, &value, index);
}

TEST_F(Builtins, BusAndEffectStructsShowTheirProperties)
{
    AudioBus* bus = g_pAudioBusManager->CreateBus();
    EXPECT_STREQ(bus->m_prototype->m_className, "AudioBusPrototype");
    WriteMember(bus, "gain", RValue(0.5));
    EXPECT_EQ(ReadMember(bus, "gain").real, 0.5);
    AudioEffectStruct* filter = AudioEffectStruct::Create(AUDIO_EFFECT_LPF2, nullptr);
    RValue element;
    element.kind = RVK_OBJECT;
    element.flags = 0;
    element.obj = filter;
    // This is effects[2] = filter in a script: the bus slot then holds the very same struct, not a
    // copy.
    WriteMember(bus, "effects", element, 2);
    EXPECT_EQ(bus->slots[2].effect, filter);
    WriteMember(filter, "cutoff", RValue(800.0));
    EXPECT_EQ(ReadMember(filter, "cutoff").real, 800.0);
    EXPECT_EQ(ReadMember(filter, "type").i32, AUDIO_EFFECT_LPF2);
    EXPECT_STREQ(filter->m_prototype->m_className, "LPF2EffectPrototype");
    // The bus goes first, since its slot 2 still points at the filter.
    bus->Free();
    delete filter;
}

// A built-in kind's prototype is kept with the root container, which each game's end drops: the
// next game's buses get a prototype of their own, not the collected one.
TEST_F(Builtins, TheNextGamesBusesHaveTheirPrototypeAgain)
{
    for (int game = 0; game < 2; ++game) {
        if (game > 0) {
            // The second round ends the first game, engine before runtime, and starts the same
            // description again. Writing and reading the gain then shows that the new prototype's
            // accessors work, not just that its class name is right.
            Audio_Shutdown();
            KKTest_ResetRuntime();
            Start();
        }
        AudioBus* bus = g_pAudioBusManager->CreateBus();
        EXPECT_STREQ(bus->m_prototype->m_className, "AudioBusPrototype") << game;
        WriteMember(bus, "gain", RValue(0.25));
        EXPECT_EQ(ReadMember(bus, "gain").real, 0.25) << game;
        bus->Free();
    }
}

} // namespace
