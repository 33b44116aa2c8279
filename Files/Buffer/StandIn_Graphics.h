// Minimal stand-in for the surface table, texture read-back and vertex-buffer records of the graphics subsystems, to be replaced.
#pragma once

#include <cstdint>

bool Surface_Exists(int id);
int Surface_GetWidth(int id);          // -1 when absent
int Surface_GetHeight(int id);         // -1 when absent
void* Surface_GetTexture(int id);      // the GPU texture, null when absent
int Surface_Create(int width, int height, int format);   // format -1 = default; returns the id

// RGBA rectangles of a texture: read back into a new zero-filled block (caller frees), written clipped.
uint8_t* GR_D3D_ReadTexturePixels(void* texture, int x, int y, int width, int height);
void GR_D3D_WriteTexturePixels(const uint8_t* rgba, void* texture, int x, int y, int width, int height);

struct VertexFormat {
    int32_t m_byteSize;     // stride: bytes of one vertex
};
struct VertexBuffer {
    uint8_t* m_pData;
    int32_t m_numVerts;
    bool m_frozen;
    int32_t m_format;       // vertex format id, -1 when none
};
VertexBuffer* VertexBuffer_Get(int index);        // null when none
VertexFormat* VertexFormat_Get(int id);           // null when unknown
int VertexBuffer_Add(VertexBuffer* record);       // the record stays the caller's; returns its index
int VertexFormat_Add(int stride);                 // returns the format id
