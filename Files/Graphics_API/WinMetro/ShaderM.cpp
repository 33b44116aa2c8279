// The device half of shaders (design note in the header): containers, device shaders, uniforms,
// constant buffers and input layouts.
#include "Files/Graphics_API/WinMetro/ShaderM.h"

#include "Files/Code/Code_Console.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"

#include "Compat/Graphics/Gfx_UserShaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Turns shader containers or GLSL text into device shaders, holds their uniform values and binds
// their buffers for drawing. Either source ends up as two reflections, from which
// CreateFromReflections builds a D3DShader and appends it to g_Shaders; a ShaderEntry refers to it
// by index. Uniform setters write to a CPU shadow and mark it dirty, and ApplyConstantBuffers
// later uploads and binds, so it has to run after the setters and before the draw. Input layouts
// are created on demand and cached per shader. Reflections and shadows survive a device loss,
// which lets D3DShader_RecreateAll rebuild the rest.
std::vector<std::unique_ptr<D3DShader>> g_Shaders;

// Takes the pointer by reference and nulls it, so releasing the same member twice is harmless.
template <class T> void SafeRelease(T*& p) { if (p) { p->Release(); p = nullptr; } }

// Reads of one container: every offset counts from its first byte and must stay inside it.
struct ContainerReader {
    const uint8_t* data;
    uint64_t size;
    // Once false it stays false, so a run of reads can be made first and tested once at the end;
    // failed reads give 0 or empty text meanwhile.
    bool ok = true;
    uint32_t U32(uint64_t at) {
        // Written as a subtraction so that at + 4 cannot overflow. With size 10, offset 6 passes
        // and offset 7 fails because only 3 bytes remain.
        if (at > size || size - at < 4) { ok = false; return 0; }
        uint32_t v;
        // Copied bytewise because the offset need not be aligned for a uint32_t.
        std::memcpy(&v, data + at, 4);
        return v;
    }
    std::string Text(uint32_t at) {
        // Offset 0 stands for an absent text and is not an error.
        if (at == 0) return {};
        if (at >= size) { ok = false; return {}; }
        const void* end = std::memchr(data + at, 0, size_t(size - at));
        // The terminator must lie inside the container, or the string constructor below would read
        // past its end.
        if (!end) { ok = false; return {}; }
        return std::string(reinterpret_cast<const char*>(data + at));
    }
    // `count` entries of `width` bytes at `at` must fit.
    bool List(uint32_t at, uint32_t count, uint32_t width) {
        if (count == 0) return true;
        // The product is taken in 64 bits: 0x10000000 entries of 32 bytes would wrap to 0 in 32
        // bits and appear to fit. It is compared with size first so that the subtraction cannot go
        // below zero.
        if (at == 0 || uint64_t(count) * width > size || at > size - uint64_t(count) * width) ok = false;
        return ok;
    }
};

// Indexed by usage number, so the order is fixed: ShaderInput_UsageOf returns these positions and
// the vertex formats are matched against them.
const char* const kSemanticNames[15] = {"INVALID", "POSITION", "COLOR", "NORMAL", "TEXCOORD", "BLENDWEIGHT",
                                        "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL", "TESSFACTOR",
                                        "POSITIONT", "FOG", "DEPTH", "SAMPLE"};

