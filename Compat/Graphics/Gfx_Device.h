// The software graphics device: objects, the device that creates them and the immediate context
// that binds them, copies between them and draws with them.
//
// Design:
//   - Every object is reference counted (`AddRef`/`Release`, created with one reference). The
//     context holds a reference on everything bound to it, so releasing a bound object is safe.
//   - Without job workers all work is done at the call. With them, draws, clears and copies that
//     keep to the same rows are recorded and done by the workers while the caller goes on; every
//     operation that reads or writes a resource they use otherwise (maps, uploads, other copies,
//     present) waits for them first, so results are the same as at the call. WRITE_DISCARD and
//     WRITE_NO_OVERWRITE both hand back the buffer's own memory (NO_OVERWRITE without waiting: the
//     caller promises not to touch what recorded draws read).
//   - Colour texels are stored as 32-bit words with red in the low byte (R8G8B8A8 order) whatever
//     the declared format; B8G8R8A8 and B5G6R5 are converted where bytes enter or leave (Map,
//     UpdateSubresource, present). Depth-stencil texels hold depth in bits 0..23, stencil 24..31.
//   - Results are deterministic: the same calls give the same bytes (integer blending with exact
//     rounding, fixed-point edges with 8 sub-pixel bits; each texel drawn by one thread, in order).
//   - Only render-target slot 0 is drawn into; slots 1..7 may be bound (and cleared) but draws do
//     not write them.
//   - A device may instead be the hardware one (Gfx_GL.h): the same objects and checks, with every
//     texture that the pipeline can use mirrored by an OpenGL ES texture and every draw and clear
//     done by the driver. The texels above then are a copy that is brought up to date when the CPU
//     reads them (maps, copies to staging, present).
#pragma once

#include "Compat/Graphics/Gfx_Types.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class GfxDevice;
class GfxDeviceContext;
struct GfxGL;          // the hardware device's driver state (Gfx_GL.cpp)
struct GfxGLTexture;   // a texture's driver object
struct GfxGLBuffer;    // a vertex buffer's driver object
class GfxAdapter;
struct GfxRaster;   // drawing scratch of a context (Gfx_Raster.cpp)

// ---- Reference counting ------------------------------------------------------------------------
class GfxObject {
public:
    GfxObject(const GfxObject&) = delete;
    GfxObject& operator=(const GfxObject&) = delete;
    uint32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release();   // deletes the object when the count reaches zero; returns the new count
protected:
    GfxObject() = default;
    virtual ~GfxObject() = default;
private:
    std::atomic<uint32_t> m_refs{1};
};

