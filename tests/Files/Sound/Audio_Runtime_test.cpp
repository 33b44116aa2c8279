// Audio groups, buffer sounds, play queues, streams, sync groups and recording on the engine.
#include "AudioTestKit.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Win32/Loader_File.h"

namespace {

using audiotest::ConsoleText;
using audiotest::Engine;

// ---- Audio groups --------------------------------------------------------------------------------
struct Groups : Engine {
    // Id of the sound in group 1, which is its index in desc.sounds. It stays -1 until SetUp has
    // filled the list.
    int inGroup = -1;
    void SetUp() override
    {
        Engine::SetUp();
        // Groups are addressed by their index in this list, so "music" is group 1 and its data is
        // looked for in audiogroup1.dat.
        desc.audioGroups = {"audiogroup_default", "music"};
        AddSound("snd_main", 101, audiotest::WavImage(audiotest::Sine(800, 1, 200, 48000), 1, 48000));
        // A sound of group 1: its data is entry 0 of the group's file.
        desc.sounds.push_back(datafile::SoundDesc{true, "snd_music", 101, "music.wav", 1.0f, 1, 0});
        // AddSound put snd_main at index 0, so the sound pushed after it has index 1. A sound
        // added before these two would shift this id.
        inGroup = 1;
        audiotest::WriteFile(bundle + "/audiogroup1.dat",
                             datafile::DataFile_AudioGroupFile({audiotest::WavImage(audiotest::Sine(4800, 1, 50, 48000), 1, 48000)}));
    }
};

TEST_F(Groups, LoadRunsOnTheLoaderAndIsAnnouncedOnceInALaterFrame)
{
    // Collects the console output from here on. The refused play further down has to fall inside
    // its lifetime, because its message is checked at the very end.
    ConsoleText console;
    Start();
    // Group 0 counts as loaded as soon as the engine runs, so a request to load it is refused with
    // false.
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100);
    EXPECT_FALSE(AudioGroup_LoadGroup(0));
    EXPECT_STREQ(AudioGroup_GetName(1), "music");
    EXPECT_STREQ(AudioGroup_GetName(5), "<undefined>");
    // While group 1 isn't loaded its sound gets no voice: the call returns -1 and writes the error
    // that the last check looks for.
    EXPECT_EQ(Audio_PlaySound(SoundPlayParams::Plain(inGroup, 0, false)), -1);
    // Marks how many events were posted so far. EventsOf is given this count so that it looks only
    // at what came later.
    const size_t before = audiotest::Posted().size();
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    // A second request is refused whether the loader is still busy or already through.
    EXPECT_FALSE(AudioGroup_LoadGroup(1));
    // Holds even if the loader has finished by now, because the event is posted by a frame and not
    // by the loader.
    EXPECT_TRUE(EventsOf(72, before).empty());
    // Waiting for the loader makes the next Frame certain to find the load complete. Without it
    // the count of one event would depend on thread timing.
    AudioGroup_Find(1)->loader->Join();
    Frame();
    ASSERT_EQ(EventsOf(72, before).size(), 1u);
    EXPECT_EQ(Value(EventsOf(72, before)[0], "type"), "audiogroup_load");
    EXPECT_EQ(Value(EventsOf(72, before)[0], "group_id"), "1");
    // A further frame must not announce the same load again, so the count stays at one.
    Frame();
    EXPECT_EQ(EventsOf(72, before).size(), 1u);
    EXPECT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);

    // Unloading waits for the group's last voice (two frames after its soft stop).
    const int32_t v = Audio_PlaySound(SoundPlayParams::Plain(inGroup, 0, true));
    ASSERT_NE(v, -1);
    ASSERT_TRUE(AudioGroup_UnloadGroup(1));
    Frame();
    // The request was accepted, but the group stays in state 3 while its voice winds down. Two
    // more frames bring it to state 0, the same state a refused load leaves behind.
    EXPECT_EQ(AudioGroup_Find(1)->state, 3);
    Frame();
    Frame();
    EXPECT_EQ(AudioGroup_Find(1)->state, 0);
    // A loaded sound has a mixer buffer above 0. Zero or less shows that the unload released the
    // sound's data and not just the group's state.
    EXPECT_LE(Audio_FindSound(inGroup)->mixerBuffer, 0);
    const std::string text = console.Take();
    EXPECT_NE(text.find("Error: Audio group for snd_music (1) is not loaded\n"), std::string::npos) << text;
}

