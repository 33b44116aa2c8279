/*
 * Lets scripts define vertex layouts and lets the batcher look them up by id. One format at a time
 * is under construction: begin allocates it, the adders append elements to it, and end gives it an
 * id, moves it into a hash table and builds its input descriptions. Lookups go through
 * VertexFormat_Get, which remembers its last hit, and supply the stride and usage mask that
 * batching and submission need. Deleting formats flushes the batch first, because pending vertices
 * still refer to their format by id.
 */
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <utility>

namespace {

// The custom bit lies above this mask, so the low seven bits of the serial pick the bucket:
// 0x1000000 and 0x1000080 both land in bucket 0.
constexpr uint32_t kBucketMask = 0x7F;
std::vector<VertexFormat*> g_buckets[kBucketMask + 1];   // chained by id & mask, appended at the tail
// One-entry cache for repeated lookups. It does not own the format and must be cleared when that
// format is deleted.
VertexFormat* g_lastFound = nullptr;
VertexFormat* g_building = nullptr;
// Bit for the next element; zero while nothing is being built, and also once all 32 bits are used.
uint32_t g_nextBit = 0;
int32_t g_nextSerial = 0;

// Formats not deleted by the game go with the process.
struct TableReaper {
    // Declared after g_buckets, so it is destroyed first and the vectors still exist while it
    // runs.
    ~TableReaper()
    {
        for (auto& bucket : g_buckets)
            for (VertexFormat*& f : bucket) delete std::exchange(f, nullptr);
        delete std::exchange(g_building, nullptr);
    }
} g_reaper;

} // namespace

int VertexType_Size(int type)
{
    switch (type) {
    case VT_FLOAT1: case VT_COLOUR: case VT_UBYTE4: return 4;
    case VT_FLOAT2: return 8;
    case VT_FLOAT3: return 12;
    case VT_FLOAT4: return 16;
    default: return 0;
    }
}

const char* VertexUsage_SemanticName(int usage)
{
    // Indexed by usage number, so the order is fixed. The strings are static, so element
    // descriptions can keep pointers to them.
    static const char* const kNames[] = {"", "POSITION", "COLOR", "NORMAL", "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES",
                                         "PSIZE", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT", "FOG", "DEPTH",
                                         "SAMPLE"};
    return usage >= 1 && usage <= VU_SAMPLE ? kNames[usage] : "";
}

// The size so far is the new element's offset, so it is stored before it grows. A 3D position, a
// colour and a texture coordinate get offsets 0, 12 and 16, a stride of 24 and a usage mask of 2 +
// 4 + 16 = 22.
void VertexFormat::AddElement(int type, int usage, uint32_t bit)
{
    m_elements.push_back({m_byteSize, type, usage, bit});
    ++m_numElements;
    m_elementMask |= bit;
    m_byteSize += VertexType_Size(type);
    m_usageMask |= 1u << usage;
}

// A miss clears the cache, so an unknown id is searched for again each time.
VertexFormat* VertexFormat_Get(int id)
{
    if (g_lastFound && g_lastFound->m_id == id) return g_lastFound;
    for (VertexFormat* f : g_buckets[uint32_t(id) & kBucketMask])
        if (f->m_id == id) return g_lastFound = f;
    return g_lastFound = nullptr;
}

int VertexFormat_GetStride(uint32_t id)
{
    const VertexFormat* f = VertexFormat_Get(int(id));
    return f ? f->m_byteSize : 0;
}

// Zero for an unknown id matches no case in VertexBuilder_Submit, which then keeps its default
// layout.
uint32_t VertexFormat_GetUsageMask(uint32_t id)
{
    const VertexFormat* f = VertexFormat_Get(int(id));
    return f ? f->m_usageMask : 0;
}

void VertexFormat_BuildInputElements(VertexFormat* format)
{
    // Starts from an empty list, so building twice does not duplicate elements.
    format->m_inputElements.clear();
    for (size_t i = 0; i < format->m_elements.size(); ++i) {
        const VertexFormatElement& e = format->m_elements[i];
        GfxInputElementDesc d;
        d.SemanticName = VertexUsage_SemanticName(e.usage);
        // Counts earlier elements of the same usage, so two texture coordinates become TEXCOORD 0
        // and TEXCOORD 1.
        for (size_t j = 0; j < i; ++j) d.SemanticIndex += format->m_elements[j].usage == e.usage;
        switch (e.type) {
        case VT_FLOAT1: d.Format = GFX_FORMAT_R32_FLOAT; break;
        case VT_FLOAT2: d.Format = GFX_FORMAT_R32G32_FLOAT; break;
        case VT_FLOAT3: d.Format = GFX_FORMAT_R32G32B32_FLOAT; break;
        // Colour bytes reach the shader scaled to 0..1, while VT_UBYTE4 below arrives as plain
        // integers.
        case VT_COLOUR: d.Format = GFX_FORMAT_R8G8B8A8_UNORM; break;
        case VT_UBYTE4: d.Format = GFX_FORMAT_R8G8B8A8_UINT; break;
        default: d.Format = GFX_FORMAT_R32G32B32A32_FLOAT; break;
        }
        d.AlignedByteOffset = uint32_t(e.offset);
        format->m_inputElements.push_back(d);
    }
}

void VertexFormat_FreeInputElements(VertexFormat* format) { format->m_inputElements.clear(); }

