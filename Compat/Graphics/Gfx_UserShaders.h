// User shader programs of the software device: native functions selected by name.
//
// The device cannot run compiled GPU bytecode, so a game's shaders name programs that this layer
// carries as C++ functions. A program is a vertex or a pixel function together with the interface
// it reads: its constant buffers (register slot, size), the variables inside them (byte offset,
// size, shape), its samplers (register slot) and, for vertex programs, the vertex inputs it takes.
// The data-file builder writes that interface into the game's shader containers, so the runtime's
// reflection of a shader, its uniform handles and its constant-buffer packing are exactly those of
// the program that draws.
//
// Bytecode of a user program: "KKSU", version 1, stage (0 vertex, 1 pixel), the name's length and
// the name's bytes (no terminator). The device accepts it when a program of that name and stage is
// registered; any other name is refused like an incompatible program.
//
// Varyings are those of the built-in programs (colour r, g, b, a on the 0..255 scale, u, v, and a
// free value in slot 6), interpolated perspective-correct. A pixel function returns its colour on
// the 0..255 scale, or false to discard the pixel.
//
// Programs carried: "kk_default_vs" (position by the world-view-projection matrix of pf_Matrices,
// colour and texture coordinates passed on), "kk_tint_ps" (base texture x colour x the vec4
// u_vTint), "kk_invert_ps" (the base texture with its colour inverted, mixed by the float
// g_Strength, with the time and surface uniforms a filter receives), "kk_plain_ps" (base texture
// x colour), "kk_sdf_ps" (distance-field text: the texture's alpha is a distance, 0.5 on the edge,
// turned into coverage over a fixed band of GFX_SDF_SOFTNESS either side; colour from the vertex).
//
// Each carried program also has a GLSL ES 3.00 twin (`glsl`) computing the same, which the hardware
// device runs in its place: the twin's uniforms and samplers are matched by name to the native
// program's interface, so the data's reflection holds on both devices.
#pragma once

#include "Compat/Graphics/Gfx_Shaders.h"
#include "Compat/Graphics/Gfx_Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GfxDevice;

struct GfxUserCBuffer { std::string name; int slot = 0; int size = 0; };
// Class codes: 0 scalar, 1 vector, 2 matrix rows, 3 matrix columns (as the container carries them;
// GLSL matrices are reported as 2).
struct GfxUserVariable {
    std::string name;
    int buffer = 0;      // index in the program's buffer list
    int offset = 0, size = 0;
    int cls = 0, columns = 1, rows = 1, elements = 0;
};
struct GfxUserSampler { std::string name; int slot = 0; };
struct GfxUserInput { std::string semantic; int index = 0; };

// What a program reads during a draw: its stage's bound constant buffers and, for pixel programs,
// the textures bound at the sampler slots with their sampler states.
struct GfxUserContext {
    const uint8_t* constants[GFX_CONSTANT_SLOTS] = {};
    uint32_t sizes[GFX_CONSTANT_SLOTS] = {};
    const void* raster = nullptr;
    uint32_t (*sample)(const void* raster, int slot, float u, float v) = nullptr;

    // `count` floats at `offset` of the buffer at `slot`; false (out zero-filled) when not bound or
    // too short.
    bool Floats(int slot, int offset, int count, float* out) const;
    // The texel (0xAABBGGRR) at u, v of the texture at `slot`; 0 when none is bound.
    uint32_t Sample(int slot, float u, float v) const { return sample ? sample(raster, slot, u, v) : 0u; }
};

using GfxUserVertexFn = void (*)(const GfxUserContext&, const GfxVertexIn&, GfxVertexOut&);
using GfxUserPixelFn = bool (*)(const GfxUserContext&, const float* varyings, float rgba255[4]);

struct GfxUserProgram {
    std::string name;
    int stage = 0;                          // 0 vertex, 1 pixel
    std::vector<GfxUserCBuffer> buffers;
    std::vector<GfxUserVariable> variables;
    std::vector<GfxUserSampler> samplers;
    std::vector<GfxUserInput> inputs;       // vertex programs
    GfxUserVertexFn vertex = nullptr;
    GfxUserPixelFn pixel = nullptr;
    std::string glsl;                       // GLSL ES twin for the hardware device; empty for none
};

// Half the width, in distance units (0..1, edge at 0.5), of the band over which "kk_sdf_ps" takes
// coverage from 0 to 1.
constexpr float GFX_SDF_SOFTNESS = 0.0625f;

// Program ids of user programs start here (the built-in programs use 1..8).
constexpr int GFX_USER_PROGRAM_BASE = 0x100;

// Adds a program (replacing one of the same name and stage); answers its program id.
int GfxRegisterUserProgram(const GfxUserProgram& program);
const GfxUserProgram* GfxFindUserProgram(const std::string& name, int stage);
const GfxUserProgram* GfxUserProgramById(int id);   // null for built-in or unknown ids
std::vector<uint8_t> GfxUserProgramBytecode(const std::string& name, int stage);
// Program id of a user-program blob for `stage`, 0 when the blob is not one or names no program.
int GfxParseUserBytecode(const void* bytecode, size_t size, int stage);
// GFX_INPUT_* bits of the inputs a vertex program declares.
uint32_t GfxUserProgramInputs(const GfxUserProgram& program);

// ---- GLSL ES programs (the hardware device) -----------------------------------------------------
// A game's own programs in GLSL ES (1.00 or 3.00) run on the hardware device. Blob: "KKSG",
// version 1, stage (0 vertex, 1 fragment), then the source text (no terminator). The device
// compiles a blob when the shader is created (a compile error refuses it) and links the pair at
// the first draw.
//
// Conventions: a vertex program writes clip space as the built-in programs do (z 0..1, +y at the
// top); the device adapts it to the driver's. Its attributes are matched to vertex inputs by name:
// one containing "Position", "Colour" or "Color", "Normal", "TextureCoord" or "TexCoord". Every
// uniform of the linked pair is read from vertex constant buffer 0, packed in the order of their
// names (the driver's own order differs between drivers) by the constant-buffer rules (16-byte
// registers; an array element or matrix column per register; nothing straddles a register);
// samplers take texture slots 0, 1, ... in the order of their names.
constexpr int GFX_GLSL_PROGRAM_BASE = 0x10000;   // program ids of GLSL blobs
std::vector<uint8_t> GfxGlslBytecode(const std::string& source, int stage);
// The source text of a GLSL blob for `stage`; false when the blob is not one.
bool GfxParseGlslBytecode(const void* bytecode, size_t size, int stage, std::string* source);

// Compiles and links a pair on the hardware device and gives the interface above: the uniforms as
// variables of one buffer "$Globals" (vertex program), the samplers (pixel program) and the inputs
// (vertex program). False when `device` is not the hardware device or the driver refuses the pair:
// `error` then holds the driver's log and `stage` the program it concerns (0 vertex, 1 fragment,
// the vertex program for link errors).
bool GfxGlslReflect(GfxDevice& device, const std::string& vertex, const std::string& fragment,
                    GfxUserProgram* vertexOut, GfxUserProgram* fragmentOut, std::string* error, int* stage);
