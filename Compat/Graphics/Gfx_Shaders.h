// Built-in shader programs of the software device, run as native functions.
//
// Four pairs emulate fixed-function drawing: plain colour, textured (texture x vertex colour),
// unlit 3D and lit 3D (ambient, 8 directional and 8 point lights). Every vertex program transforms by
// `worldviewprojmat` and computes a fog factor; every pixel program applies fog and the alpha test
// ("pass when alpha > reference"). The programs read the constant buffers below from the slots the
// device layer binds them to: vertex b0 transforms, b1 material, b2 lighting (lit 3D only); pixel b0
// material; texture t0 with sampler s0.
//
// Bytecode: a program is named by a 16-byte blob ("KKSB", version 1, stage, program id) that
// `GfxBuiltinShaderBytecode` hands out; user programs have blobs of their own (Gfx_UserShaders.h);
// the device refuses every other blob.
#pragma once

#include <cstddef>
#include <cstdint>

enum GfxBuiltinShader : int {
    GFX_SHADER_COLOUR_VS = 1, GFX_SHADER_COLOUR_PS,
    GFX_SHADER_TEXTURED_VS, GFX_SHADER_TEXTURED_PS,
    GFX_SHADER_UNLIT3D_VS, GFX_SHADER_UNLIT3D_PS,
    GFX_SHADER_LIT3D_VS, GFX_SHADER_LIT3D_PS,
};

// The blob of a built-in program; `size` receives its length (16).
const uint8_t* GfxBuiltinShaderBytecode(GfxBuiltinShader program, size_t* size);
// Program id of a blob for `stage` (0 vertex, 1 pixel), 0 when the blob is not one of ours.
int GfxParseShaderBytecode(const void* bytecode, size_t size, int stage);

// Input usage bits a vertex program declares (matched against input layouts).
constexpr uint32_t GFX_INPUT_POSITION = 1, GFX_INPUT_COLOUR = 2, GFX_INPUT_NORMAL = 4, GFX_INPUT_TEXCOORD = 8;
uint32_t GfxShaderInputs(int vertexProgram);
bool GfxPixelProgramTextured(int pixelProgram);

// ---- Constant buffers (byte layouts fixed; little-endian 32-bit fields) -------------------------
struct GfxTransformConstants {          // ModelViewProjectionConstantBuffer, vertex b0, 192 bytes
    float worldmat[16];                 // row-major, row vectors: p' = p x M
    float worldviewmat[16];
    float worldviewprojmat[16];
};
struct GfxVertexMaterialConstants {     // MaterialConstantBuffer, vertex b1, 16 bytes
    int32_t lightingenable;
    int32_t fogenable;
    float fogstart;
    float rcpfogrange;
};
struct GfxLightConstant { float vector[4]; float colour[4]; };   // xyz + range, rgba
struct GfxLightingConstants {           // LightingConstantBuffer, vertex b2, 528 bytes
    float ambientcol[4];
    GfxLightConstant m_dirlights[8];    // vector = direction the light travels
    GfxLightConstant m_pointlights[8];  // vector = world position, w = range
};
struct GfxPixelMaterialConstants {      // MaterialConstantBuffer, pixel b0, 32 bytes
    int32_t fogenable;
    float fogcol[3];
    int32_t alphatestenable;
    float alpharef;
    uint8_t pad[8];
};
static_assert(sizeof(GfxTransformConstants) == 192);
static_assert(sizeof(GfxVertexMaterialConstants) == 16);
static_assert(sizeof(GfxLightingConstants) == 528);
static_assert(sizeof(GfxPixelMaterialConstants) == 32);

// ---- Native program interface (used by the rasteriser) -----------------------------------------
struct GfxVertexIn {
    float position[3];
    float normal[3];
    float colour[4];     // 0..255 (unsigned normalised bytes arrive exact)
    float texcoord[2];
};
// Varyings interpolated across a primitive, in this order: colour r, g, b, a (0..255 scale),
// u, v, fog factor (0 no fog .. 1 all fog).
constexpr int GFX_VARYINGS = 7;
struct GfxVertexOut {
    float clip[4];
    float v[GFX_VARYINGS];
};

// Everything the programs read, decoded once per draw from the bound constant buffers (missing
// buffers read as zeros, except the matrices, which then are identity).
struct GfxProgramConstants {
    GfxTransformConstants transform;
    GfxVertexMaterialConstants vmat;
    GfxLightingConstants lights;
    GfxPixelMaterialConstants pmat;
    int alphaRef255;   // alpha reference on the 0..255 scale (alpha passes when above it)
    float fogColour255[3];
};

void GfxRunVertexProgram(int program, const GfxProgramConstants& k, const GfxVertexIn& in, GfxVertexOut& out);
