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
#include "Files/Sound/Audio_Worker.h"
#include "Files/Sound/ZODevoRA/ZODevoRA.h"
#include "Platform/Mutex.h"

#include <tremor/ivorbisfile.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <cstdint>
#include <vector>

constexpr int OGG_HALF_BYTES = 16384;
constexpr int OGG_CMD_PLAY = 1, OGG_CMD_LOOP = 2, OGG_CMD_PAUSE = 4, OGG_CMD_STOP = 8, OGG_CMD_POSITION = 16;

const char* Ogg_ErrorText(int code);

struct DebugPen;
struct OggThread;

// The message text a worker keeps for the main thread: appended under the worker's lock, printed
// and cleared by the streamer's tick.
struct OggMessages {
    char text[2048] = {};
    bool pending = false;
    void Append(Mutex& lock, const char* format, va_list args);
};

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
    int64_t syncPosition = 0;           // sync groups: frames decoded (wrapped when looping)
    int64_t loopLength = 0;             // sync groups: the sound's total frames
    float lastGain = 0.0f;              // sync groups: gain at the end of the last block

    SOggChannel() { std::memset(&decoder, 0, sizeof decoder); }
    void Init(int sourceId);
    void Close();
    void ClearDecoder();
    int FillBuffer(ALuint buffer, bool looping, OggThread* worker);    // bytes, 0 without data
    void StartStream(OggThread* worker);
    void Stop();
};

struct OggThread {
    OggMessages messages;
    std::atomic<bool> stop{false};
    bool created = false;
    std::vector<SOggChannel*> channels;
    int firstVoice = 0;
    std::vector<uint8_t> snapshot;
    Mutex lock{"OggMutex"};
    AudioWorker thread;
    int64_t lastPoll = 0;

    bool Poll();    // one pass; false when the worker was told to stop
    void Run();
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

bool Ogg_OpenMemory(SOggChannel* channel, OggThread* worker);
bool Ogg_OpenFile(const char* path, SOggChannel* channel, OggThread* worker);
ALuint DecompressOgg(cAudio_Sound* sound);      // a mixer buffer over decoded data, 0 on failure

// A sync group: one "Ogg Sync Thread" decodes every sound of the group, mixes them frame by frame
// with each sound's current gain into one 16-bit stream, and plays it on a source of its own.
// The main thread writes only the command and added sounds, under the group's "OggMutex".
struct OggSyncThread {
    OggMessages messages;
    bool failed = false;
    bool stop = false;
    bool started = false;
    std::vector<SOggChannel*> channels;
    int capacity = 0;
    int added = 0;
    int number = 0;
    int64_t syncPosition = 0;
    int32_t failures = 0;
    ALenum format = AL_FORMAT_STEREO16;
    int rate = 44100;
    std::vector<uint8_t> snapshot;
    Mutex lock{"OggMutex"};
    AudioWorker thread;
    int command = 0;                    // 0 none, 1 stop, 2 play, 3 pause, 4 resume
    bool loop = false;
    uint8_t* block = nullptr;           // two halves of OGG_HALF_BYTES, 128-byte aligned
    uint8_t* blockAllocation = nullptr;
    ALuint buffers[2] = {};
    ALuint source = 0;
    int halfIndex = 0;
    int count = 0;                      // channels in play, from the last play to the next stop

    bool Setup(int channelCapacity);
    void Run();
    bool Pass();                        // one pass; false once the group stops or fails
    void FillAll();
    int FillChannel(SOggChannel* c);
    void MixBlock(const int16_t* samples, int bytes, float g0, float g1);
    void UpdateSyncPosition();
    void Release();
    uint8_t* Half(int index) const { return block + index * OGG_HALF_BYTES; }
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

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
    // Tests: no worker threads are started; streams are polled from the tick.
    void SetThreadsAllowed(bool allowed) { m_threadsAllowed = allowed; }

    int CreateSyncGroup(bool looping);
    void DestroySyncGroup(int number);
    void StartSyncGroup(int number);
    void StopSyncGroup(int number);
    void PauseSyncGroup(int number);
    void ResumeSyncGroup(int number);
    int GetSyncGroupState(int number);          // 0 stopped, 1 playing, 2 paused
    bool SyncGroupIsPlaying(int number) { return GetSyncGroupState(number) == 1; }
    bool SyncGroupIsPaused(int number) { return GetSyncGroupState(number) == 2; }
    float GetSyncGroupTrackPos(int number);
    OggSyncThread* SyncGroup(int number);
    void SetSyncGroupDebug(int number) { m_debugGroup = number; }
    void DrawSyncGroupDebug(const DebugPen& pen);   // the audio stream view of the debug overlay
    // One pass of a sync group on the calling thread (tests without the group's worker).
    bool PollSyncGroup(int number);

private:
    OggThread* Worker(int voiceIndex, bool create);
    void CreateWorker(int t);
    void SetSyncCommand(int number, int command);
    int AddToSyncGroup(int number, cAudio_Sound* sound);
    int PerWorkerChannels() const;
    std::vector<OggThread*> m_workers;
    std::vector<OggSyncThread*> m_syncGroups;
    int m_syncInUse = 0;
    int m_debugGroup = -1;
    bool m_threadsAllowed = true;
    int m_channelCount = 0;
    bool m_polling = false;
};

extern COggAudio g_OggAudio;
