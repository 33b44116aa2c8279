// Enumerations, result codes and descriptions of the software graphics device.
//
// The device layer of the runtime was designed against a hardware 3D interface; this header gives
// that layer the same vocabulary: every enumeration keeps the numeric values the device layer
// stores in its state shadow and translates (blend factors, comparisons, stencil operations, filters,
// address modes, topologies, pixel formats, usages, bind and access flags, map types, result codes),
// so those values pass through unchanged. Descriptions are plain structs with the fields the device
// layer fills; fields the device ignores are still present so the layer can be written as designed.
#pragma once

#include <cstdint>

// ---- Result codes (32-bit, negative = failure) -------------------------------------------------
using GfxResult = int32_t;
constexpr GfxResult GFX_OK = 0;
constexpr GfxResult GFX_FALSE = 1;
constexpr GfxResult GFX_E_INVALIDARG = int32_t(0x80070057u);
constexpr GfxResult GFX_E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr GfxResult GFX_E_FAIL = int32_t(0x80004005u);
constexpr GfxResult GFX_ERROR_INVALID_CALL = int32_t(0x887A0001u);
constexpr GfxResult GFX_ERROR_NOT_FOUND = int32_t(0x887A0002u);
constexpr GfxResult GFX_ERROR_DEVICE_REMOVED = int32_t(0x887A0005u);
constexpr GfxResult GFX_ERROR_DEVICE_RESET = int32_t(0x887A0007u);
constexpr GfxResult GFX_ERROR_NOT_CURRENTLY_AVAILABLE = int32_t(0x887A0022u);
constexpr GfxResult GFX_STATUS_OCCLUDED = int32_t(0x087A0001u);
inline bool GfxFailed(GfxResult r) { return r < 0; }

// ---- Device creation --------------------------------------------------------------------------
enum GfxDriverType : int32_t { GFX_DRIVER_HARDWARE = 1, GFX_DRIVER_REFERENCE = 2, GFX_DRIVER_NULL = 3,
                               GFX_DRIVER_SOFTWARE = 4, GFX_DRIVER_WARP = 5 };
enum GfxFeatureLevel : uint32_t {
    GFX_FEATURE_LEVEL_9_1 = 0x9100, GFX_FEATURE_LEVEL_9_2 = 0x9200, GFX_FEATURE_LEVEL_9_3 = 0x9300,
    GFX_FEATURE_LEVEL_10_0 = 0xA000, GFX_FEATURE_LEVEL_10_1 = 0xA100,
    GFX_FEATURE_LEVEL_11_0 = 0xB000, GFX_FEATURE_LEVEL_11_1 = 0xB100,
};
constexpr uint32_t GFX_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
constexpr int GFX_MAX_TEXTURE_DIMENSION = 16384;   // largest side of a 2-D texture (level 11_0)
constexpr int GFX_MAX_RENDER_TARGETS = 8;          // bindable at once; only slot 0 is drawn into
constexpr int GFX_SHADER_SLOTS = 8;                // shader-resource and sampler slots per stage
constexpr int GFX_CONSTANT_SLOTS = 14;             // constant-buffer slots per stage

// ---- Pixel and element formats (the values of the hardware interface) -------------------------
enum GfxFormat : uint32_t {
    GFX_FORMAT_UNKNOWN = 0,
    GFX_FORMAT_R32G32B32A32_FLOAT = 2,
    GFX_FORMAT_R32G32B32_FLOAT = 6,
    GFX_FORMAT_R32G32_FLOAT = 16,
    GFX_FORMAT_R8G8B8A8_UNORM = 28,
    GFX_FORMAT_R8G8B8A8_UINT = 30,
    GFX_FORMAT_R32_FLOAT = 41,
    GFX_FORMAT_D24_UNORM_S8_UINT = 45,
    GFX_FORMAT_B5G6R5_UNORM = 85,
    GFX_FORMAT_B8G8R8A8_UNORM = 87,
};

