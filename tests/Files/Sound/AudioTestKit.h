// The audio engine on a builder-made game: a float stereo device mixed by the test itself, a
// virtual clock, Ogg streams polled from the tick, and a bundle folder of its own. Each frame
// moves the clock on by 20 ms, ticks the engine and mixes 800 frames.
#pragma once

#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Data/Data_Options.h"
#include "Files/IO/LoadSave.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/IO/AsyncRequestList.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Engine.h"
#include "Files/Sound/Audio_Group.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"
#include "Files/Code/Code_Variable.h"
#include "Win32/Startup_Builtins.h"
#include "Platform/Timing.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace audiotest {

constexpr int kFrames = 800;
constexpr int64_t kFrameMicros = 20000;

// A RIFF/WAVE image of 16-bit samples.
inline std::vector<uint8_t> WavImage(const std::vector<int16_t>& samples, int channels, int rate)
{
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(bytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return out;
}

inline std::vector<int16_t> Sine(int frames, int channels, double hz, int rate, double amplitude = 12000.0)
{
    std::vector<int16_t> s(size_t(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[size_t(f * channels + c)] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hz * f / rate)));
    return s;
}

// Folders made by TempFolder, removed when the test's process ends.
struct MadeFolders {
    std::vector<std::string> paths;
    ~MadeFolders()
    {
        std::error_code ignored;
        for (const std::string& p : paths) std::filesystem::remove_all(p, ignored);
    }
};

inline std::string TempFolder()
{
    static MadeFolders made;
    char pattern[] = "/tmp/kk_audio_XXXXXX";
    if (!mkdtemp(pattern)) return "/tmp";
    made.paths.emplace_back(pattern);
    return pattern;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A real Ogg Vorbis stream of the samples, made by the encoder tool (fixed stream serial).
inline std::vector<uint8_t> OggImage(const std::vector<int16_t>& samples, int channels, int rate)
{
    const std::string dir = TempFolder();
    WriteFile(dir + "/in.wav", WavImage(samples, channels, rate));
    const std::string command = "oggenc -Q -s 7 -q 6 -o '" + dir + "/out.ogg' '" + dir + "/in.wav'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the Vorbis encoder tool (vorbis-tools) is needed";
    return ReadFile(dir + "/out.ogg");
}

// The asynchronous events dispatched so far, with their maps' entries as texts; a buffer that
// comes with an event is read while the event runs (it is freed afterwards).
struct AsyncEventPosted {
    int subtype;
    std::vector<std::pair<std::string, std::string>> entries;
    int bufferUsed = -1;
    std::vector<int16_t> bufferSamples;
};
inline std::vector<AsyncEventPosted>& PostedList()
{
    static std::vector<AsyncEventPosted> posted;
    return posted;
}
inline void RecordAsync(int subtype)
{
    AsyncEventPosted e;
    e.subtype = subtype;
    if (CDS_Map* map = DsMap_Get(g_AsyncLoadIndex)) {
        map->ForEach([&](CDS_MapEntry* entry) {
            const char* key = entry->m_Key.AsString();
            std::string value;
            if (const char* text = entry->m_Value.AsString()) {
                value = text;
            } else {
                char number[64];
                std::snprintf(number, sizeof number, "%g", RValue_ToReal(&entry->m_Value));
                value = number;
            }
            if (key && std::strcmp(key, "buffer_id") == 0 && subtype == 73) {
                if (IBuffer* b = Buffer_Get(int(RValue_ToReal(&entry->m_Value)))) {
                    e.bufferUsed = b->m_usedSize;
                    e.bufferSamples.assign(reinterpret_cast<int16_t*>(b->m_data), reinterpret_cast<int16_t*>(b->m_data) + b->m_usedSize / 2);
                }
            }
            e.entries.emplace_back(key ? key : "", value);
        });
    }
    PostedList().push_back(std::move(e));
}
// Dispatches what has been posted and returns every event seen.
inline const std::vector<AsyncEventPosted>& Posted()
{
    AsyncRequests_Pump(RecordAsync);
    return PostedList();
}

struct Engine : ::testing::Test {
    VirtualTimingSource clock;
    ALCdevice_struct device;
    std::string bundle;
    datafile::DataDesc desc;
    std::vector<float> out;

    void SetUp() override
    {
        Timing_SetSource(&clock);
        clock.now = 1000000;
        bundle = TempFolder();
        LoadSave_SetFolders((bundle + "/").c_str(), (bundle + "/save/").c_str());
        device.outputFormat = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 48000;
        Panning_Init(&device);
        desc.options.flags |= 1u << 2;      // the audio flag
        g_OggAudio.SetThreadsAllowed(false);
    }
    void TearDown() override
    {
        Audio_Shutdown();
        Panning_Free(&device);
        Timing_SetSource(nullptr);
    }

    // Builds, loads and prepares the game, then opens the engine on the test's device.
    void Start()
    {
        static bool variablesReady = false;
        if (!variablesReady) Variable_BuiltIn_Init();
        variablesReady = true;
        const std::vector<uint8_t> bytes = datafile::DataFile_Build(desc);
        DataFile_Hold(bytes.data(), bytes.size());
        ASSERT_TRUE(PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize)) && LoadGameData()) << DataFile_Error();
        ASSERT_TRUE(Audio_InitWithDevice(&device));
        Audio_PrepareSounds();
    }
    int AddSound(const std::string& name, int kind, const std::vector<uint8_t>& data, int group = 0)
    {
        desc.sounds.push_back(datafile::SoundDesc{true, name, kind, name + ".snd", 1.0f, group, int32_t(desc.audioData.size())});
        desc.audioData.push_back(data);
        return int(desc.sounds.size()) - 1;
    }
    void Mix()
    {
        out.assign(size_t(kFrames) * 2, 0.0f);
        Mixer_MixBlock(&device, out.data(), kFrames, true);
        Mixer_AdvanceSources(&device, kFrames);
    }
    // One frame: the clock moves on, the engine ticks, a block is mixed.
    void Frame()
    {
        clock.Advance(kFrameMicros);
        Audio_Tick();
        Mix();
    }
    ALsource* SourceOf(int32_t voiceId)
    {
        CNoise* v = Audio_FindVoice(voiceId);
        return v ? ZODevoRA_FindSource(alcGetCurrentContext(), v->Source()) : nullptr;
    }
    std::vector<AsyncEventPosted> EventsOf(int subtype, size_t from = 0)
    {
        std::vector<AsyncEventPosted> found;
        const auto& all = Posted();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].subtype == subtype) found.push_back(all[i]);
        return found;
    }
    static std::string Value(const AsyncEventPosted& e, const char* key)
    {
        for (const auto& kv : e.entries)
            if (kv.first == key) return kv.second;
        return "?";
    }
};

// Captures the error console for the life of the object.
struct ConsoleText {
    ConsoleText() { testing::internal::CaptureStdout(); }
    std::string Take()
    {
        if (!taken) text = testing::internal::GetCapturedStdout();
        taken = true;
        return text;
    }
    ~ConsoleText() { Take(); }
    bool taken = false;
    std::string text;
};

} // namespace audiotest
