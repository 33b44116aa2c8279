// The audio engine's own state, shared by its modules (Audio_Main, Audio_Group, Audio_Emitter,
// Audio_Runtime, Audio_Recording); nothing outside Files/Sound reads it.
#pragma once

#include <atomic>

#include "Files/Sound/Audio_Main.h"

#include <string>
#include <vector>

struct SRecordingInfo {
    int32_t sampleRate = 16000;
    ALenum format = AL_FORMAT_MONO16;
    std::string deviceName;
    bool recording = false;
    ALCdevice* device = nullptr;
};

struct AudioEngine {
    bool live = false;
    bool firstTick = true;
    int64_t startTime = 0;
    std::atomic<int64_t> tickTime{0};           // written by the tick, read by the Ogg thread's plays
    ALCdevice* device = nullptr;
    ALCcontext* ownContext = nullptr;
    std::vector<ALuint> sources;
    std::vector<CNoise*> voices;                // owned; slot i uses source i
    int voiceLimit = 0;
    int32_t nextVoiceId = AUDIO_VOICE_BASE + 1;
    std::vector<cAudio_Sound*> sounds, bufferSounds, queues, streams;   // owned, null when free
    std::vector<std::string> names;             // asset names by index
    std::vector<CEmitter*> emitters;            // owned, never deleted while live
    CListener* listener = nullptr;
    int falloffModel = 0;
    uint32_t defaultListenerMask = 1;
    std::vector<std::string> recordingDevices;
    std::vector<SRecordingInfo*> recorders;     // owned, null when free
};

extern AudioEngine g_Audio;

bool Audio_VoiceSounding(const CNoise* voice);   // active, its sound exists, streamed or playing/paused
// Opens the engine on a device of the caller's (no mixer thread is started for it), or on the
// default output device when device is null. False when -noaudio or the options flag stops it.
bool Audio_InitWithDevice(ALCdevice* device);