// ---- Resources ---------------------------------------------------------------------------------
enum GfxUsage : uint32_t { GFX_USAGE_DEFAULT = 0, GFX_USAGE_IMMUTABLE = 1, GFX_USAGE_DYNAMIC = 2,
                           GFX_USAGE_STAGING = 3 };
constexpr uint32_t GFX_BIND_VERTEX_BUFFER = 0x1;
constexpr uint32_t GFX_BIND_INDEX_BUFFER = 0x2;
constexpr uint32_t GFX_BIND_CONSTANT_BUFFER = 0x4;
constexpr uint32_t GFX_BIND_SHADER_RESOURCE = 0x8;
constexpr uint32_t GFX_BIND_RENDER_TARGET = 0x20;
constexpr uint32_t GFX_BIND_DEPTH_STENCIL = 0x40;
constexpr uint32_t GFX_CPU_ACCESS_WRITE = 0x10000;
constexpr uint32_t GFX_CPU_ACCESS_READ = 0x20000;

enum GfxMap : uint32_t { GFX_MAP_READ = 1, GFX_MAP_WRITE = 2, GFX_MAP_READ_WRITE = 3,
                         GFX_MAP_WRITE_DISCARD = 4, GFX_MAP_WRITE_NO_OVERWRITE = 5 };

constexpr uint32_t GFX_CLEAR_DEPTH = 0x1;
constexpr uint32_t GFX_CLEAR_STENCIL = 0x2;

struct GfxSampleDesc { uint32_t Count = 1; uint32_t Quality = 0; };

struct GfxTexture2DDesc {
    uint32_t Width = 0, Height = 0;
    uint32_t MipLevels = 1;       // 0 = the full chain down to 1 x 1
    uint32_t ArraySize = 1;       // only 1 is supported
    GfxFormat Format = GFX_FORMAT_R8G8B8A8_UNORM;
    GfxSampleDesc SampleDesc;     // only one sample is supported
    GfxUsage Usage = GFX_USAGE_DEFAULT;
    uint32_t BindFlags = 0;
    uint32_t CPUAccessFlags = 0;
    uint32_t MiscFlags = 0;
};

struct GfxBufferDesc {
    uint32_t ByteWidth = 0;
    GfxUsage Usage = GFX_USAGE_DEFAULT;
    uint32_t BindFlags = 0;
    uint32_t CPUAccessFlags = 0;
    uint32_t MiscFlags = 0;
    uint32_t StructureByteStride = 0;
};

struct GfxSubresourceData { const void* pSysMem = nullptr; uint32_t SysMemPitch = 0; uint32_t SysMemSlicePitch = 0; };
struct GfxMappedSubresource { void* pData = nullptr; uint32_t RowPitch = 0; uint32_t DepthPitch = 0; };
// A box of texels (or bytes of a buffer): left/top/front inclusive, right/bottom/back exclusive.
struct GfxBox { uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 1, back = 1; };

// ---- Views -------------------------------------------------------------------------------------
struct GfxShaderResourceViewDesc {
    GfxFormat Format = GFX_FORMAT_UNKNOWN;   // unknown = the texture's format
    uint32_t MostDetailedMip = 0;
    uint32_t MipLevels = 0xFFFFFFFFu;        // -1 = every level from MostDetailedMip down
};
struct GfxRenderTargetViewDesc { GfxFormat Format = GFX_FORMAT_UNKNOWN; uint32_t MipSlice = 0; };
struct GfxDepthStencilViewDesc { GfxFormat Format = GFX_FORMAT_UNKNOWN; uint32_t MipSlice = 0; };

// ---- Blend state -------------------------------------------------------------------------------
enum GfxBlend : uint32_t {
    GFX_BLEND_ZERO = 1, GFX_BLEND_ONE = 2, GFX_BLEND_SRC_COLOR = 3, GFX_BLEND_INV_SRC_COLOR = 4,
    GFX_BLEND_SRC_ALPHA = 5, GFX_BLEND_INV_SRC_ALPHA = 6, GFX_BLEND_DEST_ALPHA = 7,
    GFX_BLEND_INV_DEST_ALPHA = 8, GFX_BLEND_DEST_COLOR = 9, GFX_BLEND_INV_DEST_COLOR = 10,
    GFX_BLEND_SRC_ALPHA_SAT = 11, GFX_BLEND_BLEND_FACTOR = 14, GFX_BLEND_INV_BLEND_FACTOR = 15,
};
enum GfxBlendOp : uint32_t { GFX_BLEND_OP_ADD = 1, GFX_BLEND_OP_SUBTRACT = 2, GFX_BLEND_OP_REV_SUBTRACT = 3,
                             GFX_BLEND_OP_MIN = 4, GFX_BLEND_OP_MAX = 5 };