// The uniform and sampler lists of a shader whose programs exist, from the kept reflection.
void BuildLists(D3DShader& s) {
    const int vsBuffers = int(s.vsReflection.buffers.size());
    const int total = int(s.buffers.size());
    s.samplers.clear();
    s.uniforms.clear();
    s.inputs.clear();
    for (int stage = 0; stage < 2; ++stage) {
        const ShaderReflection& r = stage ? s.psReflection : s.vsReflection;
        // Vertex samplers go in first, so D3DShader_FindSampler returns the vertex slot when both
        // stages use the same name.
        for (const auto& x : r.samplers) s.samplers.push_back({x.name, int32_t(x.slot), stage});
    }
    for (int stage = 0; stage < 2; ++stage) {
        const ShaderReflection& r = stage ? s.psReflection : s.vsReflection;
        for (const auto& v : r.variables) {
            // s.buffers lists the vertex buffers before the pixel ones, while a reflection numbers
            // its own from 0. With two vertex buffers, pixel buffer 0 is therefore shared index 2.
            const int64_t b = int64_t(v.buffer) + (stage ? vsBuffers : 0);
            if (b < 0 || b >= total) continue;
            // The data must lie inside its buffer's shadow.
            const int64_t bufferSize = s.buffers[size_t(b)].size;
            if (int64_t(v.offset) > bufferSize) continue;
            ShaderUniform u;
            u.name = v.name;
            u.buffer = int32_t(b);
            u.offset = int32_t(v.offset);
            // Cut to what the buffer has left, since UploadUniform trusts u.size as its write
            // limit: offset 48 and size 32 in a 64-byte buffer give 16.
            u.size = int32_t(std::min<int64_t>(v.size, bufferSize - v.offset));
            u.cls = int32_t(v.cls);
            u.columns = int32_t(v.columns);
            u.rows = int32_t(v.rows);
            u.elements = int32_t(v.elements);
            s.uniforms.push_back(u);
        }
    }
    for (const auto& in : s.vsReflection.inputs)
        s.inputs.push_back({ShaderInput_UsageOf(in.semantic.c_str()), int32_t(in.index)});
}

void CreateBuffers(D3DShader& s) {
    for (ShaderConstantBuffer& b : s.buffers) {
        SafeRelease(b.buffer);
        GfxBufferDesc d;
        d.ByteWidth = uint32_t(b.size);
        d.Usage = GFX_USAGE_DEFAULT;
        d.BindFlags = GFX_BIND_CONSTANT_BUFFER;
        d.CPUAccessFlags = 0;
        GR_D3D_CHECK(GR_D3D_Device->CreateBuffer(&d, nullptr, &b.buffer), "GR_D3D_Device->CreateBuffer");
        // The buffer is created without initial data, so the shadow has to be sent again; after a
        // device loss this brings back the earlier uniform values.
        b.dirty = true;
    }
}

// Gives null for a null entry, for the -1 left by a failed build, and for an index past the end of
// the list, as after D3DShader_FreeAll.
D3DShader* CurrentDeviceShader(const ShaderEntry* e) {
    if (!e || e->deviceShader < 0 || size_t(e->deviceShader) >= g_Shaders.size()) return nullptr;
    return g_Shaders[size_t(e->deviceShader)].get();
}

// The prefixed name forms share one scratch buffer of the shader layer; a name that does not fit
// finds nothing.
char g_NameScratch[1024];
bool Prefixed(const char* prefix, const char* name) {
    const size_t p = std::strlen(prefix), n = std::strlen(name);
    // The extra 1 is for the terminator: with the one-character prefix "_" a name of up to 1022
    // characters fits.
    if (p + n + 1 > sizeof g_NameScratch) return false;
    std::memcpy(g_NameScratch, prefix, p);
    std::memcpy(g_NameScratch + p, name, n + 1);
    return true;
}

}  // namespace

