// The user-program registry and the programs carried by the device (design note in the header).
#include "Compat/Graphics/Gfx_UserShaders.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <strings.h>

namespace {

// First header word of a user-program blob; GfxUserProgramBytecode writes it and
// GfxParseUserBytecode demands it. In little-endian memory its bytes 4B 4B 53 55 read as "KKSU".
constexpr uint32_t kMagic = 0x55534B4Bu;   // "KKSU"

// Programs keep their ids for the whole run: a deque never moves its elements.
std::deque<GfxUserProgram>& Registry() {
    static std::deque<GfxUserProgram> r;
    return r;
}
// Guards the registry. The public lookups and the registration take it before calling Programs(),
// so code running under Programs() must not take it again.
std::mutex g_registryLock;

inline float Clamp255(float x) { return x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x); }

// ---- Carried programs ----
void DefaultVertex(const GfxUserContext& k, const GfxVertexIn& in, GfxVertexOut& out) {
    // Elements are 64 bytes, so element 4 starts at byte 256 and ends at 320, the whole size
    // declared for the buffer. Without such a buffer bound, the identity passes the position
    // through as clip space.
    float m[16];
    if (!k.Floats(0, 4 * 64, 16, m)) {   // pf_Matrices[4]: world-view-projection
        std::memset(m, 0, sizeof m);
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    // Column-major product with w taken as 1: m[12..15] is the translation column. With an
    // identity matrix whose m[12] is 5, a position x of 2 gives a clip x of 7.
    for (int c = 0; c < 4; ++c)
        out.clip[c] = in.position[0] * m[c] + in.position[1] * m[4 + c] + in.position[2] * m[8 + c] + m[12 + c];
    for (int i = 0; i < 4; ++i) out.v[i] = in.colour[i];
    out.v[4] = in.texcoord[0];
    out.v[5] = in.texcoord[1];
    out.v[6] = 0.0f;
}

// Unpacks from the low byte up, so red comes first: 0x80FF4020 becomes 32, 64, 255, 128.
inline void Texel(uint32_t t, float c[4]) {
    for (int i = 0; i < 4; ++i) c[i] = float((t >> (8 * i)) & 0xFF);
}

bool PlainPixel(const GfxUserContext& k, const float* v, float out[4]) {
    float t[4];
    Texel(k.Sample(0, v[4], v[5]), t);
    // Both factors are on the 0..255 scale, so one division by 255 brings the product back to it.
    for (int i = 0; i < 4; ++i) out[i] = t[i] * v[i] / 255.0f;
    return true;
}

bool TintPixel(const GfxUserContext& k, const float* v, float out[4]) {
    float tint[4];
    // With no buffer bound the tint reads as zeros, so the pixel comes out as 0, 0, 0, 0 instead
    // of untinted.
    k.Floats(0, 0, 4, tint);
    PlainPixel(k, v, out);
    // A tint above 1 can leave the range: 200 times 1.5 is 300 and is held at 255.
    for (int i = 0; i < 4; ++i) out[i] = Clamp255(out[i] * tint[i]);
    return true;
}

// Works on premultiplied or straight colour alike: the inverse is taken against the alpha.
bool InvertPixel(const GfxUserContext& k, const float* v, float out[4]) {
    float strength = 0.0f;
    // Both reads leave zero on failure: strength 0 then returns the texture colour unchanged, and
    // straight alpha is assumed.
    k.Floats(0, 0, 1, &strength);
    float premultiply = 0.0f;
    k.Floats(0, 4, 1, &premultiply);
    float t[4];
    Texel(k.Sample(0, v[4], v[5]), t);
    const float full = premultiply != 0.0f ? t[3] : 255.0f;
    // Blends t towards full - t. With full 255 and t 200, strength 1 gives 55 and strength 0.5
    // gives 127.5. Premultiplied with alpha 128, a t of 100 becomes 28, so colour stays within its
    // alpha.
    for (int i = 0; i < 3; ++i) out[i] = Clamp255(t[i] + (full - 2.0f * t[i]) * strength);
    out[3] = t[3];
    for (int i = 0; i < 4; ++i) out[i] = out[i] * v[i] / 255.0f;
    return true;
}

bool SdfPixel(const GfxUserContext& k, const float* v, float out[4]) {
    float t[4];
    Texel(k.Sample(0, v[4], v[5]), t);
    // Maps the band 0.4375..0.5625 of alpha onto 0..1; an alpha of 0.53125 gives x = 0.75.
    float x = (t[3] / 255.0f - (0.5f - GFX_SDF_SOFTNESS)) / (2.0f * GFX_SDF_SOFTNESS);
    x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    for (int i = 0; i < 3; ++i) out[i] = t[i] * v[i] / 255.0f;
    // The smoothstep polynomial, matching the GLSL twin: x = 0.75 gives a coverage of 0.84375.
    // v[3] is already on the 0..255 scale, so no division follows.
    out[3] = x * x * (3.0f - 2.0f * x) * v[3];
    return true;
}

// ---- GLSL ES twins (the hardware device) ----
// Colours are on the 0..1 scale; texels are read as the native programs read them (8 bits).
const char* const kDefaultVsGlsl = R"(#version 300 es
uniform mat4 pf_Matrices[5];
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = pf_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";

// The shared head of the pixel twins: inputs, output and the base texture.
#define KK_GLSL_PS_HEAD                                                 \
    "#version 300 es\n"                                                 \
    "precision highp float;\n"                                          \
    "uniform sampler2D pf_BaseTexture;\n"                               \
    "in vec4 v_colour;\n"                                               \
    "in vec2 v_uv;\n"                                                   \
    "out vec4 o_colour;\n"                                              \
    "vec4 kk_texel() { return floor(texture(pf_BaseTexture, v_uv) * 255.0 + 0.5) / 255.0; }\n"

const char* const kPlainPsGlsl = KK_GLSL_PS_HEAD R"(
void main() { o_colour = kk_texel() * v_colour; }
)";