// Holds one reference; used by the device internally and handy for callers.
template <class T>
class GfxRef {
public:
    GfxRef() = default;
    GfxRef(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    GfxRef(const GfxRef& o) : GfxRef(o.m_p) {}
    ~GfxRef() { if (m_p) m_p->Release(); }
    GfxRef& operator=(const GfxRef& o) { Reset(o.m_p); return *this; }
    void Reset(T* p = nullptr) { if (p) p->AddRef(); if (m_p) m_p->Release(); m_p = p; }
    void Attach(T* p) { if (m_p) m_p->Release(); m_p = p; }   // takes over the caller's reference
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
private:
    T* m_p = nullptr;
};

// ---- Resources ---------------------------------------------------------------------------------
class GfxResource : public GfxObject {
public:
    enum class Kind { Buffer, Texture2D };
    Kind ResourceKind() const { return m_kind; }
    // The workers' queue (Gfx_Raster.h), its commands numbered from 1 across its runs: the last
    // recorded command that samples the resource (reads texels of any row), that writes it, and
    // that uses it at all (a copy's row-by-row reads too), so an operation outside the queue waits
    // for just the commands that use what it touches.
    uint64_t m_queueSampled = 0, m_queueWrite = 0, m_queueUse = 0;
protected:
    explicit GfxResource(Kind k) : m_kind(k) {}
private:
    Kind m_kind;
};

struct GfxLevel {               // one mip level of a texture
    int width = 0, height = 0;
    std::vector<uint32_t> texels;   // width x height, rows top to bottom, no padding
    // True while every texel holds `fill`: set by a depth-stencil clear, dropped by every device
    // operation that may write the level, so a clear to the value already there does no work.
    // Code outside the device that writes `texels` must reset it.
    bool uniform = false;
    uint32_t fill = 0;
};

struct GfxRetained;   // a target's retained drawing (Gfx_Raster.cpp)
// A number no texel contents had before: each texture's contents get a new one whenever they may
// have changed, so equal numbers mean equal texels.
uint64_t GfxNewContent();

class GfxTexture2D final : public GfxResource {
public:
    void GetDesc(GfxTexture2DDesc* desc) const { *desc = m_desc; }
    // Internal (device and rasteriser):
    GfxTexture2D();
    ~GfxTexture2D() override;
    GfxTexture2DDesc m_desc;
    std::vector<GfxLevel> m_levels;
    std::vector<uint8_t> m_mapScratch;   // bytes handed out by Map for converted formats
    int m_mappedLevel = -1;
    GfxMap m_mapType = GFX_MAP_READ;
    std::shared_ptr<GfxGLTexture> m_gl;   // hardware device only
    uint64_t m_content;                   // GfxNewContent() of the texels' present contents
    std::unique_ptr<GfxRetained> m_retained;   // made by the first retained clear or copy into it
};

class GfxBuffer final : public GfxResource {
public:
    void GetDesc(GfxBufferDesc* desc) const { *desc = m_desc; }
    GfxBuffer() : GfxResource(Kind::Buffer) {}
    GfxBufferDesc m_desc;
    std::vector<uint8_t> m_bytes;
    // A discarding map while queued draws still read m_bytes hands out this storage instead, and the
    // old goes here until they are done (`m_spareUse`: the last command that reads it).
    std::vector<uint8_t> m_spare;
    uint64_t m_spareUse = 0;
    bool m_mapped = false;
    uint64_t m_writes = 0;                // counts writes of m_bytes (the hardware device re-uploads)
    std::shared_ptr<GfxGLBuffer> m_gl;    // hardware device, vertex buffers only
};

// ---- Views -------------------------------------------------------------------------------------
class GfxShaderResourceView final : public GfxObject {
public:
    void GetResource(GfxResource** out) const { m_texture->AddRef(); *out = m_texture.Get(); }
    GfxRef<GfxTexture2D> m_texture;
    int m_firstMip = 0, m_mipCount = 1;
};
class GfxRenderTargetView final : public GfxObject {
public:
    void GetResource(GfxResource** out) const { m_texture->AddRef(); *out = m_texture.Get(); }
    GfxRef<GfxTexture2D> m_texture;
    int m_mip = 0;
};
class GfxDepthStencilView final : public GfxObject {
public:
    void GetResource(GfxResource** out) const { m_texture->AddRef(); *out = m_texture.Get(); }
    GfxRef<GfxTexture2D> m_texture;
    int m_mip = 0;
};

// ---- State objects -----------------------------------------------------------------------------
class GfxBlendState final : public GfxObject {
public:
    void GetDesc(GfxBlendDesc* d) const { *d = m_desc; }
    GfxBlendDesc m_desc;
};
class GfxDepthStencilState final : public GfxObject {
public:
    void GetDesc(GfxDepthStencilDesc* d) const { *d = m_desc; }
    GfxDepthStencilDesc m_desc;
};
class GfxRasterizerState final : public GfxObject {
public:
    void GetDesc(GfxRasterizerDesc* d) const { *d = m_desc; }
    GfxRasterizerDesc m_desc;
};
class GfxSamplerState final : public GfxObject {
public:
    void GetDesc(GfxSamplerDesc* d) const { *d = m_desc; }
    GfxSamplerDesc m_desc;
};

// ---- Shaders and input layouts -----------------------------------------------------------------
// The device runs its built-in shader programs (Gfx_Shaders.h) and the registered user programs
// (Gfx_UserShaders.h); any other bytecode is refused at creation with GFX_E_INVALIDARG, as a device
// refuses an incompatible program.
class GfxVertexShader final : public GfxObject { public: int m_program = 0; };
class GfxPixelShader final : public GfxObject { public: int m_program = 0; };

// Where each vertex-shader input comes from in a vertex: byte offset and element format.
struct GfxFetch { int offset = -1; GfxFormat format = GFX_FORMAT_UNKNOWN; };
class GfxInputLayout final : public GfxObject {
public:
    GfxFetch m_position, m_colour, m_normal, m_texcoord;
    bool m_default2D = false;   // the 24-byte u, v, colour, x, y, z layout (fetched directly)
    bool m_colour16 = false;    // the 16-byte x, y, z, colour layout
};

// ---- Device ------------------------------------------------------------------------------------
class GfxDevice final : public GfxObject {
public:
    GfxResult CreateTexture2D(const GfxTexture2DDesc* desc, const GfxSubresourceData* initial, GfxTexture2D** out);
    GfxResult CreateBuffer(const GfxBufferDesc* desc, const GfxSubresourceData* initial, GfxBuffer** out);
    GfxResult CreateShaderResourceView(GfxResource* res, const GfxShaderResourceViewDesc* desc, GfxShaderResourceView** out);
    GfxResult CreateRenderTargetView(GfxResource* res, const GfxRenderTargetViewDesc* desc, GfxRenderTargetView** out);
    GfxResult CreateDepthStencilView(GfxResource* res, const GfxDepthStencilViewDesc* desc, GfxDepthStencilView** out);
    GfxResult CreateBlendState(const GfxBlendDesc* desc, GfxBlendState** out);
    GfxResult CreateDepthStencilState(const GfxDepthStencilDesc* desc, GfxDepthStencilState** out);
    GfxResult CreateRasterizerState(const GfxRasterizerDesc* desc, GfxRasterizerState** out);
    GfxResult CreateSamplerState(const GfxSamplerDesc* desc, GfxSamplerState** out);
    GfxResult CreateVertexShader(const void* bytecode, size_t size, void* classLinkage, GfxVertexShader** out);
    GfxResult CreatePixelShader(const void* bytecode, size_t size, void* classLinkage, GfxPixelShader** out);
    // Checks that the elements supply every input the vertex program declares (matched by semantic
    // name, without regard to case, and index), all from slot 0, in supported formats.
    GfxResult CreateInputLayout(const GfxInputElementDesc* elements, uint32_t count, const void* vsBytecode,
                                size_t vsSize, GfxInputLayout** out);
    // Quality levels for `samples` samples: 1 for one sample of a renderable format, else 0.
    GfxResult CheckMultisampleQualityLevels(GfxFormat format, uint32_t samples, uint32_t* levels);
    GfxFeatureLevel GetFeatureLevel() const { return m_level; }
    void GetImmediateContext(GfxDeviceContext** out);
    GfxResult GetDeviceRemovedReason() const { return m_removed; }
    GfxResult GetAdapter(GfxAdapter** out);   // the one adapter of this machine

