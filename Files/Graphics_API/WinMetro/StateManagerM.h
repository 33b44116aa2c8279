// Render-state cache, the device layer's state shadow, and the state objects built from it.
//
// Drawing state passes through three stages on its way to the device:
//   1. `RenderStateManager` (g_RenderStateManager): 36 render states and 8 x 10 sampler states,
//      each held as the current value and the value last sent down. A state's dirty bit is set
//      exactly when the two differ, so a change undone before the next flush costs nothing.
//      `anyDirty` is zero when nothing is pending; the vertex batcher tests it before merging draws.
//      A stack of 32 complete state sets serves push and pop.
//   2. `D3DStateShadow` (g_StateShadow): the plain pipeline description the device needs. The
//      cache's flush writes it field by field (GR_D3D_SetRenderState / GR_D3D_SetSamplerState),
//      marking groups in the dirty word of the state manager.
//   3. `D3DStateManager` (g_D3DStateManager): before each draw, `Apply` rebuilds only the dirty
//      groups as device state objects and constant buffers and binds them.
// Everything runs on the main thread.
#pragma once

#include "Compat/Graphics/Gfx_Device.h"

#include <cstdint>
#include <limits>

constexpr int RS_RENDER_STATES = 36;
constexpr int RS_STAGES = 8;
constexpr int RS_SAMPLER_STATES = 10;
constexpr int RS_STACK_DEPTH = 32;

// Render-state ids (the numbers scripts and the room drawing use).
enum RenderStateId : int {
    RS_ZENABLE = 1, RS_FILLMODE = 2, RS_ZWRITEENABLE = 4, RS_ALPHATESTENABLE = 5, RS_SRCBLEND = 6,
    RS_DESTBLEND = 7, RS_CULLMODE = 8, RS_ZFUNC = 9, RS_ALPHAREF = 10, RS_ALPHAFUNC = 11,
    RS_ALPHABLENDENABLE = 12, RS_FOGENABLE = 13, RS_FOGCOLOR = 15, RS_FOGSTART = 17, RS_FOGEND = 18,
    RS_LIGHTING = 21, RS_COLORWRITEENABLE = 24, RS_STENCILENABLE = 25, RS_STENCILFAIL = 26,
    RS_STENCILZFAIL = 27, RS_STENCILPASS = 28, RS_STENCILFUNC = 29, RS_STENCILREF = 30,
    RS_STENCILMASK = 31, RS_STENCILWRITEMASK = 32, RS_SEPARATEALPHABLENDENABLE = 33,
    RS_SRCBLENDALPHA = 34, RS_DESTBLENDALPHA = 35,
};
// Sampler-state indices within a stage.
enum SamplerStateId : int {
    SS_MAGFILTER = 0, SS_MINFILTER = 1, SS_ADDRESSU = 2, SS_ADDRESSV = 3, SS_MIPFILTER = 4,
    SS_MINMIP = 5, SS_MAXMIP = 6, SS_MIPBIAS = 7, SS_MAXANISO = 8, SS_MIPENABLE = 9,
};

int32_t RS_FloatBits(float f);     // a float state's 32-bit slot
float RS_BitsFloat(int32_t bits);

class RenderStateManager {
public:
    void SetRenderState(int id, int32_t value);
    void SetSamplerState(int stage, int index, int32_t value);
    int32_t GetRenderState(int id) const;                    // 0 out of range
    int32_t GetSamplerState(int stage, int index) const;     // 0 out of range
    int32_t GetAppliedSamplerState(int stage, int index) const;
    void Flush();        // sends every dirty state to the device layer, in increasing id order
    void FlushAll();     // marks everything dirty, then flushes
    void Reset();        // defaults everywhere (state 0 kept), all dirty
    void PushStates();
    void PopStates();
    int32_t PeekPrevState(int id);

    uint64_t renderDirty = 0;
    uint64_t samplerDirty[2] = {0, 0};
    int32_t appliedRender[RS_RENDER_STATES] = {};
    int32_t appliedSampler[RS_STAGES][RS_SAMPLER_STATES] = {};
    int32_t currentRender[RS_RENDER_STATES] = {};
    int32_t currentSampler[RS_STAGES][RS_SAMPLER_STATES] = {};
    uint64_t anyDirty = 0;
    struct Entry {
        int32_t render[RS_RENDER_STATES];
        int32_t sampler[RS_STAGES][RS_SAMPLER_STATES];
    } stack[RS_STACK_DEPTH] = {};
    int32_t depth = 0;

    RenderStateManager() { Reset(); }

private:
    void SetRenderBit(int id, int32_t value);
    void SetSamplerBit(int stage, int index, int32_t value);
    void UpdateAnyDirty() { anyDirty = renderDirty | ((samplerDirty[0] | samplerDirty[1]) ? 1u : 0u); }
};
extern RenderStateManager g_RenderStateManager;