constexpr uint8_t GFX_COLOR_WRITE_ENABLE_ALL = 0xF;   // 1 red, 2 green, 4 blue, 8 alpha

struct GfxRenderTargetBlendDesc {
    bool BlendEnable = false;
    GfxBlend SrcBlend = GFX_BLEND_ONE, DestBlend = GFX_BLEND_ZERO;
    GfxBlendOp BlendOp = GFX_BLEND_OP_ADD;
    GfxBlend SrcBlendAlpha = GFX_BLEND_ONE, DestBlendAlpha = GFX_BLEND_ZERO;
    GfxBlendOp BlendOpAlpha = GFX_BLEND_OP_ADD;
    uint8_t RenderTargetWriteMask = GFX_COLOR_WRITE_ENABLE_ALL;
};
struct GfxBlendDesc {
    bool AlphaToCoverageEnable = false;   // must be false (one sample)
    bool IndependentBlendEnable = false;  // ignored: only target 0 is drawn
    GfxRenderTargetBlendDesc RenderTarget[8];
};

// ---- Depth-stencil state -----------------------------------------------------------------------
enum GfxComparison : uint32_t { GFX_COMPARISON_NEVER = 1, GFX_COMPARISON_LESS = 2, GFX_COMPARISON_EQUAL = 3,
                                GFX_COMPARISON_LESS_EQUAL = 4, GFX_COMPARISON_GREATER = 5,
                                GFX_COMPARISON_NOT_EQUAL = 6, GFX_COMPARISON_GREATER_EQUAL = 7,
                                GFX_COMPARISON_ALWAYS = 8 };
enum GfxStencilOp : uint32_t { GFX_STENCIL_OP_KEEP = 1, GFX_STENCIL_OP_ZERO = 2, GFX_STENCIL_OP_REPLACE = 3,
                               GFX_STENCIL_OP_INCR_SAT = 4, GFX_STENCIL_OP_DECR_SAT = 5,
                               GFX_STENCIL_OP_INVERT = 6, GFX_STENCIL_OP_INCR = 7, GFX_STENCIL_OP_DECR = 8 };
enum GfxDepthWriteMask : uint32_t { GFX_DEPTH_WRITE_MASK_ZERO = 0, GFX_DEPTH_WRITE_MASK_ALL = 1 };

struct GfxDepthStencilOpDesc {
    GfxStencilOp StencilFailOp = GFX_STENCIL_OP_KEEP;
    GfxStencilOp StencilDepthFailOp = GFX_STENCIL_OP_KEEP;
    GfxStencilOp StencilPassOp = GFX_STENCIL_OP_KEEP;
    GfxComparison StencilFunc = GFX_COMPARISON_ALWAYS;
};
struct GfxDepthStencilDesc {
    bool DepthEnable = true;
    GfxDepthWriteMask DepthWriteMask = GFX_DEPTH_WRITE_MASK_ALL;
    GfxComparison DepthFunc = GFX_COMPARISON_LESS;
    bool StencilEnable = false;
    uint8_t StencilReadMask = 0xFF, StencilWriteMask = 0xFF;
    GfxDepthStencilOpDesc FrontFace, BackFace;
};