    // Test and host hook: marks the device removed; creations then fail with `reason`
    // (GFX_ERROR_DEVICE_REMOVED or GFX_ERROR_DEVICE_RESET) and the swap chain's present reports it.
    void SetRemoved(GfxResult reason) { m_removed = reason; }
    bool IsRemoved() const { return m_removed != GFX_OK; }
    bool IsHardware() const { return m_gl != nullptr; }   // the OpenGL ES device

    GfxDevice();
    ~GfxDevice() override;
    template <typename View, typename Desc>
    GfxResult CreateMipView(GfxResource* res, const Desc* desc, uint32_t bindFlag, View** out);
    GfxFeatureLevel m_level = GFX_FEATURE_LEVEL_11_0;
    GfxDeviceContext* m_context = nullptr;   // owned (one reference)
    GfxResult m_removed = GFX_OK;
    std::shared_ptr<GfxGL> m_gl;   // set on the hardware device
};

// Creates the device and its immediate context. The hardware driver type gives the OpenGL ES
// device when the hardware mode (below) asks for it and a driver answers, and fails with
// GFX_E_FAIL when it asks for it and none does; otherwise it gives the software device, as the
// warp and software types always do. The feature level is the first of `levels` at or below 11_0 (11_0 when
// `levels` is null). E_INVALIDARG when no listed level is supported.
GfxResult GfxCreateDevice(GfxDriverType driver, uint32_t flags, const GfxFeatureLevel* levels, uint32_t levelCount,
                          GfxDevice** device, GfxFeatureLevel* chosen, GfxDeviceContext** context);

// What the hardware driver type creates: the software device (the default, and what tests of that
// device rely on) or the OpenGL ES device.
enum class GfxHardwareMode { Software, GL };
void GfxSetHardwareMode(GfxHardwareMode mode);
GfxHardwareMode GfxGetHardwareMode();
// True when an OpenGL ES 3 context can be made here (tried once per process); `why` receives the
// reason when not.
bool GfxHardwareAvailable(const char** why = nullptr);
// The driver that answered the probe above ("vendor renderer version"; "" when none did).
const char* GfxHardwareRenderer();
// True when a driver description names a rasteriser that draws on the CPU (Mesa's llvmpipe,
// softpipe, swrast): such a "hardware" device is slower than the software device.
bool GfxRendererIsSoftware(const char* renderer);

// The software device draws on `workers` threads: the calling one, which records, and the job
// manager's workers (Platform/MemoryManager_JobPool.h), which draw in bands of rows; 1 draws on the
// calling thread alone, at the call; 0 (the default) uses every job worker. The pixels do not
// depend on it. The environment's KK_RASTER_WORKERS gives the value at start.
void GfxSetRasterWorkers(int workers);
int GfxGetRasterWorkers();
int64_t GfxRasterBandedDraws();   // draws recorded for the workers since the program started
// A frame of the caller's begins: the workers may still draw the frame before (their drawing
// overlaps this thread's work on the next), but the one before that is done first, so drawing is
// never more than one frame behind.
void GfxRasterFrameStart();
// While set, every draw is drawn on the calling thread alone, whatever the workers setting: the
// frame loop sets it while its frames leave most of their time asleep, since waking helpers for
// the bands then costs more CPU time than the frame has any need to save.
void GfxSetRasterHelpersResting(bool resting);
// While the helpers rest, a clear or a copy that covers a whole single-level target also starts
// retaining it: the draws that follow into it are recorded with every input they read (state,
// vertex bytes, the contents number of the texture they sample) rather than drawn, until the
// target is read, written otherwise, or presented. If what was recorded is byte for byte what
// gave the texels they hold now, they are left as they are; otherwise it is all drawn then. An
// unchanged frame thus costs its recording and one comparison, and the pixels are those of drawing
// at the call. The count is of retained sequences left undrawn since the program started.
int64_t GfxRetainedSkips();

// ---- Immediate context -------------------------------------------------------------------------
class GfxDeviceContext final : public GfxObject {
public:
    // Input assembly (only vertex-buffer slot 0 is fetched).
    void IASetInputLayout(GfxInputLayout* layout);
    void IASetVertexBuffers(uint32_t startSlot, uint32_t count, GfxBuffer* const* buffers, const uint32_t* strides,
                            const uint32_t* offsets);
    void IASetPrimitiveTopology(GfxPrimitiveTopology topology);
    // Shaders and their resources.
    void VSSetShader(GfxVertexShader* shader, void* const* classInstances, uint32_t count);
    void PSSetShader(GfxPixelShader* shader, void* const* classInstances, uint32_t count);
    void VSSetConstantBuffers(uint32_t startSlot, uint32_t count, GfxBuffer* const* buffers);
    void PSSetConstantBuffers(uint32_t startSlot, uint32_t count, GfxBuffer* const* buffers);
    void PSSetShaderResources(uint32_t startSlot, uint32_t count, GfxShaderResourceView* const* views);
    void PSSetSamplers(uint32_t startSlot, uint32_t count, GfxSamplerState* const* samplers);
    // Rasteriser and output merger. Null states select the defaults of the descriptions.
    void RSSetState(GfxRasterizerState* state);
    void RSSetViewports(uint32_t count, const GfxViewport* viewports);   // viewport 0 is used
    void RSSetScissorRects(uint32_t count, const GfxRect* rects);        // rectangle 0 is used
    void RSGetViewports(uint32_t* count, GfxViewport* viewports) const;
    void OMSetRenderTargets(uint32_t count, GfxRenderTargetView* const* views, GfxDepthStencilView* depth);
    void OMSetBlendState(GfxBlendState* state, const float blendFactor[4], uint32_t sampleMask);
    void OMSetDepthStencilState(GfxDepthStencilState* state, uint32_t stencilRef);
    void OMGetRenderTargets(uint32_t count, GfxRenderTargetView** views, GfxDepthStencilView** depth) const;

