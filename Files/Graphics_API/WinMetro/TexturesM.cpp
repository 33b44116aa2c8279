// Device textures, render-target stack and texture stages (design note in the header).
#include "Files/Graphics_API/WinMetro/TexturesM.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Image/Image_PNG.h"
#include "Files/Image/Image_QOI.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLevels = 9;
// The pointers are borrowed: a level does not keep its textures alive, so GR_D3D_FreeTexture and
// GR_D3D_FlushTexture search every level and clear what names the texture.
struct TargetLevel { D3DTexture* colour[4]; D3DTexture* depth; };
TargetLevel g_Levels[kLevels] = {};
int g_Level = 0;
// What this code last bound to each pixel-shader stage; null stands for the white texture.
// GR_D3D_SetTextureChecked skips a bind by comparing with it, so it has to change together with
// the device's bindings.
D3DTexture* g_Stages[8] = {};
D3DTexture* g_WhiteTexture = nullptr;
D3DTexture* g_ScreenTarget = nullptr;
D3DTexture* g_AllTextures = nullptr;
int g_MaxTextureSize = 2048;
int g_Binds = 0;

void NoResidencyListener(const D3DTexture*, bool) {}
void (*g_ResidencyListener)(const D3DTexture*, bool) = NoResidencyListener;

constexpr uint32_t kMagicRaw = 0x20574152, kMagicPng = 0x474E5089, kMagicQoi = 0x716F6966, kMagicQoiBz = 0x716F7A32;

template <class T> void SafeRelease(T*& p) { if (p) { p->Release(); p = nullptr; } }

uint32_t ReadU32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }

void Link(D3DTexture* t) { t->next = g_AllTextures; g_AllTextures = t; }
// Walks the links themselves rather than the textures, so the head of the list needs no special
// case. A texture that is not on the list leaves it unchanged.
void Unlink(D3DTexture* t) {
    for (D3DTexture** p = &g_AllTextures; *p; p = &(*p)->next)
        if (*p == t) { *p = t->next; return; }
}

void AllocPixelBuffer(D3DTexture* t) {
    // Widened to 64 bits before multiplying, so large sizes do not overflow an int. Four bytes a
    // pixel are taken whatever the format: 16 x 16 gives 1024 + 16 = 1040 bytes.
    const uint64_t bytes = uint64_t(t->width) * uint64_t(t->height) * 4 + 16;
    t->pixelBuffer = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    t->pixels = t->pixelBuffer;
}

// Drops only the device side; the pixels or file data stay, so SetupD3DTexture can build the
// resources again. The TEXF_ON_GPU flag is tested and cleared before the listener is called, which
// pairs each "left the device" report with an earlier "went onto it".
void ReleaseResources(D3DTexture* t) {
    D3DTextureResources* r = t->resources;
    if (!r) return;
    if (t->flags & TEXF_ON_GPU) {
        t->flags &= ~TEXF_ON_GPU;
        g_ResidencyListener(t, false);
    }
    SafeRelease(r->rtv);
    SafeRelease(r->srv);
    SafeRelease(r->texture);
    SafeRelease(r->dsv);
    SafeRelease(r->depthTexture);
    SafeRelease(r->msaaTexture);
    delete r;
    t->resources = nullptr;
}

// A 2x2 box filter, channels averaged with the sum shifted right (rounding down).
void Downsample(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh) {
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Relies on the caller halving the size (at least 1), which keeps x0 + 1 inside the
            // row. For sw = 5, dw = 2 the last x is 1, reading columns 2 and 3; the odd column 4
            // is dropped. A side of one pixel has no neighbour, so x1 or y1 stays equal to x0 or
            // y0.
            const int x0 = std::min(x * 2, sw - 1), y0 = std::min(y * 2, sh - 1);
            const int x1 = sw > 1 ? x0 + 1 : x0, y1 = sh > 1 ? y0 + 1 : y0;
            const int n = (x1 != x0 ? 2 : 1) * (y1 != y0 ? 2 : 1);
            // Dividing by the number of source pixels, which is 4, 2 or 1. Four channel values 10,
            // 11, 11, 11 sum to 43, and 43 >> 2 gives 10.
            const int shift = n == 4 ? 2 : n == 2 ? 1 : 0;
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                const int sh8 = c * 8;
                uint32_t sum = (src[y0 * sw + x0] >> sh8 & 0xFF);
                if (x1 != x0) sum += src[y0 * sw + x1] >> sh8 & 0xFF;
                if (y1 != y0) sum += src[y1 * sw + x0] >> sh8 & 0xFF;
                if (x1 != x0 && y1 != y0) sum += src[y1 * sw + x1] >> sh8 & 0xFF;
                out |= (sum >> shift) << sh8;
            }
            dst[y * dw + x] = out;
        }
}

