// Lights: script-side tables, device-side setters and the light built-ins (see the header).
#include "Files/Graphics_API/WinMetro/Graphics_Lights.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_Array.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"

#include <cmath>

namespace {

// Handles light definitions from scripts and keeps them in two places, g_Script for reading back
// and g_LightData for the device. A defining built-in checks its argument count and, where it
// takes one, its index, writes g_Script, then hands the same values to the matching Light_ setter,
// which fills g_LightData and marks the light constants dirty. The reading built-ins look at
// g_Script alone, so a direct call of a Light_ setter does not show up in them. Defining a light
// and enabling it are separate steps that may come in either order.
LightScriptTables g_Script = {};

constexpr const char* kIndexMessage = "Light index out of range - must be between 0 and 7 (inclusive)";

inline bool ValidIndex(int index) { return index >= 0 && index < kLightCount; }

// Red, green, blue bytes / 255 and alpha 1.0.
inline void ColourToFloats(float out[4], uint32_t colour)
{
    // 0x0080FF gives red 1.0, green 128 / 255 or about 0.502, and blue 0. The top byte of the
    // colour is ignored.
    out[0] = float(colour & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float((colour >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

// A zero-length direction stays zero: the light then contributes nothing instead of NaN.
inline void NormaliseDirection(float n[3], float dx, float dy, float dz)
{
    // A direction of 3, 0, 4 has length 5 and becomes 0.6, 0, 0.8.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (length == 0.0f) {
        n[0] = n[1] = n[2] = 0.0f;
        return;
    }
    n[0] = dx / length;
    n[1] = dy / length;
    n[2] = dz / length;
}

// The mask keeps each channel within its own byte, so the shifted channels in F_DrawLightGet
// cannot run into each other.
inline uint32_t Truncated255(float f) { return static_cast<uint32_t>(Real_TruncToInt32(double(f * 255.0f))) & 0xFF; }

bool HasArgs(int argc, int needed, const char* name)
{
    // Extra arguments are accepted here; F_DrawLightGet makes its own test and insists on exactly
    // one.
    if (argc >= needed) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

void F_DrawLightDefineAmbient(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "draw_light_define_ambient")) return;
    const uint32_t colour = static_cast<uint32_t>(KKGI32(args, 0));
    // The raw value is kept next to the floats of the device side, so draw_light_get_ambient
    // returns the top byte too, although the conversion to floats drops it.
    g_Script.ambient = colour;
    Light_DefineAmbient(colour);
}

void F_DrawLightDefineDirection(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 5, "draw_light_define_direction")) return;
    const int index = KKGI32(args, 0);
    // Must come before the writes to g_Script, which index its arrays directly. The device setter
    // repeats the test but just ignores a bad index, so the script error has to be raised here.
    if (!ValidIndex(index)) {
        RaiseRuntimeError("%s", kIndexMessage);
        return;
    }
    const float dx = KKGF(args, 1), dy = KKGF(args, 2), dz = KKGF(args, 3);
    const uint32_t colour = static_cast<uint32_t>(KKGI32(args, 4));
    float n[3];
    NormaliseDirection(n, dx, dy, dz);
    g_Script.kind[index] = 0;
    // Subtracting from 0.0f instead of negating turns a zero component into plain 0 and not -0. A
    // direction of 0, 0, 2 is stored as 0, 0, -1.
    for (int i = 0; i < 3; ++i) g_Script.direction[index][i] = 0.0f - n[i];
    g_Script.direction[index][3] = 1.0f;
    // Wipes the position and range left by an earlier point definition of the same index.
    for (float& e : g_Script.posRange[index]) e = 0.0f;
    ColourToFloats(g_Script.colour[index], colour);
    // Takes the direction as the script gave it; the setter normalises it again and keeps its
    // sign, unlike the script table.
    Light_DefineDirection(index, dx, dy, dz, colour);
}

void F_DrawLightDefinePoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 6, "draw_light_define_point")) return;
    const int index = KKGI32(args, 0);
    if (!ValidIndex(index)) {
        RaiseRuntimeError("%s", kIndexMessage);
        return;
    }
    const float x = KKGF(args, 1), y = KKGF(args, 2), z = KKGF(args, 3), range = KKGF(args, 4);
    const uint32_t colour = static_cast<uint32_t>(KKGI32(args, 5));
    g_Script.kind[index] = 1;
    // Clears all four values, including the 1.0 that a directional definition puts in the last
    // one.
    for (float& e : g_Script.direction[index]) e = 0.0f;
    g_Script.posRange[index][0] = x;
    g_Script.posRange[index][1] = y;
    g_Script.posRange[index][2] = z;
    // The range travels as the fourth component, so draw_light_get returns it right after x, y and
    // z.
    g_Script.posRange[index][3] = range;
    ColourToFloats(g_Script.colour[index], colour);
    Light_DefinePoint(index, x, y, z, range, colour);
}

