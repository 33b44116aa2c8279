// Render-state cache, state shadow and state objects (design note in the header).
#include "Files/Graphics_API/WinMetro/StateManagerM.h"

#include "Compat/Graphics/Gfx_Shaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <cstring>

// Carries render and sampler states from a cache down to device objects in three stages. Setters
// on RenderStateManager record the wanted values and mark those that differ from what was last
// applied. Flush passes the marked ones to GR_D3D_SetRenderState and GR_D3D_SetSamplerState, which
// store them in g_StateShadow and mark a group dirty in g_D3DStateManager. D3DStateManager::Apply
// then rebuilds and binds the objects and constant buffers of the dirty groups. Flush must
// therefore run before Apply for a cached change to reach a draw. Resetting or restoring the
// shadow writes it directly, past the cache.
RenderStateManager g_RenderStateManager;
constinit D3DStateShadow g_StateShadow;
// Copies the lighting flag of g_StateShadow and has to be updated wherever that changes. It starts
// from a fresh D3DStateShadow because a constant initialiser cannot read the mutable
// g_StateShadow.
constinit bool lightingEnableMirror = D3DStateShadow{}.lightingEnable;
D3DStateManager g_D3DStateManager;
D3DLightData g_LightData;

namespace {

constinit D3DStateShadow g_SavedShadow;   // one-deep save slot; a copy of the load state at first
uint32_t g_StagesBound = 0;   // bit per stage holding a texture
int g_HeaderVersion = 2;


// Defaults of the render states; 0 is reserved and never reset.
const int32_t kRenderDefaults[RS_RENDER_STATES] = {
    0,  0, 3, 2, 1, 0, 5, 6, 0, 4,          // 0..9
    0,  5, 1, 0, 0, 0, 1, 0, 0x3F800000, 0, // 10..19 (17 fog start 0.0, 18 fog end 1.0)
    0,  0, 0, 3, 15, 0, 1, 1, 1, 8,         // 20..29
    0, -1, -1, 0, 5, 6,                     // 30..35
};
// Defaults of a stage's sampler states (5..7 are float bits).
const int32_t kSamplerDefaults[RS_SAMPLER_STATES] = {1, 1, 1, 1, 1, 0, 0x41800000 /* 16.0 */, 0, 16, 2};

}  // namespace

// Float states travel through the integer cache as their bit pattern, 1.0 as 0x3F800000. The cache
// compares those bits, so 0.0 and -0.0 count as different values.
int32_t RS_FloatBits(float f) { int32_t b; std::memcpy(&b, &f, 4); return b; }
float RS_BitsFloat(int32_t bits) { float f; std::memcpy(&f, &bits, 4); return f; }

// ---- RenderStateManager ------------------------------------------------------------------------
void RenderStateManager::SetRenderBit(int id, int32_t value) {
    currentRender[id] = value;
    const uint64_t bit = uint64_t(1) << id;
    if (value != appliedRender[id]) renderDirty |= bit; else renderDirty &= ~bit;
}

void RenderStateManager::SetSamplerBit(int stage, int index, int32_t value) {
    currentSampler[stage][index] = value;
    // Numbers the states of all stages in one row over two 64-bit words. With 10 states a stage,
    // stage 6 index 5 is 65, which is bit 1 of word 1.
    const int b = stage * RS_SAMPLER_STATES + index;
    const uint64_t bit = uint64_t(1) << (b & 63);
    if (value != appliedSampler[stage][index]) samplerDirty[b >> 6] |= bit; else samplerDirty[b >> 6] &= ~bit;
}

void RenderStateManager::SetRenderState(int id, int32_t value) {
    if (id < 0 || id >= RS_RENDER_STATES || currentRender[id] == value) return;
    SetRenderBit(id, value);
    UpdateAnyDirty();
}

