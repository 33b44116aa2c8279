// Script vertex buffers.
//
// A vertex buffer is a growable CPU block filled vertex by vertex between vertex_begin and
// vertex_end in a vertex format, then drawn by copying it into the vertex batch. Freezing moves the
// contents into a device buffer of their own and frees the CPU block: a frozen buffer is drawn
// without any copy but can no longer be rebuilt. Handles are slots of one table that doubles when
// full and reuses freed slots first.
//
// Every vertex writer exists twice. The validating writer finds the element of the format it fills
// (tracking written elements in a bit mask, so elements may arrive out of order with a warning),
// and rejects misuse. The fast writer appends its bytes at the write position and counts elements,
// trusting the script to write each vertex whole and in format order. The release-mode switch
// rebinds the writer names (and vertex_submit, vertex_freeze) from one family to the other.
#pragma once

#include <cstdint>

struct D3DVertexBuffer;

struct VertexBuffer {
    uint8_t* m_pData = nullptr;      // capacity bytes, null once frozen
    uint32_t m_size = 0;             // capacity
    uint32_t m_reserved = 0;
    uint32_t m_writePos = 0;
    uint32_t m_elementCount = 0;     // fast writers: elements written into the current vertex
    uint32_t m_elementsPerVertex = 0;
    uint32_t m_writtenMask = 0;      // validating writers: element bits of the current vertex
    int32_t m_numVerts = 0;
    bool m_frozen = false;
    int32_t m_builderFormat = -1;    // format given to vertex_begin, -1 when not building
    int32_t m_format = -1;           // format of the contents (set by vertex_end)
    struct VertexFormat* m_pBuilderFormat = nullptr;
    D3DVertexBuffer* m_pDevice = nullptr;
};

int VertexBuffer_Create(uint32_t capacity);      // its index
VertexBuffer* VertexBuffer_Get(int index);       // null when none
int VertexBuffer_Freeze(VertexBuffer* vb);       // 0, or -1 when no device buffer could be made
void VertexBuffer_Submit(VertexBuffer* vb, int primType, intptr_t texture);
void VertexBuffer_ReleaseAllDeviceBuffers();
void VertexBuffer_FreeAll();                     // every buffer; the table empty and its indices from 0 (shutdown)
void VertexBuffer_SetReleaseMode(bool validate);

// The validating built-ins.
struct RValue;
class CInstance;
#define KK_VB_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
KK_VB_BUILTIN(vertex_create_buffer);
KK_VB_BUILTIN(vertex_create_buffer_ext);
KK_VB_BUILTIN(vertex_delete_buffer);
KK_VB_BUILTIN(vertex_begin);
KK_VB_BUILTIN(vertex_end);
KK_VB_BUILTIN(vertex_freeze);
KK_VB_BUILTIN(vertex_submit);
KK_VB_BUILTIN(vertex_get_number);
KK_VB_BUILTIN(vertex_get_buffer_size);
KK_VB_BUILTIN(vertex_create_buffer_from_buffer);
KK_VB_BUILTIN(vertex_create_buffer_from_buffer_ext);
KK_VB_BUILTIN(vertex_position);
KK_VB_BUILTIN(vertex_position_3d);
KK_VB_BUILTIN(vertex_colour);
KK_VB_BUILTIN(vertex_argb);
KK_VB_BUILTIN(vertex_texcoord);
KK_VB_BUILTIN(vertex_normal);
KK_VB_BUILTIN(vertex_float1);
KK_VB_BUILTIN(vertex_float2);
KK_VB_BUILTIN(vertex_float3);
KK_VB_BUILTIN(vertex_float4);
KK_VB_BUILTIN(vertex_ubyte4);
// Of the buffer group (after buffer_set_used_size): buffers made from a vertex buffer's contents.
KK_VB_BUILTIN(buffer_create_from_vertex_buffer);
KK_VB_BUILTIN(buffer_create_from_vertex_buffer_ext);
KK_VB_BUILTIN(buffer_copy_from_vertex_buffer);
#undef KK_VB_BUILTIN