// Operations built on the cache.
void GR_D3D_SetBlendMode(int mode);          // 1 add, 2 max, 3 subtract, other normal
void GR_D3D_SetLightingEnable(bool on);
void GR_D3D_SetTextureFiltering(bool linear);
void GR_D3D_ResetStates();

// ---- State shadow --------------------------------------------------------------------------
// The members start with the values the device layer holds at load, before any device exists;
// the device initialisation then sets its defaults and the cache's flush sends every state.
constexpr float kMaxLod = std::numeric_limits<float>::max();   // no upper mip limit
struct D3DStateShadow {
    int32_t srcBlend = 5, destBlend = 6, srcBlendAlpha = 5, destBlendAlpha = 6;
    int32_t colourWriteMask = 15;
    bool blendEnable = true, depthEnable = false;
    int32_t depthFunc = 4;
    bool depthWrite = false, lightingEnable = true;
    int32_t cullMode = 2, fillMode = 3;
    int32_t magFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1}, minFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1},
            mipFilter[8] = {1, 1, 1, 1, 1, 1, 1, 1}, addressU[8] = {1, 1, 1, 1, 1, 1, 1, 1},
            addressV[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float minLod[8] = {}, maxLod[8] = {kMaxLod, kMaxLod, kMaxLod, kMaxLod, kMaxLod, kMaxLod, kMaxLod, kMaxLod},
          lodBias[8] = {};
    int32_t maxAniso[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    bool alphaTestEnable = false;
    int32_t alphaRef = 0;
    bool fogEnable = false;
    uint32_t fogColour = 0xFFFFFFFFu;
    float fogStart = 0.0f, fogEnd = 1.0f;
    bool stencilEnable = false;
    int32_t stencilRef = 0, stencilReadMask = -1, stencilWriteMask = -1, stencilFunc = 8, stencilFailOp = 1,
            stencilDepthFailOp = 1, stencilPassOp = 1;
};
extern D3DStateShadow g_StateShadow;
// Equals g_StateShadow.lightingEnable at all times (on at load): every write of the lighting
// state writes it too. The draw submission reads it to pick the lit or unlit 3D shaders.
extern bool lightingEnableMirror;

// Dirty-word groups of the state objects.
constexpr uint32_t SD_TRANSFORM = 0x1, SD_BLEND = 0x2, SD_DEPTHSTENCIL = 0x4, SD_RASTER = 0x8,
                   SD_SAMPLERS = 0xFF0, SD_PIXEL_CONSTANTS = 0x1000, SD_VERTEX_CONSTANTS = 0x2000,
                   SD_LIGHT_CONSTANTS = 0x4000, SD_ALL = 0xFFFFFFFFu;
constexpr uint32_t SD_SAMPLER(int stage) { return 0x10u << stage; }

void GR_D3D_SetRenderState(int id, int32_t value);
void GR_D3D_SetSamplerState(int stage, int index, int32_t value);
void GR_D3D_ResetStateShadow();
void GR_D3D_SaveStateShadow();
void GR_D3D_RestoreStateShadow();
// Marks a stage as holding a texture (its sampler then reaches the device) or not.
void GR_D3D_MarkStageBound(int stage, bool bound);
// The game header's major version (1 = depth test also drives depth write). Default 2.
void GR_D3D_SetHeaderVersion(int version);
int GR_D3D_GetHeaderVersion();

// ---- State objects -------------------------------------------------------------------------
// Light data read by the lighting constant buffer (kept by the lights module).
struct D3DLightData {
    float ambient[4];
    struct { bool enabled; int kind; float vector[3]; float range; float colour[4]; } lights[8];  // kind 0 dir, 1 point
};
extern D3DLightData g_LightData;

class D3DStateManager {
public:
    void Apply(bool fixedFunction);
    int CreateSamplers();
    void Release();

    uint32_t dirty = SD_ALL;
    GfxBlendState* blendState = nullptr;
    GfxRasterizerState* rasterizerState = nullptr;
    GfxDepthStencilState* depthStencilState = nullptr;
    GfxSamplerState* samplerStates[8] = {};
    GfxBuffer* transformConstants = nullptr;
    GfxBuffer* lightConstants = nullptr;
    GfxBuffer* pixelConstants = nullptr;
    GfxBuffer* vertexConstants = nullptr;
};
extern D3DStateManager g_D3DStateManager;

// Translations from state values to device enumerations (tables of the state objects).
uint32_t D3DState_ColourBlend(int32_t v);
uint32_t D3DState_AlphaBlend(int32_t v);
uint32_t D3DState_Comparison(int32_t v);
uint32_t D3DState_StencilOp(int32_t v);
uint32_t D3DState_CullMode(int32_t v);
uint32_t D3DState_FillMode(int32_t v);
uint32_t D3DState_Filter(int32_t mag, int32_t min, int32_t mip);