void RenderStateManager::SetSamplerState(int stage, int index, int32_t value) {
    if (stage < 0 || stage >= RS_STAGES || index < 0 || index >= RS_SAMPLER_STATES) return;
    if (currentSampler[stage][index] == value) return;
    SetSamplerBit(stage, index, value);
    UpdateAnyDirty();
}

// Answers from the cache, so a value not flushed yet is already visible. An id out of range gives
// 0, the same as a real 0.
int32_t RenderStateManager::GetRenderState(int id) const {
    return id >= 0 && id < RS_RENDER_STATES ? currentRender[id] : 0;
}
int32_t RenderStateManager::GetSamplerState(int stage, int index) const {
    if (stage < 0 || stage >= RS_STAGES || index < 0 || index >= RS_SAMPLER_STATES) return 0;
    return currentSampler[stage][index];
}
int32_t RenderStateManager::GetAppliedSamplerState(int stage, int index) const {
    if (stage < 0 || stage >= RS_STAGES || index < 0 || index >= RS_SAMPLER_STATES) return 0;
    return appliedSampler[stage][index];
}

void RenderStateManager::Flush() {
    if (renderDirty) {
        // Each pass handles the lowest set bit and then clears it with bits & (bits - 1): 0b1010
        // visits 1, then 3. The loop condition also keeps __builtin_ctzll from seeing 0, for which
        // its result is undefined.
        for (uint64_t bits = renderDirty; bits; bits &= bits - 1) {
            const int id = __builtin_ctzll(bits);
            GR_D3D_SetRenderState(id, currentRender[id]);
            appliedRender[id] = currentRender[id];
        }
        renderDirty = 0;
    }
    for (int w = 0; w < 2; ++w) {
        for (uint64_t bits = samplerDirty[w]; bits; bits &= bits - 1) {
            const int b = w * 64 + __builtin_ctzll(bits);
            const int stage = b / RS_SAMPLER_STATES, index = b % RS_SAMPLER_STATES;
            GR_D3D_SetSamplerState(stage, index, currentSampler[stage][index]);
            appliedSampler[stage][index] = currentSampler[stage][index];
        }
        samplerDirty[w] = 0;
    }
    anyDirty = 0;
}

// Sends every cached value whether or not it counts as applied, for when the shadow was written
// past the cache, as in GR_D3D_ResetStates.
void RenderStateManager::FlushAll() {
    // The masks set exactly one bit per existing state, since Flush turns bit positions into array
    // indices. The second sampler word holds what is left past 64, so 80 states would use its low
    // 16 bits. The total has to stay between 64 and 127 for that shift to work.
    renderDirty = (uint64_t(1) << RS_RENDER_STATES) - 1;
    samplerDirty[0] = ~uint64_t(0);
    samplerDirty[1] = (uint64_t(1) << (RS_STAGES * RS_SAMPLER_STATES - 64)) - 1;
    Flush();
}

void RenderStateManager::Reset() {
    for (int i = 1; i < RS_RENDER_STATES; ++i) currentRender[i] = appliedRender[i] = kRenderDefaults[i];
    for (int s = 0; s < RS_STAGES; ++s)
        for (int i = 0; i < RS_SAMPLER_STATES; ++i) currentSampler[s][i] = appliedSampler[s][i] = kSamplerDefaults[i];
    // Current and applied agree now, so the bits are set by hand to make the next Flush send the
    // defaults. Nothing reaches the shadow until then, and the push stack is left as it is.
    renderDirty = (uint64_t(1) << RS_RENDER_STATES) - 1;
    samplerDirty[0] = ~uint64_t(0);
    samplerDirty[1] = (uint64_t(1) << (RS_STAGES * RS_SAMPLER_STATES - 64)) - 1;
    UpdateAnyDirty();
}

void RenderStateManager::PushStates() {
    std::memcpy(stack[depth].render, currentRender, sizeof currentRender);
    std::memcpy(stack[depth].sampler, currentSampler, sizeof currentSampler);
    if (depth > RS_STACK_DEPTH - 2) g_ErrorConsole.Output("GPU state stack has run out of space\n");
    else ++depth;
}

