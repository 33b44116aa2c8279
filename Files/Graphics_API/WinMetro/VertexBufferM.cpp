/*
 * Keeps the script's vertex data in heap records that are reached by integer index through one
 * table, and provides the built-ins that fill, draw, freeze and copy them. A fill runs from
 * vertex_begin, which resets the counters and notes the format, through the writers, which store
 * at m_writePos and enlarge the block with Grow, to vertex_end, which makes the noted format the
 * format of the contents. Submitting and copying out rely on that final format to turn vertex
 * counts into bytes. The checking writers and the fast ones share the block and the write position
 * but track the current vertex differently, one by mask and one by count. The functions at the end
 * register the script names and switch them between the two families.
 */
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/TextureTableM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<VertexBuffer*> g_table;   // size is the capacity; null slots are free

// Upper limit on vertices per allocation from the batch. The single-copy path in
// VertexBuffer_Submit stays below it, while the pieces of a split list may reach it exactly.
constexpr int kMaxBatchVerts = 16384;

// Ensures room for one more vertex of stride bytes at the write position. Growing by half the old
// size keeps the number of reallocations low: with 256 bytes, position 240 and stride 24, the need
// is 264, so the new size is 24 + 256 + 128 = 408.
void Grow(VertexBuffer* vb, uint32_t stride)
{
    if (vb->m_size >= vb->m_writePos + stride) return;
    const uint32_t size = stride + vb->m_size + vb->m_size / 2;
    auto* p = static_cast<uint8_t*>(std::realloc(vb->m_pData, size));
    // A failed realloc leaves the old block valid, so the record stays as it was. Callers find out
    // by comparing the write position with m_size again.
    if (!p) return;
    // realloc does not clear the added tail, so it is zeroed here to match the calloc in
    // VertexBuffer_Create.
    std::memset(p + vb->m_size, 0, size - vb->m_size);
    vb->m_pData = p;
    vb->m_size = size;
}

// Frees the record with whichever storage it owns. A frozen buffer has a null CPU block, which
// free accepts. The table slot is left alone, so the caller must clear it.
void FreeRecord(VertexBuffer* vb)
{
    std::free(vb->m_pData);
    if (vb->m_pDevice) {
        D3DVertexBuffer_ReleaseBuffer(vb->m_pDevice);
        delete vb->m_pDevice;
    }
    delete vb;
}

// Every pointer handed out by VertexBuffer_Get dangles after this.
void FreeTable()
{
    for (VertexBuffer*& vb : g_table) {
        if (vb) FreeRecord(vb);
        vb = nullptr;
    }
    // Swapping with an empty vector drops the slots as well as the records, so the next create
    // starts over with 32 slots and index 0.
    std::vector<VertexBuffer*>().swap(g_table);
}

// Buffers live until the script deletes them or the game ends; whatever is left goes with the process.
struct TableReaper {
    // g_reaper is defined after g_table in the same source file, so it is destroyed first and the
    // table still exists when this runs.
    ~TableReaper() { FreeTable(); }
} g_reaper;

} // namespace

void VertexBuffer_FreeAll() { FreeTable(); }

// Takes the lowest free slot, so the index of a deleted buffer can soon name a different one. The
// index is returned even if the block could not be allocated, which is why the creators that copy
// data test m_pData afterwards.
int VertexBuffer_Create(uint32_t capacity)
{
    auto* vb = new VertexBuffer;
    // At least one byte is requested so that a capacity of 0 still yields a real pointer, since a
    // null m_pData is read elsewhere as having no contents. m_size keeps the capacity asked for.
    vb->m_pData = static_cast<uint8_t*>(std::calloc(std::max<uint32_t>(capacity, 1), 1));
    vb->m_size = capacity;
    auto slot = std::find(g_table.begin(), g_table.end(), nullptr);
    if (slot == g_table.end()) {
        const size_t old = g_table.size();
        // Resizing invalidates the iterator, so the slot is found again from the old size: a full
        // table of 32 becomes 64 and the new buffer gets index 32.
        g_table.resize(old ? old * 2 : 32, nullptr);
        slot = g_table.begin() + ptrdiff_t(old);
    }
    *slot = vb;
    return int(slot - g_table.begin());
}

// Gives null for a negative index, one past the table and a free slot alike, so callers need just
// one test.
VertexBuffer* VertexBuffer_Get(int index)
{
    return index >= 0 && size_t(index) < g_table.size() ? g_table[size_t(index)] : nullptr;
}

