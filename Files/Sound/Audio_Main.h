// The audio engine: the table of sounds, the pool of voices that play them, and the frame tick.
//
// A sound is something playable: an asset of the game data (ids 0 .. 99999), a sound made from a
// script buffer (100000 + slot), a play queue (200000 + slot) or a stream from an Ogg file
// (300000 + slot). A voice is one playing instance of a sound; voice ids start at 400001 and are
// never reused, so one integer names either (below 400000 a sound, at or above it a voice).
//
// Voice pool slot i always uses mixer source i: a voice keeps its source for life and a stolen
// voice is stopped and reused in place, so playing allocates nothing once the pool is full.
// Compressed voices are not decoded here: they go to the Ogg streamer (Audio_Ogg.h), whose
// workers may mark a voice inactive when its stream ends. Everything else runs on the main
// thread; the mixer thread meets the engine only through the mixer's own lock.
//
// A soft stop silences a voice at once and hard-stops it two ticks later (the fading counter);
// soft-stopping voices carry priority -1e9 and are the first to be stolen.
#pragma once

#include "Files/Sound/ZODevoRA/ZODevoRA.h"

#include <cstdint>
#include <string>
#include <vector>

class AudioBus;
class CEmitter;
struct CNoise;

constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_VOICE_BASE = 400000;
constexpr int AUDIO_DEFAULT_SOURCES = 128;

// -noaudio, set by the program entry; the options' audio flag (bit 2) is g_Options.audioEnabled.
extern bool g_AudioNoAudio;
bool Audio_IsLive();            // initialised, not shut down, not -noaudio

// Owned text with the shape of a C string (null when empty).
class AudioText {
public:
    AudioText() = default;
    AudioText(const char* text) { Set(text); }   // NOLINT: plain assignment from text copies it
    AudioText& operator=(const char* text) { Set(text); return *this; }
    operator const char*() const { return m_set ? m_text.c_str() : nullptr; }
    void Set(const char* text)
    {
        m_set = text != nullptr;
        m_text = text ? text : "";
    }

private:
    std::string m_text;
    bool m_set = false;
};

// A value that moves linearly to a target over a time, advanced only when updated.
struct CGainRamp {
    float current = 1.0f, start = 1.0f, target = 1.0f, difference = 0.0f;
    int64_t startTime = 0, endTime = 0;     // microseconds of the runtime clock
    float reciprocal = 0.0f;

    void Set(float value, float milliseconds);
    void Update();
    float Get() const { return current; }
};

struct cAudio_Sound {
    ~cAudio_Sound();
    AudioText fileName;
    CGainRamp gain;
    float pitch = 1.0f;
    const uint8_t* data = nullptr;          // entry in the loaded audio data (its length word)
    int32_t bufferIndex = -1;               // buffer sounds: the script buffer
    int32_t audioDataIndex = -1;
    int32_t mixerBuffer = 0;                // 0 or -1: none
    bool fileStreamed = false, compressed = false, decodeOnLoad = false, destroyed = false;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    AudioText resolvedPath;
    float length = -1.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startOffset = 0.0f;
    int32_t group = 0;
    int32_t queueFormat = 0, queueChannels = 0;
    CNoise* queueVoice = nullptr;
    bool isQueue = false;
    const char* fault = nullptr;            // why Prepare made no buffer of the image (fixed text), until reported

    bool Streamed() const { return fileStreamed || compressed; }
    bool Prepare(int groupId);
    // Writes the error console's line for a fault Prepare recorded, once (the main thread's part:
    // Prepare may run on an audio-group thread).
    void ReportFault();
    // A file-streamed sound without a resolved path: maps its file name into the bundle and keeps
    // the path when the file is there. The mapped path (kept or not) goes to *mapped.
    void ResolveBundleFile(char* mapped, size_t capacity);
    bool Play(CNoise* voice);
    void FreeBuffer();                      // deletes the mixer buffer
};

struct CNoise {
    bool active = false;
    int32_t fading = 0;
    bool streamed = false;
    bool stopRequested = false;
    int32_t sourceIndex = -1;
    int32_t voiceId = 0;
    int32_t soundId = -1;
    float priority = 0.0f;
    bool loop = false;
    CGainRamp gain;
    float startOffset = -1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    CEmitter* emitter = nullptr;

