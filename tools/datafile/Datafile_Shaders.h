// The builder's shader and effect resources: the SHDR chunk with the compiled-shader containers of
// the software device's native programs, and the FEDS chunk of effect definitions.
//
// Container layout (all words little-endian u32, offsets from the container's first byte): header
// word, counts of constant buffers, variables, samplers, a fourth list (always 0), inputs, the
// bytecode size, then the offsets of the five lists and of the bytecode. Entries: constant buffer
// {name, slot, 0, 0, size}, variable {name, buffer, offset, size, class, columns, rows, elements},
// sampler {name, slot, 0}, input {semantic, index, 0, 0, 0}. Names are NUL-terminated and follow
// the lists; the bytecode names the program (Compat/Graphics/Gfx_UserShaders.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datafile {

// A program slot's bytes: a container, or the NUL-terminated text of a compile error; empty: none.
struct ShaderDesc {
    std::string name;
    uint32_t type = 2;
    std::vector<uint8_t> vertex, pixel;
    std::string glslVertex, glslFragment;   // GLSL ES sources (program slots 5 and 6); empty: none
    std::vector<std::string> attributes;
};

// A FEDS entry: the type name and its JSON definition text.
struct EffectDesc {
    std::string name;
    std::string json;
};

// The container of the registered native program `program` of `stage` (0 vertex, 1 pixel); empty
// when there is no such program.
std::vector<uint8_t> DataFile_ShaderContainer(const std::string& program, int stage);
// A slot holding a compile error's text.
std::vector<uint8_t> DataFile_ShaderErrorSlot(const std::string& text);

class Writer;
void WriteSHDR(Writer& w, const std::vector<ShaderDesc>& shaders);
void WriteFEDS(Writer& w, const std::vector<EffectDesc>& effects);

} // namespace datafile
