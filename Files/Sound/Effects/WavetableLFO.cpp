/*
 * Fills five waveform tables that all oscillators share and reads them by phase. The first
 * oscillator constructed builds the tables, and a static owner frees them at exit. Each oscillator
 * holds only its phase and settings, and both SetRate and SetSampleRate recompute the phase step
 * as rate over sample rate.
 */
#include "Files/Sound/Effects/WavetableLFO.h"

#include "Platform/MemoryManager.h"

#include <cmath>

namespace {

constexpr int kTableSize = 512;
constexpr int kShapes = 5;
float* g_tables[kShapes] = {};
bool g_tablesBuilt = false;

// Freed at program exit.
struct TableOwner {
    ~TableOwner()
    {
        for (float*& t : g_tables) {
            MemoryManager::Free(t);
            t = nullptr;
        }
    }
} g_tableOwner;

float ShapeAt(int k, float p)
{
    switch (k) {
    case 0: return 1.0f - p;
    case 1: return p;
    case 2: return (std::sin(p * 6.2831855f - 1.5707964f) + 1.0f) * 0.5f;
    case 3: return p < 0.5f ? 0.0f : 1.0f;
    default: return p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
    }
}

void BuildTables()
{
    if (g_tablesBuilt) return;
    for (int k = 0; k < kShapes; ++k) {
        // Tables made before a failed allocation are kept, so a later constructor builds only
        // those still absent.
        if (g_tables[k]) continue;
        auto* t = static_cast<float*>(
            MemoryManager::Alloc(kTableSize * sizeof(float), "Files\\Sound\\Effects\\WavetableLFO", 83, false));
        if (!t) return;
        for (int j = 0; j < kTableSize; ++j) t[j] = ShapeAt(k, static_cast<float>(j) * 0.001953125f);
        g_tables[k] = t;
    }
    g_tablesBuilt = true;
}

} // namespace

WavetableLFO::WavetableLFO() { BuildTables(); }

float WavetableLFO::Tick()
{
    const float* table = shape >= 0 && shape < kShapes ? g_tables[shape] : nullptr;
    // Without a table the value is 1, which leaves a modulated signal at its own level.
    if (!table) return 1.0f;
    const float p = phase < 0.0f ? 0.0f : (phase > 1.0f ? 1.0f : phase);
    const float pos = p * kTableSize;
    const unsigned i = static_cast<unsigned>(pos);
    const float frac = pos - static_cast<float>(i);
    // Phase 1.0 gives position 512, which wraps to entry 0; entry 511 likewise blends towards
    // entry 0.
    const float s0 = table[i < kTableSize ? i : i - kTableSize];
    const float s1 = table[i + 1 < kTableSize ? i + 1 : i + 1 - kTableSize];
    phase += increment;
    while (phase >= 1.0f) phase -= 1.0f;
    return s0 + (s1 - s0) * frac;
}

void WavetableLFO::SetRate(float hz)
{
    // The negated test also turns NaN into 0.
    rate = !(hz >= 0.0f) ? 0.0f : (hz > 20.0f ? 20.0f : hz);
    increment = sampleRate ? rate / static_cast<float>(sampleRate) : 0.0f;
}

void WavetableLFO::SetSampleRate(uint64_t n)
{
    sampleRate = n;
    increment = n ? rate / static_cast<float>(n) : 0.0f;
}

void WavetableLFO::SetOffset(float cycles)
{
    const float next = !(cycles >= 0.0f) ? 0.0f : (cycles > 1.0f ? 1.0f : cycles);
    // Going from offset 0.25 to 0.5 adds 0.25 to the phase; setting 0.5 again adds nothing.
    phase += next - offset;
    offset = next;
    while (phase >= 1.0f) phase -= 1.0f;
    while (phase < 0.0f) phase += 1.0f;
}

void WavetableLFO::SetShape(int n) { shape = n < 0 ? 0 : (n > 4 ? 4 : n); }