TEST_F(Groups, MissingOrDamagedGroupFilesAreRefused)
{
    Start();
    // An empty vector means no file at all. The others are a SOND chunk where AUDO is expected, an
    // AUDO chunk of length 0 with no room for its entry count, and an AUDO chunk that claims 64
    // bytes when only 4 follow.
    const struct {
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {{}, "Failed to load audiogroup1.dat\n"},
        {{'F', 'O', 'R', 'M', 8, 0, 0, 0, 'S', 'O', 'N', 'D', 4, 0, 0, 0, 0, 0, 0, 0}, "Format error loading audiogroup1.dat\n"},
        {{'F', 'O', 'R', 'M', 8, 0, 0, 0, 'A', 'U', 'D', 'O', 0, 0, 0, 0}, "Format error loading audiogroup1.dat\n"},
        {{'F', 'O', 'R', 'M', 8, 0, 0, 0, 'A', 'U', 'D', 'O', 64, 0, 0, 0, 1, 0, 0, 0}, "Format error loading audiogroup1.dat\n"},
    };
    for (const auto& c : cases) {
        // SetUp wrote a good file and each case may leave a damaged one, so the old file goes
        // first. Otherwise the missing-file case would load the good one.
        std::remove((bundle + "/audiogroup1.dat").c_str());
        if (!c.file.empty()) audiotest::WriteFile(bundle + "/audiogroup1.dat", c.file);
        ConsoleText console;
        EXPECT_FALSE(AudioGroup_LoadGroup(1));
        EXPECT_EQ(console.Take(), c.message);
        // A refused load has to leave the group unloaded, so that the next case can ask for it
        // again.
        EXPECT_EQ(AudioGroup_Find(1)->state, 0);
    }
}

TEST(AudioData, WithoutGroupsEverySoundIsInGroupZero)
{
    // Engine is a test fixture whose TestBody is pure virtual, so an empty body is needed to
    // create one by hand. The test framework doesn't run this object, hence the explicit SetUp and
    // TearDown calls.
    struct Plain : Engine {
        void TestBody() override {}
    } e;
    e.SetUp();
    // The sound asks for group 3 while desc.audioGroups is empty. It must still end up in group 0
    // with its data loaded, or it could never be played.
    e.desc.sounds.push_back(datafile::SoundDesc{true, "snd_a", 101, "a.wav", 0.5f, 3, 0});
    e.desc.audioData.push_back(audiotest::WavImage(audiotest::Sine(100, 1, 100, 48000), 1, 48000));
    e.Start();
    const cAudio_Sound* s = Audio_FindSound(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->group, 0);
    EXPECT_GT(s->mixerBuffer, 0);
    EXPECT_EQ(s->gain.Get(), 0.5f);
    EXPECT_EQ(Audio_FindSoundByName("snd_a"), 0);
    e.TearDown();
}

