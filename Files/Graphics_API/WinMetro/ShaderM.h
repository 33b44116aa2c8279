// Minimal stand-in for the shader module (current shader, matrix uniform upload), to be replaced.
#pragma once

#include <cstdint>

struct ShaderEntry {
    int32_t matricesHandle = -1;    // the "pf_Matrices" uniform, -1 when absent
};
extern ShaderEntry* g_CurrentShader;    // null: the built-in shaders draw

// count 4 x 4 float matrices into the uniform of the current shader; false when nothing was written.
bool D3DShader_SetUniformMatrixArray(int handle, int count, const float* matrices);
extern float g_ShaderStandInMatrices[5 * 16];   // stand-in only: the last upload
extern int g_ShaderStandInUploads;
