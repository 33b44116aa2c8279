// Uniform access the skeleton renderer needs of the shader module: the tint-black colour is a
// float4 uniform of the current user shader. Until the shader module offers a uniform lookup the
// two hooks stay null and no shader is taken to have the uniform.
#pragma once

struct ShaderEntry;

using SkeletonUniformLookup = int (*)(const ShaderEntry* shader, const char* name);   // -1 when absent
using SkeletonUniformWrite = void (*)(int handle, const float* value4);
extern SkeletonUniformLookup g_SkeletonUniformLookup;
extern SkeletonUniformWrite g_SkeletonUniformWrite;

int SkeletonDraw_TintBlackHandle();   // the handle found for the current shader, -1 none