// Copies the written bytes into a new device buffer, then gives up the CPU block. The block is
// freed only after the copy, so on failure the buffer is unchanged and can still be drawn or
// refilled.
int VertexBuffer_Freeze(VertexBuffer* vb)
{
    auto* record = new D3DVertexBuffer;
    if (!D3DVertexBuffer_Create(record, uint32_t(vb->m_format), vb->m_numVerts, 0)) {
        D3DVertexBuffer_ReleaseBuffer(record);
        delete record;
        return -1;
    }
    // The byte count is capped at the size of the device buffer, because the write position can
    // differ from vertex count times stride after the fast writers.
    D3DVertexBuffer_Update(record, vb->m_pData, int(std::min<uint32_t>(vb->m_writePos, uint32_t(record->size))));
    std::free(vb->m_pData);
    vb->m_pData = nullptr;
    vb->m_pDevice = record;
    vb->m_frozen = true;
    return 0;
}

// Draws a frozen buffer straight from its device buffer and copies other contents into the shared
// batch, in several pieces if a list is too large for one.
void VertexBuffer_Submit(VertexBuffer* vb, int prim, intptr_t textureValue)
{
    D3DTexture* texture = nullptr;
    int id = -1;
    TPageEntry* entry = nullptr;
    // A value that does not resolve leaves the texture null and the draw goes on without one.
    if (GR_Texture_ResolveValue(textureValue, &id, &entry)) texture = GR_Texture_ResidentTexture(id);
    if (vb->m_frozen && VertexBuilder_CanDrawFromBuffer(prim)) {
        // Vertices batched by earlier draws must go out first, or this direct draw would overtake
        // them.
        VertexBuilder_Flush();
        VertexBuilder_DrawVertexBuffer(prim, vb->m_numVerts, 0, uint32_t(vb->m_format), texture, vb->m_pDevice);
        return;
    }
    const VertexFormat* f = VertexFormat_Get(vb->m_format);
    if (!f || f->m_byteSize <= 0) return RaiseRuntimeError("vertex_submit: vertex format invalid");
    // With no shader set, the fixed function emulation needs both position and colour in the
    // format. A current shader lifts that demand.
    if (!g_CurrentShader && !VertexFormat_HasPositionAndColour(f->m_usageMask))
        return RaiseRuntimeError("vertex_submit: vertex format not supported by fixed function emulation (at a minimum "
                                 "you need position and colour)");
    // A frozen buffer that was not drawn above has no CPU block and stops here too.
    if (!vb->m_pData || vb->m_numVerts <= 0) return;
    const int stride = f->m_byteSize;
    // The product is formed in 64 bits so that a large vertex count cannot wrap and pass the size
    // test.
    const int64_t bytes = int64_t(vb->m_numVerts) * stride;
    if (bytes < VertexBuilder_MaxBatchBytes() && vb->m_numVerts < kMaxBatchVerts) {
        void* dest = VertexBuilder_AllocVerts(prim, texture, uint32_t(vb->m_format), vb->m_numVerts);
        // The smaller of the two sizes is copied: the write position bounds what was written, and
        // bytes bounds what was allocated in the batch.
        if (dest) std::memcpy(dest, vb->m_pData, std::min<size_t>(vb->m_writePos, size_t(bytes)));
        return;
    }
    // Vertices per primitive for the list types, which can be cut between primitives. Other types
    // give 0, because their primitives share vertices across any cut, and are refused when too
    // large.
    const int unit = prim == PRIM_POINTLIST ? 1 : prim == PRIM_LINELIST ? 2 : prim == PRIM_TRIANGLELIST ? 3 : 0;
    if (!unit) return g_ErrorConsole.Output("vertex_submit()::size exceeds maximum allowable size\n");
    // Rounds the piece down to whole primitives. If the vertex limit is the tighter one, triangles
    // get 16384 / 3 * 3 = 16383, so 40000 vertices go out as 16383, 16383 and 7234.
    const int piece = std::min(VertexBuilder_MaxBatchBytes() / stride, kMaxBatchVerts) / unit * unit;
    // The test on piece ends the loop when not even one primitive fits, as a step of 0 would never
    // advance.
    for (int first = 0; first < vb->m_numVerts && piece > 0; first += piece) {
        const int n = std::min(piece, vb->m_numVerts - first);
        void* dest = VertexBuilder_AllocVerts(prim, texture, uint32_t(vb->m_format), n);
        if (dest) std::memcpy(dest, vb->m_pData + size_t(first) * size_t(stride), size_t(n) * size_t(stride));
    }
}

// Gives up the device objects but keeps the records and their indices.
void VertexBuffer_ReleaseAllDeviceBuffers()
{
    for (VertexBuffer* vb : g_table) {
        if (!vb || !vb->m_pDevice) continue;
        D3DVertexBuffer_ReleaseBuffer(vb->m_pDevice);
        delete vb->m_pDevice;
        // Cleared so that a later FreeRecord does not release the same device buffer twice.
        vb->m_pDevice = nullptr;
    }
}

// Gives a function the parameter list of a script built-in, with the two instance parameters
// unnamed because none of these functions use them.
#define KK_VB(fn) void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

