// Uniform access the skeleton renderer needs of the shader module: the tint-black colour is a
// float4 uniform of the current user shader. The hooks default to the shader module's uniform
// lookup and float write; null takes no shader to have the uniform.
#pragma once

struct ShaderEntry;

using SkeletonUniformLookup = int (*)(const ShaderEntry* shader, const char* name);   // -1 when absent
using SkeletonUniformWrite = void (*)(int handle, const float* value4);
extern SkeletonUniformLookup g_SkeletonUniformLookup;
extern SkeletonUniformWrite g_SkeletonUniformWrite;

int SkeletonDraw_TintBlackHandle();   // the handle found for the current shader, -1 none
void SkeletonDraw_Reset();            // the game's end: the shader seen last and its value are forgotten