void F_DrawLightEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 2, "draw_light_enable")) return;
    const int index = KKGI32(args, 0);
    if (!ValidIndex(index)) {
        RaiseRuntimeError("%s", kIndexMessage);
        return;
    }
    const bool enable = KKGB(args, 1);
    // Touches neither kind, vector nor colour, so a light can be switched off and on again without
    // being redefined.
    g_Script.enable[index] = enable ? 1.0f : 0.0f;
    Light_Enable(index, enable);
}

void F_DrawSetLighting(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "draw_set_lighting")) return;
    const bool enable = KKGB(args, 0);
    g_Script.lightingEnabled = enable;
    GR_D3D_SetLightingEnable(enable);
}

void F_DrawLightGetAmbient(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A double holds each 32-bit value exactly, and the unsigned type makes 0xFFFFFFFF read back
    // as 4294967295 and not as -1.
    result = double(g_Script.ambient);
}

void F_DrawGetLighting(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = g_Script.lightingEnabled ? 1.0 : 0.0;
}

// [enable, kind, four vector values, colour as 0xAABBGGRR].
void F_DrawLightGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        RaiseRuntimeError("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int index = KKGI32(args, 0);
    if (!ValidIndex(index)) {
        RaiseRuntimeError("draw_light_get() - light index out of range");
        return;
    }
    // For a directional light the script gets the negated vector: one defined with 0, 0, 1 reads
    // back as 0, 0, -1, 1.
    const float* v = g_Script.kind[index] == 0 ? g_Script.direction[index] : g_Script.posRange[index];
    const float* c = g_Script.colour[index];
    // A defined light has alpha 1.0, so a colour given as 0x0000FF returns as 0xFF0000FF, or
    // 4278190335. An index not defined since the last reset has alpha 0 and returns 0.
    const uint32_t colour = Truncated255(c[3]) << 24 | Truncated255(c[2]) << 16 | Truncated255(c[1]) << 8 |
                            Truncated255(c[0]);
    // The 7 is the number of values that follow and has to change along with them.
    RValue_CreateArrayOfReals(&result, 7, double(g_Script.enable[index]), double(g_Script.kind[index]), double(v[0]),
                              double(v[1]), double(v[2]), double(v[3]), double(colour));
}

// The third column has to agree with the argument count that each handler checks for itself.
constexpr BuiltinRow kLightBuiltins[] = {
    {"draw_light_define_ambient", F_DrawLightDefineAmbient, 1},
    {"draw_light_define_direction", F_DrawLightDefineDirection, 5},
    {"draw_light_define_point", F_DrawLightDefinePoint, 6},
    {"draw_light_enable", F_DrawLightEnable, 2},
    {"draw_set_lighting", F_DrawSetLighting, 1},
    {"draw_light_get_ambient", F_DrawLightGetAmbient, 0},
    {"draw_light_get", F_DrawLightGet, 1},
    {"draw_get_lighting", F_DrawGetLighting, 0},
};

}  // namespace

void Light_Reset()
{
    // Zero is a meaningful state for each field: kind 0 is directional, enable 0.0 is off, and the
    // colours are black.
    g_Script = LightScriptTables{};
    g_LightData = D3DLightData{};
}

const LightScriptTables& Light_ScriptTables() { return g_Script; }

void Light_DefineDirection(int index, float dx, float dy, float dz, uint32_t colour)
{
    if (!ValidIndex(index)) return;
    auto& light = g_LightData.lights[index];
    // The range is left as it was; kind tells whether the vector holds a direction or a position.
    light.kind = 0;
    NormaliseDirection(light.vector, dx, dy, dz);
    ColourToFloats(light.colour, colour);
    // The bit is added with OR, so changes already waiting in the dirty word are kept.
    g_D3DStateManager.dirty |= SD_LIGHT_CONSTANTS;
}

void Light_DefinePoint(int index, float x, float y, float z, float range, uint32_t colour)
{
    if (!ValidIndex(index)) return;
    auto& light = g_LightData.lights[index];
    // The same three floats that hold a direction for kind 0 hold the position here, so kind and
    // vector have to change together.
    light.kind = 1;
    light.vector[0] = x;
    light.vector[1] = y;
    light.vector[2] = z;
    light.range = range;
    ColourToFloats(light.colour, colour);
    g_D3DStateManager.dirty |= SD_LIGHT_CONSTANTS;
}

void Light_Enable(int index, bool enable)
{
    if (!ValidIndex(index)) return;
    g_LightData.lights[index].enabled = enable;
    g_D3DStateManager.dirty |= SD_LIGHT_CONSTANTS;
}

void Light_DefineAmbient(uint32_t colour)
{
    ColourToFloats(g_LightData.ambient, colour);
    g_D3DStateManager.dirty |= SD_LIGHT_CONSTANTS;
}

void Light_RegisterBuiltins()
{
    // The table has static storage, so its rows stay valid however long they are referred to.
    BuiltinRows_Add(kLightBuiltins);
}
