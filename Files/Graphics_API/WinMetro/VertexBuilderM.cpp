// The vertex batcher and draw submission (design note in the header).
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"

#include "Compat/Graphics/Gfx_Shaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

// Texture stage that both the batch flush and VertexBuilder_DrawVertexBuffer bind their texture
// to.
int baseTextureStage = 0;

namespace {

// ---- Batch state ----
int primType = -1;
D3DTexture* texture = nullptr;
uint32_t formatId = 0;
// Bytes per vertex of formatId. It changes only after the old batch has been flushed, because the
// flush sizes its copy as count * stride.
int stride = 1;
int count = 0;
uint8_t* cpuBuffer = nullptr;
int capacityBytes = 0;
// Equals capacityBytes / stride and is worked out again for each new run, because the stride may
// differ: 128 bytes hold 5 vertices of 24 bytes but 8 of 16.
int capacityVerts = 0;
// Makes the next allocation start a new run; set for strips and fans, and by ResetBatch.
bool mustFlush = false;
int lastAlloc = 0;     // vertices of the most recent allocation (ReturnVerts)

// ---- Ring ----
D3DVertexBuffer* ringHead = nullptr;
D3DVertexBuffer* ringCurrent = nullptr;
int ringCount = 0;
uint64_t frameCounter = 1;   // ring buffers start at lastFrame 0: reusable in the first frame
std::vector<uint8_t> g_FanScratch;

VertexBuilderStats g_Stats;

// ---- Built-in device objects ----
GfxVertexShader* g_VS[4] = {};
GfxPixelShader* g_PS[4] = {};
GfxInputLayout* g_Layout16 = nullptr;
GfxInputLayout* g_Layout24 = nullptr;
GfxInputLayout* g_Layout36 = nullptr;
// These values index g_VS, g_PS, g_customLayouts and kBuiltinInputs and also select the built-in
// shader ids, two ids per pair, so their order is fixed.
enum { PAIR_COLOUR = 0, PAIR_TEXTURED = 1, PAIR_UNLIT3D = 2, PAIR_LIT3D = 3 };
// Input layouts made for custom vertex formats, one cache per built-in vertex shader (a failed
// pairing is cached too, so it is not retried). Format ids are never reused, so an entry never goes
// stale; the caches go with the device objects.
InputLayoutCache g_customLayouts[4];
// The inputs each built-in vertex shader declares (usage, index).
const std::vector<ShaderInput> kBuiltinInputs[4] = {
    {{1, 0}, {2, 0}}, {{1, 0}, {2, 0}, {4, 0}}, {{1, 0}, {3, 0}, {2, 0}, {4, 0}}, {{1, 0}, {3, 0}, {2, 0}, {4, 0}}};

// Clears the pointer too, so a second release of the same pointer does nothing.
template <class T> void SafeRelease(T*& p) { if (p) { p->Release(); p = nullptr; } }

// Vertices of these types connect to their neighbours, so joining two draws would add lines or
// triangles between unrelated shapes.
bool IsStripOrFan(int p) { return p == PRIM_LINESTRIP || p == PRIM_TRIANGLESTRIP || p == PRIM_TRIANGLEFAN; }

// A built-in id is its own stride in bytes (16, 24 or 36), while a custom id is looked up. An
// unknown or empty custom format is reported and yields 1, so that code dividing by the stride
// does not divide by zero.
int StrideOf(uint32_t id) {
    if (!(id & VF_CUSTOM_BIT)) return int(id);
    const int s = VertexFormat_GetStride(id);
    if (s > 0) return s;
    g_DebugConsole.Output("Invalid vertex format: 0x%x\n", id);
    return 1;
}

// Smallest power of two not below v: 96 gives 128, 128 stays 128, and 0 gives 1.
uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Picks a ring buffer with room for `bytes` and maps it; returns the mapped base or null.
D3DVertexBuffer* ChooseRingBuffer(int bytes, GfxMap* mapType) {
    // Prefers room in the current buffer, then a buffer last used in an earlier frame, then a new
    // one. Only the record and the map mode are chosen here; VertexBuilder_Flush does the mapping
    // and advances writeOffset.
    if (ringCurrent) {
        D3DVertexBuffer* c = ringCurrent;
        // The previous batch may have had another stride, so the offset is rounded up to a whole
        // vertex of this one: 112 bytes (7 vertices of 16) becomes 120 for a stride of 24.
        c->writeOffset = (c->writeOffset + stride - 1) / stride * stride;
        // No-overwrite promises that bytes already handed to earlier draws stay untouched, which
        // holds because writing starts at writeOffset.
        if (c->writeOffset + bytes <= c->size && c->buffer) { *mapType = GFX_MAP_WRITE_NO_OVERWRITE; return c; }
        // Walks the list from the record after the current one, wraps at the end to ringHead and
        // stops on coming back to c. Records used in this frame are passed over, since their
        // contents are about to be discarded.
        for (D3DVertexBuffer* r = c->next ? c->next : ringHead; r != c; r = r->next ? r->next : ringHead) {
            if (r->size >= bytes && r->lastFrame < frameCounter && r->buffer) {
                r->writeOffset = 0;
                ringCurrent = r;
                *mapType = GFX_MAP_WRITE_DISCARD;
                return r;
            }
        }
    }
    auto* r = new D3DVertexBuffer;
    // Rounded down to whole vertices: a stride of 20 turns 589824 into 589820. The batch still
    // fits, as bytes is itself a multiple of the stride.
    const int size = std::max(VertexBuilder_MaxBatchBytes(), bytes) / stride * stride;
    r->size = size;
    r->formatId = formatId;
    r->stride = stride;
    r->flags = 2;
    GfxBufferDesc d;
    d.ByteWidth = uint32_t(size);
    d.Usage = GFX_USAGE_DYNAMIC;
    d.BindFlags = GFX_BIND_VERTEX_BUFFER;
    d.CPUAccessFlags = GFX_CPU_ACCESS_WRITE;
    GR_D3D_CHECK(GR_D3D_Device->CreateBuffer(&d, nullptr, &r->buffer), "GR_D3D_Device->CreateBuffer");
    if (!ringHead) ringHead = r;
    else {
        // The list ends in null rather than closing on itself; the search loop above does the
        // wrapping, so a new record simply goes to the tail.
        D3DVertexBuffer* tail = ringHead;
        while (tail->next) tail = tail->next;
        tail->next = r;
    }
    ++ringCount;
    ringCurrent = r;
    *mapType = GFX_MAP_WRITE_DISCARD;
    return r;
}

// Leaves texture, formatId, stride and the CPU storage as they are. The next allocation takes the
// new-run path, which sets the first three again and reuses the storage.
void ResetBatch() {
    count = 0;
    primType = -1;
    mustFlush = true;
}

}  // namespace