int FloorLog2(int v) { int l = 0; while (v > 1) { v >>= 1; ++l; } return l; }

// Builds the device resources of a texture from its pixel source (see EnsureResources).
void SetupD3DTexture(D3DTexture* t, int mipMode, const void* explicitPixels, int pw, int ph) {
    const bool renderTarget = (t->flags & TEXF_IS_RENDER_TARGET) != 0;
    const uint8_t* src = nullptr;
    void* decoded = nullptr;        // owned by us (QOI) or by the PNG decoder's state
    bool decodedIsQoi = false;
    int w = t->width, h = t->height;
    // Picks the pixel source. Without file data it is the CPU copy, or nothing for a render
    // target, whose contents come from drawing alone. Explicit pixels replace the decoding of file
    // data and bring their own size; for a texture without file data they are not looked at.
    if (!t->fileData) {
        src = renderTarget ? nullptr : t->pixels;
    } else if (explicitPixels) {
        src = static_cast<const uint8_t*>(explicitPixels);
        w = pw; h = ph;
    } else if (t->fileSize >= 4) {
        const uint32_t magic = ReadU32(t->fileData);
        if (magic == kMagicRaw && t->fileSize >= 16) {
            // The pixels follow a 16-byte header and must lie wholly inside the data. A 64 x 32
            // B5G6R5 image needs 16 + 64 * 32 * 2 = 4112 bytes; with fewer, src stays null and the
            // damaged-data path below is taken.
            const uint64_t need = 16 + uint64_t(w) * h * (t->format == TEX_FORMAT_B5G6R5 ? 2 : 4);
            if (need <= t->fileSize) src = t->fileData + 16;
        } else if (magic == kMagicPng) {
            int dw = 0, dh = 0;
            decoded = ReadPNG_FromMemory(t->fileData, t->fileSize, &dw, &dh, !(t->flags & TEXF_NO_DOWNSCALE));
            // The device texture takes the decoded size, while t->width and t->height keep the
            // size set at creation. The two can differ, so the code below works with w and h.
            if (decoded) { src = static_cast<const uint8_t*>(decoded); w = dw; h = dh; }
        } else if (magic == kMagicQoi || magic == kMagicQoiBz) {
            int dw = 0, dh = 0;
            decoded = QOI_Decode(t->fileData, t->fileSize, &dw, &dh);
            if (decoded) { src = static_cast<const uint8_t*>(decoded); w = dw; h = dh; decodedIsQoi = true; }
        }
        if (!src) {
            // Damaged data: report once and leave the texture without resources (it samples white).
            g_ErrorConsole.Output("an error occured\n");
            return;
        }
    }
    // A decoded PNG lives in the decoder's one state until released; a QOI image is ours to free.
    auto freeDecoded = [&] {
        if (decodedIsQoi) MemoryManager::Free(decoded);
        else if (decoded) ReadPNG_Free();
    };
    // From here on the decoded image may be held, so each way out has to call freeDecoded first.
    if (w > 0x4000 || h > 0x4000) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n", t->width, t->height, 16384);
        Host_MessageBox(Host_MainWindow(), text, "Error", 0);
        freeDecoded();
        return;
    }
    if (w <= 0 || h <= 0) { freeDecoded(); return; }
    const GfxFormat format = t->format == TEX_FORMAT_B5G6R5 ? GFX_FORMAT_B5G6R5_UNORM : GFX_FORMAT_R8G8B8A8_UNORM;
    const int bpp = format == GFX_FORMAT_B5G6R5_UNORM ? 2 : 4;
    // Downsample works on 32-bit pixels, so mips need RGBA8 and a pixel source. The answer is kept
    // as resource flag 4, by which D3DTexture_EnsureResources knows not to rebuild a texture for
    // mips it cannot have.
    const bool canMip = format == GFX_FORMAT_R8G8B8A8_UNORM && src != nullptr;
    int levels = 1;
    // Mode 1 asks for mips, mode 2 only for textures created with TEXF_CREATE_MIPS; other modes
    // give a single level. A 256 x 64 image gets 1 + 8 = 9 levels, down to 1 x 1; with a mipCount
    // of 3 it is cut to 4, the image itself and three mips.
    if (canMip && (mipMode == 1 || (mipMode == 2 && (t->flags & TEXF_MIPS_ASKED)))) {
        levels = 1 + FloorLog2(std::max(w, h));
        if (t->mipCount > 0) levels = std::min(levels, t->mipCount + 1);
    }
    auto* r = new D3DTextureResources;
    // A reference, not a copy: what is set here stays in the resources, and the later multisample
    // resolve reads its format from there.
    GfxTexture2DDesc& d = r->desc;
    d.Width = uint32_t(w);
    d.Height = uint32_t(h);
    d.MipLevels = uint32_t(levels);
    d.Format = format;
    d.Usage = GFX_USAGE_DEFAULT;
    d.BindFlags = GFX_BIND_SHADER_RESOURCE;
    if (renderTarget) {
        const int samples = GR_D3D_GetAntialias();
        uint32_t quality = 0;
        if (samples > 0)
            GR_D3D_CHECK(GR_D3D_Device->CheckMultisampleQualityLevels(format, uint32_t(samples), &quality),
                         "GR_D3D_Device->CheckMultisampleQualityLevels");
        // A quality of 0 means the device does not support this sample count for the format. Then,
        // or when creating the multisampled texture fails, flag 2 stays off and the plain texture
        // becomes the render target itself.
        if (samples > 0 && quality > 0) {
            GfxTexture2DDesc md = d;
            md.SampleDesc.Count = uint32_t(samples);
            md.BindFlags = GFX_BIND_RENDER_TARGET;
            GR_D3D_CHECK(GR_D3D_Device->CreateTexture2D(&md, nullptr, &r->msaaTexture), "GR_D3D_Device->CreateTexture2D");
            if (r->msaaTexture) r->flags |= 2;
        }
        if (!(r->flags & 2)) d.BindFlags |= GFX_BIND_RENDER_TARGET;
    }
    if (canMip) r->flags |= 4;
    GR_D3D_CHECK(GR_D3D_Device->CreateTexture2D(&d, nullptr, &r->texture), "GR_D3D_Device->CreateTexture2D");
    if (r->texture && src) {
        GR_D3D_Context->UpdateSubresource(r->texture, 0, nullptr, src, uint32_t(w * bpp), 0);
        if (levels > 1) {
            // Each level is made from the one before it: `a` holds the previous level, `b`
            // receives the next, and they are swapped. A 5 x 3 image has 1 + 2 = 3 levels: 5 x 3,
            // 2 x 1, 1 x 1.
            std::vector<uint32_t> a(reinterpret_cast<const uint32_t*>(src), reinterpret_cast<const uint32_t*>(src) + size_t(w) * h), b;
            int lw = w, lh = h;
            for (int l = 1; l < levels; ++l) {
                const int nw = std::max(lw / 2, 1), nh = std::max(lh / 2, 1);
                b.resize(size_t(nw) * nh);
                Downsample(a.data(), lw, lh, b.data(), nw, nh);
                GR_D3D_Context->UpdateSubresource(r->texture, uint32_t(l), nullptr, b.data(), uint32_t(nw * 4), 0);
                a.swap(b);
                lw = nw; lh = nh;
            }
            r->flags |= 8;
        }
    }
    if (r->texture) {
        GR_D3D_CHECK(GR_D3D_Device->CreateShaderResourceView(r->texture, nullptr, &r->srv),
                     "GR_D3D_Device->CreateShaderResourceView");
        if (renderTarget) {
            // Drawing goes to the multisampled texture when there is one, but the shader view
            // above is of the plain texture. Shaders therefore see the drawing only after
            // D3DTexture_EnsureResources has resolved it.
            GfxTexture2D* rtTex = r->msaaTexture ? r->msaaTexture : r->texture;
            GR_D3D_CHECK(GR_D3D_Device->CreateRenderTargetView(rtTex, nullptr, &r->rtv),
                         "GR_D3D_Device->CreateRenderTargetView");
            if (t->flags & TEXF_DEPTH) {
                GfxTexture2DDesc dd = d;
                dd.MipLevels = 1;
                dd.Format = GFX_FORMAT_D24_UNORM_S8_UINT;
                dd.BindFlags = GFX_BIND_DEPTH_STENCIL;
                // Direct3D requires the depth buffer and the colour target bound with it to have
                // the same sample count.
                if (r->msaaTexture) dd.SampleDesc.Count = uint32_t(GR_D3D_GetAntialias());
                GR_D3D_CHECK(GR_D3D_Device->CreateTexture2D(&dd, nullptr, &r->depthTexture), "GR_D3D_Device->CreateTexture2D");
                if (r->depthTexture)
                    GR_D3D_CHECK(GR_D3D_Device->CreateDepthStencilView(r->depthTexture, nullptr, &r->dsv),
                                 "GR_D3D_Device->CreateDepthStencilView");
            }
        }
    }
    freeDecoded();
    if (!r->texture) { delete r; return; }
    // D3DTexture_EnsureResources compares this stamp with the current device generation and
    // rebuilds on a difference.
    r->generation = GR_D3D_GetDeviceGeneration();
    t->resources = r;
    if (!(t->flags & TEXF_ON_GPU)) {
        t->flags |= TEXF_ON_GPU;
        g_ResidencyListener(t, true);
    }
}