    // Drawing: `count` vertices from vertex `start` of slot 0.
    void Draw(uint32_t count, uint32_t start);
    // Clears ignore viewport, scissor and write masks (they fill the whole view).
    void ClearRenderTargetView(GfxRenderTargetView* view, const float rgba[4]);
    void ClearDepthStencilView(GfxDepthStencilView* view, uint32_t flags, float depth, uint8_t stencil);
    // The caller's promise that the draws that follow write every texel of the view before it is
    // read, so its contents until then do not matter: it may begin retaining the target.
    void DiscardView(GfxRenderTargetView* view);

    // Copies and uploads. A box is clipped to the resource; data rows are `rowPitch` bytes apart.
    void UpdateSubresource(GfxResource* dst, uint32_t subresource, const GfxBox* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch);
    void CopySubresourceRegion(GfxResource* dst, uint32_t dstSub, uint32_t dstX, uint32_t dstY, uint32_t dstZ,
                               GfxResource* src, uint32_t srcSub, const GfxBox* srcBox);
    void CopyResource(GfxResource* dst, GfxResource* src);
    void ResolveSubresource(GfxResource* dst, uint32_t dstSub, GfxResource* src, uint32_t srcSub, GfxFormat format);
    // READ / READ_WRITE need a staging resource with CPU read access; WRITE needs staging with CPU
    // write access; WRITE_DISCARD / WRITE_NO_OVERWRITE need a dynamic resource with CPU write access.
    GfxResult Map(GfxResource* res, uint32_t subresource, GfxMap type, uint32_t flags, GfxMappedSubresource* out);
    void Unmap(GfxResource* res, uint32_t subresource);

