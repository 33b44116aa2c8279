// The mixer: 64 looping voices through a bus with a filter effect, 10 seconds of 48 kHz stereo
// output per iteration, against a plain float loop that adds 64 voices into stereo with fixed
// gains (no resampling, no ramps, no buses).
#include "Files/Code/Code_Object.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kVoices = 64;
constexpr int kRate = 48000;
constexpr int kSeconds = 10;
constexpr int kBlock = 1024;
constexpr int kSourceFrames = 48000;

std::vector<int16_t> Tone(int voice)
{
    std::vector<int16_t> s(kSourceFrames);
    // The pitch rises with the voice number: voice 0 takes about 628 samples per cycle, voice 63
    // about 10. The peak of 4000 fits easily in 16 bits.
    for (int i = 0; i < kSourceFrames; ++i) s[size_t(i)] = int16_t(4000.0 * std::sin(0.01 * (voice + 1) * i));
    return s;
}

void BM_Mix64Ours(benchmark::State& state)
{
    // The device is a local filled in by hand, and the loop below calls the mixer on it directly,
    // so the run is paced by the processor and not by playback.
    ALCdevice_struct device;
    device.outputFormat = AL_FORMAT_STEREO16;
    device.frequency = kRate;
    Panning_Init(&device);
    auto* buses = new AudioBusManager();
    g_pAudioBusManager = buses;
    ALCcontext* context = alcCreateContext(&device, nullptr);
    alcMakeContextCurrent(context);
    AudioEffectStruct* filter = AudioEffectStruct::Create(AUDIO_EFFECT_LPF2, nullptr);
    AudioBus* bus = buses->CreateBus();
    bus->SetEffect(0, filter);
    CEmitter emitter;          // a bus runs its effects while an emitter feeds it
    buses->SetEmitterBus(&emitter, bus);
    std::vector<std::vector<int16_t>> tones;
    for (int v = 0; v < kVoices; ++v) tones.push_back(Tone(v));
    for (int v = 0; v < kVoices; ++v) {
        ALuint b = 0, s = 0;
        alGenBuffers(1, &b);
        // The size is in bytes, two per mono sample. The 44100 Hz rate differs from the device's
        // 48000, so the voices need resampling, and a tone lasts about 1.09 seconds; looping keeps
        // it sounding through the run.
        alBufferData(b, AL_FORMAT_MONO16, tones[size_t(v)].data(), kSourceFrames * 2, 44100);
        alGenSources(1, &s);
        alSourcei(s, AL_BUFFER, ALint(b));
        alSourcei(s, AL_LOOPING, 1);
        alSourcef(s, AL_GAIN, 0.5f);
        // Spreads the voices over eight places from x = -4 to 3, one unit in front on the z axis.
        alSource3f(s, AL_POSITION, float(v % 8) - 4.0f, 0.0f, -1.0f);
        alSourceBus(s, bus);
        alSourcePlay(s);
    }
    std::vector<int16_t> out(size_t(kBlock) * 2);
    for (auto _ : state) {
        // Whole blocks only: 480000 / 1024 is 468.75, so 469 blocks or 480256 frames are mixed.
        // The plain loop rounds up the same way.
        for (int done = 0; done < kRate * kSeconds; done += kBlock) {
            Mixer_MixBlock(&device, out.data(), kBlock, true);
            Mixer_AdvanceSources(&device, kBlock);
        }
        benchmark::DoNotOptimize(out.data());
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    // The slot is emptied before the filter is deleted, so the bus is not left pointing at freed
    // memory.
    bus->SetEffect(0, nullptr);
    delete filter;
    delete buses;
    g_pAudioBusManager = nullptr;
    Panning_Free(&device);
}
BENCHMARK(BM_Mix64Ours)->Name("mix_64_voices/ours")->Unit(benchmark::kMillisecond);

void BM_Mix64Plain(benchmark::State& state)
{
    std::vector<std::vector<float>> tones;
    for (int v = 0; v < kVoices; ++v) {
        const std::vector<int16_t> t = Tone(v);
        tones.emplace_back(t.begin(), t.end());
        for (float& f : tones.back()) f *= 1.0f / 32768.0f;
    }
    std::vector<float> mix(size_t(kBlock) * 2);
    std::vector<int16_t> out(size_t(kBlock) * 2);
    // Read positions live outside the timed loop, so each voice continues where its last block
    // ended.
    std::vector<int> position(kVoices, 0);
    for (auto _ : state) {
        for (int done = 0; done < kRate * kSeconds; done += kBlock) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (int v = 0; v < kVoices; ++v) {
                const float* src = tones[size_t(v)].data();
                // The two gains always add up to 0.5: v % 8 = 2 gives 0.125 left and 0.375 right.
                const float left = 0.5f * float(v % 8) / 8.0f, right = 0.5f - left;
                int p = position[size_t(v)];
                for (int f = 0; f < kBlock; ++f) {
                    const float x = src[p];
                    mix[size_t(f) * 2] += left * x;
                    mix[size_t(f) * 2 + 1] += right * x;
                    if (++p == kSourceFrames) p = 0;
                }
                position[size_t(v)] = p;
            }
            for (size_t i = 0; i < mix.size(); ++i) {
                float x = mix[i] * 32768.0f;
                // The clamp is needed because the voices can add up past 16 bits: the left gains
                // total 14, so peaks of 4000 could reach 56000, and converting an out-of-range
                // float to int16_t is undefined.
                x = x < -32768.0f ? -32768.0f : (x > 32767.0f ? 32767.0f : x);
                out[i] = int16_t(x);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Mix64Plain)->Name("mix_64_voices/plain_loop")->Unit(benchmark::kMillisecond);

} // namespace

KK_BENCHMARK_MAIN()
