// Viewport and scissor, texture-rectangle copy, pixel read-back and pixel writes.
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"

#include "Files/Code/Code_Limits.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/TextureTableM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {
// Moves pixels between caller memory, textures and the screen target, and remembers the viewport
// rectangle last asked for. The read and write routines flush the vertex batch, clip the request
// with ClipAxis, and transfer just the overlap, while offsets into the caller's block still follow
// the full request size. The rectangle copy instead draws a textured quad under a temporary 2D
// view, then puts back the saved matrices and sends the remembered port again. That port lives in
// the four values here, with -1 standing for none set.
int g_PortX = -1, g_PortY = -1, g_PortW = -1, g_PortH = -1;

// The visible part of a request along one axis: first texel and count, in 64 bits so that no
// sum wraps.
void ClipAxis(int pos, int len, int size, int* first, int* count) {
    // With size 8, pos -3 and len 10 give end 7, first 0, count 7; pos 6 and len 10 give end 8,
    // first 6, count 2. A request wholly outside, or one with a negative len, ends at count 0.
    const int64_t end = std::min<int64_t>(int64_t(pos) + len, size);
    *first = int(std::clamp<int64_t>(pos, 0, size));
    *count = int(std::max<int64_t>(end - *first, 0));
}
}  // namespace

void GR_D3D_SetViewportAndScissor(int x, int y, int width, int height) {
    // Stored before the context check, so GR_D3D_GetPort reports the requested port even when
    // there is no context to apply it to.
    g_PortX = x; g_PortY = y; g_PortW = width; g_PortH = height;
    if (!GR_D3D_Context) return;
    const GfxViewport vp{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
    GR_D3D_Context->RSSetViewports(1, &vp);
    // The scissor takes edges where the viewport takes a size: 10, 20, 100, 50 becomes 10, 20,
    // 110, 70.
    const GfxRect r{x, y, x + width, y + height};
    GR_D3D_Context->RSSetScissorRects(1, &r);
}

void GR_D3D_ResetPort() { g_PortX = g_PortY = g_PortW = g_PortH = -1; }

void GR_D3D_GetPort(int* x, int* y, int* width, int* height) {
    *x = g_PortX; *y = g_PortY; *width = g_PortW; *height = g_PortH;
}

void GR_D3D_CopyTextureRect(D3DTexture* destination, int x, int y, D3DTexture* source, int sourceX, int sourceY,
                            int width, int height) {
    if (!GR_D3D_Device || !destination || !source || source->width <= 0 || source->height <= 0) return;
    VertexBuilder_Flush();
    // Only the three settable matrices need saving, because GR_D3D_SetMatrix recomputes both
    // products when they are put back.
    Matrix44 view, proj, world;
    GR_D3D_GetMatrix(MATRIX_VIEW, view);
    GR_D3D_GetMatrix(MATRIX_PROJECTION, proj);
    GR_D3D_GetMatrix(MATRIX_WORLD, world);
    // A view as large as the destination makes one unit one texel, so x and y can be used directly
    // as quad coordinates.
    GR_D3D_Set2DView(0, 0, float(destination->width), float(destination->height), 0);
    const float sw = float(source->width), sh = float(source->height);
    const float fx = float(x), fy = float(y), fw = float(width), fh = float(height);
    // Corners run top left, top right, bottom right, bottom left. Texture coordinates are
    // fractions of the source: sourceX 64 and width 128 in a 256 wide source give 0.25 to 0.75.
    GR_Texture_WriteQuad(source, fx, fy, fx + fw, fy, fx + fw, fy + fh, fx, fy + fh, float(sourceX) / sw,
                         float(sourceY) / sh, float(sourceX + width) / sw, float(sourceY + height) / sh, 0xFFFFFFFFu,
                         0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The quad has to be drawn before the old matrices return, or it would be placed by the wrong
    // view.
    VertexBuilder_Flush();
    GR_D3D_SetMatrix(MATRIX_VIEW, view);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, proj);
    GR_D3D_SetMatrix(MATRIX_WORLD, world);
    GR_D3D_SetViewportAndScissor(g_PortX, g_PortY, g_PortW, g_PortH);
}

uint8_t* GR_D3D_ReadTexturePixels(D3DTexture* texture, int x, int y, int width, int height) {
    if (!GR_D3D_Device || !texture || width <= 0 || height <= 0) return nullptr;
    VertexBuilder_Flush();
    int cx, cw, cy, ch;
    ClipAxis(x, width, texture->width, &cx, &cw);
    ClipAxis(y, height, texture->height, &cy, &ch);
    // Tested before any resource is made, so a request that misses the texture costs no staging
    // copy.
    if (cw <= 0 || ch <= 0) return nullptr;
    // The block is the whole rectangle; one larger than any request may be is never made.
    if (uint64_t(width) * uint64_t(height) > kLargestRequest / 4) return nullptr;
    D3DTexture_EnsureResources(texture, true, -1);
    if (!texture->resources || !texture->resources->texture) return nullptr;
    GfxTexture2DDesc d;
    d.Width = uint32_t(cw);   // only the overlap is read back
    d.Height = uint32_t(ch);
    d.MipLevels = 1;
    d.Format = GFX_FORMAT_R8G8B8A8_UNORM;
    // The CPU cannot map an ordinary GPU texture for reading, so the pixels pass through a staging
    // texture that it can map.
    d.Usage = GFX_USAGE_STAGING;
    d.CPUAccessFlags = GFX_CPU_ACCESS_READ;
    GfxTexture2D* staging = nullptr;
    GR_D3D_CHECK(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging), "GR_D3D_Device->CreateTexture2D");
    if (!staging) return nullptr;
    GfxBox box;
    // Right and bottom are exclusive: cx 0 with cw 7 covers texels 0 to 6.
    box.left = uint32_t(cx); box.right = uint32_t(cx + cw);
    box.top = uint32_t(cy); box.bottom = uint32_t(cy + ch);
    // The overlap lands at 0, 0 of the staging texture, so mapped row i is texture row cy + i.
    GR_D3D_Context->CopySubresourceRegion(staging, 0, 0, 0, 0, texture->resources->texture, 0, &box);
    GfxMappedSubresource m;
    const GfxResult hr = GR_D3D_Context->Map(staging, 0, GFX_MAP_READ, 0, &m);
    GR_D3D_CheckResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
    if (GfxFailed(hr)) { staging->Release(); return nullptr; }
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(width) * uint64_t(height) * 4, __FILE__, __LINE__, true));
    // These count the requested columns and rows lying left of and above the texture. With x -3,
    // width 10 and a texture 8 wide, dx is 3 and texels 3 to 9 of each row are filled. Negating x
    // cannot overflow, as the smallest int would have left no overlap.
    const int dx = std::max(-x, 0), dy = std::max(-y, 0);
    // Rows are copied singly because the strides differ: RowPitch may be larger than cw * 4, and
    // the block's rows are width * 4 bytes.
    for (int i = 0; i < ch; ++i)
        std::memcpy(block + (size_t(i + dy) * width + dx) * 4, static_cast<const uint8_t*>(m.pData) + size_t(i) * m.RowPitch,
                    size_t(cw) * 4);
    GR_D3D_Context->Unmap(staging, 0);
    staging->Release();
    return block;
}