KK_VB(F_vertex_create_buffer)
{
    (void)args;
    // Set before the checks so that a failed call leaves -1. The other built-ins that preset a
    // result do it for the same reason.
    Result_SetReal(result, -1);
    if (argc != 0) return RaiseRuntimeError("vertex_create_buffer: Illegal argument count");
    Result_SetReal(result, VertexBuffer_Create(32768));
}

KK_VB(F_vertex_create_buffer_ext)
{
    (void)argc;
    // Small requests are raised to 256 bytes. The size is just a starting capacity, since the
    // writers grow the block.
    Result_SetReal(result, VertexBuffer_Create(std::max<uint32_t>(KKGU32(args, 0), 256)));
}

KK_VB(F_vertex_delete_buffer)
{
    Result_SetReal(result, -1);
    if (argc != 1) return RaiseRuntimeError("vertex_delete_buffer: Illegal argument count");
    const uint32_t index = KKGU32(args, 0);
    VertexBuffer* vb = VertexBuffer_Get(int(index));
    if (!vb || index >= g_table.size()) return RaiseRuntimeError("vertex_delete_buffer: Invalid vertex buffer specified");
    FreeRecord(vb);
    // The empty slot makes the index invalid at once and lets VertexBuffer_Create use it again.
    g_table[index] = nullptr;
}

// Starts a fill from the beginning. The block and its capacity are kept, so refilling a buffer
// with a similar amount of data needs no new allocation.
KK_VB(F_vertex_begin)
{
    (void)result, (void)argc;
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb || vb->m_frozen) return RaiseRuntimeError("Illegal vertex buffer specified");
    VertexFormat* f = VertexFormat_Get(KKGI32(args, 1));
    if (!f) return RaiseRuntimeError("Illegal vertex format specified");
    vb->m_writtenMask = 0;
    // The format is noted twice: the validating writers look it up by id, while Append uses the
    // pointer.
    vb->m_builderFormat = f->m_id;
    vb->m_pBuilderFormat = f;
    vb->m_writePos = vb->m_reserved = 0;
    vb->m_numVerts = 0;
    vb->m_elementCount = 0;
    vb->m_elementsPerVertex = uint32_t(f->m_numElements);
}

KK_VB(F_vertex_end)
{
    (void)result, (void)argc;
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb || vb->m_frozen) return RaiseRuntimeError("Illegal vertex buffer specified.");
    // A nonzero mask means a validating writer has begun a vertex that lacks some elements. The
    // fast writers do not touch the mask, so their partial vertices are not noticed here.
    if (vb->m_writtenMask != 0) return RaiseRuntimeError("Must finish writing vertex before end.");
    vb->m_format = vb->m_builderFormat;
    // An id of -1 marks the buffer as not being built, which the validating writers and
    // vertex_freeze both test.
    vb->m_builderFormat = -1;
    vb->m_pBuilderFormat = nullptr;
}

KK_VB(F_vertex_freeze)
{
    Result_SetReal(result, -1);
    if (argc != 1) return RaiseRuntimeError("vertex_freeze: Illegal argument count");
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb || vb->m_frozen) return RaiseRuntimeError("vertex_freeze: Illegal vertex buffer specified.");
    if (vb->m_builderFormat != -1) return RaiseRuntimeError("vertex_freeze: must end the vertex builder first");
    Result_SetReal(result, VertexBuffer_Freeze(vb));
}

// Freezes without the argument, state and builder checks of the validating form. An unknown index
// leaves the result untouched.
static KK_VB(Q_Freeze)
{
    (void)argc;
    if (VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0))) Result_SetReal(result, VertexBuffer_Freeze(vb));
}

KK_VB(F_vertex_submit)
{
    Result_SetReal(result, -1);
    if (argc != 3) return RaiseRuntimeError("vertex_submit: Illegal argument count");
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb) return RaiseRuntimeError("vertex_submit: Illegal vertex buffer specified.");
    if (vb->m_format == -1) return RaiseRuntimeError("vertex_submit: Must finish with vertex_end() before submitting.");
    const int prim = KKGI32(args, 1);
    // The permitted range depends on the state: up to PRIM_TRIANGLESTRIP for a frozen buffer, up
    // to PRIM_TRIANGLEFAN otherwise.
    if (prim < PRIM_POINTLIST || prim > (vb->m_frozen ? PRIM_TRIANGLESTRIP : PRIM_TRIANGLEFAN))
        return RaiseRuntimeError("vertex_submit: Primitive type error.");
    VertexBuffer_Submit(vb, prim, KKGPtrOrReal(args, 2));
}

static KK_VB(Q_Submit)
{
    (void)argc;
    Result_SetReal(result, -1);
    if (VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0))) VertexBuffer_Submit(vb, KKGI32(args, 1), KKGPtrOrReal(args, 2));
}