// ---- Rasteriser state --------------------------------------------------------------------------
enum GfxFillMode : uint32_t { GFX_FILL_WIREFRAME = 2, GFX_FILL_SOLID = 3 };
enum GfxCullMode : uint32_t { GFX_CULL_NONE = 1, GFX_CULL_FRONT = 2, GFX_CULL_BACK = 3 };
struct GfxRasterizerDesc {
    GfxFillMode FillMode = GFX_FILL_SOLID;
    GfxCullMode CullMode = GFX_CULL_BACK;
    bool FrontCounterClockwise = false;   // false: clockwise on screen is the front face
    int32_t DepthBias = 0;                // ignored (the device layer never biases)
    float DepthBiasClamp = 0.0f, SlopeScaledDepthBias = 0.0f;
    bool DepthClipEnable = true;          // ignored: depth is always clipped to 0..1
    bool ScissorEnable = false;
    bool MultisampleEnable = false, AntialiasedLineEnable = false;
};

// ---- Sampler state -----------------------------------------------------------------------------
// Filter bits: 0x1 linear mip, 0x4 linear magnification, 0x10 linear minification; 0x55 anisotropic
// (sampled as fully linear).
enum GfxFilter : uint32_t {
    GFX_FILTER_MIN_MAG_MIP_POINT = 0x0, GFX_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    GFX_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4, GFX_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    GFX_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10, GFX_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    GFX_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14, GFX_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    GFX_FILTER_ANISOTROPIC = 0x55,
};
enum GfxTextureAddressMode : uint32_t { GFX_TEXTURE_ADDRESS_WRAP = 1, GFX_TEXTURE_ADDRESS_MIRROR = 2,
                                        GFX_TEXTURE_ADDRESS_CLAMP = 3, GFX_TEXTURE_ADDRESS_BORDER = 4 };
constexpr float GFX_FLOAT32_MAX = 3.402823466e+38f;
struct GfxSamplerDesc {
    GfxFilter Filter = GFX_FILTER_MIN_MAG_MIP_LINEAR;
    GfxTextureAddressMode AddressU = GFX_TEXTURE_ADDRESS_CLAMP, AddressV = GFX_TEXTURE_ADDRESS_CLAMP,
                          AddressW = GFX_TEXTURE_ADDRESS_CLAMP;   // wrap or clamp; W is unused
    float MipLODBias = 0.0f;
    uint32_t MaxAnisotropy = 1;             // 1..16, checked; sampling is linear regardless
    GfxComparison ComparisonFunc = GFX_COMPARISON_NEVER;
    float BorderColor[4] = {0, 0, 0, 0};    // unused (no border addressing)
    float MinLOD = 0.0f, MaxLOD = GFX_FLOAT32_MAX;
};

// ---- Input assembly ----------------------------------------------------------------------------
enum GfxPrimitiveTopology : uint32_t {
    GFX_TOPOLOGY_UNDEFINED = 0, GFX_TOPOLOGY_POINTLIST = 1, GFX_TOPOLOGY_LINELIST = 2,
    GFX_TOPOLOGY_LINESTRIP = 3, GFX_TOPOLOGY_TRIANGLELIST = 4, GFX_TOPOLOGY_TRIANGLESTRIP = 5,
};
enum GfxInputClassification : uint32_t { GFX_INPUT_PER_VERTEX_DATA = 0, GFX_INPUT_PER_INSTANCE_DATA = 1 };
struct GfxInputElementDesc {
    const char* SemanticName = nullptr;   // "POSITION", "COLOR", "NORMAL", "TEXCOORD", ... (any case)
    uint32_t SemanticIndex = 0;
    GfxFormat Format = GFX_FORMAT_UNKNOWN;
    uint32_t InputSlot = 0;               // only slot 0 is fetched
    uint32_t AlignedByteOffset = 0;
    GfxInputClassification InputSlotClass = GFX_INPUT_PER_VERTEX_DATA;
    uint32_t InstanceDataStepRate = 0;
};
constexpr int GFX_MAX_INPUT_ELEMENTS = 32;

// ---- Viewport and scissor ----------------------------------------------------------------------
struct GfxViewport { float TopLeftX = 0, TopLeftY = 0, Width = 0, Height = 0, MinDepth = 0, MaxDepth = 1; };
struct GfxRect { int32_t left = 0, top = 0, right = 0, bottom = 0; };