    float GetGain() const;
    float GetPitch() const;
    ALuint Source() const;
};

class CEmitter {
public:
    float x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffRef = 100.0f, falloffMax = 100000.0f, falloffFactor = 1.0f;
    float gain = 1.0f, pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<CNoise*> voices;

    void Reset();
    void SetBus(AudioBus* bus);             // stores the bus and sends it to its voices' sources
    AudioBus* GetBus() const { return m_bus; }
    void AddVoice(CNoise* voice);
    void RemoveVoice(CNoise* voice);

private:
    AudioBus* m_bus = nullptr;
};

struct CListener {
    float x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
    float atX = 0, atY = 0, atZ = -1, upX = 0, upY = 0, upZ = 1;
    float gain = 1.0f;
    bool changed = false;
};

// ---- Play parameters ---------------------------------------------------------------------------
class KKObjectBase;

struct SoundPlayParams {
    int32_t kind = 0;                       // 0 plain, 1 at a position, 2 on an emitter
    float x = 0, y = 0, z = 0;
    float falloffRef = 0, falloffMax = 1, falloffFactor = 1;
    cAudio_Sound* sound = nullptr;
    int32_t soundId = -1;
    CEmitter* emitter = nullptr;
    int32_t emitterIndex = -1;
    float priority = 0;
    bool loop = false;
    float gain = 1;
    float startOffset = -1;
    float pitch = 1;
    uint32_t listenerMask = 1;

    static SoundPlayParams Plain(int32_t sound, float priority, bool loop);
    static SoundPlayParams At(int32_t sound, bool loop, float priority, float x, float y, float z, float ref, float max,
                              float factor);
    static SoundPlayParams On(int32_t emitter, int32_t sound, bool loop, float priority);
    static SoundPlayParams FromStruct(KKObjectBase* object);
    bool Validate() const;                  // true: refuse
};

// ---- Engine ------------------------------------------------------------------------------------
void Audio_Init();
void Audio_Shutdown();
void Audio_Tick();                          // once per frame, before the update
void Audio_UpdateStreams();                 // after every update step
void Audio_CreateSources(int count);
void Audio_SetChannelCount(int count);
int Audio_SourceCount();
ALuint Audio_SourceName(int index);         // the mixer source of pool slot index (index + 1 before init)