void ApplyLevel() {
    if (!GR_D3D_Device) return;
    GfxRenderTargetView* views[4] = {};
    GfxDepthStencilView* depth = nullptr;
    const int n = GR_D3D_CollectTargetViews(views, &depth);
    // A level without any usable view falls back to the back buffer, without depth. Otherwise all
    // four slots are passed, so that the null views also unbind whatever an earlier level had
    // there.
    if (n == 0 && !depth) {
        GR_D3D_Context->OMSetRenderTargets(1, &backBufferView, nullptr);
        return;
    }
    GR_D3D_Context->OMSetRenderTargets(4, views, depth);
}

// Changes the device binding only; callers update g_Stages themselves. If the white texture does
// not exist or has no resources, a null view is bound. Mip mode -1 accepts the texture with
// whatever levels it has.
void BindWhite(int stage) {
    GfxShaderResourceView* view = nullptr;
    if (g_WhiteTexture) {
        D3DTexture_EnsureResources(g_WhiteTexture, true, -1);
        if (g_WhiteTexture->resources) view = g_WhiteTexture->resources->srv;
    }
    GR_D3D_Context->PSSetShaderResources(uint32_t(stage), 1, &view);
}

}  // namespace

void D3DTexture_SetResidencyListener(void (*listener)(const D3DTexture*, bool)) {
    // The pointer is never null, so the places that report can call it without a test.
    g_ResidencyListener = listener ? listener : NoResidencyListener;
}

