// Adapter, output, factory and swap chain: the presentation side of the software device.
#include "Compat/Graphics/Gfx_SwapChain.h"
#include "Compat/Graphics/Gfx_Raster.h"

#include "Compat/Graphics/Gfx_GL.h"

#include <cstring>

namespace {
// Describes one adapter with one output, creates swap chains, and delivers finished frames to a
// window. A swap chain owns a single back-buffer texture, which the application draws into through
// GetBuffer. Present first completes the outstanding drawing, then either lets the GL path show
// the buffer or passes its texels to the window's sink. The display settings below are shared by
// all outputs and read at each call, so a change also reaches outputs that already exist.
GfxDisplayInfo g_display;

// Cuts the name to n - 1 characters and fills the rest with zeros, so the result is terminated for
// any n above 0.
void CopyName(char16_t* dst, size_t n, const char* src) {
    size_t i = 0;
    for (; i + 1 < n && src[i]; ++i) dst[i] = char16_t(src[i]);
    for (; i < n; ++i) dst[i] = 0;
}

// Fields not set here keep their defaults, among them one mip level and one sample. On success the
// caller owns the texture's reference.
GfxResult MakeBuffer(GfxDevice* device, uint32_t w, uint32_t h, GfxFormat format, GfxTexture2D** out) {
    GfxTexture2DDesc d;
    d.Width = w;
    d.Height = h;
    d.Format = format;
    d.BindFlags = GFX_BIND_RENDER_TARGET;
    return device->CreateTexture2D(&d, nullptr, out);
}
}  // namespace

// Copies the struct but not what `user` points to, which must stay valid while the hook is set.
void GfxSetDisplay(const GfxDisplayInfo& info) { g_display = info; }
const GfxDisplayInfo& GfxGetDisplay() { return g_display; }

GfxResult GfxDevice::GetAdapter(GfxAdapter** out) {
    if (!out) return GFX_E_INVALIDARG;
    *out = new GfxAdapter();
    return GFX_OK;
}

GfxResult GfxAdapter::GetDesc(GfxAdapterDesc* desc) {
    if (!desc) return GFX_E_INVALIDARG;
    *desc = GfxAdapterDesc{};
    CopyName(desc->Description, 128, "Software rasteriser");
    // A fixed figure of 536,870,912 bytes; the dedicated memory fields stay 0.
    desc->SharedSystemMemory = 512ull << 20;
    return GFX_OK;
}

GfxResult GfxAdapter::EnumOutputs(uint32_t index, GfxOutput** out) {
    if (!out) return GFX_E_INVALIDARG;
    *out = nullptr;
    // Lets a caller enumerate upwards from 0 until this result ends the loop.
    if (index != 0) return GFX_ERROR_NOT_FOUND;
    *out = new GfxOutput();
    return GFX_OK;
}

GfxResult GfxAdapter::GetParent(GfxFactory** out) { return GfxCreateFactory(out); }

GfxResult GfxOutput::GetDesc(GfxOutputDesc* desc) {
    if (!desc) return GFX_E_INVALIDARG;
    *desc = GfxOutputDesc{};
    CopyName(desc->DeviceName, 32, "DISPLAY1");
    desc->DesktopCoordinates = GfxRect{0, 0, g_display.width, g_display.height};
    desc->AttachedToDesktop = true;
    return GFX_OK;
}

GfxResult GfxOutput::WaitForVBlank() {
    if (g_display.waitForVBlank) g_display.waitForVBlank(g_display.user);
    return GFX_OK;
}

GfxResult GfxCreateFactory(GfxFactory** out) {
    if (!out) return GFX_E_INVALIDARG;
    *out = new GfxFactory();
    return GFX_OK;
}

// Accepts any window and flags and keeps nothing.
GfxResult GfxFactory::MakeWindowAssociation(GfxPresentSink*, uint32_t) { return GFX_OK; }

