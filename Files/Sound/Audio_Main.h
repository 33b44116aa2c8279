// Minimal stand-in for the audio engine's services used by the mixer layer, to be replaced by the engine.
#pragma once

#include <cstdint>

int64_t Audio_GetTickTime();            // Timing_Time stamp of the current engine tick
void Audio_SetTickTime(int64_t micros);
int Audio_GetOutputChannels();          // the output device's channels (2 without a device)
int Audio_GetOutputSampleRate();        // the output device's rate (48000 without a device)
int Audio_CheckALError(const char* label);   // reads, reports and clears the mixer error code

class AudioBus;

// Minimal stand-in for the engine's emitter: only its bus routing.
class CEmitter {
public:
    void SetBus(AudioBus* bus) { m_bus = bus; }   // the engine also sends it to its voices' sources
    AudioBus* GetBus() const { return m_bus; }

private:
    AudioBus* m_bus = nullptr;
};

// Minimal stand-in for the engine's sound record: the fields the Ogg streamer reads.
struct cAudio_Sound {
    const char* fileName = nullptr;     // name shown on its mixer buffers
    float gain = 1.0f;                  // current gain (the engine's ramp value)
    bool fileStreamed = false;          // played from its own Ogg file
    bool compressed = false;            // Ogg data in memory, decoded while it plays
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    const char* resolvedPath = nullptr; // full path of a file-streamed sound's file
    float length = -1.0f;               // seconds
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startOffset = 0.0f;           // seconds
};

// Minimal stand-in for the engine's voice: the fields the Ogg streamer reads and writes.
struct CNoise {
    bool active = false;
    bool streamed = false;
    int32_t sourceIndex = -1;
    bool loop = false;
    float startOffset = -1.0f;          // -1: the sound's own
    uint32_t listenerMask = 1;
};

void Audio_ReleaseVoice(CNoise* voice);     // the engine returns a voice to its pool