void VertexFormat_FreeAll()
{
    // Must precede the deletes, since drawing the pending vertices looks up their format.
    VertexBuilder_Flush();
    for (auto& bucket : g_buckets) {
        for (VertexFormat* f : bucket) delete f;
        bucket.clear();
    }
    g_lastFound = nullptr;
    delete g_building;
    g_building = nullptr;
    g_nextBit = 0;
    // Old ids are handed out again from here, so input layouts cached by format id must be gone
    // before new formats are made.
    g_nextSerial = 0;
}

// Refuses to start while another format is open, which keeps that one intact. The id is not known
// yet, so the result is -1.
void F_vertex_format_begin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    if (argc != 0) return RaiseRuntimeError("vertex_format_begin(): Illegal argument count");
    if (g_building) return RaiseRuntimeError("vertex_format_begin(): Can't start a new format, still creating another one.");
    g_building = new VertexFormat;
    g_nextBit = 1;
    Result_SetReal(result, -1);
}

void F_vertex_format_end(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_building) return RaiseRuntimeError("vertex_format_end(): Can't end format, you haven't started one yet.");
    VertexFormat* f = g_building;
    // The first format gets 0x1000000 (16777216), the next 16777217.
    f->m_id = g_nextSerial++ | int32_t(VF_CUSTOM_BIT);
    // Ownership passes from g_building to the table.
    g_buckets[uint32_t(f->m_id) & kBucketMask].push_back(f);
    VertexFormat_BuildInputElements(f);
    g_building = nullptr;
    g_nextBit = 0;
    Result_SetReal(result, f->m_id);
}

namespace {

// The checks and the append shared by every adder; `name` is the message prefix.
bool AddElement(const char* name, int type, int usage)
{
    if (!g_building) return RaiseRuntimeError("%s(): haven't started a new format.", name), false;
    // The bit reaches zero when the shift after the 32nd element pushes it out of the 32-bit
    // value, so a 33rd is refused.
    if (g_nextBit == 0) return RaiseRuntimeError("%s(): Too many elements", name), false;
    g_building->AddElement(type, usage, g_nextBit);
    g_nextBit <<= 1;
    return true;
}

} // namespace

// The adders ignore the returned bool, because a failed check has already raised the error.
#define KK_VF_ADDER(fn, text, type, usage) \
    void fn(RValue&, CInstance*, CInstance*, int, RValue*) { AddElement(text, type, usage); }
KK_VF_ADDER(F_vertex_format_add_position, "vertex_format_add_position", VT_FLOAT2, VU_POSITION)
KK_VF_ADDER(F_vertex_format_add_position_3d, "vertex_format_add_position_3d", VT_FLOAT3, VU_POSITION)
KK_VF_ADDER(F_vertex_format_add_colour, "vertex_format_add_colour", VT_COLOUR, VU_COLOUR)
KK_VF_ADDER(F_vertex_format_add_normal, "vertex_format_add_normal", VT_FLOAT3, VU_NORMAL)
KK_VF_ADDER(F_vertex_format_add_textcoord, "vertex_format_add_textcoord", VT_FLOAT2, VU_TEXCOORD)
#undef KK_VF_ADDER

void F_vertex_format_add_custom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int type = KKGI32(args, 0);
    int usage = KKGI32(args, 1);
    // Both range checks come before the append, so a bad argument leaves the open format
    // unchanged.
    if (type < VT_FLOAT1 || type > VT_UBYTE4) return RaiseRuntimeError("vertex_format_add_custom(): illegal types");
    if (usage < 1 || usage > VU_SAMPLE) return RaiseRuntimeError("vertex_format_add_custom(): illegal usage");
    // They also count as such in the usage mask: position, colour and blend weights give 22, the
    // textured combination.
    if (usage == 5 || usage == 6) usage = VU_TEXCOORD;   // blend weights and indices travel as texture coordinates
    AddElement("vertex_format_add_custom", type, usage);
}

void F_vertex_format_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = int(KKGU32(args, 0));
    // The pending batch may use this format, so it is drawn while the lookup still works.
    VertexBuilder_Flush();
    auto& bucket = g_buckets[uint32_t(id) & kBucketMask];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if ((*it)->m_id != id) continue;
        VertexFormat* f = *it;
        bucket.erase(it);
        // Otherwise the next lookup would read a deleted format.
        if (g_lastFound == f) g_lastFound = nullptr;
        VertexFormat_FreeInputElements(f);
        delete f;
        // Ids are unique, and the erase has invalidated the iterator, so the loop must not go on.
        // An unknown id falls through without an error.
        return;
    }
}

namespace {

// Both spellings of colour and of textcoord lead to the same function; the number is the argument
// count.
constexpr BuiltinRow kVertexFormatBuiltins[] = {
    {"vertex_format_begin", F_vertex_format_begin, 0},
    {"vertex_format_end", F_vertex_format_end, 0},
    {"vertex_format_add_position", F_vertex_format_add_position, 0},
    {"vertex_format_add_position_3d", F_vertex_format_add_position_3d, 0},
    {"vertex_format_add_colour", F_vertex_format_add_colour, 0},
    {"vertex_format_add_color", F_vertex_format_add_colour, 0},
    {"vertex_format_add_normal", F_vertex_format_add_normal, 0},
    {"vertex_format_add_textcoord", F_vertex_format_add_textcoord, 0},
    {"vertex_format_add_texcoord", F_vertex_format_add_textcoord, 0},
    {"vertex_format_add_custom", F_vertex_format_add_custom, 2},
    {"vertex_format_delete", F_vertex_format_delete, 1},
};

} // namespace

void InitFunctions_VertexFormats() { BuiltinRows_Add(kVertexFormatBuiltins); }
