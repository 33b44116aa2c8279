// Viewport and scissor, texture-rectangle copy, pixel read-back and pixel writes.
#pragma once

#include <cstdint>

struct D3DTexture;

void GR_D3D_SetViewportAndScissor(int x, int y, int width, int height);
void GR_D3D_GetPort(int* x, int* y, int* width, int* height);   // the port last set
void GR_D3D_ResetPort();                                          // none set, as at start (shutdown)
void GR_D3D_CopyTextureRect(D3DTexture* destination, int x, int y, D3DTexture* source, int sourceX, int sourceY,
                            int width, int height);
// A width x height x 4 block (MemoryManager::Free it), parts outside the texture 0; null when the
// rectangle misses the texture or the read-back failed.
uint8_t* GR_D3D_ReadTexturePixels(D3DTexture* texture, int x, int y, int width, int height);
uint8_t* GR_D3D_ReadScreen(int frameWidth, int frameHeight, int x, int y, int* width, int* height);
void GR_D3D_WriteTexturePixels(const void* pixels, D3DTexture* texture, int x, int y, int width, int height);