VertexBuilderStats& VertexBuilder_Stats() { return g_Stats; }
int VertexBuilder_PendingCount() { return count; }
int VertexBuilder_CapacityBytes() { return capacityBytes; }
int VertexBuilder_RingSize() { return ringCount; }

// ---- Allocation --------------------------------------------------------------------------------
void* VertexBuilder_AllocVerts(int prim, D3DTexture* tex, uint32_t format, int n) {
    ++g_Stats.allocations;
    // A negative request counts as zero, so it cannot shrink the batch.
    if (n < 0) n = 0;
    int keep;
    // An exact fit still merges. Once this test passes, the new vertices go straight after the
    // pending ones and no device call is made.
    if (tex == texture && prim == primType && format == formatId && g_RenderStateManager.anyDirty == 0 && !mustFlush &&
        count + n <= capacityVerts) {
        keep = count;
    } else {
        const int old = count;
        // Must come before the assignments below: the flush still reads the old primitive type,
        // texture, format and stride to draw the pending vertices.
        VertexBuilder_Flush();
        primType = prim;
        texture = tex;
        formatId = format;
        stride = StrideOf(format);
        mustFlush = IsStripOrFan(prim);
        // When the old run plus this request was too big for the storage, room is made for both,
        // so a repeat of the same load merges. With 24-byte vertices and requests of 4, the first
        // needs 96 bytes and gets 128 (5 vertices); the second needs 192 and gets 256 (10
        // vertices), and the third then merges.
        keep = old + n > capacityVerts ? old : 0;
        // Limits the growth hint, not the request: 10000 old plus 8000 new vertices exceed 16384,
        // so storage is sized for the 8000 alone.
        if (keep + n > 0x4000) keep = 0;
        const int64_t need = int64_t(keep + n) * stride;
        if (need > capacityBytes) {
            capacityBytes = int(NextPow2(uint32_t(need)));
            // The block may move, so a pointer returned by an earlier allocation must not be used
            // after a later one.
            cpuBuffer = static_cast<uint8_t*>(MemoryManager::Realloc(cpuBuffer, uint64_t(capacityBytes), __FILE__, __LINE__));
        }
        capacityVerts = capacityBytes / stride;
    }
    void* p = cpuBuffer + size_t(count) * size_t(stride);
    count += n;
    lastAlloc = n;
    return p;
}

