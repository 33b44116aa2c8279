// Shaders: the device half (compiled-shader containers become D3DShaders with constant-buffer
// shadows, uniforms, samplers and input layouts) and the resource half (the SHDR chunk's table of
// ShaderEntry records, the current and pending shader). The "Shaders.." built-ins on them are the
// library's (Files/Function/Function_Shaders.cpp).
//
// Design:
//   - A container carries a program's interface (constant buffers, variables, samplers, inputs) and
//     its bytecode. On the software device the bytecode names a native program (Compat/Graphics/
//     Gfx_UserShaders.h), so what the interface says is exactly what the program reads. On the
//     hardware device an entry's GLSL ES programs draw instead, and the interface comes from the
//     driver's reflection of the linked pair, packed by the same rules.
//   - Uniform writes touch only a CPU shadow of their constant buffer and mark it dirty; before a
//     draw with the shader, dirty shadows are copied to the device once and every buffer is bound.
//   - A uniform handle is the index in the shader's combined uniform list (vertex program first,
//     then pixel program). Device loss releases the device objects and the lists; the rebuild makes
//     them again in the same order from the kept reflection, so handles held by scripts stay valid
//     and the shadows keep their last values.
//   - Input layouts are made once per (shader, vertex format) and cached, a failing pairing too, so
//     it is not retried every draw.
//   - Committing a shader (making the pending one current) flushes the vertex batch first, so
//     vertices always draw with the shader that was current when they were added, and uploads the
//     built-in uniforms (matrices, lights) the shader declares.
#pragma once

#include "Compat/Graphics/Gfx_Device.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- Device half -------------------------------------------------------------------------------
struct ShaderReflection {
    uint32_t header = 0;
    struct CBuffer { std::string name; uint32_t slot = 0, size = 0; };
    struct Variable { std::string name; uint32_t buffer = 0, offset = 0, size = 0, cls = 0, columns = 0, rows = 0, elements = 0; };
    struct Sampler { std::string name; uint32_t slot = 0; };
    struct Input { std::string semantic; uint32_t index = 0; };
    std::vector<CBuffer> buffers;
    std::vector<Variable> variables;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::vector<uint8_t> bytecode;
};
// Parses a container of `size` bytes; false when any part lies outside it.
bool ShaderReflection_Parse(const uint8_t* data, uint64_t size, ShaderReflection* out);

struct ShaderConstantBuffer {
    int32_t slot = 0, size = 0, stage = 0;
    std::vector<uint8_t> shadow;
    GfxBuffer* buffer = nullptr;
    bool dirty = true;
};
struct ShaderSampler { std::string name; int32_t slot = 0, stage = 0; };
struct ShaderUniform {
    std::string name;
    int32_t buffer = 0, offset = 0, size = 0, cls = 0, columns = 0, rows = 0, elements = 0;
};
struct ShaderInput { int32_t usage = 0, index = 0; };
struct InputLayoutCacheEntry { uint32_t formatId = 0; GfxInputLayout* layout = nullptr; };
struct InputLayoutCache {
    std::vector<InputLayoutCacheEntry> entries;
    int32_t lastHit = -1;
    void Release();
};

struct D3DShader {
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;
    ShaderReflection vsReflection, psReflection;
    std::vector<ShaderConstantBuffer> buffers;
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderInput> inputs;
    InputLayoutCache layouts;

    D3DShader() = default;
    D3DShader(const D3DShader&) = delete;
    D3DShader& operator=(const D3DShader&) = delete;
    ~D3DShader() { ReleaseDevice(); }
    void ApplyConstantBuffers();
    GfxInputLayout* GetInputLayout(uint32_t formatId);
    bool UploadUniform(int handle, const void* data, int byteCount);
    void ReleaseDevice();
    bool CreateDevice();   // from the kept reflection; false when a program is refused
};

int ShaderInput_UsageOf(const char* semantic);
const char* Shader_SemanticName(int usage);   // the semantic-name table, "INVALID" out of range

int D3DShader_Create(const uint8_t* vsData, uint64_t vsSize, const uint8_t* psData, uint64_t psSize);
// From GLSL ES sources (the hardware device): the shader's index, or -1 / -2 with the driver's log
// in `error` and the program it concerns in `stage`.
int D3DShader_CreateGlsl(const std::string& vertex, const std::string& fragment, std::string* error, int* stage);
D3DShader* D3DShader_Get(int index);
int D3DShader_Count();
struct ShaderEntry;
bool D3DShader_BuildForEntry(ShaderEntry* entry);
int D3DShader_FindUniform(const ShaderEntry* entry, const char* name);
int D3DShader_FindSampler(const ShaderEntry* entry, const char* name);
bool D3DShader_SetUniformI(int handle, int count, double x, double y, double z, double w);
bool D3DShader_SetUniformF(int handle, int count, double x, double y, double z, double w);
bool D3DShader_SetUniformFloatArray(int handle, int count, const void* data);
bool D3DShader_SetUniformMatrixArray(int handle, int count, const float* matrices);
GfxInputLayout* D3DShader_FindOrCreateInputLayout(uint32_t formatId, InputLayoutCache& cache,
                                                  const std::vector<ShaderInput>& inputs, const void* bytecode,
                                                  size_t bytecodeSize);
void D3DShader_ReleaseAll();
void D3DShader_RecreateAll();
void D3DShader_FreeAll();   // forgets every device shader (tests and shutdown)

// ---- Resource half -----------------------------------------------------------------------------
struct ShaderEntry {
    int32_t index = 0;
    const char* name = nullptr;
    int32_t type = 0;
    const uint8_t* programs[8] = {};       // slots 1..8; 7 and 8 the device's vertex and pixel programs
    uint64_t programSizes[8] = {};         // bytes from the slot to the end of the data
    const uint8_t* extended[6] = {};
    int32_t extendedSizes[4] = {};
    std::string errorText;                 // empty: none
    bool hasError = false;
    uint8_t errorStage = 0;                // 0 vertex, 1 pixel
    std::vector<const char*> attributes;
    int32_t deviceShader = -1;
    int32_t baseTextureSlot = 0;
    int32_t matricesHandle = 0, lightsDirectionHandle = 0, lightsPosRangeHandle = 0, lightsColourHandle = 0,
            ambientHandle = 0, lightingEnabledHandle = 0;
};

extern ShaderEntry* g_CurrentShader;    // bound for drawing; null: the built-in shaders
extern ShaderEntry* g_PendingShader;
extern bool g_ShaderChanged;

struct DataBlock;
bool Shader_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
void Shader_FreeAll();
ShaderEntry* Shader_Get(int index);
bool Shader_Exists(int index);
const char* Shader_GetName(int index);
int Shader_FindByName(const char* name);
int Shader_Count();
void Shader_SetPending(ShaderEntry* entry);
bool Shader_Set(int handle);      // shader_set: -1 the built-in shaders; a bad handle raises, false
void Shader_Reset();              // shader_reset
void Shader_Commit();
void Shader_ReportCompileError(ShaderEntry* entry);