// ---- Containers --------------------------------------------------------------------------------
bool ShaderReflection_Parse(const uint8_t* data, uint64_t size, ShaderReflection* out) {
    ContainerReader r{data, size};
    ShaderReflection s;
    s.header = r.U32(0);
    // The header is read at fixed offsets; the fields at 16 and 40 are skipped.
    const uint32_t nBuffers = r.U32(4), nVariables = r.U32(8), nSamplers = r.U32(12), nInputs = r.U32(20);
    const uint32_t codeSize = r.U32(24);
    const uint32_t atBuffers = r.U32(28), atVariables = r.U32(32), atSamplers = r.U32(36), atInputs = r.U32(44);
    const uint32_t atCode = r.U32(48);
    // Every list is checked before it is walked, so a huge count cannot drive the loops outside
    // the container. The widths given here must match the strides used below.
    if (!r.ok || !r.List(atBuffers, nBuffers, 20) || !r.List(atVariables, nVariables, 32) ||
        !r.List(atSamplers, nSamplers, 12) || !r.List(atInputs, nInputs, 20) || !r.List(atCode, codeSize, 1))
        return false;
    for (uint32_t i = 0; i < nBuffers && r.ok; ++i) {
        const uint32_t at = atBuffers + 20 * i;
        ShaderReflection::CBuffer b;
        b.name = r.Text(r.U32(at));
        b.slot = r.U32(at + 4);
        b.size = r.U32(at + 16);
        if (b.size > 65536) r.ok = false;   // beyond any constant buffer a device allows
        s.buffers.push_back(b);
    }
    for (uint32_t i = 0; i < nVariables && r.ok; ++i) {
        const uint32_t at = atVariables + 32 * i;
        ShaderReflection::Variable v;
        v.name = r.Text(r.U32(at));
        v.buffer = r.U32(at + 4);
        v.offset = r.U32(at + 8);
        v.size = r.U32(at + 12);
        v.cls = r.U32(at + 16);
        v.columns = r.U32(at + 20);
        v.rows = r.U32(at + 24);
        v.elements = r.U32(at + 28);
        s.variables.push_back(v);
    }
    for (uint32_t i = 0; i < nSamplers && r.ok; ++i) {
        const uint32_t at = atSamplers + 12 * i;
        s.samplers.push_back({r.Text(r.U32(at)), r.U32(at + 4)});
    }
    for (uint32_t i = 0; i < nInputs && r.ok; ++i) {
        const uint32_t at = atInputs + 20 * i;
        s.inputs.push_back({r.Text(r.U32(at)), r.U32(at + 4)});
    }
    // out is assigned only after this test, so a refused container leaves the caller's reflection
    // unchanged.
    if (!r.ok) return false;
    if (codeSize) s.bytecode.assign(data + atCode, data + atCode + codeSize);
    *out = std::move(s);
    return true;
}

// Null and unmatched names fall back to 4, TEXCOORD. The search stops at 12, so DEPTH and SAMPLE
// get 4 too, and since whole names are compared, so does COLOR0; the index is a separate field.
int ShaderInput_UsageOf(const char* semantic) {
    if (!semantic) return 4;
    for (int u = 1; u <= 12; ++u)
        if (strcasecmp(semantic, kSemanticNames[u]) == 0) return u;
    return 4;
}

const char* Shader_SemanticName(int usage) { return usage >= 0 && usage < 15 ? kSemanticNames[usage] : "INVALID"; }

// ---- Device shaders ----------------------------------------------------------------------------
void InputLayoutCache::Release() {
    for (InputLayoutCacheEntry& e : entries) SafeRelease(e.layout);
    entries.clear();
    // lastHit is a position in entries, so it has to be reset with them.
    lastHit = -1;
}

// Drops what belongs to the device and the lists derived from the reflections, but keeps the
// reflections and the shadows that CreateDevice rebuilds from.
void D3DShader::ReleaseDevice() {
    SafeRelease(vs);
    SafeRelease(ps);
    for (ShaderConstantBuffer& b : buffers) SafeRelease(b.buffer);
    samplers.clear();
    uniforms.clear();
    inputs.clear();
    layouts.Release();
}

// Expects ReleaseDevice to have run, because the create calls overwrite vs and ps. The shadows
// made by CreateFromReflections are reused.
bool D3DShader::CreateDevice() {
    if (!GR_D3D_Device) return false;
    const ShaderReflection& v = vsReflection;
    const ShaderReflection& p = psReflection;
    if (GfxFailed(GR_D3D_Device->CreateVertexShader(v.bytecode.data(), v.bytecode.size(), nullptr, &vs))) return false;
    if (GfxFailed(GR_D3D_Device->CreatePixelShader(p.bytecode.data(), p.bytecode.size(), nullptr, &ps))) {
        SafeRelease(vs);
        return false;
    }
    CreateBuffers(*this);
    // The reflections have not changed, so the lists come out in the same order and uniform
    // handles kept in a ShaderEntry stay valid.
    BuildLists(*this);
    return true;
}