GfxResult GfxFactory::CreateSwapChain(GfxDevice* device, const GfxSwapChainDesc* desc, GfxSwapChain** out) {
    // Cleared before the checks, so every failing path leaves the caller with null.
    if (out) *out = nullptr;
    if (!device || !desc || !out) return GFX_E_INVALIDARG;
    if (device->IsRemoved()) return device->GetDeviceRemovedReason();
    GfxSwapChainDesc d = *desc;
    if (d.BufferDesc.Format != GFX_FORMAT_B8G8R8A8_UNORM && d.BufferDesc.Format != GFX_FORMAT_R8G8B8A8_UNORM)
        return GFX_E_INVALIDARG;
    if (d.SampleDesc.Count != 1 || d.BufferCount < 1 || d.BufferCount > 16) return GFX_E_INVALIDARG;
    // A zero size becomes 1 rather than being taken from the window, so the texture always has a
    // texel.
    if (d.BufferDesc.Width == 0) d.BufferDesc.Width = 1;
    if (d.BufferDesc.Height == 0) d.BufferDesc.Height = 1;
    GfxTexture2D* buffer = nullptr;
    GfxResult r = MakeBuffer(device, d.BufferDesc.Width, d.BufferDesc.Height, d.BufferDesc.Format, &buffer);
    if (GfxFailed(r)) return r;
    auto* sc = new GfxSwapChain();
    sc->m_device.Reset(device);
    sc->m_desc = d;
    // Takes over the reference from MakeBuffer, so there is no AddRef; the destructor or
    // ResizeBuffers releases it.
    sc->m_buffer = buffer;
    r = GFX_OK;
    if (!d.Windowed) {
        // An occluded window is not asked to switch. With no window at all, fullscreen is simply
        // recorded. GFX_STATUS_OCCLUDED is positive, so GfxFailed is false for it and the caller
        // still receives a usable swap chain.
        if (d.OutputWindow && (d.OutputWindow->IsOccluded() || !d.OutputWindow->SetFullscreen(true))) {
            r = GFX_STATUS_OCCLUDED;   // created windowed; fullscreen can be asked for later
        } else {
            sc->m_fullscreen = true;
        }
    }
    *out = sc;
    return r;
}

GfxSwapChain::~GfxSwapChain() {
    if (m_buffer) m_buffer->Release();
}

GfxResult GfxSwapChain::GetBuffer(uint32_t index, GfxTexture2D** out) {
    if (!out) return GFX_E_INVALIDARG;
    *out = nullptr;
    if (index != 0) return GFX_E_INVALIDARG;
    // This reference is the caller's to release, and keeps the texture alive if ResizeBuffers
    // replaces it.
    m_buffer->AddRef();
    *out = m_buffer;
    return GFX_OK;
}

GfxResult GfxSwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, GfxFormat format, uint32_t) {
    if (m_device->IsRemoved()) return m_device->GetDeviceRemovedReason();
    if (format == GFX_FORMAT_UNKNOWN) format = m_desc.BufferDesc.Format;
    if (format != GFX_FORMAT_B8G8R8A8_UNORM && format != GFX_FORMAT_R8G8B8A8_UNORM) return GFX_E_INVALIDARG;
    if (width == 0) width = m_desc.BufferDesc.Width;
    if (height == 0) height = m_desc.BufferDesc.Height;
    GfxTexture2D* buffer = nullptr;
    // The new buffer is made before the old one is released, so a failure leaves the swap chain
    // and its description as they were. Asking for 0 x 720 with an unknown format on a 1280 x 1024
    // chain gives 1280 x 720 in the same format.
    const GfxResult r = MakeBuffer(m_device.Get(), width, height, format, &buffer);
    if (GfxFailed(r)) return r;
    m_buffer->Release();
    m_buffer = buffer;
    m_desc.BufferDesc.Width = width;
    m_desc.BufferDesc.Height = height;
    m_desc.BufferDesc.Format = format;
    // Only recorded: one texture serves whatever the count.
    if (count) m_desc.BufferCount = count;
    return GFX_OK;
}

