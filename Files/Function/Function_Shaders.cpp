// The "Shaders.." built-ins: the current shader, its uniforms and samplers, and the texture stages.
#include "Files/Function/Function_Shaders.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

namespace {

// The null test matters because callers go on to use arr directly.
inline bool IsArray(const RValue* v) { return RValue_GetKind(v) == RVK_ARRAY && v->arr != nullptr; }

// A shader handle that must name an entry; raises the fixed text otherwise.
ShaderEntry* HandleArg(RValue* args, int index) {
    // If the raise returns, the caller still gets null, so each caller tests the pointer before
    // using it.
    ShaderEntry* e = Shader_Get(KKGI32(args, index));
    if (!e) RaiseRuntimeError("Illegal shader handle");
    return e;
}

// Uniform values always land in the shader that draws next.
void BeforeUniformWrite() {
    // The flush comes first so that vertices already queued are drawn with the shader and uniform
    // values they were queued under. Committing first would put them under the new shader.
    VertexBuilder_Flush();
    if (g_ShaderChanged) Shader_Commit();
}

// A texture argument: a texture id of the table (made loaded), else a registered page entry's page.
D3DTexture* TextureArg(RValue* args, int index, TextureEntry** entryOut) {
    *entryOut = nullptr;
    int id = -1;
    TPageEntry* entry = nullptr;
    // On failure *entryOut is already null, which the texel built-ins rely on to fall back to 1.
    if (!GR_Texture_ResolveValue(KKGPtrOrReal(args, index), &id, &entry)) return nullptr;
    TextureEntry* t = GR_Texture_Get(id, false, false, true);
    *entryOut = t;
    return t ? t->texture : nullptr;
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int, RValue* args) { Shader_Set(KKGI32(args, 0)); }

void F_ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*) { Shader_Reset(); }

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Reads the pending shader, not the committed one, so a script sees the shader it has just set
    // even before BeforeUniformWrite commits it. No shader gives -1.
    Result_SetReal(result, g_PendingShader ? g_PendingShader->index : -1);
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int h = KKGI32(args, 0);
    const ShaderEntry* e = Shader_Get(h);
    if (!e) {
        // Does its own lookup instead of using HandleArg because this message includes the index.
        RaiseRuntimeError("Illegal shader index %d", h);
        return;
    }
    RValue_SetString(&result, e->name);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Setting -1 first means a bad handle still leaves a defined result if the raise returns.
    Result_SetReal(result, -1);
    if (ShaderEntry* e = HandleArg(args, 0)) Result_SetReal(result, D3DShader_FindUniform(e, KKGS(args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetReal(result, -1);
    if (ShaderEntry* e = HandleArg(args, 0)) Result_SetReal(result, D3DShader_FindSampler(e, KKGS(args, 1)));
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetReal(result, 0);
    if (ShaderEntry* e = HandleArg(args, 0)) Result_SetReal(result, e->hasError ? 0 : 1);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, 1); }

// One body for the float and integer forms. Both are registered with an argument count of -1, so
// the number of values is worked out from argc here.
template <bool Integer>
void SetUniformComponents(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    BeforeUniformWrite();
    if (argc < 1) return;
    const int handle = KKGI32(args, 0);
    // The handle is counted in argc: three arguments mean two components, and values beyond the
    // fourth are ignored.
    const int count = std::min(argc - 1, 4);
    if (count < 1) return;
    // Components not given stay 0, since the setters below take four values whatever the count is.
    double v[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) v[i] = KKGR(args, 1 + i);
    if (Integer) D3DShader_SetUniformI(handle, count, v[0], v[1], v[2], v[3]);
    else D3DShader_SetUniformF(handle, count, v[0], v[1], v[2], v[3]);
}

// The array argument of the array setters with at least `least` elements; raises their texts.
RefDynamicArrayOfRValue* UniformArrayArg(RValue* args, int least) {
    // Looks at args[1] directly, so it suits built-ins with the handle first and the array second.
    if (!IsArray(&args[1])) {
        RaiseRuntimeError("Illegal argument type");
        return nullptr;
    }
    // A least of 1 rejects an empty array, and a least of 16 rejects one that cannot fill a single
    // matrix.
    if (args[1].arr->Length() < least) {
        RaiseRuntimeError("Illegal array count");
        return nullptr;
    }
    return args[1].arr;
}

template <bool Integer>
void SetUniformArray(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BeforeUniformWrite();
    const int handle = KKGI32(args, 0);
    RefDynamicArrayOfRValue* a = UniformArrayArg(args, 1);
    if (!a) return;
    const int n = a->Length();
    // Holds raw 32-bit words because floats and integers leave through the same upload call.
    std::vector<uint32_t> words(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double d = RValue_ToReal(a->ElementAt(i));
        if (Integer) {
            // Converting a double that does not fit an int32_t is undefined, so NaN, infinities
            // and magnitudes from 2147483648 up become 0. Others are cut towards zero: 3.9 gives 3
            // and -3.9 gives -3.
            const int32_t v = std::isfinite(d) && std::fabs(d) < 2147483648.0 ? int32_t(d) : 0;
            std::memcpy(&words[size_t(i)], &v, 4);
        } else {
            const float f = float(d);
            // Copies the bits without converting the number: a float 1 is stored as 0x3F800000,
            // where the integer form stores 0x00000001.
            std::memcpy(&words[size_t(i)], &f, 4);
        }
    }
    D3DShader_SetUniformFloatArray(handle, n, words.data());
}

void F_ShaderSetUniformFBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BeforeUniformWrite();
    const int handle = KKGI32(args, 0);
    const int index = KKGI32(args, 1);
    const int offset = KKGI32(args, 2);
    const int count = KKGI32(args, 3);
    IBuffer* b = Buffer_Get(index);
    if (!b) {
        RaiseRuntimeError("Illegal Buffer Index %d", index);
        return;
    }
    if (offset < 0) {
        RaiseRuntimeError("Illegal Buffer Offset %d", offset);
        return;
    }
    // The offset is in bytes but the count is in 4-byte values. With a size of 64 and an offset of
    // 48, a count of 4 ends at 64 and passes, while 5 ends at 68 and is refused. The 64-bit sum
    // keeps a large count from wrapping round to a small number.
    if (count <= 0 || int64_t(offset) + 4 * int64_t(count) > b->m_size) {
        RaiseRuntimeError("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    D3DShader_SetUniformFloatArray(handle, count, b->m_data + offset);
}

void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BeforeUniformWrite();
    Matrix44 world;
    // The matrix comes from the current world transform, so the script passes just the handle.
    GR_D3D_GetMatrix(MATRIX_WORLD, world);
    D3DShader_SetUniformMatrixArray(KKGI32(args, 0), 1, world.m);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int, RValue* args) {
    BeforeUniformWrite();
    const int handle = KKGI32(args, 0);
    RefDynamicArrayOfRValue* a = UniformArrayArg(args, 16);
    if (!a) return;
    // Whole matrices only: 40 elements give 2 matrices, and the last 8 elements are not used.
    const int matrices = a->Length() / 16;
    std::vector<float> m(size_t(matrices) * 16);
    for (size_t i = 0; i < m.size(); ++i) m[i] = float(RValue_ToReal(a->ElementAt(int(i))));
    D3DShader_SetUniformMatrixArray(handle, matrices, m.data());
}

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int stage = KKGI32(args, 0);
    TextureEntry* entry;
    D3DTexture* t = TextureArg(args, 1, &entry);
    // Vertices already queued belong to the old texture, so they are drawn before the stage
    // changes. A null t is still set on the stage.
    VertexBuilder_Flush();
    GR_D3D_SetTexture(stage, t);
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TextureEntry* entry;
    TextureArg(args, 0, &entry);
    // Called for the entry it hands back; the texture pointer is not needed. Without an entry the
    // width is reported as 1.
    Result_SetReal(result, entry ? double(entry->texelWidth) : 1.0);
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TextureEntry* entry;
    TextureArg(args, 0, &entry);
    Result_SetReal(result, entry ? double(entry->texelHeight) : 1.0);
}

// The last column is the argument count. The two component setters have -1 because they accept a
// varying number of values.
constexpr BuiltinRow kShaderBuiltins[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"shader_set_uniform_f", SetUniformComponents<false>, -1},
    {"shader_set_uniform_i", SetUniformComponents<true>, -1},
    {"shader_set_uniform_f_array", SetUniformArray<false>, 2},
    {"shader_set_uniform_i_array", SetUniformArray<true>, 2},
    {"shader_set_uniform_f_buffer", F_ShaderSetUniformFBuffer, 4},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
};

}  // namespace

void InitFunctions_Shaders() { BuiltinRows_Add(kShaderBuiltins); }