    void Flush();          // waits until the recorded work is done
    void ClearState();     // unbinds everything, default states

    // Draws take the vertex, quad and span fast paths when they apply; off makes every vertex run
    // its program and every triangle go through the general rasteriser (used by tests to check
    // both give the same pixels).
    void SetFastPathsEnabled(bool on) { m_fastPaths = on; }

    explicit GfxDeviceContext(GfxDevice* device);
    ~GfxDeviceContext() override;

    GfxDevice* m_device;   // not owned (the device owns the context)
    GfxRef<GfxInputLayout> m_layout;
    GfxRef<GfxBuffer> m_vb;
    uint32_t m_vbStride = 0, m_vbOffset = 0;
    GfxPrimitiveTopology m_topology = GFX_TOPOLOGY_UNDEFINED;
    GfxRef<GfxVertexShader> m_vs;
    GfxRef<GfxPixelShader> m_ps;
    GfxRef<GfxBuffer> m_vsConstants[GFX_CONSTANT_SLOTS], m_psConstants[GFX_CONSTANT_SLOTS];
    GfxRef<GfxShaderResourceView> m_psViews[GFX_SHADER_SLOTS];
    GfxRef<GfxSamplerState> m_psSamplers[GFX_SHADER_SLOTS];
    GfxRef<GfxRasterizerState> m_raster;
    GfxViewport m_viewport;
    bool m_hasViewport = false;
    GfxRect m_scissor;
    GfxRef<GfxRenderTargetView> m_targets[GFX_MAX_RENDER_TARGETS];
    GfxRef<GfxDepthStencilView> m_depth;
    GfxRef<GfxBlendState> m_blend;
    float m_blendFactor[4] = {1, 1, 1, 1};
    GfxRef<GfxDepthStencilState> m_depthState;
    uint32_t m_stencilRef = 0;
    bool m_fastPaths = true;
    std::unique_ptr<GfxRaster> m_raster2;   // per-draw scratch, reused
};

// Bytes per texel as seen through Map / UpdateSubresource (4, or 2 for B5G6R5); 0 when unknown.
int GfxFormatBytes(GfxFormat format);

// Texel rows in bulk (vectorised; the same bytes as one texel at a time):
// n copies of `value` from `dst` on;
void GfxFillTexels(uint32_t* dst, size_t n, uint32_t value);
// n texels of `src` with bytes 0 and 2 exchanged (RGBA <-> BGRA) into `dst` (either may be
// unaligned; `src` == `dst` converts in place).
void GfxSwapRedBlue(const void* src, void* dst, size_t n);