// Takes vertices off the end of the batch, so a caller that reserved too many must have filled its
// block from the front. Returning more than are pending leaves zero.
void VertexBuilder_ReturnVerts(int n) { count = std::max(count - n, 0); }

// ---- Flush -------------------------------------------------------------------------------------
static int g_flushCalls = 0;
static std::vector<VertexBatchRecord>* g_capture = nullptr;
int VertexBuilder_FlushCount() { return g_flushCalls; }
void VertexBuilder_SetCapture(std::vector<VertexBatchRecord>* records) { g_capture = records; }

// Draws the pending batch, if there is one, and then flushes the render-state cache even when
// nothing was drawn. With no device the batch is dropped undrawn.
void VertexBuilder_Flush() {
    ++g_flushCalls;
    // Records the batch before fans are rewritten and before the device test, so captures also
    // work without a device.
    if (g_capture && primType >= 0 && count > 0)
        g_capture->push_back({primType, formatId, texture, count,
                              std::vector<uint8_t>(cpuBuffer, cpuBuffer + size_t(count) * size_t(stride))});
    if (primType >= 0 && GR_D3D_Device) {
        int verts = count, prim = primType;
        if (prim == PRIM_TRIANGLEFAN) {
            // Each vertex after the second adds one triangle: 5 fan vertices make 3 triangles, or
            // 9 list vertices.
            verts = count >= 3 ? (count - 2) * 3 : 0;   // fewer than three vertices make no triangle
            prim = PRIM_TRIANGLELIST;
        }
        if (verts > 0) {
            const int bytes = verts * stride;
            GfxMap mapType;
            D3DVertexBuffer* r = ChooseRingBuffer(bytes, &mapType);
            GfxMappedSubresource m;
            // A record without a device buffer is treated as a failed map, and nothing is drawn
            // from it.
            const GfxResult hr = r->buffer ? GR_D3D_Context->Map(r->buffer, 0, mapType, 0, &m) : GFX_E_FAIL;
            GR_D3D_CheckResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
            if (!GfxFailed(hr)) {
                r->lastFrame = frameCounter;
                // A discarded or new buffer has writeOffset 0, so one formula serves both map
                // modes.
                uint8_t* dst = static_cast<uint8_t*>(m.pData) + r->writeOffset;
                // Tests primType because prim already says triangle list. Each pass copies the hub
                // vertex and then two neighbours in one go: 5 vertices give (0,1,2), (0,2,3),
                // (0,3,4).
                if (primType == PRIM_TRIANGLEFAN) {
                    for (int i = 1; i + 1 < count; ++i) {
                        std::memcpy(dst, cpuBuffer, size_t(stride));
                        std::memcpy(dst + stride, cpuBuffer + size_t(i) * stride, size_t(stride) * 2);
                        dst += 3 * stride;
                    }
                } else {
                    std::memcpy(dst, cpuBuffer, size_t(bytes));
                }
                // The buffer has to be unmapped before a draw may read from it.
                GR_D3D_Context->Unmap(r->buffer, 0);
                GR_D3D_SetTexture(baseTextureStage, texture);
                VertexBuilder_Submit(prim, verts, r->writeOffset, formatId, r->buffer);
                // Advanced only after the submit, which needs the offset where this batch starts.
                r->writeOffset += bytes;
                ++g_Stats.drawCalls;
            }
        }
        ResetBatch();
    } else if (primType >= 0) {
        ResetBatch();
    }
    g_RenderStateManager.Flush();
}