namespace {
// A shader from its two reflections: shadows, device programs, buffers and lists; its index, or
// -1 / -2 when the device refuses the vertex / pixel program.
int CreateFromReflections(std::unique_ptr<D3DShader> s) {
    // Vertex buffers must be appended before pixel buffers, as BuildLists shifts pixel buffer
    // numbers by the vertex count.
    for (int stage = 0; stage < 2; ++stage)
        for (const auto& b : (stage ? s->psReflection : s->vsReflection).buffers) {
            ShaderConstantBuffer c;
            c.slot = int32_t(b.slot);
            c.size = int32_t(b.size);
            c.stage = stage;
            // Zero-filled, so a uniform that is never set reads as 0.
            c.shadow.assign(b.size, 0);
            s->buffers.push_back(std::move(c));
        }
    if (!GR_D3D_Device) return -1;
    if (GfxFailed(GR_D3D_Device->CreateVertexShader(s->vsReflection.bytecode.data(), s->vsReflection.bytecode.size(),
                                                    nullptr, &s->vs)))
        return -1;
    if (GfxFailed(GR_D3D_Device->CreatePixelShader(s->psReflection.bytecode.data(), s->psReflection.bytecode.size(),
                                                   nullptr, &s->ps))) {
        // The vertex program already exists at this point and is released before s goes away.
        s->ReleaseDevice();
        return -2;
    }
    CreateBuffers(*s);
    BuildLists(*s);
    // Shaders are appended and never removed singly, so an index stays good until
    // D3DShader_FreeAll.
    g_Shaders.push_back(std::move(s));
    return int(g_Shaders.size() - 1);
}

// The text of a GLSL ES slot (NUL-terminated within the data); empty when absent.
std::string SlotText(const uint8_t* slot, uint64_t size) {
    if (!slot) return {};
    const auto* end = static_cast<const uint8_t*>(std::memchr(slot, 0, size_t(size)));
    // Without a terminator the whole slot counts as text.
    return std::string(reinterpret_cast<const char*>(slot), end ? size_t(end - slot) : size_t(size));
}

// Copies the interface lists only; the caller fills in the bytecode.
void CopyInterface(const GfxUserProgram& p, ShaderReflection& r) {
    for (const GfxUserCBuffer& b : p.buffers) r.buffers.push_back({b.name, uint32_t(b.slot), uint32_t(b.size)});
    for (const GfxUserVariable& v : p.variables)
        r.variables.push_back({v.name, uint32_t(v.buffer), uint32_t(v.offset), uint32_t(v.size), uint32_t(v.cls),
                               uint32_t(v.columns), uint32_t(v.rows), uint32_t(v.elements)});
    for (const GfxUserSampler& x : p.samplers) r.samplers.push_back({x.name, uint32_t(x.slot)});
    for (const GfxUserInput& i : p.inputs) r.inputs.push_back({i.semantic, uint32_t(i.index)});
}
}  // namespace

// A container that cannot be parsed gives the same codes as a device refusal: -1 for the vertex
// side, -2 for the pixel side.
int D3DShader_Create(const uint8_t* vsData, uint64_t vsSize, const uint8_t* psData, uint64_t psSize) {
    auto s = std::make_unique<D3DShader>();
    if (!ShaderReflection_Parse(vsData, vsSize, &s->vsReflection)) return -1;
    if (!ShaderReflection_Parse(psData, psSize, &s->psReflection)) return -2;
    return CreateFromReflections(std::move(s));
}

