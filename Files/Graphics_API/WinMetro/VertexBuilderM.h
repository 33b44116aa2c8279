// The vertex batcher and draw submission.
//
// Every immediate-mode draw writes its vertices into one CPU-side batch. Consecutive draws that
// share primitive type, texture (by identity) and vertex format pile up and reach the device as
// one draw. A batch ends when any of these change, when a render state is pending in the
// render-state cache (so every batch is drawn with the states in force when its vertices were
// added), after a strip or fan (never merged), or when it would outgrow its storage. The CPU
// storage only grows, in powers of two, to the largest run seen (hinted up to 16,384 vertices).
//
// A flush copies the batch into a ring of dynamic vertex buffers: appended with no-overwrite within
// a frame, recycled with discard only in a later frame (`VertexBuilder_EndFrame` advances the frame
// counter), so a buffer in flight is never overwritten. Fans are rewritten as triangle lists.
// Then the render-state cache flushes, so state changes land after the older vertices are drawn.
//
// Submission picks the built-in shader pair and input layout for the vertex format, binds buffer
// and topology, brings the state objects up to date (D3DStateManager::Apply) and draws.
#pragma once

#include "Compat/Graphics/Gfx_Device.h"

#include <cstdint>
#include <vector>

struct D3DTexture;

enum PrimType : int { PRIM_POINTLIST = 1, PRIM_LINELIST = 2, PRIM_LINESTRIP = 3, PRIM_TRIANGLELIST = 4,
                      PRIM_TRIANGLESTRIP = 5, PRIM_TRIANGLEFAN = 6 };
constexpr uint32_t VF_COLOUR = 16, VF_DEFAULT_2D = 24, VF_3D = 36;
constexpr uint32_t VF_CUSTOM_BIT = 0x1000000;

// The default 2D vertex (format 24).
struct SVertex { float u, v; uint32_t colour; float x, y, z; };
static_assert(sizeof(SVertex) == 24);
// Position and colour (format 16).
struct SColourVertex { float x, y, z; uint32_t colour; };

// One device vertex buffer (batch ring member or frozen script buffer).
struct D3DVertexBuffer {
    D3DVertexBuffer* next = nullptr;
    int32_t flags = 0;           // 2 dynamic
    GfxBuffer* buffer = nullptr;
    uint32_t formatId = 0;
    int32_t stride = 0;
    int32_t writeOffset = 0;
    int32_t size = 0;
    uint64_t lastFrame = 0;
};

extern int baseTextureStage;

// ---- Batch -------------------------------------------------------------------------------------
void* VertexBuilder_AllocVerts(int primType, D3DTexture* texture, uint32_t formatId, int n);
void VertexBuilder_ReturnVerts(int n);
void VertexBuilder_Flush();
int VertexBuilder_FlushCount();     // calls of VertexBuilder_Flush so far (state changes flush first)
void VertexBuilder_EndFrame();
constexpr int VertexBuilder_MaxBatchBytes() { return 0x90000; }
void VertexBuilder_Release();
void VertexBuilder_ForgetTexture(D3DTexture* t);   // the batch drops a texture being freed (no flush)

// Statistics of the current frame (reset by the debug overlay).
struct VertexBuilderStats { int allocations = 0, drawCalls = 0; };
VertexBuilderStats& VertexBuilder_Stats();
// Introspection for tests and the debug overlay.
int VertexBuilder_PendingCount();
int VertexBuilder_CapacityBytes();
int VertexBuilder_RingSize();
// Tests: every batch that is flushed is also copied into `records` (null stops the copying).
struct VertexBatchRecord {
    int primType;
    uint32_t formatId;
    D3DTexture* texture;
    int count;
    std::vector<uint8_t> bytes;   // count vertices of the format's stride, as batched
};
void VertexBuilder_SetCapture(std::vector<VertexBatchRecord>* records);

// Stride of a custom vertex format (0 when unknown); provided by the vertex-format module.
int VertexFormat_GetStride(uint32_t formatId);
uint32_t VertexFormat_GetUsageMask(uint32_t formatId);

// ---- Submission --------------------------------------------------------------------------------
void VertexBuilder_Submit(int primType, int vertexCount, int byteOffset, uint32_t formatId, GfxBuffer* buffer);
void VertexBuilder_DrawVertexBuffer(int primType, int vertexCount, int byteOffset, uint32_t formatId,
                                    D3DTexture* texture, D3DVertexBuffer* record);
inline bool VertexBuilder_CanDrawFromBuffer(int primType) { return primType != PRIM_TRIANGLEFAN; }
inline bool VertexFormat_HasPositionAndColour(uint32_t usageMask) { return (usageMask & 6) == 6; }
void VertexBuilder_CreateDeviceObjects();

bool D3DVertexBuffer_Create(D3DVertexBuffer* record, uint32_t formatId, int vertexCount, int flags);
void D3DVertexBuffer_Update(D3DVertexBuffer* record, const void* data, int byteCount);
void D3DVertexBuffer_ReleaseBuffer(D3DVertexBuffer* record);
