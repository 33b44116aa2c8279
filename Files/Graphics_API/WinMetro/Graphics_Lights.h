// Lights: one ambient colour, eight directional or point lights switched on one by one, and the
// global lighting switch.
//
// Every light is kept twice. The script-side tables below are what scripts read back
// (draw_light_get) and what a user shader receives as its pf_Lights_* uniforms: a directional
// light's direction is stored negated (pointing at the light), and the colour as four floats.
// The device-side tables (g_LightData of the state manager) feed the built-in lit shaders: the
// direction as given (normalised), the position, the range of the last point definition of that
// index, and the colour; every change of them sets the light-constants bit of the dirty word.
// Colours are 0xBBGGRR values, red in the lowest byte; light colours always get alpha 1.0.
// All tables start at zero (directional, disabled, black, lighting off) and are never reset.
#pragma once

#include <cstdint>

constexpr int kLightCount = 8;

struct LightScriptTables {
    float enable[kLightCount];              // 1.0 or 0.0, the factor applied to pf_Lights_Colour
    int32_t kind[kLightCount];              // 0 directional, 1 point
    float direction[kLightCount][4];        // directional: -normalised direction, 1.0; point: 0
    float posRange[kLightCount][4];         // point: x, y, z, range; directional: 0
    float colour[kLightCount][4];           // red, green, blue byte / 255, alpha 1.0
    uint32_t ambient;                       // exactly as given
    bool lightingEnabled;                   // pf_LightingEnabled
};
const LightScriptTables& Light_ScriptTables();
// Every light dark and off, lighting off, on both sides, as at start (shutdown).
void Light_Reset();

// Device-side setters: indices outside 0..7 are ignored.
void Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void Light_Enable(int index, bool enable);
void Light_DefineAmbient(uint32_t colour);

// Registers the eight light built-ins (game header 2 or more), in the 3D group's order.
void Light_RegisterBuiltins();