int D3DShader_CreateGlsl(const std::string& vertex, const std::string& fragment, std::string* error, int* stage) {
    if (!GR_D3D_Device) return -1;
    GfxUserProgram v, f;
    int at = 0;
    if (!GfxGlslReflect(*GR_D3D_Device, vertex, fragment, &v, &f, error, &at)) {
        // stage is written only when reflection fails; a nonzero value there also selects the -2
        // result.
        if (stage) *stage = at;
        return at ? -2 : -1;
    }
    auto s = std::make_unique<D3DShader>();
    CopyInterface(v, s->vsReflection);
    CopyInterface(f, s->psReflection);
    // Storing the encoded text as bytecode lets GLSL shaders share CreateFromReflections, and lets
    // CreateDevice rebuild them later without the source strings.
    s->vsReflection.bytecode = GfxGlslBytecode(vertex, 0);
    s->psReflection.bytecode = GfxGlslBytecode(fragment, 1);
    return CreateFromReflections(std::move(s));
}

D3DShader* D3DShader_Get(int index) {
    return index >= 0 && size_t(index) < g_Shaders.size() ? g_Shaders[size_t(index)].get() : nullptr;
}
int D3DShader_Count() { return int(g_Shaders.size()); }

bool D3DShader_BuildForEntry(ShaderEntry* e) {
    const uint8_t* vsSlot = e->programs[6];
    const uint8_t* psSlot = e->programs[7];
    // Cleared first, so every failing return leaves the entry without a device shader and its name
    // lookups return -1.
    e->deviceShader = -1;
    auto fail = [&](std::string text, uint8_t stage) {
        e->errorText = std::move(text);
        e->hasError = true;
        e->errorStage = stage;
        return false;
    };
    int r;
    if (GR_D3D_Device && GR_D3D_Device->IsHardware() && e->programs[4] && e->programs[5]) {
        // The hardware device draws with the entry's GLSL ES programs (slots 5 and 6); a compile or
        // link error is the driver's log.
        std::string error;
        int stage = 0;
        r = D3DShader_CreateGlsl(SlotText(e->programs[4], e->programSizes[4]),
                                 SlotText(e->programs[5], e->programSizes[5]), &error, &stage);
        // A failure without text falls through to the general messages chosen by r below.
        if (r < 0 && !error.empty()) return fail(error, uint8_t(stage));
    } else {
        // When just one of the two containers is present, its data is taken as NUL-terminated
        // error text for that stage, not as a program.
        if (vsSlot && !psSlot) return fail(reinterpret_cast<const char*>(vsSlot), 0);
        if (!vsSlot && psSlot) return fail(reinterpret_cast<const char*>(psSlot), 1);
        // With neither present the build fails without recording an error.
        if (!vsSlot) return false;
        r = D3DShader_Create(vsSlot, e->programSizes[6], psSlot, e->programSizes[7]);
    }
    if (r == -1) return fail("Vertex shader not compatible with this device", 0);
    if (r == -2) return fail("Pixel shader not compatible with this device", 1);
    e->deviceShader = r;
    // These lookups go through e->deviceShader, so they must follow its assignment. A name the
    // shader lacks gives -1, which the uniform setters refuse.
    e->baseTextureSlot = D3DShader_FindSampler(e, "pf_BaseTexture");
    e->matricesHandle = D3DShader_FindUniform(e, "pf_Matrices");
    e->lightsDirectionHandle = D3DShader_FindUniform(e, "pf_Lights_Direction");
    e->lightsPosRangeHandle = D3DShader_FindUniform(e, "pf_Lights_PosRange");
    e->lightsColourHandle = D3DShader_FindUniform(e, "pf_Lights_Colour");
    e->ambientHandle = D3DShader_FindUniform(e, "pf_AmbientColour");
    e->lightingEnabledHandle = D3DShader_FindUniform(e, "pf_LightingEnabled");
    return true;
}

