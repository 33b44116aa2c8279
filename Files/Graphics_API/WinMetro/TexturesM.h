// Device textures, the render-target stack and the eight texture stages.
//
// A `D3DTexture` can exist without any device resource: it keeps the image-file data it came from
// (PNG, the QOI-like page format, raw pixels) or a CPU copy of its pixels, and builds its device
// texture, views and depth buffer only when first bound, prefetched or used as a render target
// (`D3DTexture_EnsureResources`). Resources carry the device generation they were made for, so a
// device reset makes them stale and the next use rebuilds them from the kept data.
//
// Render targets live on a stack of nine levels of four colour slots and a depth slot; applying
// a level binds its views, or the back buffer when it names nothing. A texture that is a colour or
// depth target of the current level (above level 0) is never bound as a texture at the same time.
#pragma once

#include "Compat/Graphics/Gfx_Device.h"

#include <cstdint>

// Creation flags.
constexpr uint32_t TEXF_RENDER_TARGET = 0x2;   // as a creation argument
constexpr uint32_t TEXF_NO_DOWNSCALE = 0x2;    // as a stored flag
constexpr uint32_t TEXF_WANT_DEPTH = 0x4;      // creation: with a render target, a depth buffer
constexpr uint32_t TEXF_MIPS_ASKED = 0x10;
constexpr uint32_t TEXF_CREATE_MIPS = 0x20;    // creation: sets TEXF_MIPS_ASKED
constexpr uint32_t TEXF_CREATE_KEEP = 0x40;    // creation: sets TEXF_KEEP
constexpr uint32_t TEXF_ON_GPU = 0x80;
constexpr uint32_t TEXF_KEEP = 0x100;          // kept when all textures are flushed
constexpr uint32_t TEXF_DEPTH = 0x200;         // render target with a depth buffer
constexpr uint32_t TEXF_IS_RENDER_TARGET = 0x400;   // a render target (no pixel source)

constexpr int TEX_FORMAT_RGBA8 = 6;
constexpr int TEX_FORMAT_B5G6R5 = 11;

struct D3DTextureResources {
    GfxTexture2DDesc desc;
    GfxTexture2D* texture = nullptr;
    GfxShaderResourceView* srv = nullptr;
    GfxTexture2D* msaaTexture = nullptr;
    GfxRenderTargetView* rtv = nullptr;
    GfxTexture2D* depthTexture = nullptr;
    GfxDepthStencilView* dsv = nullptr;
    uint32_t generation = 0;
    uint32_t flags = 0;        // 1 unresolved drawing, 2 multisampled, 4 can take mips, 8 has mips
};

struct D3DTexture {
    int32_t format = TEX_FORMAT_RGBA8;
    int32_t width = 0, height = 0;
    int32_t mipCount = 0;
    int32_t tableId = -1;
    uint32_t flags = 0;
    D3DTextureResources* resources = nullptr;
    uint8_t* pixelBuffer = nullptr;     // width x height x 4 + 16 bytes, owned
    uint8_t* pixels = nullptr;          // the same block
    const uint8_t* fileData = nullptr;
    uint32_t fileSize = 0;
    bool ownsFileData = false;
    D3DTexture* next = nullptr;
};

struct D3DTextureInfo { int width = 0, height = 0, bitsPerPixel = 32, format = TEX_FORMAT_RGBA8; };

// ---- Creation and data -------------------------------------------------------------------------
D3DTexture* D3DTexture_Create(int width, int height, int mipCount, uint32_t flags, int format);
D3DTexture* D3DTexture_CreateFromPixels(const void* pixels, int width, int height, D3DTextureInfo* info);
// Takes a copy of the data unless `borrowData` (the data outlive the texture, e.g. the data file).
D3DTexture* GR_D3D_CreateTextureFromFileData(const void* data, uint32_t size, D3DTextureInfo* info,
                                             bool allowDownscale, bool borrowData = false);
bool D3DTexture_CopyPixels(D3DTexture* t, int width, int height, const void* pixels);
bool D3DTexture_UpdateRect(D3DTexture* t, int x, int y, int width, int height);

// ---- Residency ---------------------------------------------------------------------------------
void D3DTexture_EnsureResources(D3DTexture* t, bool resolve, int mipMode, const void* pixels = nullptr,
                                int width = 0, int height = 0);
void GR_D3D_PrefetchTexture(D3DTexture* t);
void GR_D3D_UploadTexturePixels(D3DTexture* t, const void* pixels, int width, int height);
void GR_D3D_FlushTexture(D3DTexture* t);
void GR_D3D_FlushAllTextures(bool all);
void GR_D3D_FreeTexture(D3DTexture* t);
// Told each time a texture's resources go onto the device or leave it (drawing keeps the texture
// groups' status and their log by it); Graphics_InstallHooks sets it, null puts the no-op back.
void D3DTexture_SetResidencyListener(void (*listener)(const D3DTexture* texture, bool onDevice));

// ---- Render targets and stages -----------------------------------------------------------------
bool GR_D3D_PushRenderTarget();
bool GR_D3D_PopRenderTarget();
bool GR_D3D_SetRenderTarget(int slot, D3DTexture* t);
D3DTexture* GR_D3D_GetRenderTarget(int slot);        // of the current level
int GR_D3D_GetRenderTargetLevel();
void GR_D3D_SetTexture(int stage, D3DTexture* t);
void GR_D3D_SetTextureChecked(int stage, D3DTexture* t, bool force);
D3DTexture* GR_D3D_GetStageTexture(int stage);
void GR_D3D_ResetTextureStages();
void GR_D3D_SetMaxTextureSize();
int GR_D3D_GetMaxTextureSize();
void GR_D3D_RecreateSpecialTextures();
void GR_D3D_FreeSpecialTextures();
void GR_D3D_RecreateScreenTarget();
D3DTexture* GR_D3D_GetScreenTarget();
// Size of the first colour target of the current level, else the back buffer's.
void GR_D3D_GetTargetSize(int* width, int* height);
// The current level's colour views (up to 4) and depth view, resources made ready; returns the count.
int GR_D3D_CollectTargetViews(GfxRenderTargetView* views[4], GfxDepthStencilView** depth);
int GR_D3D_GetTextureBinds();                        // binds this frame
void GR_D3D_ResetTextureBinds();