GfxResult GfxSwapChain::Present(uint32_t syncInterval, uint32_t) {
    // The frame's recorded drawing is done by its present, shown or not (no frame runs ahead).
    GfxRetainResolveAll();
    // Comes after the resolve, which can itself add drawing that must be waited for.
    GfxRasterFinish();
    GfxGLCheckLost(*m_device.Get());
    if (m_device->IsRemoved()) return m_device->GetDeviceRemovedReason();
    GfxPresentSink* sink = m_desc.OutputWindow;
    if (!sink) return GFX_OK;
    // Returns before m_presentedContent changes, so a later frame is still compared with the last
    // one a sink received.
    if (sink->IsOccluded()) return GFX_STATUS_OCCLUDED;
    // When the GL path takes the frame, the sink's Present is not called and no texels are read
    // back.
    if (GfxGLPresent(*m_device.Get(), *m_buffer, syncInterval)) return GfxGLCheckLost(*m_device.Get());
    // Must precede the use of l.texels below, which reads the CPU copy.
    GfxGLSyncToCpu(*m_buffer);
    GfxGLReleaseContext();   // the window may draw with a context of its own
    const GfxLevel& l = m_buffer->m_levels[0];
    GfxPresentFrame f;
    f.width = l.width;
    f.height = l.height;
    f.pitch = l.width * 4;
    f.format = m_desc.BufferDesc.Format;
    f.syncInterval = syncInterval;
    // (The hardware device's texels are a copy brought up to date without a new contents number.)
    f.unchanged = !m_device->IsHardware() && m_buffer->m_content == m_presentedContent;
    // Updated only after the comparison above; the other way round, every software frame would
    // count as unchanged.
    m_presentedContent = m_buffer->m_content;
    if (f.format == GFX_FORMAT_R8G8B8A8_UNORM || sink->TakesRgba()) {
        f.format = GFX_FORMAT_R8G8B8A8_UNORM;
        // Points straight into the back buffer, so a sink that needs the frame after later drawing
        // has to copy it.
        f.pixels = reinterpret_cast<const uint8_t*>(l.texels.data());
    } else {
        // Widened before multiplying: a 16384 x 16384 buffer needs 65536 * 16384 = 4,294,967,296
        // bytes, too many for 32 bits.
        const size_t bytes = size_t(f.pitch) * size_t(f.height);
        // An unchanged frame reuses the earlier conversion. The size test still forces one when
        // that conversion was never made, for example because the sink took RGBA until now.
        if (!f.unchanged || m_presentBytes.size() != bytes) {
            m_presentBytes.resize(bytes);
            GfxSwapRedBlue(l.texels.data(), m_presentBytes.data(), l.texels.size());   // bytes B, G, R, A
        }
        f.pixels = m_presentBytes.data();
    }
    sink->Present(f);
    return GFX_OK;
}

GfxResult GfxSwapChain::SetFullscreenState(bool fullscreen, GfxOutput*) {
    if (fullscreen == m_fullscreen) return GFX_OK;
    GfxPresentSink* sink = m_desc.OutputWindow;
    if (sink && fullscreen && sink->IsOccluded()) return GFX_ERROR_NOT_CURRENTLY_AVAILABLE;
    // The window switches first and the flag follows, so a refusal leaves the recorded state
    // matching the window. Occlusion blocks entering fullscreen but not leaving it.
    if (sink && !sink->SetFullscreen(fullscreen)) return GFX_ERROR_NOT_CURRENTLY_AVAILABLE;
    m_fullscreen = fullscreen;
    return GFX_OK;
}

GfxResult GfxSwapChain::GetFullscreenState(bool* fullscreen, GfxOutput** target) {
    if (fullscreen) *fullscreen = m_fullscreen;
    // Each call while fullscreen creates a new output object for the caller; windowed gives null.
    // Either argument may be null.
    if (target) *target = m_fullscreen ? new GfxOutput() : nullptr;
    return GFX_OK;
}

GfxResult GfxSwapChain::GetContainingOutput(GfxOutput** out) {
    if (!out) return GFX_E_INVALIDARG;
    *out = nullptr;
    // An output is one whose vertical blank can be waited for: the display's (GfxSetDisplay), or
    // the driver's swap of a device that presents into its window.
    if (!g_display.waitForVBlank && !GfxGLPresentsInWindow(*m_device.Get())) return GFX_ERROR_NOT_FOUND;
    *out = new GfxOutput();
    return GFX_OK;
}

// Gives the stored description, with zero sizes already replaced. Its Windowed field is the one
// given at creation; GetFullscreenState tells the current mode.
GfxResult GfxSwapChain::GetDesc(GfxSwapChainDesc* desc) {
    if (!desc) return GFX_E_INVALIDARG;
    *desc = m_desc;
    return GFX_OK;
}
