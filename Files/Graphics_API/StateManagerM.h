// Minimal stand-in for the state manager (dirty word, light constants, lighting state), to be replaced.
#pragma once

#include <cstdint>

constexpr uint32_t SD_TRANSFORM = 0x1, SD_LIGHT_CONSTANTS = 0x4000;

class D3DStateManager {
public:
    uint32_t dirty = 0;
};
extern D3DStateManager g_D3DStateManager;

// Device-side light tables, read when the light constants are rebuilt.
struct D3DLightData {
    float ambient[4];
    struct { bool enabled; int kind; float vector[3]; float range; float colour[4]; } lights[8];  // kind 0 dir, 1 point
};
extern D3DLightData g_LightData;

void GR_D3D_SetLightingEnable(bool on);     // render state 21
extern bool g_StateManagerStandInLighting;  // stand-in only: the last value set