// Width and height are read through the pointers and left unchanged, so a clipped read still
// returns a block of the requested size.
uint8_t* GR_D3D_ReadScreen(int, int, int x, int y, int* width, int* height) {
    VertexBuilder_Flush();
    return GR_D3D_ReadTexturePixels(GR_D3D_GetScreenTarget(), x, y, *width, *height);
}

void GR_D3D_WriteTexturePixels(const void* pixels, D3DTexture* texture, int x, int y, int width, int height) {
    if (!GR_D3D_Device || !texture || !pixels) return;
    VertexBuilder_Flush();
    int cx, cw, cy, ch;
    ClipAxis(x, width, texture->width, &cx, &cw);
    ClipAxis(y, height, texture->height, &cy, &ch);
    if (cw <= 0 || ch <= 0) return;
    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    const int dx = std::max(-x, 0), dy = std::max(-y, 0);
    // A texture with a CPU copy is rebuilt from that copy after a device loss: the copy takes the
    // write too, or the texture would come back as it was before.
    if (texture->pixels && texture->format == TEX_FORMAT_RGBA8)
        for (int i = 0; i < ch; ++i)
            std::memcpy(texture->pixels + (size_t(cy + i) * size_t(texture->width) + size_t(cx)) * 4,
                        src + (size_t(i + dy) * size_t(width) + size_t(dx)) * 4, size_t(cw) * 4);
    // Comes after the CPU copy has taken the write, so a failure to get the GPU resource still
    // leaves the new pixels in that copy.
    D3DTexture_EnsureResources(texture, true, -1);
    if (!texture->resources || !texture->resources->texture) return;
    GfxBox box;
    box.left = uint32_t(cx); box.right = uint32_t(cx + cw);
    // Nothing was clipped, so dx and dy are 0 and the caller's block can go up in one call with
    // its own row stride.
    if (cw == width && ch == height) {
        box.top = uint32_t(cy); box.bottom = uint32_t(cy + ch);
        GR_D3D_Context->UpdateSubresource(texture->resources->texture, 0, &box, src, uint32_t(width * 4), 0);
        return;
    }
    // A clipped write goes up one row at a time, each starting inside the caller's block: with x
    // -2, y 0 and width 10, row i begins at texel i * 10 + 2.
    for (int i = 0; i < ch; ++i) {
        box.top = uint32_t(cy + i); box.bottom = box.top + 1;
        GR_D3D_Context->UpdateSubresource(texture->resources->texture, 0, &box, src + (size_t(i + dy) * width + dx) * 4,
                                          uint32_t(width * 4), 0);
    }
}