TEST(AudioData, ManifestDescribesSoundsAndGroups)
{
    const std::string dir = audiotest::TempFolder();
    audiotest::WriteFile(dir + "/a.wav", audiotest::WavImage(audiotest::Sine(10, 1, 100, 48000), 1, 48000));
    datafile::DataDesc desc;
    std::string error;
    // The manifest names data by file, and parsing turns that into an index into audioData. The
    // null entry keeps its place as an absent sound, so snd_b has id 2 and not 1. snd_a gives no
    // kind and gets 101.
    ASSERT_TRUE(datafile::DataDesc_ParseManifest(
        R"({"audio_groups": ["audiogroup_default", "music"],
            "sounds": [{"name": "snd_a", "file": "a.wav", "volume": 0.5, "data": "a.wav"}, null,
                       {"name": "snd_b", "kind": 102, "group": 1}]})",
        dir, &desc, &error)) << error;
    ASSERT_EQ(desc.sounds.size(), 3u);
    EXPECT_EQ(desc.sounds[0].kind, 101);
    EXPECT_EQ(desc.sounds[0].data, 0);
    EXPECT_FALSE(desc.sounds[1].present);
    EXPECT_EQ(desc.sounds[2].group, 1);
    EXPECT_EQ(desc.audioData[0], audiotest::ReadFile(dir + "/a.wav"));
    EXPECT_EQ(desc.audioGroups.size(), 2u);
    // Data that can't be read fails the whole manifest instead of leaving a sound without data.
    EXPECT_FALSE(datafile::DataDesc_ParseManifest(R"({"sounds": [{"name": "x", "data": "missing.wav"}]})", dir, &desc, &error));
}

TEST(AudioData, DamagedSoundChunksAreRefused)
{
    struct Plain : Engine {
        void TestBody() override {}
    } e;
    e.SetUp();
    e.desc.sounds.push_back(datafile::SoundDesc{true, "snd_a", 101, "a.wav", 1.0f, 0, 0});
    e.desc.audioData.push_back(audiotest::WavImage(audiotest::Sine(10, 1, 100, 48000), 1, 48000));
    // Starts from a valid image, so that the one changed length word is the only reason for the
    // refusal.
    std::vector<uint8_t> bytes = datafile::DataFile_Build(e.desc);
    // The AUDO entry's length word is made to run past the end of the file.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t length;
        std::memcpy(&length, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "AUDO", 4) == 0) {
            uint32_t entry;
            // The chunk's data begins with the entry count at +8, followed by the first entry's
            // offset at +12. That offset counts from the start of the file, so it indexes bytes
            // directly.
            std::memcpy(&entry, &bytes[at + 12], 4);
            const uint32_t huge = 0x7FFFFFF0;
            std::memcpy(&bytes[entry], &huge, 4);
        }
        at += 8 + length;
    }
    ConsoleText console;
    DataFile_Hold(bytes.data(), bytes.size());
    // Either step may be the one that refuses the data. Loading is only tried when the scan
    // accepted it.
    EXPECT_FALSE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData());
    EXPECT_NE(console.Take().find("sound data 0 runs past the end of the file"), std::string::npos);
    e.TearDown();
}

// ---- Buffer sounds and play queues ---------------------------------------------------------------
struct RunTime : Engine {
    void SetUp() override
    {
        Engine::SetUp();
        Start();
        Frame();
    }
    // Makes a buffer filled with one repeated 16-bit sample and returns its id. As mono S16, 1000
    // bytes are 500 frames.
    int Buffer(int bytes, int16_t value = 1000)
    {
        const int b = Buffer_Create(bytes, eBuffer_Fixed, 1);
        IBuffer* buf = Buffer_Get(b);
        for (int i = 0; i + 1 < bytes; i += 2) std::memcpy(buf->m_data + i, &value, 2);
        // Writing through m_data bypasses the buffer's own bookkeeping, so the used size is set by
        // hand. An odd last byte would be counted here but not filled by the loop.
        buf->m_usedSize = bytes;
        return b;
    }
};