KK_VB(F_vertex_get_number)
{
    Result_SetReal(result, 0);
    if (argc != 1) return RaiseRuntimeError("vertex_get_number: Illegal argument count");
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb) return RaiseRuntimeError("vertex_get_number: specified vertex buffer doesn't exists");
    Result_SetReal(result, vb->m_numVerts);
}

KK_VB(F_vertex_get_buffer_size)
{
    (void)argc;
    Result_SetReal(result, -1);
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb) return RaiseRuntimeError("Vertex Buffer index is out of range");
    // This is the capacity in bytes, not the amount written, so it can rise while vertices are
    // added.
    Result_SetReal(result, vb->m_size);
}

namespace {

// The record fields of a buffer made from copied bytes.
void SetCopied(VertexBuffer* vb, const VertexFormat* f, uint32_t written, int count)
{
    vb->m_format = f->m_id;
    vb->m_writePos = written;
    vb->m_elementsPerVertex = uint32_t(f->m_numElements);
    vb->m_numVerts = count;
}

// The argument count, data buffer and format checks of the two creators from a data buffer.
bool CheckSource(const char* fn, int argc, int expected, RValue* args, IBuffer** b, const VertexFormat** f)
{
    // The comma operator raises the error and then yields false, which lets each check fit in a
    // single return.
    if (argc != expected) return RaiseRuntimeError("%s: Illegal argument count", fn), false;
    *b = Buffer_Get(KKGI32(args, 0));
    if (!*b) return RaiseRuntimeError("%s: specified buffer doesn't exists", fn), false;
    *f = VertexFormat_Get(KKGI32(args, 1));
    if (!*f || (*f)->m_byteSize <= 0) return RaiseRuntimeError("%s: specified vertex format doesn't exist", fn), false;
    return true;
}

} // namespace

KK_VB(F_vertex_create_buffer_from_buffer)
{
    Result_SetReal(result, -1);
    const char* fn = "vertex_create_buffer_from_buffer";
    IBuffer* b = nullptr;
    const VertexFormat* f = nullptr;
    if (!CheckSource(fn, argc, 2, args, &b, &f)) return;
    // The used size is held within the buffer's real size, so the copy below cannot read beyond
    // its data.
    const uint32_t n = uint32_t(std::clamp(b->m_usedSize, 0, b->m_size));
    const int index = VertexBuffer_Create(std::max<uint32_t>(n, 256));
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (!vb->m_pData) return RaiseRuntimeError("%s: could not create vertex buffer", fn);
    if (n) std::memcpy(vb->m_pData, b->m_data, n);
    // Only whole vertices count: 100 bytes at a stride of 24 give 4 vertices, while the write
    // position stays at 100.
    SetCopied(vb, f, n, int(n / uint32_t(f->m_byteSize)));
    Result_SetReal(result, index);
}

KK_VB(F_vertex_create_buffer_from_buffer_ext)
{
    Result_SetReal(result, -1);
    const char* fn = "vertex_create_buffer_from_buffer_ext";
    IBuffer* b = nullptr;
    const VertexFormat* f = nullptr;
    if (!CheckSource(fn, argc, 4, args, &b, &f)) return;
    const int offset = KKGI32(args, 2), count = KKGI32(args, 3);
    // A count that gives no bytes, or more than a buffer may hold, cannot be made.
    const int64_t n = int64_t(f->m_byteSize) * count;
    // The 64-bit product is compared before it is narrowed: a stride of 24 and a count of
    // 200000000 make 4800000000 bytes, which a 32-bit value could not hold.
    if (count <= 0 || n > kBuffer_MaxSize) return RaiseRuntimeError("%s: could not create vertex buffer", fn);
    const int index = VertexBuffer_Create(uint32_t(n));
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (!vb->m_pData) return RaiseRuntimeError("%s: could not create vertex buffer", fn);
    // The block comes zeroed from VertexBuffer_Create, so any byte this copy leaves alone reads as
    // 0.
    Buffer_CopyRaw(vb->m_pData, int(n), b->m_data, b->m_size, offset, int(n), 0, false, b->m_type == eBuffer_Wrap);
    SetCopied(vb, f, uint32_t(n), count);
    Result_SetReal(result, index);
}

