// Minimal stand-in for the vertex-buffer and vertex-format records that the buffer built-ins copy from, to be replaced.
#pragma once

#include <cstdint>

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
