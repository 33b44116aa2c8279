// Audio data and audio groups: the SOND (sounds), AUDO (sound data) and AGRP (groups) chunks.
//
// Sounds are sorted into groups. Group 0 is the default group: its data sits in the game file's
// AUDO chunk and is prepared at start. Every other group's data lives in its own file beside the
// game ("audiogroup%d.dat") and is loaded on demand by the "Audio group load thread"; the next
// frame's tick sees the thread done, marks the group loaded and posts an asynchronous event.
// Preparing a sound makes what the mixer plays: a mixer buffer over a WAV image in place, a
// mixer buffer of decoded PCM (decode-on-load Ogg), or a reference to Ogg bytes decoded while the
// sound plays.
//
// Group states: 0 unloaded -> 1 loading -> 2 loaded -> 3 unloading -> 0. The state word is written
// only on the main thread, which never plays a sound of a group that is not loaded; the loader's
// progress counters are shared under the group's "TermMutex".
#pragma once

#include "Files/Data/Data_Block.h"
#include "Files/Sound/Audio_Main.h"
#include "Platform/Mutex.h"
#include "Platform/Thread.h"

#include <cstdint>
#include <string>
#include <vector>

struct CAudioGroup {
    int32_t state = 0;
    int32_t id = 0;
    int32_t soundCount = 0;
    int32_t fillCount = 0;
    int32_t preparedCount = 0;
    int32_t progress = 0;
    bool loaderStarted = false;
    uint8_t* data = nullptr;            // the loaded group file (MemoryManager)
    uint32_t dataSize = 0;
    std::string name;
    Thread* loader = nullptr;
    Mutex* lock = nullptr;              // "TermMutex"
    std::vector<cAudio_Sound*> sounds;
    CGainRamp gain;
};

// Chunk loaders of the data file.
bool Audio_Load(const DataBlock& block, uint64_t at, uint32_t length);        // SOND
bool Audio_WAVsChunk(const DataBlock& block, uint64_t at, uint32_t length);   // AUDO of the game file
bool AudioGroup_Load(const DataBlock& block, uint64_t at, uint32_t length);   // AGRP
// Binds the sounds of one group to an AUDO chunk whose offsets count from start.
bool Audio_WAVs(const uint8_t* chunk, uint32_t length, const uint8_t* start, uint64_t startSize, int group);

void Audio_PrepareSounds();
bool AudioGroup_LoadGroup(int id);
bool AudioGroup_UnloadGroup(int id);
bool AudioGroup_IsLoaded(int id);
int AudioGroup_GetProgress(int id);
const char* AudioGroup_GetName(int id);
void AudioGroup_StopAll(int id);
void AudioGroup_SetGain(int id, float gain, float milliseconds);
float AudioGroup_GetGain(int id);
CAudioGroup* AudioGroup_Find(int id);
int AudioGroup_Count();
void AudioGroup_Tick();
void AudioGroup_Destroy();