// ---- Validating writers --------------------------------------------------------------------------
namespace {

// Finds and marks the element the writer fills; null after a runtime error. `usage` 0 matches any.
uint8_t* BeginElement(const char* name, int argc, int expected, RValue* args, int type, int usage, VertexBuffer** out)
{
    if (argc != expected) return RaiseRuntimeError("VERTEX BUILDER: Illegal argument count"), nullptr;
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb || vb->m_frozen) return RaiseRuntimeError("VERTEX BUILDER: Illegal vertex buffer specified."), nullptr;
    if (vb->m_builderFormat == -1)
        return RaiseRuntimeError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer"), nullptr;
    const VertexFormat* f = VertexFormat_Get(vb->m_builderFormat);
    // Room is made once, at the first element of a vertex. The write position stays at the vertex
    // start until the vertex is complete, so its later elements need no further growth.
    if (vb->m_writtenMask == 0 && f) Grow(vb, uint32_t(f->m_byteSize));
    if (!f) return RaiseRuntimeError("VERTEX BUILDER: vertex format invalid\n\n"), nullptr;
    const VertexFormatElement* hit = nullptr;
    bool matched = false;
    for (const VertexFormatElement& e : f->m_elements) {
        if (e.type != type || (usage && e.usage != usage)) continue;
        matched = true;
        // Takes the first matching element not yet written, so in a format with two texture
        // coordinates the first vertex_texcoord call fills the first and the second call the
        // other.
        if (!(vb->m_writtenMask & e.bit)) { hit = &e; break; }
    }
    if (!hit) {
        // A match without a free element means this vertex already has all its elements of that
        // kind, which is a different mistake from a format that lacks the kind.
        if (matched) return RaiseRuntimeError("VERTEX BUILDER: element already written, must write the whole vertex first\n\n"), nullptr;
        return RaiseRuntimeError("VERTEX BUILDER: Vertex format does not contain selected type.\n\n"), nullptr;
    }
    vb->m_writtenMask |= hit->bit;
    // Looks for gaps before the chosen element and warns once for each. Writers that accept any
    // usage skip this, and the data is stored at the right offset either way.
    if (usage)
        for (const VertexFormatElement& e : f->m_elements) {
            if (&e == hit) break;
            if (!(vb->m_writtenMask & e.bit))
                g_DebugConsole.Output("warning - %s - vertex buffer is being filled out of order, should be filled in same "
                                      "order as format declaration\n", name);
        }
    // Catches a failed Grow, which leaves m_size too small for the whole vertex.
    if (vb->m_writePos + uint32_t(f->m_byteSize) > vb->m_size) return RaiseRuntimeError("VERTEX BUILDER: Illegal vertex buffer specified."), nullptr;
    *out = vb;
    return vb->m_pData + vb->m_writePos + hit->offset;
}

// Completes the vertex once its mask equals the full mask of the format. With three elements the
// first two calls change nothing here, and the third counts the vertex, advances by one stride and
// clears the mask for the next.
void EndElement(VertexBuffer* vb)
{
    const VertexFormat* f = VertexFormat_Get(vb->m_builderFormat);
    if (vb->m_writtenMask != f->m_elementMask) return;
    vb->m_writtenMask = 0;
    ++vb->m_numVerts;
    vb->m_writePos += uint32_t(f->m_byteSize);
}

// The float count doubles as the element type to look for, so a writer of three floats cannot fill
// an element of two. One more argument is expected for the buffer index.
void WriteFloats(const char* name, int argc, RValue* args, int n, int usage)
{
    VertexBuffer* vb = nullptr;
    uint8_t* p = BeginElement(name, argc, n + 1, args, n, usage, &vb);
    if (!p) return;
    for (int i = 0; i < n; ++i) {
        const float v = KKGF(args, i + 1);
        // memcpy puts no alignment demand on the element's address.
        std::memcpy(p + 4 * i, &v, 4);
    }
    EndElement(vb);
}

void WriteWord(const char* name, int argc, int expected, RValue* args, int type, int usage, uint32_t word)
{
    VertexBuffer* vb = nullptr;
    uint8_t* p = BeginElement(name, argc, expected, args, type, usage, &vb);
    if (!p) return;
    std::memcpy(p, &word, 4);
    EndElement(vb);
}

// Packs the low 24 bits of the colour with alpha in the top byte. Alpha is scaled, truncated and
// clamped: 0.5 gives 127.5, then 127, so colour 0x0000FF becomes 0x7F0000FF, and an alpha of 2
// stays at 255.
uint32_t ColourWord(RValue* args)
{
    const double a = std::trunc(KKGR(args, 2) * 255.0);
    const uint32_t alpha = uint32_t(std::clamp(a, 0.0, 255.0));
    return (KKGU32(args, 1) & 0xFFFFFFu) | alpha << 24;
}

// Puts the first value in the lowest byte, so 1, 2, 3, 4 become 0x04030201. Values beyond a byte
// are cut to their low 8 bits, so 257 is stored as 1.
uint32_t Ubyte4Word(RValue* args)
{
    return (KKGU32(args, 1) & 0xFF) | (KKGU32(args, 2) & 0xFF) << 8 | (KKGU32(args, 3) & 0xFF) << 16 |
           (KKGU32(args, 4) & 0xFF) << 24;
}

} // namespace

