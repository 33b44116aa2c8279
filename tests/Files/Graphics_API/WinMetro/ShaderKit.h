// Shaders for tests: a device shader built from the software device's native programs through the
// builder's containers, and SHDR chunks loaded from builder-written data files.
#pragma once

#include "Files/Data/Data_File.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A shader entry of the two named programs, its device shader built on the current device (a real
// device is made for the build when the current one is absent or a test token).
inline ShaderEntry MakeShaderEntry(const std::string& vertex, const std::string& pixel, bool realDevice)
{
    const std::vector<uint8_t> vs = datafile::DataFile_ShaderContainer(vertex, 0);
    const std::vector<uint8_t> ps = datafile::DataFile_ShaderContainer(pixel, 1);
    EXPECT_FALSE(vs.empty());
    EXPECT_FALSE(ps.empty());
    GfxDevice* saved = GR_D3D_Device;
    GfxDevice* device = nullptr;
    if (!realDevice) {
        EXPECT_EQ(GfxCreateDevice(GFX_DRIVER_HARDWARE, 0, nullptr, 0, &device, nullptr, nullptr), GFX_OK);
        GR_D3D_Device = device;
    }
    ShaderEntry e;
    e.name = "sh_test";
    e.programs[6] = vs.data();
    e.programSizes[6] = vs.size();
    e.programs[7] = ps.data();
    e.programSizes[7] = ps.size();
    EXPECT_TRUE(D3DShader_BuildForEntry(&e));
    e.programs[6] = e.programs[7] = nullptr;   // the containers were copied
    GR_D3D_Device = saved;
    if (device) device->Release();
    return e;
}

// The shadow of the constant buffer that holds uniform `handle` of device shader `index`, from the
// uniform's offset.
inline const uint8_t* UniformShadow(int index, int handle)
{
    D3DShader* s = D3DShader_Get(index);
    if (!s || handle < 0 || size_t(handle) >= s->uniforms.size()) return nullptr;
    const ShaderUniform& u = s->uniforms[size_t(handle)];
    return s->buffers[size_t(u.buffer)].shadow.data() + u.offset;
}

// Builds a data file of the description and hands its SHDR chunk to the shader loader.
inline bool LoadShaderChunk(const datafile::DataDesc& desc, std::vector<uint8_t>* file)
{
    *file = datafile::DataFile_Build(desc);
    DataBlock block{file->data(), file->size()};
    std::vector<DataChunk> chunks;
    std::string error;
    if (!DataFile_Layout(block, &chunks, &error)) return false;
    for (const DataChunk& c : chunks)
        if (c.tag == DataTag("SHDR")) return Shader_LoadChunk(block, c.offset, c.length);
    return false;
}