// ---- Creation ----------------------------------------------------------------------------------
D3DTexture* D3DTexture_Create(int width, int height, int mipCount, uint32_t flags, int format) {
    // Creation flags and stored flags use the same bits for different things (0x2 is
    // TEXF_RENDER_TARGET here but TEXF_NO_DOWNSCALE once stored), so they are translated one by
    // one and must not be copied across.
    auto* t = new D3DTexture;
    t->format = format;
    if (flags & TEXF_CREATE_MIPS) t->flags |= TEXF_MIPS_ASKED;
    if (flags & TEXF_CREATE_KEEP) t->flags |= TEXF_KEEP;
    if (flags & TEXF_RENDER_TARGET) {
        t->flags |= TEXF_IS_RENDER_TARGET;
        if (flags & TEXF_WANT_DEPTH) t->flags |= TEXF_DEPTH;
        mipCount = 0;
    } else {
        // The size is cut to the device limit, so callers have to read the real size from the
        // texture. Render targets are not cut.
        width = std::min(width, g_MaxTextureSize);
        height = std::min(height, g_MaxTextureSize);
    }
    t->mipCount = mipCount;
    Link(t);
    // A size of zero or less still gives a linked texture, with width and height 0 and no pixel
    // buffer. Callers have to test `pixels`, not only the returned pointer.
    if (width <= 0 || height <= 0) return t;
    t->width = width;
    t->height = height;
    if (!(flags & TEXF_RENDER_TARGET)) AllocPixelBuffer(t);
    return t;
}

D3DTexture* D3DTexture_CreateFromPixels(const void* pixels, int width, int height, D3DTextureInfo* info) {
    D3DTexture* t = D3DTexture_Create(width, height, 0, 0, TEX_FORMAT_RGBA8);
    if (t->pixels && pixels) D3DTexture_CopyPixels(t, std::min(width, t->width), std::min(height, t->height), pixels);
    if (info) *info = {t->width, t->height, 32, TEX_FORMAT_RGBA8};
    return t;
}

