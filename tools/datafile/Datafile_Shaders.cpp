// The SHDR and FEDS chunk writers and the shader containers (layouts in the header).
#include "tools/datafile/Datafile_Shaders.h"

#include "Compat/Graphics/Gfx_UserShaders.h"
#include "tools/datafile/Datafile_Writer.h"

namespace datafile {

// The list sizes give every offset up front; header, lists, names and bytecode are then appended
// in that order. Name offsets count from the container's start, so Writer's deferred strings are
// not used.
std::vector<uint8_t> DataFile_ShaderContainer(const std::string& program, int stage)
{
    const GfxUserProgram* p = GfxFindUserProgram(program, stage);
    if (!p) return {};
    const std::vector<uint8_t> code = GfxUserProgramBytecode(program, stage);
    Writer w;
    const uint32_t nb = uint32_t(p->buffers.size()), nv = uint32_t(p->variables.size());
    const uint32_t ns = uint32_t(p->samplers.size()), ni = uint32_t(p->inputs.size());
    // 52 is the 13-word header; 20, 32, 12 and 20 are the entry sizes in bytes and must match the
    // words pushed per entry below. One buffer and two variables put the variables at 72 and the
    // samplers at 72 + 64 = 136.
    const uint32_t atBuffers = 52, atVariables = atBuffers + 20 * nb, atSamplers = atVariables + 32 * nv;
    const uint32_t atInputs = atSamplers + 12 * ns, atNames = atInputs + 20 * ni;
    // Names first into a table of their own, so every list entry knows its name's offset.
    std::vector<uint8_t> names;
    // Returns the offset the name will have in the container. All calls must come before atCode is
    // computed, since each one lengthens the table.
    auto name = [&](const std::string& text) {
        const uint32_t at = atNames + uint32_t(names.size());
        names.insert(names.end(), text.begin(), text.end());
        names.push_back(0);
        return at;
    };
    std::vector<uint32_t> lists;
    for (const GfxUserCBuffer& b : p->buffers) lists.insert(lists.end(), {name(b.name), uint32_t(b.slot), 0, 0, uint32_t(b.size)});
    for (const GfxUserVariable& v : p->variables)
        lists.insert(lists.end(), {name(v.name), uint32_t(v.buffer), uint32_t(v.offset), uint32_t(v.size), uint32_t(v.cls),
                                   uint32_t(v.columns), uint32_t(v.rows), uint32_t(v.elements)});
    for (const GfxUserSampler& s : p->samplers) lists.insert(lists.end(), {name(s.name), uint32_t(s.slot), 0});
    for (const GfxUserInput& in : p->inputs) lists.insert(lists.end(), {name(in.semantic), uint32_t(in.index), 0, 0, 0});
    while (names.size() % 4) names.push_back(0);
    const uint32_t atCode = atNames + uint32_t(names.size());
    // An empty list gets offset 0 instead of the place it would have had.
    for (uint32_t v : {0u, nb, nv, ns, 0u, ni, uint32_t(code.size()), nb ? atBuffers : 0u, nv ? atVariables : 0u,
                       ns ? atSamplers : 0u, 0u, ni ? atInputs : 0u, atCode})
        w.U32(v);
    for (uint32_t v : lists) w.U32(v);
    w.Bytes(names.data(), names.size());
    w.Bytes(code.data(), code.size());
    return std::move(w.Out());
}

std::vector<uint8_t> DataFile_ShaderErrorSlot(const std::string& text)
{
    std::vector<uint8_t> b(text.begin(), text.end());
    // The terminator makes even an empty message one byte long, so WriteSHDR does not take the
    // slot for an unused one.
    b.push_back(0);
    return b;
}

void WriteSHDR(Writer& w, const std::vector<ShaderDesc>& shaders)
{
    if (shaders.empty()) return;
    const size_t c = w.BeginChunk("SHDR");
    const size_t slots = w.List(shaders.size());
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderDesc& s = shaders[i];
        w.Slot(slots, i);
        // The patches below count from here: name at 0, type at 4, program slot n at 8 + 4 * (n -
        // 1), so slot 5 is at 24 and slot 7 at 32.
        const size_t entry = w.Size();
        w.Str(s.name);
        w.U32(s.type & 0x7FFFFFFFu);
        w.Zero(4 * 8);   // program slots 1..6 (other back-ends) and 7, 8, filled in below
        w.U32(uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) w.Str(a);
        const std::vector<uint8_t>* programs[2] = {&s.vertex, &s.pixel};
        for (int p = 0; p < 2; ++p) {
            if (programs[p]->empty()) continue;
            // Align before taking the size, or the stored offset would point at the padding. An
            // empty program keeps offset 0.
            w.Align(4);
            w.Put32(entry + 32 + 4 * size_t(p), uint32_t(w.Size()));
            w.Bytes(programs[p]->data(), programs[p]->size());
        }
        // GLSL ES sources, NUL-terminated, in program slots 5 and 6.
        const std::string* sources[2] = {&s.glslVertex, &s.glslFragment};
        for (int p = 0; p < 2; ++p) {
            if (sources[p]->empty()) continue;
            w.Put32(entry + 24 + 4 * size_t(p), uint32_t(w.Size()));
            w.Bytes(reinterpret_cast<const uint8_t*>(sources[p]->c_str()), sources[p]->size() + 1);
        }
    }
    w.EndChunk(c);
}

void WriteFEDS(Writer& w, const std::vector<EffectDesc>& effects)
{
    if (effects.empty()) return;
    const size_t c = w.BeginChunk("FEDS");
    w.U32(1);
    const size_t slots = w.List(effects.size());
    for (size_t i = 0; i < effects.size(); ++i) {
        // As in WriteSHDR, the slot is set before the entry's fields. Both fields use Str, so an
        // empty text still counts as a string.
        w.Slot(slots, i);
        w.Str(effects[i].name);
        w.Str(effects[i].json);
    }
    w.EndChunk(c);
}

} // namespace datafile