const char* const kTintPsGlsl = KK_GLSL_PS_HEAD R"(
uniform vec4 u_vTint;
void main() { o_colour = clamp(kk_texel() * v_colour * u_vTint, 0.0, 1.0); }
)";

// Follows InvertPixel with 1.0 in place of 255. The clamp comes before the vertex colour is
// multiplied in, in both versions.
const char* const kInvertPsGlsl = KK_GLSL_PS_HEAD R"(
uniform float g_Strength;
uniform float pf_pPreMultiplyAlpha;
void main() {
    vec4 t = kk_texel();
    float full = pf_pPreMultiplyAlpha != 0.0 ? t.a : 1.0;
    o_colour = vec4(clamp(t.rgb + (full - 2.0 * t.rgb) * g_Strength, 0.0, 1.0), t.a) * v_colour;
}
)";

// Built at run time so that the twin takes its band from the same constant as SdfPixel; nine
// significant digits are enough to reproduce a float exactly.
std::string SdfPsGlsl() {
    char softness[32];
    std::snprintf(softness, sizeof softness, "%.9g", double(GFX_SDF_SOFTNESS));
    return std::string(KK_GLSL_PS_HEAD) + "const float kSoftness = " + softness + R"(;
void main() {
    vec4 t = kk_texel();
    float a = smoothstep(0.5 - kSoftness, 0.5 + kSoftness, t.a);
    o_colour = vec4(t.rgb * v_colour.rgb, a * v_colour.a);
}
)";
}
#undef KK_GLSL_PS_HEAD

// Pushes straight into Registry(): GfxRegisterUserProgram would take the lock the caller already
// holds. The order fixes the ids, from 0x100 for kk_default_vs to 0x104 for kk_sdf_ps.
void AddCarried() {
    GfxUserProgram vs;
    vs.name = "kk_default_vs";
    vs.stage = 0;
    vs.buffers = {{"Matrices", 0, 320}};
    // Fields after the name: buffer index, offset, size, class, columns, rows, elements. Five 4x4
    // matrices of 64 bytes make the 320.
    vs.variables = {{"pf_Matrices", 0, 0, 320, 2, 4, 4, 5}};
    vs.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    vs.vertex = DefaultVertex;
    vs.glsl = kDefaultVsGlsl;
    Registry().push_back(vs);

    GfxUserProgram plain;
    plain.name = "kk_plain_ps";
    plain.stage = 1;
    plain.samplers = {{"pf_BaseTexture", 0}};
    plain.pixel = PlainPixel;
    plain.glsl = kPlainPsGlsl;
    Registry().push_back(plain);

    GfxUserProgram tint;
    tint.name = "kk_tint_ps";
    tint.stage = 1;
    tint.buffers = {{"Tint", 0, 16}};
    tint.variables = {{"u_vTint", 0, 0, 16, 1, 4, 1, 0}};
    tint.samplers = {{"pf_BaseTexture", 0}};
    tint.pixel = TintPixel;
    tint.glsl = kTintPsGlsl;
    Registry().push_back(tint);

    GfxUserProgram invert;
    invert.name = "kk_invert_ps";
    invert.stage = 1;
    invert.buffers = {{"Filter", 0, 48}};
    // Offsets follow 16-byte registers: a two-float vector at 12 would straddle one, so it starts
    // at 16. The last ends at 40 and the buffer is rounded up to 48. InvertPixel reads just the
    // first two.
    invert.variables = {{"g_Strength", 0, 0, 4, 0, 1, 1, 0},
                        {"pf_pPreMultiplyAlpha", 0, 4, 4, 0, 1, 1, 0},
                        {"pf_pTime", 0, 8, 4, 0, 1, 1, 0},
                        {"pf_pSurfaceDimensions", 0, 16, 8, 1, 2, 1, 0},
                        {"pf_pSurfaceTexelSize", 0, 24, 8, 1, 2, 1, 0},
                        {"pf_pCamOffset", 0, 32, 8, 1, 2, 1, 0}};
    invert.samplers = {{"pf_BaseTexture", 0}};
    invert.pixel = InvertPixel;
    invert.glsl = kInvertPsGlsl;
    Registry().push_back(invert);

    GfxUserProgram sdf;
    sdf.name = "kk_sdf_ps";
    sdf.stage = 1;
    sdf.samplers = {{"pf_BaseTexture", 0}};
    sdf.pixel = SdfPixel;
    sdf.glsl = SdfPsGlsl();
    Registry().push_back(sdf);
}