cAudio_Sound* Audio_FindSound(int32_t id);
CNoise* Audio_FindVoice(int32_t voiceId);
CNoise* Audio_FindVoiceOfSound(int32_t soundId);
CNoise* Audio_AllocateVoice(int32_t soundId, float priority);
int32_t Audio_PlaySound(const SoundPlayParams& params);
void Audio_StopSound(int32_t id);
void Audio_StopVoice(CNoise* voice, bool hard);
void Audio_StopAll(bool hard);
void Audio_ReleaseVoice(CNoise* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
void Audio_InitVoice(CNoise* voice, const SoundPlayParams& params);
void Audio_ApplyVoiceProperties(CNoise* voice, const SoundPlayParams& params);

int64_t Audio_GetTickTime();                // clock stamp of the current tick
void Audio_SetTickTime(int64_t micros);
int Audio_GetOutputChannels();
int Audio_GetOutputSampleRate();
int Audio_CheckALError(const char* label);

std::vector<CNoise*>& Audio_VoicePool();
std::vector<cAudio_Sound*>& Audio_SoundTable();      // assets
std::vector<cAudio_Sound*>& Audio_BufferSoundTable();
std::vector<cAudio_Sound*>& Audio_QueueTable();
std::vector<cAudio_Sound*>& Audio_StreamTable();
std::vector<std::string>& Audio_AssetNames();
int Audio_VoiceLimit();

// ---- Sound and voice properties ----------------------------------------------------------------
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
int Audio_GetType(int32_t id);
const char* Audio_GetName(int32_t id);
int Audio_FindSoundByName(const char* name);
void Audio_SoundGain(int32_t id, float gain, float milliseconds);
float Audio_GetGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
float Audio_GetSoundLength(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPos(int32_t id, float seconds);
void Audio_SetSoundListenerMask(int32_t voiceId, uint32_t mask);
uint32_t Audio_GetSoundListenerMask(int32_t voiceId);

// ---- Emitters, listener and falloff ------------------------------------------------------------
int Audio_CreateEmitter();
void Audio_FreeEmitter(int id);
bool Audio_EmitterExists(int id);
CEmitter* Audio_GetEmitter(int id);         // a filled entry, active or not
void Audio_EmitterPosition(int id, float x, float y, float z);
void Audio_EmitterVelocity(int id, float x, float y, float z);
void Audio_GetEmitterPosition(int id, float* x, float* y, float* z);
void Audio_GetEmitterVelocity(int id, float* x, float* y, float* z);
void Audio_EmitterFalloff(int id, float ref, float max, float factor);
void Audio_EmitterGain(int id, float gain);
float Audio_GetEmitterGain(int id);
void Audio_EmitterPitch(int id, float pitch);
float Audio_GetEmitterPitch(int id);
void Audio_EmitterSetListenerMask(int id, uint32_t mask);
uint32_t Audio_EmitterGetListenerMask(int id);
void Audio_EmitterSetBus(int id, AudioBus* bus);
AudioBus* Audio_EmitterGetBus(int id);
std::vector<int> Audio_BusGetEmitters(AudioBus* bus);
int Audio_EmitterStats(int* lastIndex, int* tableLength);
int Audio_EmitterTableLength();
void Audio_TickEmitters();

CListener* Audio_GetListener();
void Audio_ListenerPosition(int index, float x, float y, float z);
void Audio_ListenerVelocity(int index, float x, float y, float z);
void Audio_ListenerOrientation(int index, float ax, float ay, float az, float ux, float uy, float uz);
int Audio_ListenerGetData(int index);
void Audio_SetMasterGain(int index, float gain);
float Audio_GetMasterGain(int index);
int Audio_GetListenerInfo(int index);
int Audio_GetListenerCount();
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);
void Audio_ApplyListener();
void Audio_SetFalloffModel(int model);
int Audio_GetFalloffModel();
ALenum Audio_GetFalloffModelAL();

// ---- Buffer sounds, queues, streams and sync groups --------------------------------------------
int32_t Audio_CreateBufferSound(int buffer, int format, int rate, int offset, int length, int channels);
int Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int format, int rate, int channels);
int32_t Audio_QueueBufferSound(int32_t queue, int buffer, int offset, int length);
int Audio_FreePlayQueue(int32_t id);
void Audio_ReleaseQueueBuffers(CNoise* voice, int32_t id, bool shutdown);
void Audio_TickQueues();
int32_t Audio_CreateStream(const char* fileName);
int Audio_DestroyStream(int32_t id);
int Audio_CreateSyncGroup(bool looping);
void Audio_DestroySyncGroup(int group);
int Audio_PlayInSyncGroup(int group, int32_t sound);
void Audio_StartSyncGroup(int group);
void Audio_StopSyncGroup(int group);
void Audio_PauseSyncGroup(int group);
void Audio_ResumeSyncGroup(int group);
float Audio_SyncGroupGetTrackPos(int group);
bool Audio_SyncGroupIsPlaying(int group);
bool Audio_SyncGroupIsPaused(int group);

// ---- Recording ---------------------------------------------------------------------------------
int Audio_GetRecorderCount();
int Audio_GetRecorderInfo(int device);
int Audio_StartRecording(int device);
int Audio_StopRecording(int recorder);
void Audio_TickRecording();
void Audio_StopAllRecordings();

// The capture side the recorder uses: the mixer's capture calls unless a test installs its own.
struct AudioCaptureCalls {
    const char* (*deviceNames)();                         // each NUL-ended, the list ended by ""
    ALCdevice* (*open)(const char* name, uint32_t frequency, ALenum format, ALsizei bufferSize);
};
void Audio_SetCaptureCalls(const AudioCaptureCalls* calls);   // null: the mixer's own
