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