std::deque<GfxUserProgram>& Programs() {
    // The static's initialiser runs AddCarried once, before any caller sees the registry, so the
    // carried programs hold the first ids.
    static const bool once = (AddCarried(), true);
    (void)once;
    return Registry();
}

}  // namespace

bool GfxUserContext::Floats(int slot, int offset, int count, float* out) const {
    // The sum is made in size_t after the negative checks, so it cannot wrap. Offset 256 with 16
    // floats needs 320 bytes; a buffer of 319 is refused whole, with no partial copy.
    if (slot < 0 || slot >= GFX_CONSTANT_SLOTS || offset < 0 || count < 0 || !constants[slot] ||
        size_t(offset) + size_t(count) * 4 > sizes[slot]) {
        std::memset(out, 0, size_t(count > 0 ? count : 0) * 4);
        return false;
    }
    std::memcpy(out, constants[slot] + offset, size_t(count) * 4);
    return true;
}

int GfxRegisterUserProgram(const GfxUserProgram& program) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& r = Programs();
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i].name == program.name && r[i].stage == program.stage) {
            // Overwriting in place keeps the id and the address, so pointers handed out earlier
            // now show the new program.
            r[i] = program;
            return GFX_USER_PROGRAM_BASE + int(i);
        }
    r.push_back(program);
    return GFX_USER_PROGRAM_BASE + int(r.size() - 1);
}

// The match is case-sensitive. The pointer outlives the lock because entries are not removed or
// moved.
const GfxUserProgram* GfxFindUserProgram(const std::string& name, int stage) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    for (const GfxUserProgram& p : Programs())
        if (p.name == name && p.stage == stage) return &p;
    return nullptr;
}

const GfxUserProgram* GfxUserProgramById(int id) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& r = Programs();
    if (id < GFX_USER_PROGRAM_BASE || size_t(id - GFX_USER_PROGRAM_BASE) >= r.size()) return nullptr;
    return &r[size_t(id - GFX_USER_PROGRAM_BASE)];
}

std::vector<uint8_t> GfxUserProgramBytecode(const std::string& name, int stage) {
    const uint32_t words[4] = {kMagic, 1u, uint32_t(stage), uint32_t(name.size())};
    // Four header words, then the name: "kk_default_vs" has 13 characters and gives 29 bytes.
    std::vector<uint8_t> b(16 + name.size());
    std::memcpy(b.data(), words, 16);
    std::memcpy(b.data() + 16, name.data(), name.size());
    return b;
}

int GfxParseUserBytecode(const void* bytecode, size_t size, int stage) {
    if (!bytecode || size < 16) return 0;
    uint32_t w[4];
    // Copied out because the blob may not be aligned for 32-bit reads.
    std::memcpy(w, bytecode, 16);
    // The name must fill the rest of the blob exactly; trailing bytes make it invalid.
    if (w[0] != kMagic || w[1] != 1u || w[2] != uint32_t(stage) || w[3] != size - 16) return 0;
    const std::string name(static_cast<const char*>(bytecode) + 16, w[3]);
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& r = Programs();
    // An entry without a native function for the stage does not count, even when it has a GLSL
    // twin.
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i].name == name && r[i].stage == stage && (stage == 0 ? r[i].vertex != nullptr : r[i].pixel != nullptr))
            return GFX_USER_PROGRAM_BASE + int(i);
    return 0;
}

uint32_t GfxUserProgramInputs(const GfxUserProgram& program) {
    uint32_t bits = 0;
    for (const GfxUserInput& in : program.inputs) {
        // Only the first set of each semantic maps to a bit; a TEXCOORD with index 1 adds nothing,
        // nor does an unknown semantic.
        if (in.index != 0) continue;
        const char* s = in.semantic.c_str();
        if (strcasecmp(s, "POSITION") == 0) bits |= GFX_INPUT_POSITION;
        else if (strcasecmp(s, "COLOR") == 0) bits |= GFX_INPUT_COLOUR;
        else if (strcasecmp(s, "NORMAL") == 0) bits |= GFX_INPUT_NORMAL;
        else if (strcasecmp(s, "TEXCOORD") == 0) bits |= GFX_INPUT_TEXCOORD;
    }
    return bits;
}