TEST_F(RunTime, BufferSoundsTakeTheirLengthsAndRules)
{
    const int b = Buffer(8000);
    // The last three arguments are offset, length and channel layout. Length 0 takes the rest of
    // the buffer, and the offset of -5 below acts as 0. 8000 bytes are 4000 mono frames, 0.5 s at
    // 8000 Hz, or 2000 stereo frames, 0.25 s.
    const int32_t mono = Audio_CreateBufferSound(b, eBuffer_S16, 8000, 0, 0, 0);
    const int32_t stereo = Audio_CreateBufferSound(b, eBuffer_S16, 8000, -5, 0, 1);
    EXPECT_EQ(mono, AUDIO_BUFFER_SOUND_BASE);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(mono), 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(stereo), 0.25f);
    // Rates outside 8000 to 48000 are moved to the nearer limit: 96000 becomes 48000 and 100
    // becomes 8000.
    EXPECT_EQ(Audio_FindSound(Audio_CreateBufferSound(b, eBuffer_S16, 96000, 0, 0, 0))->sampleRate, 48000);
    EXPECT_EQ(Audio_FindSound(Audio_CreateBufferSound(b, eBuffer_S16, 100, 0, 0, 0))->sampleRate, 8000);
    // Each of the four sounds made so far holds one reference on the shared buffer.
    EXPECT_EQ(Buffer_Get(b)->m_refCount, 4);
    {
        ConsoleText console;
        // A stereo S16 frame takes 4 bytes, so a length of 6 is no whole number of frames and
        // OpenAL answers with its invalid value error, 40963. In the next call 7000 + 2000 runs
        // past the 8000 bytes.
        EXPECT_EQ(Audio_CreateBufferSound(b, eBuffer_S16, 8000, 0, 6, 1), -1);
        EXPECT_EQ(Audio_CreateBufferSound(b, eBuffer_S16, 8000, 7000, 2000, 0), -1);
        EXPECT_EQ(Audio_CreateBufferSound(999, eBuffer_S16, 8000, 0, 0, 0), -1);
        // Several of these messages don't end in a line break, so they run together in the
        // expected text.
        EXPECT_EQ(console.Take(),
                  "OpenAL error: 40963 (Audio_CreateBufferSound(2))\n"
                  "audio_create_buffer_sound: can't create buffer from this data - please check the parameters"
                  "audio_create_buffer_sound: not enough data in buffer to create sound with offset 7000 length 2000"
                  "audio_create_buffer_sound: Invalid buffer id: 999\n");
    }
    // Freeing a playing buffer sound stops its voice at once.
    const int32_t v = Audio_PlaySound(SoundPlayParams::Plain(mono, 0, true));
    // The source is fetched while the voice still exists, so that its state can be read after the
    // sound is freed. No frame runs in between.
    ALsource* s = SourceOf(v);
    EXPECT_EQ(Audio_FreeBufferSound(mono), 1);
    EXPECT_EQ(s->state, AL_STOPPED);
    EXPECT_EQ(Audio_FreeBufferSound(mono), 0);
    // One reference went with the freed sound. The second free and the three failed creations
    // changed nothing.
    EXPECT_EQ(Buffer_Get(b)->m_refCount, 3);
}

TEST_F(RunTime, QueuedPiecesAreReportedAsTheyFinishAndAtTheQueuesEnd)
{
    int32_t q;
    {
        ConsoleText console;
        q = Audio_CreatePlayQueue(eBuffer_S16, 48000, 0);
        EXPECT_EQ(console.Take(), "create queue 200000\n");
    }
    EXPECT_EQ(q, AUDIO_QUEUE_BASE);
    const int pieces[3] = {Buffer(1000), Buffer(1000), Buffer(1000)};
    int32_t voice = -1;
    // Pieces can be queued before the queue plays. They are played, and later reported, in this
    // order.
    for (int p : pieces) voice = Audio_QueueBufferSound(q, p, 0, 0);
    ASSERT_NE(voice, -1);
    const size_t before = audiotest::Posted().size();
    ASSERT_NE(Audio_PlaySound(SoundPlayParams::Plain(q, 0, false)), -1);
    // The three pieces make 1500 frames and a block takes 800. After the first block one piece is
    // done, and after the second, at 1600, all are.
    Mix();          // 800 frames of 500-frame pieces: the first is done
    Frame();        // reported; this frame's block finishes the other two
    auto events = EventsOf(74, before);
    ASSERT_EQ(events.size(), 1u);
    Frame();
    events = EventsOf(74, before);
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Value(events[i], "queue_id"), std::to_string(q));
        EXPECT_EQ(Value(events[i], "buffer_id"), std::to_string(pieces[i]));
        EXPECT_EQ(Value(events[i], "queue_shutdown"), "0");
    }
    // Freeing a queue with pieces still queued reports each of them as shut down.
    const int more[2] = {Buffer(1000), Buffer(1000)};
    for (int p : more) Audio_QueueBufferSound(q, p, 0, 0);
    // Taken after queueing and just before the free, so only events posted by the free itself are
    // counted. No frame is needed for them to appear.
    const size_t mid = audiotest::Posted().size();
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
    events = EventsOf(74, mid);
    ASSERT_EQ(events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Value(events[i], "buffer_id"), std::to_string(more[i]));
        EXPECT_EQ(Value(events[i], "queue_shutdown"), "1");
        EXPECT_EQ(Value(events[i], "queue_id"), std::to_string(q));
    }
    EXPECT_EQ(Audio_FreePlayQueue(q), 0);
}