void RenderStateManager::PopStates() {
    if (depth < 1) g_ErrorConsole.Output("Attempting to drop below bottom of GPU state stack\n");
    else --depth;
    const Entry& e = stack[depth];
    // Goes through SetRenderBit instead of copying the arrays, so the dirty bits follow. A state
    // changed and then popped with no flush between ends up clean again.
    for (int i = 0; i < RS_RENDER_STATES; ++i)
        if (e.render[i] != currentRender[i]) SetRenderBit(i, e.render[i]);
    for (int s = 0; s < RS_STAGES; ++s)
        for (int i = 0; i < RS_SAMPLER_STATES; ++i)
            if (e.sampler[s][i] != currentSampler[s][i]) SetSamplerBit(s, i, e.sampler[s][i]);
    UpdateAnyDirty();
}

int32_t RenderStateManager::PeekPrevState(int id) {
    if (depth < 1) {
        g_ErrorConsole.Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    // depth is the next free slot, so the latest push lies one below it.
    return id >= 0 && id < RS_RENDER_STATES ? stack[depth - 1].render[id] : 0;
}

// ---- Operations on the cache -------------------------------------------------------------------
void GR_D3D_SetBlendMode(int mode) {
    int32_t src = 5, dst = 6;                  // normal: source alpha, inverse source alpha
    switch (mode) {
    case 1: src = 5; dst = 2; break;           // add
    case 2: src = 5; dst = 4; break;           // max
    case 3: src = 1; dst = 4; break;           // subtract
    default: break;
    }
    RenderStateManager& m = g_RenderStateManager;
    m.SetRenderState(RS_SRCBLEND, src);
    m.SetRenderState(RS_SRCBLENDALPHA, src);
    m.SetRenderState(RS_DESTBLEND, dst);
    m.SetRenderState(RS_DESTBLENDALPHA, dst);
}

void GR_D3D_SetLightingEnable(bool on) { g_RenderStateManager.SetRenderState(RS_LIGHTING, on ? 1 : 0); }

// Leaves the mip filter alone, so a stage whose mip filter is 2 stays anisotropic whatever is set
// here (see D3DState_Filter).
void GR_D3D_SetTextureFiltering(bool linear) {
    for (int s = 0; s < RS_STAGES; ++s) {
        g_RenderStateManager.SetSamplerState(s, SS_MAGFILTER, linear ? 1 : 0);
        g_RenderStateManager.SetSamplerState(s, SS_MINFILTER, linear ? 1 : 0);
    }
}

void GR_D3D_ResetStates() {
    if (!GR_D3D_Device) return;
    // The values written here are provisional: FlushAll below stores the cached values over them,
    // so the cache decides which blend, cull and depth settings remain.
    GR_D3D_ResetStateShadow();
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    baseTextureStage = 0;
    GR_D3D_SetTexture(0, nullptr);
    GR_D3D_SetTextureFiltering(GR_D3D_GetInterpolate());
    VertexBuilder_Flush();
    g_RenderStateManager.FlushAll();
}

// ---- State shadow ------------------------------------------------------------------------------
void GR_D3D_SetHeaderVersion(int version) { g_HeaderVersion = version; }
int GR_D3D_GetHeaderVersion() { return g_HeaderVersion; }

void GR_D3D_SetRenderState(int id, int32_t v) {
    D3DStateShadow& s = g_StateShadow;
    uint32_t group = 0;
    switch (id) {
    case RS_ZENABLE:
        s.depthEnable = v != 0;
        // With a header version below 2, switching the depth test also switches depth writes; an
        // RS_ZWRITEENABLE that arrives later still overrides that.
        if (g_HeaderVersion < 2) s.depthWrite = v != 0;
        group = SD_DEPTHSTENCIL; break;
    case RS_FILLMODE: s.fillMode = v; group = SD_RASTER; break;
    case RS_ZWRITEENABLE: s.depthWrite = v != 0; group = SD_DEPTHSTENCIL; break;
    case RS_ALPHATESTENABLE: s.alphaTestEnable = v != 0; group = SD_PIXEL_CONSTANTS; break;
    case RS_SRCBLEND: s.srcBlend = v; group = SD_BLEND; break;
    case RS_DESTBLEND: s.destBlend = v; group = SD_BLEND; break;
    case RS_CULLMODE: s.cullMode = v; group = SD_RASTER; break;
    case RS_ZFUNC: s.depthFunc = v; group = SD_DEPTHSTENCIL; break;
    case RS_ALPHAREF: s.alphaRef = v; group = SD_PIXEL_CONSTANTS; break;
    case RS_ALPHABLENDENABLE: s.blendEnable = v != 0; group = SD_BLEND; break;
    case RS_FOGENABLE: s.fogEnable = v != 0; group = SD_PIXEL_CONSTANTS | SD_VERTEX_CONSTANTS; break;
    case RS_FOGCOLOR: s.fogColour = uint32_t(v); group = SD_PIXEL_CONSTANTS; break;
    case RS_FOGSTART: s.fogStart = RS_BitsFloat(v); group = SD_VERTEX_CONSTANTS; break;
    case RS_FOGEND: s.fogEnd = RS_BitsFloat(v); group = SD_VERTEX_CONSTANTS; break;
    case RS_LIGHTING:
        s.lightingEnable = v != 0;
        lightingEnableMirror = s.lightingEnable;
        group = SD_VERTEX_CONSTANTS; break;
    case RS_COLORWRITEENABLE: s.colourWriteMask = v; group = SD_BLEND; break;
    case RS_STENCILENABLE: s.stencilEnable = v != 0; group = SD_DEPTHSTENCIL; break;
    case RS_STENCILFAIL: s.stencilFailOp = v; group = SD_DEPTHSTENCIL; break;
    case RS_STENCILZFAIL: s.stencilDepthFailOp = v; group = SD_DEPTHSTENCIL; break;
    case RS_STENCILPASS: s.stencilPassOp = v; group = SD_DEPTHSTENCIL; break;
    case RS_STENCILFUNC: s.stencilFunc = v; group = SD_DEPTHSTENCIL; break;
    case RS_STENCILREF: s.stencilRef = v; group = SD_DEPTHSTENCIL; break;
    case RS_STENCILMASK: s.stencilReadMask = v; group = SD_DEPTHSTENCIL; break;
    case RS_STENCILWRITEMASK: s.stencilWriteMask = v; group = SD_DEPTHSTENCIL; break;
    case RS_SRCBLENDALPHA: s.srcBlendAlpha = v; group = SD_BLEND; break;
    case RS_DESTBLENDALPHA: s.destBlendAlpha = v; group = SD_BLEND; break;
    default: return;   // kept by the cache only
    }
    g_D3DStateManager.dirty |= group;
}

void GR_D3D_SetSamplerState(int stage, int index, int32_t v) {
    if (stage < 0 || stage >= RS_STAGES) return;
    D3DStateShadow& s = g_StateShadow;
    switch (index) {
    case SS_MAGFILTER: s.magFilter[stage] = v; break;
    case SS_MINFILTER: s.minFilter[stage] = v; break;
    case SS_ADDRESSU: s.addressU[stage] = v; break;
    case SS_ADDRESSV: s.addressV[stage] = v; break;
    case SS_MIPFILTER: s.mipFilter[stage] = v; break;
    case SS_MINMIP: s.minLod[stage] = RS_BitsFloat(v); break;
    case SS_MAXMIP: s.maxLod[stage] = RS_BitsFloat(v); break;
    case SS_MIPBIAS: s.lodBias[stage] = RS_BitsFloat(v); break;
    case SS_MAXANISO: s.maxAniso[stage] = v; break;
    default: return;
    }
    // For a stage without a texture the value only waits in the shadow; GR_D3D_MarkStageBound
    // marks the sampler once a texture arrives.
    if (g_StagesBound & (1u << stage)) g_D3DStateManager.dirty |= SD_SAMPLER(stage);
}

void GR_D3D_MarkStageBound(int stage, bool bound) {
    if (stage < 0 || stage >= RS_STAGES) return;
    if (bound) {
        // Only the change from empty to bound marks the sampler, to pick up values set meanwhile.
        // Swapping one texture for another keeps the sampler object.
        if (!(g_StagesBound & (1u << stage))) g_D3DStateManager.dirty |= SD_SAMPLER(stage);
        g_StagesBound |= 1u << stage;
    } else {
        g_StagesBound &= ~(1u << stage);
    }
}

void GR_D3D_ResetStateShadow() {
    D3DStateShadow& s = g_StateShadow;
    // The fields below are written without GR_D3D_SetRenderState, so the groups must be marked by
    // hand. Fields not listed, such as stencil and fog, keep their values.
    g_D3DStateManager.dirty |= 0x3FFE;
    s.srcBlend = s.srcBlendAlpha = 2;
    s.destBlend = s.destBlendAlpha = 1;
    s.cullMode = 0;
    s.lightingEnable = lightingEnableMirror = true;
    s.blendEnable = false;
    s.depthEnable = true;
    s.fillMode = 3;
}

// A second save overwrites the first. The cache's own values are not part of it.
void GR_D3D_SaveStateShadow() { g_SavedShadow = g_StateShadow; }
void GR_D3D_RestoreStateShadow() {
    g_StateShadow = g_SavedShadow;
    g_D3DStateManager.dirty |= 0x3FFE;
    lightingEnableMirror = g_StateShadow.lightingEnable;
}

// ---- Translations ------------------------------------------------------------------------------
uint32_t D3DState_ColourBlend(int32_t v) { return (v >= 2 && v <= 11) || v == 14 || v == 15 ? uint32_t(v) : 1u; }
// Direct3D does not accept colour factors in the alpha slots, so each one turns into its alpha
// counterpart: 3 (source colour) gives 5 (source alpha), and 10 (inverse destination colour) gives
// 8.
uint32_t D3DState_AlphaBlend(int32_t v) {
    switch (v) {
    case 2: return 2;
    case 3: case 5: return 5;
    case 4: case 6: return 6;
    case 7: case 9: return 7;
    case 8: case 10: return 8;
    case 11: case 14: case 15: return uint32_t(v);
    default: return 1;
    }
}
uint32_t D3DState_Comparison(int32_t v) { return v >= 1 && v <= 7 ? uint32_t(v) : 8u; }
uint32_t D3DState_StencilOp(int32_t v) { return v >= 2 && v <= 8 ? uint32_t(v) : 1u; }
uint32_t D3DState_CullMode(int32_t v) { return v == 1 ? GFX_CULL_FRONT : v == 2 ? GFX_CULL_BACK : GFX_CULL_NONE; }
uint32_t D3DState_FillMode(int32_t v) { return v == 1 || v == 2 ? GFX_FILL_WIREFRAME : GFX_FILL_SOLID; }
// A mip value of 2 overrides the other two. Otherwise the Direct3D filter bits are combined: mag
// 1, min 1, mip 0 gives 0x14, linear with point-sampled mips.
uint32_t D3DState_Filter(int32_t mag, int32_t min, int32_t mip) {
    if (mip == 2) return GFX_FILTER_ANISOTROPIC;
    return (mag == 1 ? 0x4u : 0u) | (min == 1 ? 0x10u : 0u) | (mip == 1 ? 0x1u : 0u);
}

// ---- D3DStateManager ---------------------------------------------------------------------------
namespace {

// Nulling the pointer makes a second release harmless and lets UploadConstants see that its buffer
// must be created again.
template <class T> void SafeRelease(T*& p) { if (p) { p->Release(); p = nullptr; } }

// Creates (once) and fills a constant buffer in place.
void UploadConstants(GfxBuffer*& buffer, const void* data, uint32_t size) {
    if (!buffer) {
        GfxBufferDesc d;
        // Direct3D wants constant buffers in multiples of 16 bytes: 20 rounds up to 32. The size
        // is fixed at creation, so a given buffer must keep being filled from the same struct.
        d.ByteWidth = (size + 15) & ~15u;
        d.Usage = GFX_USAGE_DEFAULT;
        d.BindFlags = GFX_BIND_CONSTANT_BUFFER;
        GR_D3D_CHECK(GR_D3D_Device->CreateBuffer(&d, nullptr, &buffer), "GR_D3D_Device->CreateBuffer");
        if (!buffer) return;
    }
    GR_D3D_Context->UpdateSubresource(buffer, 0, nullptr, data, 0, 0);
}

}  // namespace

// Without a device the dirty groups stay marked for later. Pass fixedFunction as true for draws
// with the built-in shaders; otherwise the constant groups are skipped, so they do not replace
// what a script's shader has bound in the same slots.
void D3DStateManager::Apply(bool fixedFunction) {
    if (dirty == 0 || !GR_D3D_Device) return;
    const D3DStateShadow& s = g_StateShadow;
    GfxDeviceContext* ctx = GR_D3D_Context;
    if (fixedFunction) {
        if (dirty & SD_TRANSFORM) {
            GfxTransformConstants t;
            Matrix44 world, worldView, wvp;
            GR_D3D_GetMatrix(MATRIX_WORLD, world);
            GR_D3D_GetMatrix(MATRIX_WORLD_VIEW, worldView);
            GR_D3D_GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, wvp);
            std::memcpy(t.worldmat, world.m, 64);
            std::memcpy(t.worldviewmat, worldView.m, 64);
            std::memcpy(t.worldviewprojmat, wvp.m, 64);
            UploadConstants(transformConstants, &t, sizeof t);
            ctx->VSSetConstantBuffers(0, 1, &transformConstants);
        }
        if (dirty & SD_VERTEX_CONSTANTS) {
            GfxVertexMaterialConstants v;
            v.lightingenable = s.lightingEnable ? 1 : 0;
            v.fogenable = s.fogEnable ? 1 : 0;
            v.fogstart = s.fogStart;
            const float range = s.fogEnd - s.fogStart;
            // Fog from 100 to 300 gives 1 / 200 = 0.005. An empty or reversed range uses 1, which
            // avoids a division by zero and a negative factor.
            v.rcpfogrange = range > 0.0f ? 1.0f / range : 1.0f;
            UploadConstants(vertexConstants, &v, sizeof v);
            ctx->VSSetConstantBuffers(1, 1, &vertexConstants);
        }
        if (dirty & SD_LIGHT_CONSTANTS) {
            GfxLightingConstants l;
            std::memcpy(l.ambientcol, g_LightData.ambient, 16);
            // Each light index owns a slot in both arrays, and both start as this black light.
            // Light 3 of kind 1 then fills m_pointlights[3] while m_dirlights[3] stays black; a
            // disabled light leaves both black.
            const GfxLightConstant neutral = {{0, 1, 0, 1}, {0, 0, 0, 0}};
            for (int i = 0; i < 8; ++i) {
                l.m_dirlights[i] = l.m_pointlights[i] = neutral;
                const auto& src = g_LightData.lights[i];
                if (!src.enabled) continue;
                GfxLightConstant& e = src.kind == 1 ? l.m_pointlights[i] : l.m_dirlights[i];
                e = {{src.vector[0], src.vector[1], src.vector[2], src.range},
                     {src.colour[0], src.colour[1], src.colour[2], src.colour[3]}};
            }
            UploadConstants(lightConstants, &l, sizeof l);
            ctx->VSSetConstantBuffers(2, 1, &lightConstants);
        }
        if (dirty & SD_PIXEL_CONSTANTS) {
            GfxPixelMaterialConstants p{};
            p.fogenable = s.fogEnable ? 1 : 0;
            // Component 0 sits in the lowest byte: 0x00FF8000 gives 0, 0.502, 1.
            p.fogcol[0] = float(s.fogColour & 0xFF) * (1.0f / 255.0f);
            p.fogcol[1] = float((s.fogColour >> 8) & 0xFF) * (1.0f / 255.0f);
            p.fogcol[2] = float((s.fogColour >> 16) & 0xFF) * (1.0f / 255.0f);
            p.alphatestenable = s.alphaTestEnable ? 1 : 0;
            p.alpharef = float(s.alphaRef) / 255.0f;
            UploadConstants(pixelConstants, &p, sizeof p);
            ctx->PSSetConstantBuffers(0, 1, &pixelConstants);
        }
    }
    if (dirty & SD_BLEND) {
        // State objects cannot be edited after creation, so a change of one field means a new
        // object. The old one is released first.
        SafeRelease(blendState);
        GfxBlendDesc d;
        for (auto& t : d.RenderTarget) t = GfxRenderTargetBlendDesc{false, GfxBlend(1), GfxBlend(1), GfxBlendOp(1),
                                                                      GfxBlend(1), GfxBlend(1), GfxBlendOp(1), 0};
        GfxRenderTargetBlendDesc& t = d.RenderTarget[0];
        t.BlendEnable = s.blendEnable;
        t.SrcBlend = GfxBlend(D3DState_ColourBlend(s.srcBlend));
        t.DestBlend = GfxBlend(D3DState_ColourBlend(s.destBlend));
        t.BlendOp = GFX_BLEND_OP_ADD;
        t.SrcBlendAlpha = GfxBlend(D3DState_AlphaBlend(s.srcBlendAlpha));
        t.DestBlendAlpha = GfxBlend(D3DState_AlphaBlend(s.destBlendAlpha));
        t.BlendOpAlpha = GFX_BLEND_OP_ADD;
        t.RenderTargetWriteMask = uint8_t(s.colourWriteMask & 0xF);
        GR_D3D_CHECK(GR_D3D_Device->CreateBlendState(&d, &blendState), "GR_D3D_Device->CreateBlendState");
        // Blend factors 14 and 15 read this constant, so they act as 0 and 1.
        const float factor[4] = {0, 0, 0, 0};
        ctx->OMSetBlendState(blendState, factor, 0xFFFFFFFFu);
    }
    if (dirty & SD_DEPTHSTENCIL) {
        SafeRelease(depthStencilState);
        GfxDepthStencilDesc d;
        d.DepthEnable = s.depthEnable;
        d.DepthWriteMask = s.depthWrite ? GFX_DEPTH_WRITE_MASK_ALL : GFX_DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = GfxComparison(D3DState_Comparison(s.depthFunc));
        d.StencilEnable = s.stencilEnable;
        d.StencilReadMask = uint8_t(s.stencilReadMask & 0xFF);
        d.StencilWriteMask = uint8_t(s.stencilWriteMask & 0xFF);
        d.FrontFace.StencilFailOp = GfxStencilOp(D3DState_StencilOp(s.stencilFailOp));
        d.FrontFace.StencilDepthFailOp = GfxStencilOp(D3DState_StencilOp(s.stencilDepthFailOp));
        d.FrontFace.StencilPassOp = GfxStencilOp(D3DState_StencilOp(s.stencilPassOp));
        d.FrontFace.StencilFunc = GfxComparison(D3DState_Comparison(s.stencilFunc));
        d.BackFace = d.FrontFace;
        GR_D3D_CHECK(GR_D3D_Device->CreateDepthStencilState(&d, &depthStencilState), "GR_D3D_Device->CreateDepthStencilState");
        // The reference value is bound beside the object, not stored in it, but it shares the
        // group, so changing it also rebuilds the object.
        ctx->OMSetDepthStencilState(depthStencilState, uint32_t(s.stencilRef));
    }
    if (dirty & SD_RASTER) {
        SafeRelease(rasterizerState);
        GfxRasterizerDesc d;
        d.FillMode = GfxFillMode(D3DState_FillMode(s.fillMode));
        d.CullMode = GfxCullMode(D3DState_CullMode(s.cullMode));
        d.FrontCounterClockwise = false;
        d.DepthClipEnable = true;
        // Scissoring stays on, so drawing without clipping needs a scissor rectangle that covers
        // the whole target.
        d.ScissorEnable = true;
        d.MultisampleEnable = false;
        d.AntialiasedLineEnable = false;
        GR_D3D_CHECK(GR_D3D_Device->CreateRasterizerState(&d, &rasterizerState), "GR_D3D_Device->CreateRasterizerState");
        ctx->RSSetState(rasterizerState);
    }
    if (dirty & SD_SAMPLERS) {
        // The count runs to the highest rebuilt stage. With stages 0 and 3 dirty it is 4, and
        // stages 1 and 2 are bound again with the samplers they had.
        const int count = CreateSamplers();
        if (count > 0) ctx->PSSetSamplers(0, uint32_t(count), samplerStates);
    }
    // The groups just applied are done; without the built-in shaders the constant buffers stay
    // pending for the next built-in draw.
    dirty &= fixedFunction ? SD_SAMPLERS : (SD_TRANSFORM | SD_PIXEL_CONSTANTS | SD_VERTEX_CONSTANTS | SD_LIGHT_CONSTANTS);
}

