// Audio tracks: each key with a sound gets an emitter on the first update; the key under the head
// plays on it, pausing the instance pauses the voice, and a head that leaves the key stops it.
#include "Files/Code/Code_Exception.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Sequence_Eval.h"
#include "tests/Files/Function/BuiltinCallKit.h"
#include "tests/Files/Sound/AudioTestKit.h"
#include "Win32/Startup_Builtins.h"

namespace {

// One key covers frames 0 up to 3 of a 20-frame sequence, so the head can leave the key long
// before the sequence itself ends.
const char* const kManifest = R"({"sequences": [
  {"name": "seq_song", "speed": 1, "speed_type": 1, "length": 20,
   "tracks": [{"kind": "AudioTrack", "name": "tune", "keys": [{"frame": 0, "length": 3, "value": 0}]}]}]})";

class AudioTracks : public audiotest::Engine {
protected:
    void SetUp() override
    {
        Engine::SetUp();
        g_CurrentGeneration = true;
        // The builtin table outlasts a single test, so it is filled only when still empty.
        if (BuiltinTable_Count() == 0) InitFunctions_Layers();
        AddSound("snd_tone", 101, audiotest::WavImage(audiotest::Sine(48000, 1, 200, 48000), 1, 48000));
        datafile::DataDesc parsed;
        std::string error;
        ASSERT_TRUE(datafile::DataDesc_ParseManifest(kManifest, "", &parsed, &error)) << error;
        // Only the sequences are taken over; the rest of desc stays as it was.
        desc.sequences = parsed.sequences;
        Start();
        Run_CurrentRoom = &room;
        Layer_Create(&room, 0, "seq");
    }
    void TearDown() override
    {
        Layer_ClearRoomLayers(&room);
        // The room is a member of the fixture and dies with it, so the global pointer must be
        // cleared first.
        Run_CurrentRoom = nullptr;
        Sequence_Clear();
        Engine::TearDown();
    }
    CRoom room;
};

TEST_F(AudioTracks, TheKeyUnderTheHeadPlaysAndFollowsTheInstance)
{
    const int32_t id = int32_t(CallBuiltin("layer_sequence_create", {"seq", 0, 0, "seq_song"}).Real());
    // The built-in returns a layer element's id, which leads to the sequence instance.
    CSequenceInstance* inst = SequenceInstance_Get(Layer_FindElement(&room, id)->sequenceInstanceId);
    ASSERT_TRUE(inst);
    Sequence_UpdateRoom(&room);
    ASSERT_EQ(inst->audioVoices.size(), 1u);
    const SequenceAudioBinding& b = inst->audioVoices.begin()->second;
    ASSERT_GE(b.emitter, 0);
    ASSERT_GE(b.voice, 0);
    // Copied because b refers to the live binding, whose voice becomes -1 once the key is left.
    const int32_t voice = b.voice;
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_EQ(inst->nodes[0]->soundIndex, 0);

    // No update runs between these calls and their checks: pause and play must reach the voice at
    // once.
    CallBuiltin("layer_sequence_pause", {id});
    EXPECT_TRUE(Audio_IsPaused(voice));
    CallBuiltin("layer_sequence_play", {id});
    EXPECT_FALSE(Audio_IsPaused(voice));

    // The first update left the head at 1; four more take it to 5.
    for (int frame = 0; frame < 4; ++frame) Sequence_UpdateRoom(&room);   // the head leaves the key at 3
    EXPECT_EQ(b.voice, -1);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    CallBuiltin("layer_sequence_destroy", {id});
}

} // namespace
