// Built-in shader programs: the bytecode names and the vertex programs. The pixel programs are
// inlined into the rasteriser's span loops (Gfx_Raster.cpp), where they run per pixel.
#include "Compat/Graphics/Gfx_Shaders.h"

#include "Compat/Graphics/Gfx_GL.h"
#include "Compat/Graphics/Gfx_UserShaders.h"

#include <cmath>
#include <cstring>

namespace {

// Hands out the 16-byte blobs that name the built-in programs, turns blobs back into program ids,
// and runs the vertex programs on the CPU. A table of ids, stages and inputs drives all the
// lookups, so a blob made here parses back to the id it was made from. The resulting id then
// selects the inputs to match and the work done per vertex. Parsing and input queries also accept
// ids of user and GLSL programs, which are passed on to their own modules.
struct ProgramInfo {
    GfxBuiltinShader id;
    int stage;           // 0 vertex, 1 pixel
    uint32_t inputs;     // vertex programs: the inputs they declare
    bool textured;       // pixel programs: sample t0 with s0
};

// One row per program.
constexpr ProgramInfo kPrograms[] = {
    {GFX_SHADER_COLOUR_VS, 0, GFX_INPUT_POSITION | GFX_INPUT_COLOUR, false},
    {GFX_SHADER_COLOUR_PS, 1, 0, false},
    {GFX_SHADER_TEXTURED_VS, 0, GFX_INPUT_POSITION | GFX_INPUT_COLOUR | GFX_INPUT_TEXCOORD, false},
    {GFX_SHADER_TEXTURED_PS, 1, 0, true},
    {GFX_SHADER_UNLIT3D_VS, 0, GFX_INPUT_POSITION | GFX_INPUT_NORMAL | GFX_INPUT_COLOUR | GFX_INPUT_TEXCOORD, false},
    {GFX_SHADER_UNLIT3D_PS, 1, 0, true},
    {GFX_SHADER_LIT3D_VS, 0, GFX_INPUT_POSITION | GFX_INPUT_NORMAL | GFX_INPUT_COLOUR | GFX_INPUT_TEXCOORD, false},
    {GFX_SHADER_LIT3D_PS, 1, 0, true},
};

// Returns null for an id outside the table, which callers turn into 0, false or a refusal.
const ProgramInfo* Find(int id) {
    for (const ProgramInfo& p : kPrograms)
        if (p.id == id) return &p;
    return nullptr;
}

// Row id - 1 holds the blob of program id, so ids must run from 1 to 8 without leaving this array;
// a ninth program needs a ninth row.
uint8_t g_blobs[8][16];
bool g_blobsMade = false;

void MakeBlobs() {
    if (g_blobsMade) return;
    for (const ProgramInfo& p : kPrograms) {
        uint8_t* b = g_blobs[p.id - 1];
        const uint32_t words[4] = {0x42534B4Bu /* "KKSB" */, 1u, uint32_t(p.stage), uint32_t(p.id)};
        std::memcpy(b, words, 16);
    }
    g_blobsMade = true;
}

// Treats p as a row vector with w = 1, so m[12..15] is the translation. An identity matrix with
// m[12] = 5 takes (1, 2, 3) to (6, 2, 3, 1).
inline void Transform(const float* m, const float p[3], float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

inline float Saturate(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

}  // namespace

const uint8_t* GfxBuiltinShaderBytecode(GfxBuiltinShader program, size_t* size) {
    // Must come before the indexing below, since an unknown id would land outside g_blobs.
    if (!Find(program)) { if (size) *size = 0; return nullptr; }
    MakeBlobs();
    if (size) *size = 16;
    return g_blobs[program - 1];
}

int GfxParseShaderBytecode(const void* bytecode, size_t size, int stage) {
    if (const int user = GfxParseUserBytecode(bytecode, size, stage)) return user;
    if (!bytecode || size != 16) return 0;
    uint32_t w[4];
    // Copied out rather than cast, because the caller's bytes need not be aligned for 32-bit
    // reads.
    std::memcpy(w, bytecode, 16);
    if (w[0] != 0x42534B4Bu || w[1] != 1u || w[2] != uint32_t(stage)) return 0;
    const ProgramInfo* p = Find(int(w[3]));
    // The id's own stage is checked as well as the blob's stage word: a blob claiming stage 0 with
    // id 2 is refused, because program 2 is a pixel program.
    return (p && p->stage == stage) ? p->id : 0;
}

uint32_t GfxShaderInputs(int vertexProgram) {
    if (vertexProgram >= GFX_GLSL_PROGRAM_BASE) return GfxGLProgramInputs(vertexProgram);
    if (const GfxUserProgram* u = GfxUserProgramById(vertexProgram)) return GfxUserProgramInputs(*u);
    const ProgramInfo* p = Find(vertexProgram);
    return p ? p->inputs : 0;
}

bool GfxPixelProgramTextured(int pixelProgram) {
    const ProgramInfo* p = Find(pixelProgram);
    return p && p->textured;
}

void GfxRunVertexProgram(int program, const GfxProgramConstants& k, const GfxVertexIn& in, GfxVertexOut& out) {
    // The clip position is left undivided; w stays in out.clip[3].
    Transform(k.transform.worldviewprojmat, in.position, out.clip);
    float r = in.colour[0], g = in.colour[1], b = in.colour[2];
    if (program == GFX_SHADER_LIT3D_VS && k.vmat.lightingenable) {
        const float* w = k.transform.worldmat;
        float wp[4];
        Transform(w, in.position, wp);
        float n[3];
        // Normals use only the upper 3 x 3 part, so moving an object does not change its lighting.
        for (int c = 0; c < 3; ++c) n[c] = in.normal[0] * w[c] + in.normal[1] * w[4 + c] + in.normal[2] * w[8 + c];
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A zero normal stays zero instead of becoming NaN, and then gets no directional light.
        if (len > 0.0f) for (float& x : n) x /= len;
        float sum[3] = {k.lights.ambientcol[0], k.lights.ambientcol[1], k.lights.ambientcol[2]};
        for (const GfxLightConstant& l : k.lights.m_dirlights) {
            const float* d = l.vector;
            const float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A zero direction marks an unused slot, as when no lighting buffer is bound, and
            // would divide by zero below.
            if (dl <= 0.0f) continue;
            // Negated because the vector points the way the light travels. A normal (0, 1, 0)
            // under a light (0, -2, 0) gives -(-2) / 2 = 1, full strength.
            const float i = -(n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / dl;
            if (i > 0.0f) for (int c = 0; c < 3; ++c) sum[c] += l.colour[c] * i;
        }
        for (const GfxLightConstant& l : k.lights.m_pointlights) {
            const float range = l.vector[3];
            if (!(range > 0.0f)) continue;
            const float L[3] = {l.vector[0] - wp[0], l.vector[1] - wp[1], l.vector[2] - wp[2]};
            const float d = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
            if (d >= range) continue;
            // Falls off linearly to nothing at the range: with range 10, a vertex 2.5 away gets
            // 0.75 of the light.
            const float atten = 1.0f - d / range;
            // A vertex exactly at the light has no direction to it, so it counts as fully facing.
            const float i = d > 0.0f ? (n[0] * L[0] + n[1] * L[1] + n[2] * L[2]) / d : 1.0f;
            if (i > 0.0f) for (int c = 0; c < 3; ++c) sum[c] += l.colour[c] * i * atten;
        }
        // Clamped only after all lights are summed, which keeps the colour within its 0..255
        // scale. Alpha is not lit.
        r *= Saturate(sum[0]);
        g *= Saturate(sum[1]);
        b *= Saturate(sum[2]);
    }
    out.v[0] = r;
    out.v[1] = g;
    out.v[2] = b;
    out.v[3] = in.colour[3];
    out.v[4] = in.texcoord[0];
    out.v[5] = in.texcoord[1];
    float fog = 0.0f;
    if (k.vmat.fogenable) {
        const float* wv = k.transform.worldviewmat;
        // Only the z column of the world-view product is needed. With fogstart 10 and rcpfogrange
        // 0.05, a view depth of 20 gives (20 - 10) * 0.05 = 0.5 fog.
        const float viewZ = in.position[0] * wv[2] + in.position[1] * wv[6] + in.position[2] * wv[10] + wv[14];
        fog = Saturate((viewZ - k.vmat.fogstart) * k.vmat.rcpfogrange);
    }
    out.v[6] = fog;
}