// Clears the bit of each stage it handles, even after a failure, so a refused sampler is tried
// again only when its stage is next marked.
int D3DStateManager::CreateSamplers() {
    const D3DStateShadow& s = g_StateShadow;
    int count = 0;
    for (int st = 0; st < 8; ++st) {
        if (!(dirty & SD_SAMPLER(st))) continue;
        SafeRelease(samplerStates[st]);
        GfxSamplerDesc d;
        d.Filter = GfxFilter(D3DState_Filter(s.magFilter[st], s.minFilter[st], s.mipFilter[st]));
        d.AddressU = s.addressU[st] == 0 ? GFX_TEXTURE_ADDRESS_WRAP : GFX_TEXTURE_ADDRESS_CLAMP;
        d.AddressV = s.addressV[st] == 0 ? GFX_TEXTURE_ADDRESS_WRAP : GFX_TEXTURE_ADDRESS_CLAMP;
        d.AddressW = GFX_TEXTURE_ADDRESS_CLAMP;
        d.MipLODBias = s.lodBias[st];
        d.MaxAnisotropy = uint32_t(s.maxAniso[st]);
        d.ComparisonFunc = GFX_COMPARISON_NEVER;
        d.MinLOD = s.minLod[st];
        // Direct3D feature levels 9_x accept no MaxLOD but the largest float, so the SS_MAXMIP
        // value is ignored there.
        d.MaxLOD = GR_D3D_GetFeatureLevel() <= GFX_FEATURE_LEVEL_9_3 ? GFX_FLOAT32_MAX : s.maxLod[st];
        const GfxResult r = GR_D3D_Device->CreateSamplerState(&d, &samplerStates[st]);
        GR_D3D_CheckResult(r, "", "", 0);
        if (GfxFailed(r)) samplerStates[st] = nullptr;
        dirty &= ~SD_SAMPLER(st);
        count = st + 1;
    }
    return count;
}

// Leaves the dirty bits alone. Once a device exists again the groups must be marked, as
// GR_D3D_ResetStateShadow does for those in its mask, or Apply will not recreate their objects.
void D3DStateManager::Release() {
    SafeRelease(transformConstants);
    SafeRelease(blendState);
    SafeRelease(depthStencilState);
    SafeRelease(rasterizerState);
    for (auto*& p : samplerStates) SafeRelease(p);
    SafeRelease(pixelConstants);
    SafeRelease(vertexConstants);
    SafeRelease(lightConstants);
}