// Discards vertices still pending instead of drawing them, so the last batch of a frame must be
// flushed before this call. Raising the counter makes the buffers filled so far available for
// reuse.
void VertexBuilder_EndFrame() {
    ++frameCounter;
    primType = -1;
    count = 0;
}

// Batches compare textures by address, so a kept pointer could match a new texture created at the
// same place. Vertices still pending stay in the batch and go out with a null texture.
void VertexBuilder_ForgetTexture(D3DTexture* t) {
    if (texture == t) texture = nullptr;
}

// Frees device objects only; the CPU batch storage and its capacity survive. The pointers are
// cleared, so it can be called repeatedly.
void VertexBuilder_Release() {
    for (D3DVertexBuffer* r = ringHead; r;) {
        // Read before the record is deleted.
        D3DVertexBuffer* next = r->next;
        SafeRelease(r->buffer);
        delete r;
        r = next;
    }
    ringHead = ringCurrent = nullptr;
    ringCount = 0;
    for (auto*& s : g_VS) SafeRelease(s);
    for (auto*& s : g_PS) SafeRelease(s);
    SafeRelease(g_Layout16);
    SafeRelease(g_Layout24);
    SafeRelease(g_Layout36);
    for (InputLayoutCache& cache : g_customLayouts) cache.Release();
}