KK_VB(F_vertex_position) { (void)result; WriteFloats("vertex_position", argc, args, 2, VU_POSITION); }
KK_VB(F_vertex_position_3d) { (void)result; WriteFloats("vertex_position_3d", argc, args, 3, VU_POSITION); }
KK_VB(F_vertex_texcoord) { (void)result; WriteFloats("vertex_texcoord", argc, args, 2, VU_TEXCOORD); }
KK_VB(F_vertex_normal) { (void)result; WriteFloats("vertex_normal", argc, args, 3, VU_NORMAL); }
// Usage 0 lets this and the other float writers fill an element of any usage that has the same
// number of floats.
KK_VB(F_vertex_float1) { (void)result; WriteFloats("vertex_float1", argc, args, 1, 0); }
KK_VB(F_vertex_float2) { (void)result; WriteFloats("vertex_float2", argc, args, 2, 0); }
KK_VB(F_vertex_float3) { (void)result; WriteFloats("vertex_float3", argc, args, 3, 0); }
KK_VB(F_vertex_float4) { (void)result; WriteFloats("vertex_float4", argc, args, 4, 0); }
KK_VB(F_vertex_colour)
{
    (void)result;
    // The word is computed before BeginElement can reject a wrong argument count, so the arguments
    // are read only when all three are present. The argb and ubyte4 writers guard theirs likewise.
    WriteWord("vertex_colour", argc, 3, args, VT_COLOUR, VU_COLOUR, argc == 3 ? ColourWord(args) : 0);
}
KK_VB(F_vertex_argb) { (void)result; WriteWord("vertex_argb", argc, 2, args, VT_COLOUR, VU_COLOUR, argc == 2 ? KKGU32(args, 1) : 0); }
KK_VB(F_vertex_ubyte4) { (void)result; WriteWord("vertex_ubyte4", argc, 5, args, VT_UBYTE4, 0, argc == 5 ? Ubyte4Word(args) : 0); }

// ---- Fast writers --------------------------------------------------------------------------------
namespace {

// Stores one element directly after the last, without comparing it to the format. Each call counts
// as one element whatever its size, so a format of three elements gains a vertex at every third
// call.
void Append(VertexBuffer* vb, const void* bytes, uint32_t n)
{
    // Asks for a full stride even for a single element. Outside vertex_begin and vertex_end the
    // pointer is null, so the block does not grow and bytes are stored only if they fit.
    if (const VertexFormat* f = vb->m_pBuilderFormat) Grow(vb, uint32_t(f->m_byteSize));
    if (vb->m_writePos + n > vb->m_size) return;   // growth failed: nothing is stored
    std::memcpy(vb->m_pData + vb->m_writePos, bytes, n);
    vb->m_writePos += n;
    if (++vb->m_elementCount >= vb->m_elementsPerVertex) {
        ++vb->m_numVerts;
        vb->m_elementCount = 0;
    }
}

// Fast writer for N floats. A missing buffer or one without a CPU block, such as a frozen one, is
// skipped without an error.
template <int N>
void FastFloats(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb || !vb->m_pData) return;
    float v[N];
    for (int i = 0; i < N; ++i) v[i] = KKGF(args, i + 1);
    Append(vb, v, 4 * N);
}

void FastWord(RValue* args, uint32_t word)
{
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (vb && vb->m_pData) Append(vb, &word, 4);
}

KK_VB(Q_Colour) { (void)result, (void)argc; FastWord(args, ColourWord(args)); }
KK_VB(Q_Argb) { (void)result, (void)argc; FastWord(args, KKGU32(args, 1)); }
KK_VB(Q_Ubyte4) { (void)result, (void)argc; FastWord(args, Ubyte4Word(args)); }

#undef KK_VB

// Pairs a script name with its checking and fast routines, plus the argument count used at
// registration.
struct Binding { const char* name; TRoutine validating, fast; int argc; };
// The order matters: vertex_submit and vertex_freeze must remain the last two, because
// InitFunctions_VertexBuffers leaves them out when adding these names. New writers belong above
// them.
const Binding kWriters[] = {
    {"vertex_position", F_vertex_position, FastFloats<2>, 3},
    {"vertex_position_3d", F_vertex_position_3d, FastFloats<3>, 4},
    {"vertex_colour", F_vertex_colour, Q_Colour, 3},
    {"vertex_color", F_vertex_colour, Q_Colour, 3},
    {"vertex_argb", F_vertex_argb, Q_Argb, 2},
    {"vertex_texcoord", F_vertex_texcoord, FastFloats<2>, 3},
    {"vertex_normal", F_vertex_normal, FastFloats<3>, 4},
    {"vertex_float1", F_vertex_float1, FastFloats<1>, 2},
    {"vertex_float2", F_vertex_float2, FastFloats<2>, 3},
    {"vertex_float3", F_vertex_float3, FastFloats<3>, 4},
    {"vertex_float4", F_vertex_float4, FastFloats<4>, 5},
    {"vertex_ubyte4", F_vertex_ubyte4, Q_Ubyte4, 5},
    {"vertex_submit", F_vertex_submit, Q_Submit, 3},
    {"vertex_freeze", F_vertex_freeze, Q_Freeze, 1},
};

