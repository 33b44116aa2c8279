// Script-defined vertex formats.
//
// A format is built element by element between vertex_format_begin and vertex_format_end. Elements
// sit back to back in the order they were added (no alignment padding), so an element's offset is
// the sum of the sizes before it and the stride is the end of the last one. Each element carries a
// bit (1 << its position) that the vertex writers use to track which parts of the current vertex are
// written; 32 bits allow 32 elements. Ending a format gives it an id, a run-wide serial with bit
// 0x1000000 set (ids are never reused, so a stale id finds nothing), and the Direct3D-style input
// element descriptions that device input layouts are built from. Ids 16, 24 and 36 are the built-in
// layouts and never name a format of this table.
#pragma once

#include "Compat/Graphics/Gfx_Types.h"

#include <cstdint>
#include <vector>

enum VertexType : int32_t { VT_FLOAT1 = 1, VT_FLOAT2, VT_FLOAT3, VT_FLOAT4, VT_COLOUR, VT_UBYTE4 };
enum VertexUsage : int32_t { VU_POSITION = 1, VU_COLOUR = 2, VU_NORMAL = 3, VU_TEXCOORD = 4, VU_SAMPLE = 14 };

struct VertexFormatElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit;
};

struct VertexFormat {
    int32_t m_id = 0;
    int32_t m_numElements = 0;
    std::vector<VertexFormatElement> m_elements;
    std::vector<GfxInputElementDesc> m_inputElements;   // semantic names filled in per element
    uint32_t m_elementMask = 0;
    int32_t m_byteSize = 0;      // stride
    uint32_t m_usageMask = 0;    // bit (1 << usage) per element

    void AddElement(int type, int usage, uint32_t bit);
};

int VertexType_Size(int type);                  // bytes; 0 for an unknown type
const char* VertexUsage_SemanticName(int usage);

VertexFormat* VertexFormat_Get(int id);         // null when unknown
void VertexFormat_BuildInputElements(VertexFormat* format);
void VertexFormat_FreeInputElements(VertexFormat* format);
void VertexFormat_FreeAll();                  // every format; ids from the first again (shutdown)

struct RValue;
class CInstance;
#define KK_VF_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
KK_VF_BUILTIN(vertex_format_begin);
KK_VF_BUILTIN(vertex_format_end);
KK_VF_BUILTIN(vertex_format_add_position);
KK_VF_BUILTIN(vertex_format_add_position_3d);
KK_VF_BUILTIN(vertex_format_add_colour);
KK_VF_BUILTIN(vertex_format_add_normal);
KK_VF_BUILTIN(vertex_format_add_textcoord);
KK_VF_BUILTIN(vertex_format_add_custom);
KK_VF_BUILTIN(vertex_format_delete);
#undef KK_VF_BUILTIN
