// Minimal stand-in for the shader module, to be replaced.
#include "Files/Graphics_API/WinMetro/ShaderM.h"

#include <cstring>

ShaderEntry* g_CurrentShader = nullptr;
float g_ShaderStandInMatrices[5 * 16] = {};
int g_ShaderStandInUploads = 0;

bool D3DShader_SetUniformMatrixArray(int handle, int count, const float* matrices)
{
    if (handle < 0 || !g_CurrentShader || count < 0 || count > 5) return false;
    std::memcpy(g_ShaderStandInMatrices, matrices, sizeof(float) * 16 * count);
    ++g_ShaderStandInUploads;
    return true;
}