constexpr BuiltinRow kVertexBufferBuiltins[] = {
    {"vertex_create_buffer", F_vertex_create_buffer, 0},
    {"vertex_create_buffer_ext", F_vertex_create_buffer_ext, 1},
    {"vertex_delete_buffer", F_vertex_delete_buffer, 1},
    {"vertex_begin", F_vertex_begin, 2},
    {"vertex_end", F_vertex_end, 1},
    {"vertex_freeze", F_vertex_freeze, 1},
    {"vertex_submit", F_vertex_submit, 3},
    {"vertex_get_number", F_vertex_get_number, 1},
    {"vertex_get_buffer_size", F_vertex_get_buffer_size, 1},
    {"vertex_create_buffer_from_buffer", F_vertex_create_buffer_from_buffer, 2},
    {"vertex_create_buffer_from_buffer_ext", F_vertex_create_buffer_from_buffer_ext, 4},
};

} // namespace

// ---- Buffers made from vertex buffers (the buffer group's) -----------------------------------------

namespace {

// The checks shared by the two create forms; returns the record, its stride and vertex count.
struct VertexSource {
    VertexBuffer* vb = nullptr;
    // Stays 0 until CheckFormat succeeds, so the byte calculations below may only be used after
    // that.
    int stride = 0;
};

bool CheckVertexSource(const char* fn, int index, VertexSource* out)
{
    VertexBuffer* vb = VertexBuffer_Get(index);
    if (!vb) return RaiseRuntimeError("%s: Specified vertex buffer doesn't exist.", fn), false;
    if (vb->m_frozen) return RaiseRuntimeError("%s: Can't create buffer from frozen vertex buffer.", fn), false;
    // A negative format means no vertex_end has given the contents a format, and such a buffer is
    // treated as empty.
    if (vb->m_numVerts <= 0 || vb->m_format < 0 || !vb->m_pData)
        return RaiseRuntimeError("%s: Can't create buffer from empty vertex buffer.", fn), false;
    out->vb = vb;
    return true;
}

// Kept apart from CheckVertexSource so that the callers can report bad alignment or a bad range
// before a bad format.
bool CheckFormat(const char* fn, VertexSource* src)
{
    const VertexFormat* f = VertexFormat_Get(src->vb->m_format);
    if (!f || f->m_byteSize <= 0) return RaiseRuntimeError("%s: vertex format is invalid.", fn), false;
    src->stride = f->m_byteSize;
    return true;
}

int64_t VertexBytes(const VertexSource& s) { return int64_t(s.stride) * s.vb->m_numVerts; }

// Turns a vertex range into bytes and copies it to a new buffer: first 10 and count 5 at a stride
// of 24 give offset 240 and length 120. The callers must already have kept the range inside the
// source.
void CreateFromVertices(RValue& result, const VertexSource& src, int type, int alignment, int first, int count)
{
    const int64_t offset = int64_t(first) * src.stride, length = int64_t(count) * src.stride;
    // The whole source is tested as well as the range, because its total size is also narrowed to
    // int for the copy. The offset lies below that total.
    if (length > kBuffer_MaxSize || VertexBytes(src) > kBuffer_MaxSize)
        return RaiseRuntimeError("buffer_create_from_vertex_buffer: Error occurred created buffer");
    const int index = Buffer_Create(int(length), type, alignment);
    IBuffer* b = Buffer_Get(index);
    if (!b) return RaiseRuntimeError("buffer_create_from_vertex_buffer: Error occurred created buffer");
    Buffer_CopyInto(b, src.vb->m_pData, int(VertexBytes(src)), int(offset), int(length), 0, false, false, false);
    // Marks the whole range as used, which is also the size vertex_create_buffer_from_buffer reads
    // if the data is turned back into vertices.
    b->m_usedSize = int(length);
    Result_SetReal(result, index);
}

} // namespace

KK_BUFFER_BUILTIN(buffer_create_from_vertex_buffer)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_create_from_vertex_buffer", argc, 3)) return;
    const char* fn = "buffer_create_from_vertex_buffer";
    VertexSource src;
    if (!CheckVertexSource(fn, KKGI32(args, 0), &src)) return;
    const int alignment = KKGI32(args, 2);
    if (!Buffer_AlignmentOk(alignment)) return RaiseRuntimeError("%s: Illegal alignment size", fn);
    if (!CheckFormat(fn, &src)) return;
    CreateFromVertices(result, src, KKGI32(args, 1), alignment, 0, src.vb->m_numVerts);
}