// Reads just the header for format and size; decoding waits until SetupD3DTexture. Returns null
// for missing or too short data, an unknown signature or a damaged raw header. A PNG or QOI image
// whose size cannot be read still gives a texture, with a size of 1 x 1.
D3DTexture* GR_D3D_CreateTextureFromFileData(const void* data, uint32_t size, D3DTextureInfo* info,
                                             bool allowDownscale, bool borrowData) {
    if (!data || size < 4) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t magic = ReadU32(p);
    int w = 1, h = 1, format = TEX_FORMAT_RGBA8;
    if (magic == kMagicRaw) {
        if (size < 16) return nullptr;
        int32_t hw, hh, kind;
        std::memcpy(&hw, p + 4, 4);
        std::memcpy(&hh, p + 8, 4);
        std::memcpy(&kind, p + 12, 4);
        format = kind == 1 ? TEX_FORMAT_B5G6R5 : TEX_FORMAT_RGBA8;
        // A header whose pixels would run past the data is damaged: no texture.
        const uint64_t need = 16 + uint64_t(std::max(hw, 0)) * uint64_t(std::max(hh, 0)) * (format == TEX_FORMAT_B5G6R5 ? 2 : 4);
        if (hw <= 0 || hh <= 0 || need > size) {
            g_ErrorConsole.Output("an error occured\n");
            return nullptr;
        }
        w = hw; h = hh;
    } else if (magic == kMagicPng || magic == kMagicQoi || magic == kMagicQoiBz) {
        int hw = -1, hh = -1;
        const bool ok = magic == kMagicPng ? ReadPNG_GetSize(p, size, &hw, &hh) : (size >= 8 && QOI_GetSize(p, &hw, &hh));
        if (ok && hw > 0 && hh > 0) { w = hw; h = hh; }
        else g_ErrorConsole.Output("an error occured");
    } else {
        return nullptr;
    }
    auto* t = new D3DTexture;
    t->format = format;
    t->width = w;
    t->height = h;
    if (magic != kMagicRaw && !allowDownscale) t->flags |= TEXF_NO_DOWNSCALE;
    // The data are needed for the texture's whole life, since any rebuild of the resources decodes
    // them again. ownsFileData tells GR_D3D_FreeTexture whether to free them.
    if (borrowData) {
        t->fileData = p;
    } else {
        auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(size, __FILE__, __LINE__, false));
        std::memcpy(copy, p, size);
        t->fileData = copy;
        t->ownsFileData = true;
    }
    t->fileSize = size;
    Link(t);
    if (info) *info = {w, h, format == TEX_FORMAT_RGBA8 ? 32 : 16, format};
    return t;
}

// Works on the CPU copy, so textures made from file data and render targets return false. Source
// rows are read as tightly packed at the width left after clamping. Without device resources the
// new pixels are uploaded when the resources are first built.
bool D3DTexture_CopyPixels(D3DTexture* t, int width, int height, const void* pixels) {
    if (!t || !t->pixels || t->format != TEX_FORMAT_RGBA8 || width <= 0 || height <= 0) return false;
    width = std::min(width, t->width);
    height = std::min(height, t->height);
    const uint32_t* src = static_cast<const uint32_t*>(pixels);
    uint32_t* dst = reinterpret_cast<uint32_t*>(t->pixels);
    const int bw = t->width;
    for (int y = 0; y < height; ++y) {
        std::memcpy(dst + size_t(y) * bw, src + size_t(y) * width, size_t(width) * 4);
        // Repeats the last pixel one column beyond the image, so linear filtering at its edge
        // blends with the same colour rather than with old contents. For 10 pixels in a texture 16
        // wide, column 10 copies column 9 and columns 11 to 15 are left alone.
        if (width < bw) dst[size_t(y) * bw + width] = src[size_t(y) * width + width - 1];   // edge column
    }
    if (height < t->height) {   // edge row and the corner
        std::memcpy(dst + size_t(height) * bw, src + size_t(height - 1) * width, size_t(width) * 4);
        if (width < bw) dst[size_t(height) * bw + width] = src[size_t(height - 1) * width + width - 1];
    }
    if (t->resources && t->resources->texture && GR_D3D_Context)
        GR_D3D_Context->UpdateSubresource(t->resources->texture, 0, nullptr, t->pixels, uint32_t(t->width * 4), 0);
    return true;
}

