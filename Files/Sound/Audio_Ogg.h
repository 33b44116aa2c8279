// The Ogg streamer: compressed sounds decoded whole on load, or streamed while they play.
//
// A streamed voice v is served by worker v mod T ("OggThread", time-critical, one pass every
// 16 ms), channel v / T of that worker, on mixer source v. A channel decodes 16 KB at a time into
// the two halves of its block and keeps two mixer buffers queued on its source; each refill
// writes the half whose buffer has just been unqueued, so the mixer never reads a half being
// rewritten. The main thread talks to a channel only by writing its commands under the worker's
// "OggMutex"; the worker takes them all in one locked step at the start of a pass. Lock order:
// a worker's "OggMutex" before the mixer context's lock.
//
// Channel states: 0 idle -> 1 opening -> 2 open -> 3 playing / 4 playing and looping ->
// 5 out of data (the source plays what is queued) -> 0.
#pragma once

#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Audio_Thread.h"
#include "Files/Sound/ZODevoRA/ZODevoRA.h"
#include "Platform/Mutex.h"

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <vector>

constexpr int OGG_HALF_BYTES = 16384;
constexpr int OGG_CMD_PLAY = 1, OGG_CMD_LOOP = 2, OGG_CMD_PAUSE = 4, OGG_CMD_STOP = 8, OGG_CMD_POSITION = 16;

const char* Ogg_ErrorText(int code);

struct OggThread;

struct SOggChannel {
    OggVorbis_File decoder;             // first member: the channel is the decoder's data source
    bool decoderOpen = false;
    vorbis_info info{};
    uint8_t* block = nullptr;           // two halves of OGG_HALF_BYTES
    int halfIndex = 0;
    ALuint buffers[2] = {};
    int source = -1;                    // mixer source id; -1 for sync-group channels
    int voiceIndex = -1;
    cAudio_Sound* sound = nullptr;
    CNoise* voice = nullptr;
    uint64_t readPosition = 0;          // memory data source
    int state = 0;
    bool loop = false;
    int32_t startPositionMs = 0;
    bool buffersMade = false;
    std::atomic<uint8_t> active{0};
    uint8_t commands = 0;
    cAudio_Sound* pendingSound = nullptr;
    CNoise* pendingVoice = nullptr;
    uint32_t listenerMask = 1;
    int32_t finishedBuffers = 0;
    int32_t positionMs = 0;
    float positionSeconds = 0.0f;

    SOggChannel() { std::memset(&decoder, 0, sizeof decoder); }
    void Init(int sourceId);
    void Close();
    void ClearDecoder();
    int FillBuffer(ALuint buffer, bool looping, OggThread* worker);    // bytes, 0 without data
    void StartStream(OggThread* worker);
    void Stop();
};

struct OggThread {
    char messages[2048] = {};
    bool messagePending = false;
    std::atomic<bool> stop{false};
    bool created = false;
    std::vector<SOggChannel*> channels;
    int firstVoice = 0;
    std::vector<uint8_t> snapshot;
    Mutex lock{"OggMutex"};
    AudioThread thread;
    int64_t lastPoll = 0;

    bool Poll();    // one pass; false when the worker was told to stop
    void Run();
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

bool Ogg_OpenMemory(SOggChannel* channel, OggThread* worker);
bool Ogg_OpenFile(const char* path, SOggChannel* channel, OggThread* worker);
ALuint DecompressOgg(cAudio_Sound* sound);      // a mixer buffer over decoded data, 0 on failure

class COggAudio {
public:
    void Init(int workers, int sources);
    int PlaySound(cAudio_Sound* sound, CNoise* voice, int group);
    void StopSound(int voiceIndex);
    void PauseSound(int voiceIndex);
    void ResumeSound(int voiceIndex, CNoise* voice);
    void SetTrackPosition(int voiceIndex, float seconds);
    SOggChannel* FindChannel(int voiceIndex);
    void GetSoundInfo(cAudio_Sound* sound);
    void Tick(std::vector<CNoise*>& voicePool);
    void Shutdown();
    bool MainThreadPolling() const { return m_polling; }

private:
    OggThread* Worker(int voiceIndex, bool create);
    void CreateWorker(int t);
    std::vector<OggThread*> m_workers;
    int m_channelCount = 0;
    bool m_polling = false;
};