KK_BUFFER_BUILTIN(buffer_create_from_vertex_buffer_ext)
{
    Result_SetReal(result, -1);
    if (!Buffer_ArgsOk("buffer_create_from_vertex_buffer_ext", argc, 5)) return;
    const char* fn = "buffer_create_from_vertex_buffer_ext";
    VertexSource src;
    if (!CheckVertexSource(fn, KKGI32(args, 0), &src)) return;
    const int alignment = KKGI32(args, 2);
    if (!Buffer_AlignmentOk(alignment)) return RaiseRuntimeError("%s: Illegal alignment size", fn);
    const int first = KKGI32(args, 3);
    int count = KKGI32(args, 4);
    if (count <= 0) return RaiseRuntimeError("%s: Specified number of verts invalid.", fn);
    if (first < 0 || first >= src.vb->m_numVerts) return RaiseRuntimeError("%s: Specified start vertex out of range.", fn);
    // A count that runs past the end is shortened rather than refused: with 100 vertices, first 90
    // and count 20 copy 10. The check on first guarantees that at least one remains.
    count = std::min(count, src.vb->m_numVerts - first);
    if (!CheckFormat(fn, &src)) return;
    CreateFromVertices(result, src, KKGI32(args, 1), alignment, first, count);
}

KK_BUFFER_BUILTIN(buffer_copy_from_vertex_buffer)
{
    if (!Buffer_ArgsOk("buffer_copy_from_vertex_buffer", argc, 5)) return;
    const char* fn = "buffer_copy_from_vertex_buffer";
    VertexBuffer* vb = VertexBuffer_Get(KKGI32(args, 0));
    if (!vb) return RaiseRuntimeError("%s: Illegal Vertex Buffer Index", fn);
    if (vb->m_frozen) return RaiseRuntimeError("%s: Can't copy from frozen vertex buffer.", fn);
    if (vb->m_numVerts <= 0 || !vb->m_pData) return RaiseRuntimeError("%s: Can't copy from empty vertex buffer.", fn);
    const int first = KKGI32(args, 1);
    int count = KKGI32(args, 2);
    if (count <= 0) return RaiseRuntimeError("%s: Specified number of verts invalid.", fn);
    if (first < 0 || first >= vb->m_numVerts) return RaiseRuntimeError("%s: Specified start vertex out of range.", fn);
    count = std::min(count, vb->m_numVerts - first);
    const VertexFormat* f = VertexFormat_Get(vb->m_format);
    if (!f || f->m_byteSize <= 0) return RaiseRuntimeError("%s: vertex format is invalid.", fn);
    IBuffer* dest = Buffer_Get(KKGI32(args, 3));
    if (!dest) return RaiseRuntimeError("%s: Illegal Destination Buffer Index", fn);
    const int64_t total = int64_t(f->m_byteSize) * vb->m_numVerts;
    // An oversized source ends the call without an error or a copy. Below the limit, the int
    // products for offset and length stay within this total, as the range lies inside the source.
    if (total > kBuffer_MaxSize) return;
    Buffer_CopyInto(dest, vb->m_pData, int(total), first * f->m_byteSize, count * f->m_byteSize, KKGI32(args, 4),
                    dest->m_type == eBuffer_Grow || dest->m_size == 0, dest->m_type == eBuffer_Wrap, false);
}

void InitFunctions_BuffersFromVertices()
{
    static const BuiltinRow kRows[] = {
        {"buffer_create_from_vertex_buffer", F_buffer_create_from_vertex_buffer, 3},
        {"buffer_create_from_vertex_buffer_ext", F_buffer_create_from_vertex_buffer_ext, 5},
        {"buffer_copy_from_vertex_buffer", F_buffer_copy_from_vertex_buffer, 5},
    };
    BuiltinRows_Add(kRows);
}

// Passing true binds the checking routines and false the fast ones. Switch between vertices only:
// the fast writers advance the position at each element, the checking ones at each whole vertex,
// so a vertex begun by one family cannot be finished by the other.
void VertexBuffer_SetReleaseMode(bool validate)
{
    for (const Binding& b : kWriters) BuiltinTable_Replace(b.name, validate ? b.validating : b.fast);
}

void InitFunctions_VertexBuffers()
{
    BuiltinRows_Add(kVertexBufferBuiltins);
    // Leaves out the last two entries, vertex_submit and vertex_freeze, which the row table above
    // has already added. The names start out bound to the checking routines.
    for (size_t i = 0; i + 2 < std::size(kWriters); ++i)
        BuiltinTable_Add(kWriters[i].name, kWriters[i].validating, kWriters[i].argc, false);
}