TEST_F(RunTime, StreamsNeedTheirFileAndRefuseOtherIds)
{
    ConsoleText console;
    EXPECT_EQ(Audio_CreateStream("missing.ogg"), -1);
    EXPECT_EQ(Audio_DestroyStream(100000), -1);
    EXPECT_EQ(console.Take(), "audio_create_stream : could not file file 'missing.ogg'\n"
                              "audio_destroy_stream : Invalid stream id: 100000\n");
    // 4800 stereo frames at 48000 Hz last 0.1 s, the length expected below.
    audiotest::WriteFile(bundle + "/music.ogg", audiotest::OggImage(audiotest::Sine(4800, 2, 220, 48000), 2, 48000));
    const int32_t stream = Audio_CreateStream("music.ogg");
    ASSERT_EQ(stream, AUDIO_STREAM_BASE);
    EXPECT_EQ(Audio_GetType(stream), 1);
    EXPECT_NEAR(Audio_GetSoundLength(stream), 0.1, 1e-3);
    const int32_t v = Audio_PlaySound(SoundPlayParams::Plain(stream, 0, false));
    Frame();
    Mix();
    float loudest = 0;
    // Proves that decoded sound reached the output: a stream that plays but delivers silence would
    // leave the peak at 0.
    for (float f : out) loudest = std::max(loudest, std::fabs(f));
    EXPECT_GT(loudest, 0.2f);
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    // Destroying takes two steps. The stream can't be looked up any more at once, but its id still
    // exists for now.
    EXPECT_EQ(Audio_FindSound(stream), nullptr);
    EXPECT_TRUE(Audio_Exists(stream));      // until the streamer lets it go
    Frame();
    Frame();
    EXPECT_FALSE(Audio_Exists(stream));
    EXPECT_FALSE(Audio_IsPlaying(v));
}

// A sound that plays its own file answers its length before it ever played, from the file in the
// bundle; a missing file is named with the path it was looked for at.
TEST_F(RunTime, FileSoundAnswersItsLengthBeforePlaying)
{
    // The fixture has already started the engine with empty data, so it is shut down and started
    // again with these sounds. Clearing desc also resets its options, which is why the flag is set
    // afterwards.
    desc = {};
    Audio_Shutdown();
    desc.options.flags |= 1u << 2;
    // Data index -1 means no entry in the data file, so the sound depends on the file named here.
    // 7200 frames at 48000 Hz give the 0.15 s expected below.
    desc.sounds.push_back(datafile::SoundDesc{true, "snd_file", 100, "tune.ogg", 1.0f, 0, -1});
    desc.sounds.push_back(datafile::SoundDesc{true, "snd_gone", 100, "gone.ogg", 1.0f, 0, -1});
    audiotest::WriteFile(bundle + "/tune.ogg", audiotest::OggImage(audiotest::Sine(7200, 1, 220, 48000), 1, 48000));
    Start();
    EXPECT_NEAR(Audio_GetSoundLength(0), 0.15, 1e-3);
    ConsoleText console;
    EXPECT_LE(Audio_GetSoundLength(1), 0.0f);
    EXPECT_NE(console.Take().find("can't find file for gone.ogg at " + bundle + "/gone.ogg\n"), std::string::npos);
}

