// Adapter, output, factory and swap chain of the software device, and the present hook.
//
// The swap chain's back buffer is an ordinary B8G8R8A8 render-target texture. `Present` hands its
// pixels, converted to the buffer's declared byte order (or as stored, R8G8B8A8, to a sink that
// takes that order), to the `GfxPresentSink` given as the
// output window; the window layer implements the sink (blits into its window). A null sink presents
// nowhere (headless runs and tests). The display the output reports is set by the host with
// `GfxSetDisplay` (default 1920 x 1080 at 60 Hz).
#pragma once

#include "Compat/Graphics/Gfx_Device.h"

#include <cstdint>
#include <vector>

// One presented frame: rows top to bottom, `pitch` bytes apart, in `format` byte order.
struct GfxPresentFrame {
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0, pitch = 0;
    GfxFormat format = GFX_FORMAT_B8G8R8A8_UNORM;
    uint32_t syncInterval = 0;
    // The texels are those of the frame this swap chain presented before (the software device
    // knows: they have not been written since), so a sink that keeps that frame may show it again.
    bool unchanged = false;
};

// Implemented by the window layer.
class GfxPresentSink {
public:
    virtual ~GfxPresentSink() = default;
    virtual void Present(const GfxPresentFrame& frame) = 0;
    virtual bool IsOccluded() { return false; }                   // true: present reports occluded
    virtual bool SetFullscreen(bool fullscreen) { (void)fullscreen; return true; }   // false: not now
    // True: the sink takes R8G8B8A8 frames whatever the buffer's declared order, so the texels are
    // handed over as stored, without a conversion.
    virtual bool TakesRgba() { return false; }
};

struct GfxDisplayInfo {
    int width = 1920, height = 1080;
    uint32_t refreshNumerator = 60, refreshDenominator = 1;
    void (*waitForVBlank)(void* user) = nullptr;   // null: WaitForVBlank returns at once
    void* user = nullptr;
};
void GfxSetDisplay(const GfxDisplayInfo& info);
const GfxDisplayInfo& GfxGetDisplay();

struct GfxAdapterDesc {
    char16_t Description[128];
    uint32_t VendorId, DeviceId, SubSysId, Revision;
    uint64_t DedicatedVideoMemory, DedicatedSystemMemory, SharedSystemMemory;
};
struct GfxOutputDesc {
    char16_t DeviceName[32];
    GfxRect DesktopCoordinates;
    bool AttachedToDesktop;
};

class GfxFactory;
class GfxOutput final : public GfxObject {
public:
    GfxResult GetDesc(GfxOutputDesc* desc);
    GfxResult WaitForVBlank();
};

class GfxAdapter final : public GfxObject {
public:
    GfxResult GetDesc(GfxAdapterDesc* desc);
    GfxResult EnumOutputs(uint32_t index, GfxOutput** out);   // one output; NOT_FOUND after it
    GfxResult GetParent(GfxFactory** out);
};

constexpr uint32_t GFX_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr uint32_t GFX_SWAP_EFFECT_DISCARD = 0;
constexpr uint32_t GFX_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr uint32_t GFX_MWA_NO_ALT_ENTER = 2;

struct GfxModeDesc {
    uint32_t Width = 0, Height = 0;
    struct { uint32_t Numerator = 0, Denominator = 1; } RefreshRate;
    GfxFormat Format = GFX_FORMAT_B8G8R8A8_UNORM;
    uint32_t ScanlineOrdering = 0, Scaling = 0;
};
struct GfxSwapChainDesc {
    GfxModeDesc BufferDesc;
    GfxSampleDesc SampleDesc;
    uint32_t BufferUsage = GFX_USAGE_RENDER_TARGET_OUTPUT;
    uint32_t BufferCount = 1;
    GfxPresentSink* OutputWindow = nullptr;   // null: present nowhere
    bool Windowed = true;
    uint32_t SwapEffect = GFX_SWAP_EFFECT_DISCARD;
    uint32_t Flags = 0;
};

class GfxSwapChain final : public GfxObject {
public:
    GfxResult GetBuffer(uint32_t index, GfxTexture2D** out);   // buffer 0 only
    // New buffers of that size (0 = keep); views of the old buffer keep the old texture alive.
    GfxResult ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, GfxFormat format, uint32_t flags);
    GfxResult Present(uint32_t syncInterval, uint32_t flags);
    GfxResult SetFullscreenState(bool fullscreen, GfxOutput* target);
    GfxResult GetFullscreenState(bool* fullscreen, GfxOutput** target);
    // NOT_FOUND when no vertical blank can be waited for (no display wait hook, and the device does
    // not present into its window on the driver, whose swap waits).
    GfxResult GetContainingOutput(GfxOutput** out);
    GfxResult GetDesc(GfxSwapChainDesc* desc);

    ~GfxSwapChain() override;
    GfxRef<GfxDevice> m_device;
    GfxSwapChainDesc m_desc;
    GfxTexture2D* m_buffer = nullptr;   // owned
    bool m_fullscreen = false;
    std::vector<uint8_t> m_presentBytes;   // conversion buffer, reused
    uint64_t m_presentedContent = 0;       // the buffer's contents number at the last present
};

class GfxFactory final : public GfxObject {
public:
    GfxResult CreateSwapChain(GfxDevice* device, const GfxSwapChainDesc* desc, GfxSwapChain** out);
    GfxResult MakeWindowAssociation(GfxPresentSink* window, uint32_t flags);
};
GfxResult GfxCreateFactory(GfxFactory** out);