// ---- Device objects ----------------------------------------------------------------------------
void VertexBuilder_CreateDeviceObjects() {
    // Drops the previous set first, so this can be called again without leaking; with no device
    // everything then stays null.
    VertexBuilder_Release();
    if (!GR_D3D_Device) return;
    for (int i = 0; i < 4; ++i) {
        size_t n = 0;
        // Vertex and pixel shader ids alternate, so pair 2 uses GFX_SHADER_COLOUR_VS + 4 and
        // GFX_SHADER_COLOUR_PS + 4.
        const uint8_t* b = GfxBuiltinShaderBytecode(GfxBuiltinShader(GFX_SHADER_COLOUR_VS + 2 * i), &n);
        GR_D3D_CHECK(GR_D3D_Device->CreateVertexShader(b, n, nullptr, &g_VS[i]), "GR_D3D_Device->CreateVertexShader");
        b = GfxBuiltinShaderBytecode(GfxBuiltinShader(GFX_SHADER_COLOUR_PS + 2 * i), &n);
        GR_D3D_CHECK(GR_D3D_Device->CreatePixelShader(b, n, nullptr, &g_PS[i]), "GR_D3D_Device->CreatePixelShader");
    }
    size_t n = 0;
    const uint8_t* b = GfxBuiltinShaderBytecode(GFX_SHADER_COLOUR_VS, &n);
    // An input layout is checked against the inputs of the shader bytecode passed with it, hence
    // the matching shader for each. Here three floats put the colour at byte 12 of 16.
    const GfxInputElementDesc e16[] = {{"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 0},
                                       {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 12}};
    GR_D3D_CHECK(GR_D3D_Device->CreateInputLayout(e16, 2, b, n, &g_Layout16), "GR_D3D_Device->CreateInputLayout");
    b = GfxBuiltinShaderBytecode(GFX_SHADER_TEXTURED_VS, &n);
    // Has to match the member order of SVertex: u and v at 0, colour at 8, position at 12.
    const GfxInputElementDesc e24[] = {{"TEXCOORD", 0, GFX_FORMAT_R32G32_FLOAT, 0, 0},
                                       {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 8},
                                       {"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 12}};
    GR_D3D_CHECK(GR_D3D_Device->CreateInputLayout(e24, 3, b, n, &g_Layout24), "GR_D3D_Device->CreateInputLayout");
    b = GfxBuiltinShaderBytecode(GFX_SHADER_UNLIT3D_VS, &n);
    // Offsets 0, 12, 24 and 28, ending at 36. The lit pair draws with this layout too, since
    // kBuiltinInputs lists the same inputs for both 3D pairs.
    const GfxInputElementDesc e36[] = {{"POSITION", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 0},
                                       {"NORMAL", 0, GFX_FORMAT_R32G32B32_FLOAT, 0, 12},
                                       {"COLOR", 0, GFX_FORMAT_R8G8B8A8_UNORM, 0, 24},
                                       {"TEXCOORD", 0, GFX_FORMAT_R32G32_FLOAT, 0, 28}};
    GR_D3D_CHECK(GR_D3D_Device->CreateInputLayout(e36, 4, b, n, &g_Layout36), "GR_D3D_Device->CreateInputLayout");
}

// ---- Submission --------------------------------------------------------------------------------
namespace {

// The layout of a custom format against a built-in vertex shader; null when the format lacks one
// of the shader's inputs.
GfxInputLayout* FindOrCreateCustomLayout(int pair, uint32_t format) {
    size_t n = 0;
    const uint8_t* b = GfxBuiltinShaderBytecode(GfxBuiltinShader(GFX_SHADER_COLOUR_VS + 2 * pair), &n);
    return D3DShader_FindOrCreateInputLayout(format, g_customLayouts[pair], kBuiltinInputs[pair], b, n);
}

} // namespace

// Neither flushes the batch nor binds the texture; both callers here bind it first.
void VertexBuilder_Submit(int prim, int vertexCount, int byteOffset, uint32_t format, GfxBuffer* buffer) {
    if (!GR_D3D_Device) return;
    const uint32_t vstride = uint32_t(StrideOf(format));
    GfxInputLayout* layout = g_Layout36;
    int pair = PAIR_COLOUR;
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;
    bool fixedFunction = true;
    if (g_CurrentShader) {
        // A user shader draws with its own programs, constant buffers and a layout for this format;
        // one that failed to build keeps the defaults. The built-in constant buffers are written
        // again before the next built-in draw, since the user buffers took their slots.
        fixedFunction = false;
        if (D3DShader* s = D3DShader_Get(g_CurrentShader->deviceShader); s && s->vs && s->ps) {
            vs = s->vs;
            ps = s->ps;
            s->ApplyConstantBuffers();
            layout = s->GetInputLayout(format);
            g_D3DStateManager.dirty |= SD_TRANSFORM | SD_PIXEL_CONSTANTS | SD_VERTEX_CONSTANTS | SD_LIGHT_CONSTANTS;
        }
    } else if (format & VF_CUSTOM_BIT) {
        // The mask has bit (1 << usage) per element: position and colour give 2 + 4 = 6, a texture
        // coordinate adds 16 for 22, and a normal adds 8 for 30. Element order does not matter,
        // but the mask must match exactly.
        switch (VertexFormat_GetUsageMask(format)) {
        case 6: pair = PAIR_COLOUR; break;
        case 22: pair = PAIR_TEXTURED; break;
        case 30: pair = lightingEnableMirror ? PAIR_LIT3D : PAIR_UNLIT3D; break;
        default: pair = -1; break;
        }
        if (pair >= 0) layout = FindOrCreateCustomLayout(pair, format);
        else pair = PAIR_COLOUR;   // any other mix keeps the defaults
    } else if (format == VF_COLOUR) {
        layout = g_Layout16; pair = PAIR_COLOUR;
    } else if (format == VF_DEFAULT_2D) {
        layout = g_Layout24; pair = PAIR_TEXTURED;
    } else if (format == VF_3D) {
        layout = g_Layout36; pair = lightingEnableMirror ? PAIR_LIT3D : PAIR_UNLIT3D;
    }
    // Reached when the format lacks an input the shader needs; the draw is skipped.
    if (!layout) {
        g_DebugConsole.Output("Draw failed due to invalid input layout\n");
        return;
    }
    GfxDeviceContext* ctx = GR_D3D_Context;
    const uint32_t offset = uint32_t(byteOffset);
    // The byte offset is applied at binding, so the draw below starts at vertex 0.
    ctx->IASetVertexBuffers(0, 1, &buffer, &vstride, &offset);
    GfxPrimitiveTopology topo = GFX_TOPOLOGY_POINTLIST;
    switch (prim) {
    case PRIM_LINELIST: topo = GFX_TOPOLOGY_LINELIST; break;
    case PRIM_LINESTRIP: topo = GFX_TOPOLOGY_LINESTRIP; break;
    case PRIM_TRIANGLELIST: topo = GFX_TOPOLOGY_TRIANGLELIST; break;
    case PRIM_TRIANGLESTRIP: topo = GFX_TOPOLOGY_TRIANGLESTRIP; break;
    // A triangle fan has no case and would end up as points, so fans must be converted to triangle
    // lists before submission.
    default: break;
    }
    ctx->IASetPrimitiveTopology(topo);
    ctx->IASetInputLayout(layout);
    ctx->VSSetShader(vs ? vs : g_VS[pair], nullptr, 0);
    ctx->PSSetShader(ps ? ps : g_PS[pair], nullptr, 0);
    // Comes after the shader choice, which may have marked constants dirty, and before the draw
    // that uses them.
    g_D3DStateManager.Apply(fixedFunction);
    ctx->Draw(uint32_t(vertexCount), 0);
}

void VertexBuilder_DrawVertexBuffer(int prim, int vertexCount, int byteOffset, uint32_t format, D3DTexture* tex,
                                    D3DVertexBuffer* record) {
    if (!record) return;
    // Draws the older batched vertices first, so the drawing order matches the call order.
    VertexBuilder_Flush();
    GR_D3D_SetTextureChecked(baseTextureStage, tex, false);
    VertexBuilder_Submit(prim, vertexCount, byteOffset, format, record->buffer);
    ++g_Stats.drawCalls;
}

// Fills in the record even when no buffer is made; with no device or a size of zero it still
// returns true. A buffer already held by the record is not released here, so release it first.
bool D3DVertexBuffer_Create(D3DVertexBuffer* record, uint32_t format, int vertexCount, int flags) {
    record->formatId = format;
    record->stride = StrideOf(format);
    record->flags = flags;
    record->size = record->stride * vertexCount;
    if (!GR_D3D_Device || record->size <= 0) return true;
    GfxBufferDesc d;
    d.ByteWidth = uint32_t(record->size);
    d.BindFlags = GFX_BIND_VERTEX_BUFFER;
    // Flag 2 asks for a buffer the CPU can map; other buffers are filled through
    // D3DVertexBuffer_Update.
    if (flags & 2) { d.Usage = GFX_USAGE_DYNAMIC; d.CPUAccessFlags = GFX_CPU_ACCESS_WRITE; }
    else { d.Usage = GFX_USAGE_DEFAULT; d.CPUAccessFlags = 0; }
    GR_D3D_CHECK(GR_D3D_Device->CreateBuffer(&d, nullptr, &record->buffer), "GR_D3D_Device->CreateBuffer");
    return true;
}

void D3DVertexBuffer_Update(D3DVertexBuffer* record, const void* data, int byteCount) {
    if (!record || !record->buffer || !GR_D3D_Context) return;
    GfxBox box;
    box.left = 0;
    // Data beyond the end of the buffer is cut off: 1000 bytes sent to a 960-byte buffer write
    // 960.
    box.right = uint32_t(std::min(byteCount, record->size));
    GR_D3D_Context->UpdateSubresource(record->buffer, 0, &box, data, 0, 0);
}

// Frees the device buffer only; the record stays with its owner and can be passed to
// D3DVertexBuffer_Create again.
void D3DVertexBuffer_ReleaseBuffer(D3DVertexBuffer* record) {
    if (record) SafeRelease(record->buffer);
}