// ---- Sync groups ---------------------------------------------------------------------------------
TEST_F(RunTime, SyncGroupsTakeCompressedSoundsUpToTheirCapacity)
{
    desc = {};
    Audio_Shutdown();
    desc.options.flags |= 1u << 2;
    AddSound("snd_wav", 101, audiotest::WavImage(audiotest::Sine(100, 1, 100, 48000), 1, 48000));
    // With an amplitude of 30000 one copy fits into 16 bits, but two copies in step reach 60000
    // and have to be clipped.
    const std::vector<uint8_t> loud = audiotest::OggImage(audiotest::Sine(9600, 1, 100, 48000, 30000), 1, 48000);
    AddSound("snd_a", 102, loud);
    AddSound("snd_b", 102, loud);
    Start();
    const int g = Audio_CreateSyncGroup(false);
    ASSERT_GE(g, 0);
    {
        ConsoleText console;
        EXPECT_EQ(Audio_PlayInSyncGroup(g, 0), -1);
        EXPECT_EQ(console.Take(), "Error: cannot play uncompressed sounds in a sync group\n");
    }
    Audio_StartSyncGroup(g);                    // no sounds yet: nothing
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(g));
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 1), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(g, 2), 1);
    // Two sounds are in already, and these 30, alternating between ids 1 and 2, fill the group to
    // 32. The next one is refused and leaves the count as it was.
    for (int i = 2; i < 32; ++i) Audio_PlayInSyncGroup(g, 1 + i % 2);
    {
        ConsoleText console;
        EXPECT_EQ(Audio_PlayInSyncGroup(g, 1), -1);
        EXPECT_EQ(console.Take(), "Too many sounds added to sync group, not adding this one.\n");
    }
    EXPECT_EQ(g_OggAudio.SyncGroup(g)->added, 32);
    Audio_DestroySyncGroup(g);

    // Two loud copies of one sound mix, clipped to the 16-bit range, on the group's own source.
    const int h = Audio_CreateSyncGroup(false);
    Audio_PlayInSyncGroup(h, 1);
    Audio_PlayInSyncGroup(h, 2);
    Audio_StartSyncGroup(h);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(h));
    // Runs one worker pass from the test, so that the first half of the group's buffer holds mixed
    // samples before it is read.
    ASSERT_TRUE(g_OggAudio.PollSyncGroup(h));
    OggSyncThread* t = g_OggAudio.SyncGroup(h);
    const auto* half = reinterpret_cast<const int16_t*>(t->Half(0));
    int clipped = 0, top = 0;
    // The half is measured in bytes and a sample takes two. Both limits have the size 32767, so a
    // sample of -32768 would make the peak 32768 and fail the check below.
    for (int i = 0; i < OGG_HALF_BYTES / 2; ++i) {
        clipped += half[i] == 32767 || half[i] == -32767;
        top = std::max(top, std::abs(int(half[i])));
    }
    EXPECT_GT(clipped, 0);
    EXPECT_LE(top, 32767);
    Mix();
    Audio_PauseSyncGroup(h);
    EXPECT_TRUE(Audio_SyncGroupIsPaused(h));    // before the worker's next pass
    g_OggAudio.PollSyncGroup(h);
    EXPECT_TRUE(Audio_SyncGroupIsPaused(h));
    EXPECT_GT(Audio_SyncGroupGetTrackPos(h), 0.0f);
    // The sounds last 9600 / 48000 = 0.2 s, so the position can't be beyond that.
    EXPECT_LE(Audio_SyncGroupGetTrackPos(h), 0.2f + 1e-3f);
    Audio_ResumeSyncGroup(h);
    g_OggAudio.PollSyncGroup(h);
    EXPECT_TRUE(Audio_SyncGroupIsPlaying(h));
    {
        ConsoleText console;
        Audio_StartSyncGroup(h);
        g_OggAudio.PollSyncGroup(h);
        Frame();
        // The message names the thread by its index, which is the same number as the sync group's
        // id.
        EXPECT_EQ(console.Take(), "Error (thread index " + std::to_string(h) + "): OggSyncThread already playing, ignoring new play request\n");
    }
    Audio_StopSyncGroup(h);
    EXPECT_FALSE(Audio_SyncGroupIsPlaying(h));
    EXPECT_EQ(Audio_SyncGroupGetTrackPos(99), -1.0f);
}