// Uploads a rectangle the caller has already changed in t->pixels. It returns true also when
// nothing is left after clipping or no device texture exists yet, because a later build takes the
// whole CPU copy.
bool D3DTexture_UpdateRect(D3DTexture* t, int x, int y, int width, int height) {
    if (!t || !t->pixels) return false;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, t->width), y1 = std::min(y + height, t->height);
    if (x1 <= x0 || y1 <= y0 || !t->resources || !t->resources->texture || !GR_D3D_Context) return true;
    GfxBox box;
    box.left = uint32_t(x0); box.right = uint32_t(x1);
    box.top = uint32_t(y0); box.bottom = uint32_t(y1);
    // The source pointer starts at the rectangle's first pixel, while the pitch stays that of the
    // whole texture row. With a width of 64 and the corner at (8, 2), the offset is (2 * 64 + 8) *
    // 4 = 544 bytes.
    GR_D3D_Context->UpdateSubresource(t->resources->texture, 0, &box, t->pixels + (size_t(y0) * t->width + x0) * 4,
                                      uint32_t(t->width * 4), 0);
    return true;
}

// ---- Residency ---------------------------------------------------------------------------------
void D3DTexture_EnsureResources(D3DTexture* t, bool resolve, int mipMode, const void* pixels, int width, int height) {
    if (!t || !GR_D3D_Device) return;
    D3DTextureResources* r = t->resources;
    const bool stale = !r || r->generation != GR_D3D_GetDeviceGeneration();
    // Checks whether the existing levels suit the mode: 1 wants mips, 0 wants none, 2 wants them
    // exactly when they were asked for at creation. Mode -1 matches none of the tests and keeps
    // what is there.
    bool fits = true;
    if (r) {
        const bool hasMips = (r->flags & 8) != 0;
        if (mipMode == 1 && (r->flags & 4) && !hasMips) fits = false;
        if (mipMode == 0 && hasMips) fits = false;
        if (mipMode == 2 && hasMips != ((t->flags & TEXF_MIPS_ASKED) != 0) && (r->flags & 4)) fits = false;
    }
    if (!fits || stale) {
        // A rebuilt render target starts without its former drawing, as it has no pixel source to
        // restore it from.
        ReleaseResources(t);
        SetupD3DTexture(t, mipMode, pixels, width, height);
    }
    r = t->resources;
    // Only multisampled targets drawn to since the last resolve need this. Callers about to draw
    // into the texture pass false, since the result would be out of date at once.
    if (resolve && r && (r->flags & 2) && (r->flags & 1)) {
        GR_D3D_Context->ResolveSubresource(r->texture, 0, r->msaaTexture, 0, r->desc.Format);
        r->flags &= ~1u;
    }
}

void GR_D3D_PrefetchTexture(D3DTexture* t) {
    D3DTexture_EnsureResources(t, true, g_RenderStateManager.GetSamplerState(0, SS_MIPENABLE));
}

// The given pixels count only if this call builds the resources and the texture has file data;
// resources that are current and fit the mip mode are left as they are.
void GR_D3D_UploadTexturePixels(D3DTexture* t, const void* pixels, int width, int height) {
    D3DTexture_EnsureResources(t, true, g_RenderStateManager.GetSamplerState(0, SS_MIPENABLE), pixels, width, height);
}

// Takes the texture off the device but keeps the object and its source data. It is first removed
// from the vertex batch, the target levels and the stages, so that none of them goes on using
// released views.
void GR_D3D_FlushTexture(D3DTexture* t) {
    if (!t) return;
    VertexBuilder_ForgetTexture(t);
    for (auto& l : g_Levels) {
        for (auto*& c : l.colour) if (c == t) c = nullptr;
        if (l.depth == t) l.depth = nullptr;
    }
    for (int s = 0; s < 8; ++s)
        if (g_Stages[s] == t) {
            g_Stages[s] = nullptr;
            if (GR_D3D_Context) BindWhite(s);
        }
    ReleaseResources(t);
}

void GR_D3D_FlushAllTextures(bool all) {
    // Flushing does not unlink a texture, so `next` stays valid during the walk.
    for (D3DTexture* t = g_AllTextures; t; t = t->next)
        if (all || !(t->flags & TEXF_KEEP)) GR_D3D_FlushTexture(t);
}

void GR_D3D_FreeTexture(D3DTexture* t) {
    if (!t) return;
    VertexBuilder_ForgetTexture(t);
    // Every level is searched, not just the current one, since a pushed-over level will be applied
    // again after a pop. The test comes before any release, so a refused texture stays whole. The
    // screen target is exempt and is simply cleared from the levels.
    if (t != g_ScreenTarget)
        for (const auto& l : g_Levels)
            for (auto* c : l.colour)
                if (c == t) {
                    RaiseRuntimeError("Cannot free this surface - call surface_reset_target before calling surface_free\n");
                    return;
                }
    for (auto& l : g_Levels) {
        for (auto*& c : l.colour) if (c == t) c = nullptr;
        if (l.depth == t) l.depth = nullptr;
    }
    for (int s = 0; s < 8; ++s)
        if (g_Stages[s] == t) {
            g_Stages[s] = nullptr;
            if (GR_D3D_Context) BindWhite(s);
        }
    ReleaseResources(t);
    if (t->ownsFileData) MemoryManager::Free(const_cast<uint8_t*>(t->fileData));
    MemoryManager::Free(t->pixelBuffer);
    Unlink(t);
    if (t == g_WhiteTexture) g_WhiteTexture = nullptr;
    if (t == g_ScreenTarget) g_ScreenTarget = nullptr;
    delete t;
}