int D3DShader_FindUniform(const ShaderEntry* e, const char* name) {
    const D3DShader* s = CurrentDeviceShader(e);
    if (!s || !name) return -1;
    const bool prefixed = Prefixed("_", name);
    for (size_t i = 0; i < s->uniforms.size(); ++i) {
        const std::string& n = s->uniforms[i].name;
        // "pf_Matrices" finds a uniform called either "pf_Matrices" or "_pf_Matrices". The first
        // match wins, and vertex uniforms are listed before pixel ones.
        if (n == name || (prefixed && n == g_NameScratch)) return int(i);
    }
    return -1;
}

// Returns the device slot of the sampler, whereas D3DShader_FindUniform returns a position in the
// uniform list.
int D3DShader_FindSampler(const ShaderEntry* e, const char* name) {
    const D3DShader* s = CurrentDeviceShader(e);
    if (!s || !name) return -1;
    const bool prefixed = Prefixed("sampler__", name);
    for (const ShaderSampler& x : s->samplers)
        if (x.name == name || (prefixed && x.name == g_NameScratch)) return x.slot;
    return -1;
}

// ---- Uniforms ----------------------------------------------------------------------------------
bool D3DShader::UploadUniform(int handle, const void* data, int n) {
    // n counts bytes; a negative value must not reach the size_t casts below.
    if (handle < 0 || size_t(handle) >= uniforms.size() || n < 0) return false;
    const ShaderUniform& u = uniforms[size_t(handle)];
    ShaderConstantBuffer& b = buffers[size_t(u.buffer)];
    uint8_t* dst = b.shadow.data() + u.offset;
    const auto* src = static_cast<const uint8_t*>(data);
    const int c = u.columns;
    // Array elements narrower than four components each take a 16-byte slot in the buffer, but the
    // source is tightly packed, so they are copied one at a time. For three columns and n = 36, e
    // is 12 and k is 3, and the elements land at 0, 16 and 32.
    if (c != 4 && u.elements != 0 && u.rows == 1) {
        const int e = c * 4;
        if (e <= 0) return false;
        const int k = n / e;
        if (k < 1) {
            g_DebugConsole.Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        // The last element needs its own bytes but no padding: three elements of 12 bytes need 3 *
        // 16 - 16 + 12 = 44, so a 44-byte uniform is large enough. The sum is 64-bit to avoid
        // overflow.
        if (int64_t(k) * 16 - 16 + e > u.size) {
            g_DebugConsole.Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        for (int i = 0; i < k; ++i) std::memcpy(dst + 16 * i, src + e * i, size_t(e));
        const int rest = n - k * e;
        // Bytes of an incomplete last element still go into the next slot, cut to the room left.
        // With e = 12 and n = 40, the 4 spare bytes go to offset 48 if the uniform reaches that
        // far.
        if (rest > 0 && k * 16 < u.size) std::memcpy(dst + 16 * k, src + e * k, size_t(std::min(rest, u.size - k * 16)));
    } else if (g_CurrentShader && g_CurrentShader->type == 1 && c == 4 && u.rows == 4 && u.cls == 5) {
        // Matrices in this case are stored transposed, so in[3] ends up in out[12]. Only whole
        // 64-byte matrices count: 100 bytes of data copy one.
        const int count = std::min(n / 64, u.size / 64);
        for (int m = 0; m < count; ++m) {
            float in[16], out[16];
            std::memcpy(in, src + 64 * m, 64);
            for (int r = 0; r < 4; ++r)
                for (int j = 0; j < 4; ++j) out[4 * j + r] = in[4 * r + j];
            std::memcpy(dst + 64 * m, out, 64);
        }
    } else {
        // Excess data is cut off silently; short data leaves the rest of the uniform at its
        // earlier value.
        std::memcpy(dst, src, size_t(std::min(n, u.size)));
    }
    b.dirty = true;
    return true;
}

namespace {
// Setters act on the shader in g_CurrentShader. A handle is just a list position, so it must have
// been looked up on that same shader, or it may select a different uniform.
D3DShader* UniformTarget(int handle) {
    D3DShader* s = CurrentDeviceShader(g_CurrentShader);
    if (handle < 0 || !s || size_t(handle) >= s->uniforms.size()) return nullptr;
    return s;
}
}  // namespace

bool D3DShader_SetUniformI(int handle, int count, double x, double y, double z, double w) {
    D3DShader* s = UniformTarget(handle);
    if (!s || count < 1 || count > 4) return false;
    const double in[4] = {x, y, z, w};
    int32_t v[4];
    // Converting an out-of-range double to int32_t is undefined in C++, so NaN, infinities and
    // magnitudes of 2^31 or more become 0. Other values lose their fraction: -3.9 becomes -3.
    for (int i = 0; i < 4; ++i) v[i] = std::isfinite(in[i]) && std::fabs(in[i]) < 2147483648.0 ? int32_t(in[i]) : 0;
    return s->UploadUniform(handle, v, count * 4);
}

bool D3DShader_SetUniformF(int handle, int count, double x, double y, double z, double w) {
    D3DShader* s = UniformTarget(handle);
    if (!s || count < 1 || count > 4) return false;
    const float v[4] = {float(x), float(y), float(z), float(w)};
    return s->UploadUniform(handle, v, count * 4);
}

bool D3DShader_SetUniformFloatArray(int handle, int count, const void* data) {
    D3DShader* s = UniformTarget(handle);
    // The limit keeps count * 4 well inside an int: 2^24 * 4 is 2^26.
    if (!s || count < 0 || count > (1 << 24)) return false;
    return s->UploadUniform(handle, data, count * 4);
}

bool D3DShader_SetUniformMatrixArray(int handle, int count, const float* matrices) {
    D3DShader* s = UniformTarget(handle);
    // At most 2^20 matrices of 64 bytes, again 2^26 bytes, so the product cannot overflow.
    if (!s || count < 0 || count > (1 << 20)) return false;
    return s->UploadUniform(handle, matrices, count * 64);
}

void D3DShader::ApplyConstantBuffers() {
    GfxDeviceContext* ctx = GR_D3D_Context;
    if (!ctx) return;
    for (ShaderConstantBuffer& b : buffers) {
        // The whole shadow is sent once, however many uniforms changed. Without a buffer the flag
        // stays set, so the upload still happens once one exists.
        if (b.dirty && b.buffer) {
            ctx->UpdateSubresource(b.buffer, 0, nullptr, b.shadow.data(), 0, 0);
            b.dirty = false;
        }
        // A buffer whose slot the device does not have is kept up to date but not bound.
        if (b.slot < 0 || b.slot >= GFX_CONSTANT_SLOTS) continue;
        if (b.stage == 0) ctx->VSSetConstantBuffers(uint32_t(b.slot), 1, &b.buffer);
        else ctx->PSSetConstantBuffers(uint32_t(b.slot), 1, &b.buffer);
    }
}

// ---- Input layouts -----------------------------------------------------------------------------
GfxInputLayout* D3DShader::GetInputLayout(uint32_t formatId) {
    // The vertex program goes along because the device matches a layout against that program's
    // inputs.
    return D3DShader_FindOrCreateInputLayout(formatId, layouts, inputs, vsReflection.bytecode.data(),
                                             vsReflection.bytecode.size());
}

GfxInputLayout* D3DShader_FindOrCreateInputLayout(uint32_t formatId, InputLayoutCache& cache,
                                                  const std::vector<ShaderInput>& inputs, const void* bytecode,
                                                  size_t bytecodeSize) {
    // Repeated requests for one format are answered here without searching the list.
    if (cache.lastHit >= 0 && size_t(cache.lastHit) < cache.entries.size() &&
        cache.entries[size_t(cache.lastHit)].formatId == formatId)
        return cache.entries[size_t(cache.lastHit)].layout;
    for (size_t i = 0; i < cache.entries.size(); ++i)
        if (cache.entries[i].formatId == formatId) {
            cache.lastHit = int32_t(i);
            return cache.entries[i].layout;
        }
    std::vector<GfxInputElementDesc> elements;
    if (formatId & VF_CUSTOM_BIT) {
        if (const VertexFormat* f = VertexFormat_Get(int(formatId))) {
            // Driven by the shader's inputs: format elements the shader does not read are left
            // out, and an input the format lacks is skipped. Usage and semantic index must both
            // agree, and the first match is taken.
            for (const ShaderInput& in : inputs)
                for (size_t i = 0; i < f->m_elements.size() && i < f->m_inputElements.size(); ++i)
                    if (f->m_elements[i].usage == in.usage && int32_t(f->m_inputElements[i].SemanticIndex) == in.index) {
                        GfxInputElementDesc d = f->m_inputElements[i];
                        d.SemanticName = Shader_SemanticName(in.usage);
                        elements.push_back(d);
                        break;
                    }
        }
    } else {
        struct Place { int offset; GfxFormat format; };
        auto add = [&](const ShaderInput& in, Place p) {
            if (p.offset < 0) return;
            GfxInputElementDesc d;
            d.SemanticName = Shader_SemanticName(in.usage);
            d.SemanticIndex = uint32_t(in.index);
            d.Format = p.format;
            d.AlignedByteOffset = uint32_t(p.offset);
            elements.push_back(d);
        };
        const GfxFormat f3 = GFX_FORMAT_R32G32B32_FLOAT, c4 = GFX_FORMAT_R8G8B8A8_UNORM, f2 = GFX_FORMAT_R32G32_FLOAT;
        const Place none{-1, GFX_FORMAT_UNKNOWN};
        Place table[5] = {none, none, none, none, none};   // by usage 1..4
        // In these three layouts formatId equals the vertex size in bytes. For 24, two floats at
        // 0, a 4-byte colour at 8 and three floats at 12 end at 24. Any other id leaves the table
        // empty and so yields a null layout.
        if (formatId == 16) { table[1] = {0, f3}; table[2] = {12, c4}; }
        else if (formatId == 24) { table[1] = {12, f3}; table[2] = {8, c4}; table[4] = {0, f2}; }
        else if (formatId == 36) { table[1] = {0, f3}; table[3] = {12, f3}; table[2] = {24, c4}; table[4] = {28, f2}; }
        for (const ShaderInput& in : inputs)
            if (in.usage >= 1 && in.usage <= 4) add(in, table[in.usage]);
    }
    GfxInputLayout* layout = nullptr;
    if (!elements.empty() && GR_D3D_Device) {
        const GfxResult r = GR_D3D_Device->CreateInputLayout(elements.data(), uint32_t(elements.size()), bytecode,
                                                             bytecodeSize, &layout);
        if (GfxFailed(r)) {
            layout = nullptr;
            g_ErrorConsole.Output("Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
        }
    }
    // A null layout is cached too, so a mismatch is reported once and not on each request; it
    // stays null until the cache is released.
    cache.entries.push_back({formatId, layout});
    cache.lastHit = int32_t(cache.entries.size() - 1);
    return layout;
}

// ---- Device loss -------------------------------------------------------------------------------
void D3DShader_ReleaseAll() {
    // The shaders stay in the list, so indices held by entries still fit after
    // D3DShader_RecreateAll.
    for (auto& s : g_Shaders) s->ReleaseDevice();
}

void D3DShader_RecreateAll() {
    for (auto& s : g_Shaders) {
        // Layouts and buffers of the lost device have to go before new ones are made, or the cache
        // would keep handing out the old layouts.
        s->ReleaseDevice();
        s->CreateDevice();
    }
}

void D3DShader_FreeAll() {
    // Device objects are released before the list drops its shaders. Afterwards all earlier
    // indices are void, and new shaders start again from 0.
    D3DShader_ReleaseAll();
    g_Shaders.clear();
}