// ---- Recording -------------------------------------------------------------------------------------
struct FakeCapture : ALCdevice_struct {
    int waiting = 0;
    bool capturing = false;
    void StartCapture() override { capturing = true; }
    void StopCapture() override { capturing = false; }
    int AvailableCaptureSamples() override { return waiting; }
    void ReadCaptureSamples(void* buffer, int count) override
    {
        auto* s = static_cast<int16_t*>(buffer);
        for (int i = 0; i < count; ++i) s[i] = int16_t(i);
        waiting -= count;
    }
};
FakeCapture* g_fake = nullptr;

TEST_F(RunTime, RecordingPostsWhatHasBeenCapturedPastATenthOfASecond)
{
    // Device names are separated by zero bytes and the list ends with an empty name. The literal's
    // own terminator supplies that last zero, giving two devices.
    static const AudioCaptureCalls calls = {[] { return "Microphone\0Line in\0"; },
                                            [](const char*, uint32_t, ALenum, ALsizei) -> ALCdevice* {
                                                g_fake = new FakeCapture();
                                                return g_fake;
                                            }};
    Audio_SetCaptureCalls(&calls);
    {
        ConsoleText console;
        // Fails although the list has a device 0, because Audio_GetRecorderCount hasn't been
        // called yet. After that call device 1 can be opened.
        EXPECT_EQ(Audio_StartRecording(0), -1);
        EXPECT_EQ(console.Take(), "audio_start_recording: device 0 not available\n");
    }
    ASSERT_EQ(Audio_GetRecorderCount(), 2);
    const int r = Audio_StartRecording(1);
    // The result is a recorder index and not the device number: device 1 is served by recorder 0.
    // Events and Audio_StopRecording use the recorder index.
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(g_fake->capturing);
    {
        ConsoleText console;
        EXPECT_EQ(Audio_StartRecording(1), -1);
        EXPECT_EQ(console.Take(), "audio_start_recording: device 1 already recording\n");
    }
    const size_t before = audiotest::Posted().size();
    // Exactly 1600 samples, a tenth of a second, aren't enough. One more is, and then all 1601 are
    // sent as 1601 x 2 = 3202 bytes.
    g_fake->waiting = 1600;
    Frame();
    EXPECT_TRUE(EventsOf(73, before).empty());
    g_fake->waiting = 1601;
    Frame();
    const auto events = EventsOf(73, before);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Value(events[0], "data_len"), "3202");
    EXPECT_EQ(Value(events[0], "channel_index"), "0");
    EXPECT_EQ(events[0].bufferUsed, 3202);      // the buffer, read while its event ran
    ASSERT_EQ(events[0].bufferSamples.size(), 1601u);
    EXPECT_EQ(events[0].bufferSamples[1600], 1600);
    EXPECT_EQ(Audio_StopRecording(r), 0);
    ConsoleText console;
    EXPECT_EQ(Audio_StopRecording(r), -1);
    EXPECT_EQ(console.Take(), "audio_stop_recording : recorder 0 is not currently recording\n");
    // Takes the fake calls out again, so that later tests don't open this test's device.
    Audio_SetCaptureCalls(nullptr);
}

} // namespace