// ---- Render targets ----------------------------------------------------------------------------
bool GR_D3D_PushRenderTarget() {
    // The top index is 8, so a push at level 8 fails. The new level starts as a copy of the
    // current one, so the device's bindings still hold and nothing has to be applied.
    if (g_Level >= kLevels - 1) return false;
    g_Levels[g_Level + 1] = g_Levels[g_Level];
    ++g_Level;
    return true;
}

bool GR_D3D_PopRenderTarget() {
    // Vertices already batched belong to the target being left, so they are drawn before the
    // switch. At level 0 nothing is popped and the level is just applied again.
    VertexBuilder_Flush();
    if (g_Level > 0) g_Levels[g_Level--] = TargetLevel{};   // a popped level holds no target any more
    ApplyLevel();
    return true;
}

bool GR_D3D_SetRenderTarget(int slot, D3DTexture* t) {
    VertexBuilder_Flush();
    if (slot < 0 || slot > 3) return false;
    g_Levels[g_Level].colour[slot] = t;
    // The depth slot follows colour slot 0; its view is null when that texture was made without a
    // depth buffer. A null texture clears both.
    if (slot == 0) g_Levels[g_Level].depth = t;
    ApplyLevel();
    return true;
}

D3DTexture* GR_D3D_GetRenderTarget(int slot) { return slot >= 0 && slot < 4 ? g_Levels[g_Level].colour[slot] : nullptr; }
int GR_D3D_GetRenderTargetLevel() { return g_Level; }

int GR_D3D_CollectTargetViews(GfxRenderTargetView* views[4], GfxDepthStencilView** depth) {
    TargetLevel& l = g_Levels[g_Level];
    int n = 0;
    for (int s = 0; s < 4; ++s) {
        views[s] = nullptr;
        D3DTexture* t = l.colour[s];
        if (!t) continue;
        D3DTexture_EnsureResources(t, false, -1);
        if (!t->resources || !t->resources->rtv) continue;
        // The caller is about to draw into this target, so its resolved copy counts as out of date
        // from now on.
        if (t->resources->flags & 2) t->resources->flags |= 1;
        views[s] = t->resources->rtv;
        // Direct3D does not allow a texture to be read and drawn to at once. Clearing the stage
        // also means the next GR_D3D_SetTexture cannot return early as "already bound", so it goes
        // through the resolve.
        for (int st = 0; st < 8; ++st)
            if (g_Stages[st] == t) GR_D3D_SetTextureChecked(st, nullptr, true);
        // The result is the highest filled slot plus one, not the number of views: with slots 0
        // and 2 filled it is 3, and views[1] is null.
        n = s + 1;
    }
    *depth = nullptr;
    if (l.depth) {
        D3DTexture_EnsureResources(l.depth, false, -1);
        if (l.depth->resources) *depth = l.depth->resources->dsv;
    }
    return n;
}

void GR_D3D_GetTargetSize(int* width, int* height) {
    for (D3DTexture* t : g_Levels[g_Level].colour)
        if (t && t->resources && t->resources->rtv) { *width = t->width; *height = t->height; return; }
    *width = GR_D3D_GetBackBufferWidth();
    *height = GR_D3D_GetBackBufferHeight();
    // The size of the real back-buffer texture, where there is one, takes precedence over the
    // recorded size.
    if (backBufferTexture) {
        GfxTexture2DDesc d;
        backBufferTexture->GetDesc(&d);
        *width = int(d.Width);
        *height = int(d.Height);
    }
}

// ---- Stages ------------------------------------------------------------------------------------
void GR_D3D_SetTexture(int stage, D3DTexture* t) { GR_D3D_SetTextureChecked(stage, t, false); }

