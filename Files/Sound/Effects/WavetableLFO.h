// Low-frequency oscillator reading one of five shared 512-point waveform tables (falling ramp,
// rising ramp, sine from its minimum, square, triangle; all 0 .. 1) with linear interpolation.
#pragma once

#include <cstdint>

class WavetableLFO {
public:
    WavetableLFO();
    float Tick();                   // value at the phase before advancing
    void SetRate(float hz);         // 0 .. 20
    void SetSampleRate(uint64_t n);
    void SetOffset(float cycles);   // 0 .. 1; moves the phase by the difference
    void SetShape(int n);           // 0 .. 4

    uint64_t sampleRate = 48000;
    int32_t shape = 0;
    float rate = 1.0f;
    float phase = 0.0f;
    float increment = 0.0f;
    float offset = 0.0f;
};
