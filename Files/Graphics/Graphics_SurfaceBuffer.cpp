/*
 * Moves whole surfaces between buffers and the GPU texture behind the surface id: one way reads
 * the pixels back and appends them row by row, the other uploads straight from the buffer's
 * memory.
 */
#include "Files/Graphics/Graphics_SurfaceBuffer.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Platform/MemoryManager.h"

#include <cstdint>

void Surface_ToBuffer(int surface, IBuffer* into)
{
    if (!Surface_Exists(surface)) return;
    const int w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    // WriteBytes gets the row size as an int, so w * 4 has to fit in one.
    if (w <= 0 || h <= 0 || int64_t(w) * 4 > INT32_MAX) return;
    uint8_t* pixels = GR_D3D_ReadTexturePixels(GR_Texture_GetGPUTexture(Surface_GetTexture(surface)), 0, 0, w, h);
    if (!pixels) return;
    for (int row = 0; row < h; ++row) into->WriteBytes(eBuffer_U8, pixels + size_t(row) * size_t(w) * 4, w * 4);
    MemoryManager::Free(pixels);
}

void Surface_FromBuffer(int surface, const IBuffer* from, int offset)
{
    if (!Surface_Exists(surface) || offset < 0) return;
    const int64_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
    // The sum is done in 64 bits so it cannot wrap: 64 x 64 at offset 16 needs 16400 bytes.
    if (w <= 0 || h <= 0 || from->m_size < w * h * 4 + offset) return;
    GR_D3D_WriteTexturePixels(from->m_data + offset, GR_Texture_GetGPUTexture(Surface_GetTexture(surface)), 0, 0, int(w),
                              int(h));
}