void GR_D3D_SetTextureChecked(int s, D3DTexture* t, bool force) {
    if (s < 0 || s > 7) return;
    // Without `force`, a bind that changes nothing is skipped, and a target of the current level
    // is refused above level 0, leaving the stage as it was. GR_D3D_CollectTargetViews uses
    // `force` to clear a stage whatever is bound.
    if (!force) {
        if (g_Stages[s] == t) return;
        if (g_Level > 0 && t) {
            const TargetLevel& l = g_Levels[g_Level];
            if (l.depth == t) {
                g_DebugConsole.Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (auto* c : l.colour)
                if (c == t) {
                    g_DebugConsole.Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
        }
    }
    if (!GR_D3D_Device) return;
    if (!t) {
        BindWhite(s);
        g_Stages[s] = nullptr;
        GR_D3D_MarkStageBound(s, false);
        return;
    }
    if (!g_Stages[s]) GR_D3D_MarkStageBound(s, true);
    D3DTexture_EnsureResources(t, true, g_RenderStateManager.GetAppliedSamplerState(s, SS_MIPENABLE));
    if (t->resources && t->resources->srv) {
        GR_D3D_Context->PSSetShaderResources(uint32_t(s), 1, &t->resources->srv);
        g_Stages[s] = t;
    } else {
        // A texture without a shader view samples as white. The stage is recorded as empty, so
        // setting the same texture again makes another attempt.
        BindWhite(s);
        g_Stages[s] = nullptr;
    }
    ++g_Binds;
}

D3DTexture* GR_D3D_GetStageTexture(int stage) { return stage >= 0 && stage < 8 ? g_Stages[stage] : nullptr; }

// Binds white without comparing with g_Stages first, so it also works when the device's bindings
// no longer match that record.
void GR_D3D_ResetTextureStages() {
    for (int s = 0; s < 8; ++s) {
        g_Stages[s] = nullptr;
        if (GR_D3D_Context) BindWhite(s);
        GR_D3D_MarkStageBound(s, false);
    }
}

// The limit applies to textures made by D3DTexture_Create afterwards; existing ones keep their
// size, and SetupD3DTexture has its own fixed limit of 16384.
void GR_D3D_SetMaxTextureSize() {
    switch (GR_D3D_GetFeatureLevel()) {
    case GFX_FEATURE_LEVEL_9_1: case GFX_FEATURE_LEVEL_9_2: g_MaxTextureSize = 2048; break;
    case GFX_FEATURE_LEVEL_9_3: g_MaxTextureSize = 4096; break;
    case GFX_FEATURE_LEVEL_10_0: case GFX_FEATURE_LEVEL_10_1: g_MaxTextureSize = 8192; break;
    case GFX_FEATURE_LEVEL_11_0: case GFX_FEATURE_LEVEL_11_1: g_MaxTextureSize = 16384; break;
    default: g_MaxTextureSize = 2048; break;
    }
}
int GR_D3D_GetMaxTextureSize() { return g_MaxTextureSize; }

void GR_D3D_FreeSpecialTextures() {
    if (g_WhiteTexture) GR_D3D_FreeTexture(g_WhiteTexture);
    if (g_ScreenTarget) GR_D3D_FreeTexture(g_ScreenTarget);
}

void GR_D3D_RecreateScreenTarget() {
    if (g_ScreenTarget) GR_D3D_FreeTexture(g_ScreenTarget);
    // At least 1 x 1, because D3DTexture_Create leaves a texture of size zero without dimensions.
    g_ScreenTarget = D3DTexture_Create(std::max(GR_D3D_GetBackBufferWidth(), 1), std::max(GR_D3D_GetBackBufferHeight(), 1),
                                       0, TEXF_RENDER_TARGET | TEXF_WANT_DEPTH | TEXF_CREATE_KEEP, TEX_FORMAT_RGBA8);
}

void GR_D3D_RecreateSpecialTextures() {
    if (g_WhiteTexture) GR_D3D_FreeTexture(g_WhiteTexture);
    g_WhiteTexture = D3DTexture_Create(16, 16, 0, TEXF_CREATE_KEEP, TEX_FORMAT_RGBA8);
    // Filled before the first bind, which is when the pixels are uploaded. At 16 x 16 the size is
    // below every device limit, so it is not cut and the whole buffer is covered.
    std::memset(g_WhiteTexture->pixels, 0xFF, 16 * 16 * 4);
    GR_D3D_RecreateScreenTarget();
}

D3DTexture* GR_D3D_GetScreenTarget() { return g_ScreenTarget; }
int GR_D3D_GetTextureBinds() { return g_Binds; }
void GR_D3D_ResetTextureBinds() { g_Binds = 0; }
