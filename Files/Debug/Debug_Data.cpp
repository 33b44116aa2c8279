// The debugger's data requests: what the IDE polls of the running or held game, one reply each.
//
// Every block is written with the reply's typed writes (little-endian, packed). Counts that are
// known only once their list is written go in as placeholders and are patched afterwards, so a
// list that skips entries (unset members, gone instances) still states what follows. Addresses of
// arrays and structs the IDE sends back are never dereferenced as they come: they must match an
// object of the collector's registry (Debug_LiveObject), else they are answered as null ones.
#include "Files/Debug/Debug_Link.h"
#include "Files/Run/Run_Main.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VMBuffer.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_Profiler.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {

// Stands where an id, a size or a count would be when the thing asked for does not exist, which
// keeps a missing structure apart from one of size 0.
constexpr uint32_t kMissing = 0xFFFFFFFFu;
constexpr int kMaxCallRecords = 100;
constexpr int kPageBytes = 1024;
// The largest grid sent whole: 20 by 20 cells fit exactly, 21 by 20 do not.
constexpr int kGridAllCells = 400;
constexpr int kRenderStateWords = 35;

// Calls f(id, cell) for every member of the object: its flat slots, then its member map.
template <typename F>
void ForEachMember(KKObjectBase* object, F&& f)
{
    // A flat slot's index is its variable id. Unset slots are handed on as well, so a callback
    // that lists members has to test for RVK_UNSET itself.
    if (object->m_slots)
        for (int32_t i = 0; i < object->m_slotCount; ++i) f(i, &object->m_slots[i]);
    object->ForEachMember([&](int32_t id, RValue* cell) { f(id, cell); });
}

// Reads one built-in variable as a number. An unknown name, a failed read, a value that is no
// number, and NaN or infinity all give 0, so the integer casts of the callers never meet a
// non-finite value.
double BuiltinNumber(CInstance* instance, const char* name, int arrayIndex = ARRAY_INDEX_NONE)
{
    const int32_t id = Variable_BuiltIn_Find(name);
    RValue v;
    v.kind = RVK_UNDEFINED;
    if (id < 0 || !Variable_BuiltIn_Get(instance, id, arrayIndex, &v)) return 0;
    const uint32_t kind = RValue_GetKind(&v);
    const double d = (kind == RVK_NUMBER || kind == RVK_BOOL || kind == RVK_INT32 || kind == RVK_INT64 || kind == RVK_REF) ? RValue_ToReal(&v) : 0;
    RValue_FreeIfRef(&v);
    return std::isfinite(d) ? d : 0;
}

// The record's fields read through the built-in variables, as a script reads them.
enum FieldType : uint8_t { F_U32, F_F32, F_S32 };
// One entry of a record layout. The order of the tables below is the order in the reply, and no
// names are sent, so inserting or moving an entry shifts what the reader finds after it.
struct InstanceField {
    const char* name;
    FieldType type;
};
// 22 fields of four bytes each, so this part takes 88 bytes.
constexpr InstanceField kHead[] = {
    {"id", F_U32}, {"object_index", F_U32}, {"x", F_F32}, {"y", F_F32}, {"direction", F_F32}, {"friction", F_F32},
    {"gravity", F_F32}, {"gravity_direction", F_F32}, {"hspeed", F_F32}, {"vspeed", F_F32}, {"speed", F_F32},
    {"xprevious", F_F32}, {"yprevious", F_F32}, {"sprite_index", F_U32}, {"image_alpha", F_F32},
    {"image_angle", F_F32}, {"image_blend", F_U32}, {"image_index", F_F32}, {"image_number", F_U32},
    {"image_speed", F_F32}, {"image_xscale", F_F32}, {"image_yscale", F_F32},
};
constexpr InstanceField kPath[] = {
    {"path_position", F_F32}, {"path_positionprevious", F_F32}, {"path_endaction", F_U32}, {"path_scale", F_F32},
    {"path_speed", F_F32}, {"path_orientation", F_F32},
};
constexpr InstanceField kPlace[] = {
    {"xstart", F_F32}, {"ystart", F_F32}, {"persistent", F_U32}, {"depth", F_F32}, {"visible", F_U32},
    {"mask_index", F_S32}, {"solid", F_U32}, {"bbox_top", F_F32}, {"bbox_bottom", F_F32}, {"bbox_left", F_F32},
    {"bbox_right", F_F32},
};
// 18 fields, sent as 72 bytes of zeros for an instance without physics state.
constexpr InstanceField kPhysics[] = {
    {"phy_active", F_U32}, {"phy_fixed_rotation", F_U32}, {"phy_rotation", F_F32}, {"phy_linear_velocity_x", F_F32},
    {"phy_linear_velocity_y", F_F32}, {"phy_speed_x", F_F32}, {"phy_speed_y", F_F32}, {"phy_position_x", F_F32},
    {"phy_position_y", F_F32}, {"phy_angular_velocity", F_F32}, {"phy_bullet", F_U32}, {"phy_com_x", F_F32},
    {"phy_com_y", F_F32}, {"phy_dynamic", F_U32}, {"phy_kinematic", F_U32}, {"phy_inertia", F_F32}, {"phy_mass", F_F32},
    {"phy_sleeping", F_U32},
};
constexpr InstanceField kTimeline[] = {
    {"timeline_index", F_U32}, {"timeline_running", F_U32}, {"timeline_speed", F_F32}, {"timeline_position", F_F32},
    {"timeline_loop", F_U32},
};

// Either type takes four bytes. F_S32 and F_U32 send the same bits: -1 becomes 0xFFFFFFFF through
// the signed 64-bit step, which is needed because casting a negative double straight to unsigned
// is undefined.
void WriteField(DebugWriter& out, FieldType type, double v)
{
    if (type == F_F32) out.F32(float(v));
    else out.U32(uint32_t(int64_t(v)));   // truncated; -1 goes out as its two's complement
}

template <size_t N>
void WriteFields(DebugWriter& out, CInstance* instance, const InstanceField (&fields)[N], bool zeros = false)
{
    // With zeros set the getters are not called at all, yet the same number of bytes goes out, so
    // the fields behind keep their place.
    for (const InstanceField& f : fields) WriteField(out, f.type, zeros ? 0 : BuiltinNumber(instance, f.name));
}

// An instance goes out as its id alone. Anything else, null included, is kMissing followed by a
// typed value, so the reader must look at the first word to know whether a value follows.
void WriteSelf(DebugWriter& out, KKObjectBase* object)
{
    if (object && object->m_objectKind == OBJECT_KIND_INSTANCE) {
        out.U32(uint32_t(static_cast<CInstance*>(object)->id));
        return;
    }
    out.U32(kMissing);
    RValue v;
    if (object) {
        v.kind = RVK_OBJECT;
        v.obj = object;
    }
    Debug_WriteValue(&v, out);
}

void WriteLocals(DebugWriter& out, const VMCallView& call, bool wanted)
{
    // The count is reserved even when the locals are not wanted, so the reader finds the word in
    // either case.
    const size_t count = out.Placeholder();
    if (!wanted || !call.locals) return;
    for (int32_t i = 0; i < call.nlocals; ++i) {
        // A call without an id table sends -1 for each local, so the values still go out in slot
        // order.
        out.S32(call.localIds ? call.localIds[i] : -1);
        Debug_WriteValue(&call.locals[i], out);
    }
    out.Patch(count, uint32_t(call.nlocals));
}

void WriteCallRecord(DebugWriter& out, const VMCallView& call)
{
    // The address of the code's bytecode buffer names the running code, and the offset below gives
    // the place in it. Code without VM data sends 0.
    out.U64(uint64_t(uintptr_t(call.code && call.code->m_pVM ? call.code->m_pVM->m_pBuffer : nullptr)));
    out.U32(uint32_t(call.nextOffset));
    WriteSelf(out, call.self);
    WriteSelf(out, call.other);
    out.U32(uint32_t(call.nargs));
    for (int32_t i = 0; i < call.nargs; ++i) Debug_WriteValue(&call.args[i], out);
    WriteLocals(out, call, true);
}

int CurrentCalls(VMCallView* calls, int max) { return VM_CallViews(calls, max); }

// ---- Data-structure contents --------------------------------------------------------------------

void WriteValues(DebugWriter& out, int size, int start, const RValue* (*at)(void*, int), void* record)
{
    // Debug_WriteRange writes the range's header and gives the number of entries that must follow.
    // The start is clamped the same way here as in the other writers, so a negative start reads
    // from entry 0.
    const int count = Debug_WriteRange(out, size, start);
    const int from = start < 0 ? 0 : start;
    for (int i = 0; i < count; ++i) Debug_WriteValue(at(record, from + i), out);
}

// The map's entries in iteration order; n-th entry or null.
CDS_MapEntry* MapEntryAt(CDS_Map* map, int n)
{
    CDS_MapEntry* found = nullptr;
    int i = 0;
    // The callback cannot stop the walk, so each lookup passes over the whole map. An n outside
    // the map leaves the result null.
    map->ForEach([&](CDS_MapEntry* e) {
        if (i++ == n) found = e;
    });
    return found;
}

// Entry 0 is the top: with five items it is m_pItems[4], and entry 4 is m_pItems[0]. Neither this
// nor QueueAt checks its range, so callers compare with the size first.
RValue* StackAt(CDS_Stack* s, int fromTop) { return &s->m_pItems[s->m_Count - 1 - fromTop]; }
RValue* QueueAt(CDS_Queue* q, int fromHead) { return &q->m_pItems[q->m_Head + fromHead]; }

void WriteDSMap(DebugWriter& out, int index, int start)
{
    CDS_Map* map = g_DsMaps.Get(index);
    if (!map) {
        out.U32(kMissing);
        return;
    }
    // Held over both the size and the walk, so that the count in the header and the entries come
    // from the same state of the map.
    DsMutexLock lock;
    const int size = map->Size();
    const int count = Debug_WriteRange(out, size, start);
    const int from = start < 0 ? 0 : start;
    // The promised count stands in the header; entries the walk does not reach are left out.
    int i = 0, written = 0;
    map->ForEach([&](CDS_MapEntry* e) {
        // Skips the entries before the start and, once the count is reached, the rest. The index
        // must go up on each call, which is why it is raised in the first test.
        if (i++ < from || written >= count) return;
        Debug_WriteValue(&e->m_Key, out);
        Debug_WriteValue(&e->m_Value, out);
        ++written;
    });
    if (written < count) g_DebugConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, count);
}

void WriteDSGrid(DebugWriter& out, int index, int start)
{
    CDS_Grid* grid = g_DsGrids.Get(index);
    if (!grid) {
        out.U32(kMissing);
        return;
    }
    out.U32(uint32_t(grid->m_Width));
    out.U32(uint32_t(grid->m_Height));
    int first = 0, columns = 0;
    // A negative start asks for the whole grid. At 20 by 20 all 20 columns follow; at 21 by 20,
    // which is 420 cells, none do and only the sizes are told, leaving the columns to be asked for
    // one by one. The product is taken in 64 bits so that large sizes cannot overflow.
    if (start < 0) columns = int64_t(grid->m_Width) * grid->m_Height <= kGridAllCells ? grid->m_Width : 0;
    else if (start < grid->m_Width) first = start, columns = 1;   // a column outside the grid: none
    out.U32(uint32_t(columns));
    // Cells go out column by column, each from y = 0 down, which lets a single column be sent in
    // the same form as the whole grid.
    for (int x = first; x < first + columns; ++x)
        for (int y = 0; y < grid->m_Height; ++y) Debug_WriteValue(grid->Cell(x, y), out);
}

// Replaces `slot` with a copy of `value`, owned for the write barrier by the structure's proxy.
// A structure that is to hold an array or an object gets its proxy first, whatever its kind, so
// that the collector keeps the value alive.
int ReplaceSlot(RValue* slot, const RValue* value, DS_GCProxy*& proxy, int kind, void* record)
{
    // The proxy is taken by reference, so one made here stays with the structure for later writes.
    const uint32_t k = RValue_GetKind(value);
    if (!proxy && (k == RVK_ARRAY || k == RVK_OBJECT)) proxy = new DS_GCProxy(kind, record);
    // The old value is released and the slot marked undefined before the copy, so the copy never
    // sees a released value. For the same reason the new value must not be the one held in this
    // slot.
    RValue_FreeIfRef(slot);
    slot->kind = RVK_UNDEFINED;
    // The owner is pushed only around the copy, and the pop must match it, hence the same test on
    // both sides.
    if (proxy) GC_PushOwner(proxy);
    RValue_Copy(slot, value);
    if (proxy) GC_PopOwner(1);
    return 1;
}

// ---- Requests -------------------------------------------------------------------------------------

// A request of n entries of at least `entryBytes` each: the count of entries answered, then each
// entry's answer. A count beyond what the packet holds answers the entries that are there; a
// negative signed count answers none.
template <typename F>
void EachEntry(DebugReader& in, DebugWriter& out, size_t entryBytes, bool signedCount, F&& answer)
{
    const uint32_t word = in.U32();
    // As a signed count 0xFFFFFFFF is -1 and answers nothing. As an unsigned one it is over four
    // thousand million, and the loop ends when the packet runs out.
    const uint32_t n = signedCount && int32_t(word) < 0 ? 0 : word;
    const size_t count = out.Placeholder();
    uint32_t answered = 0;
    // With five entries of 8 bytes announced and 20 bytes left, two are answered and the count is
    // patched to 2. This relies on the callback reading at least entryBytes each time; one that
    // read nothing would repeat for the whole announced count.
    for (; answered < n && in.Has(entryBytes); ++answered) answer();
    out.Patch(count, answered);
}

void WriteInstances(DebugReader& in, DebugWriter& out)
{
    // Each answer repeats the id, then says 0 for no such instance or 1 followed by the full
    // record. Negative ids are not looked up.
    EachEntry(in, out, 4, false, [&] {
        const int32_t id = in.S32();
        out.U32(uint32_t(id));
        CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
        if (!instance) {
            out.U32(0);
            return;
        }
        out.U32(1);
        Debug_WriteInstance(instance, out);
    });
}

void WriteStructs(DebugReader& in, DebugWriter& out)
{
    EachEntry(in, out, 8, false, [&] {
        const uint64_t address = in.U64();
        out.U64(address);
        // The address is echoed before the lookup, so an object that is gone still gets an answer
        // the reader can match to its request.
        KKObjectBase* object = Debug_LiveObject(address);
        if (!object) {
            out.U32(0);
            return;
        }
        out.U32(1);
        Debug_WriteStructMembers(object, out, true);
    });
}

void WriteArrays(DebugReader& in, DebugWriter& out)
{
    EachEntry(in, out, 12, false, [&] {
        const uint64_t address = in.U64();
        in.U32();   // the start the IDE sends is not used: every element goes out
        out.U64(address);
        KKObjectBase* object = Debug_LiveObject(address);
        // A live address may belong to a struct or another kind of object, so the kind is tested
        // before the downcast. What is no array is answered with three zero words.
        auto* array = object && object->m_objectKind == OBJECT_KIND_ARRAY ? static_cast<RefDynamicArrayOfRValue*>(object) : nullptr;
        const int length = array ? array->Length() : 0;
        out.U32(uint32_t(length));
        out.U32(0);
        out.U32(uint32_t(length));
        for (int i = 0; i < length; ++i) Debug_WriteValue(array->ElementAt(i), out);
    });
}

void WriteDataStructures(DebugReader& in, DebugWriter& out)
{
    EachEntry(in, out, 12, false, [&] {
        const uint32_t kind = in.U32(), index = in.U32();
        const int32_t start = in.S32();
        out.U32(kind);
        out.U32(index);
        // The echo shows a negative start as 0, but the call below gets it unchanged, because for
        // a grid a negative start means the whole grid. A kind above 5 gets only the three echoed
        // words.
        out.U32(start < 0 ? 0 : uint32_t(start));
        if (kind <= 5) Debug_WriteDSContents(out, int(kind), int32_t(index), start);
    });
}

void WriteBufferPages(DebugReader& in, DebugWriter& out)
{
    EachEntry(in, out, 8, true, [&] {
        const int32_t index = in.S32();
        const uint32_t page = in.U32();
        out.U32(uint32_t(index));
        // The buffer that Debug_RequestBuffer names is answered as if it did not exist.
        IBuffer* buffer = index == Debug_RequestBuffer() ? nullptr : Buffer_Get(index);
        if (!buffer) {
            out.U32(kMissing);
            return;
        }
        const int64_t size = buffer->m_size;
        out.U32(uint32_t(size));
        out.U32(uint32_t(buffer->m_type));
        out.U32(uint32_t(buffer->m_alignment));
        out.U32(uint32_t(buffer->m_position));
        int64_t offset = int64_t(page) * kPageBytes;
        // A page beyond the end falls back to the last one. With 2,500 bytes, page 9 would begin
        // at 9,216; it becomes offset 2,048, and 452 bytes follow. The size less one keeps a
        // buffer of exactly 2,048 bytes on its second page instead of an empty third.
        if (offset >= size) offset = size > 0 ? (size - 1) / kPageBytes * kPageBytes : 0;
        const int64_t bytes = std::min<int64_t>(size - offset, kPageBytes);
        out.U32(uint32_t(offset));
        out.U32(uint32_t(bytes > 0 ? bytes : 0));
        if (bytes > 0) out.Raw(buffer->m_data + offset, size_t(bytes));
    });
}

void WriteImages(DebugReader& in, DebugWriter& out)
{
    EachEntry(in, out, 8, true, [&] {
        const int32_t id = in.S32();
        const uint32_t source = in.U32();
        // Source 0 means the id is a surface's and its texture must be found first; for other
        // sources the id is the texture's own.
        const int32_t texture = source == 0 ? Surface_GetTexture(id) : id;
        // Sends the queued vertices on before the read, so that drawing still waiting in the
        // builder is in the pixels.
        VertexBuilder_Flush();
        TextureEntry* entry = texture >= 0 ? GR_Texture_GetEntry(texture) : nullptr;
        D3DTexture* gpu = entry ? GR_Texture_GetGPUTexture(texture) : nullptr;
        uint8_t* pixels = gpu ? GR_D3D_ReadTexturePixels(gpu, 0, 0, entry->width, entry->height) : nullptr;
        // Each step above passes a null on, so this one test covers a missing texture, a missing
        // GPU texture and a failed read. The whole answer is then a single -1.
        if (!pixels) {
            out.S32(-1);
            return;
        }
        // Four bytes a pixel: 64 by 32 gives 8,192. The block read back belongs to this function,
        // which frees it once the bytes are in the reply.
        const uint32_t bytes = uint32_t(entry->width) * uint32_t(entry->height) * 4;
        out.S32(texture);
        out.S32(source == 0 ? id : -1);
        out.U32(uint32_t(entry->width));
        out.U32(uint32_t(entry->height));
        out.U32(bytes);
        out.Raw(pixels, bytes);
        MemoryManager::Free(pixels);
    });
}

void SetValue(DebugReader& in, DebugWriter& out)
{
    // The initialisers of one declaration run from left to right, so the words are taken in packet
    // order; moving a name changes the format.
    const uint32_t kind = in.U32(), index = in.U32(), position = in.U32(), y = in.U32(), type = in.U32();
    RValue value;
    if (type == 1) {
        const std::string text = in.Text();
        RValue_InitString(&value, text.c_str());
    } else {
        value = RValue(in.F64());
    }
    // A packet that ended early sets the reader's bad mark; the answer is then 0 and no structure
    // is touched. Otherwise the word is 1 for a replaced value and 0 for a position that does not
    // exist.
    out.U32(in.bad ? 0 : uint32_t(Debug_SetDSValue(int(kind), int32_t(index), int32_t(position), int32_t(y), &value)));
    RValue_FreeIfRef(&value);
}

void WriteGraphicsState(DebugWriter& out, bool wanted)
{
    if (!wanted) {
        out.U32(0);
        return;
    }
    // The count covers the 35 render states and the three words after them, 38 in all.
    out.U32(kRenderStateWords + 3);
    for (int i = 0; i < kRenderStateWords; ++i) out.U32(uint32_t(g_RenderStateManager.GetRenderState(i)));
    const uint32_t alpha = uint32_t(GR_Draw_GetAlphaByte()) & 0xFF;
    // The alpha goes in the top byte: colour 0x00FF00 with alpha 0x80 is sent as 0x8000FF00.
    out.U32((GR_Draw_GetColour() & 0xFFFFFF) | alpha << 24);
    out.U32(alpha);
    out.U32(0);
}

void WriteGraphicsIds(DebugWriter& out, bool wanted)
{
    // Both counts are reserved ahead of the ids, so they stand side by side and the id list
    // follows the second one.
    const size_t textures = out.Placeholder();
    const size_t surfaces = out.Placeholder();
    if (!wanted) return;
    uint32_t t = 0;
    for (int id = 0; id < GR_Texture_Count(); ++id) {
        const TextureEntry* e = GR_Texture_GetEntry(id);
        if (e && e->inUse) out.S32(id), ++t;
    }
    out.Patch(textures, t);
    out.Patch(surfaces, 0);   // surfaces are reached by id only; none are listed
}

} // namespace

// ---- Blocks ------------------------------------------------------------------------------------------

KKObjectBase* Debug_LiveObject(uint64_t address)
{
    if (address == 0) return nullptr;
    // Compares numbers only, so a stale address is never followed. It costs a pass over the
    // registry for each address, and returns an object of whatever kind, which the caller has to
    // check before a cast.
    for (int slot = 0; slot < GCObjectRegistry::Capacity(); ++slot) {
        KKObjectBase* object = GCObjectRegistry::Get(slot);
        if (object && uint64_t(uintptr_t(object)) == address) return object;
    }
    return g_pGlobal && uint64_t(uintptr_t(g_pGlobal)) == address ? g_pGlobal : nullptr;
}

// The record has no field marks, so its order is the format. State the instance lacks is filled
// with zeros or kMissing instead of being left out, which keeps the fields behind it in place; the
// variables, whose number differs, come last.
void Debug_WriteInstance(CInstance* instance, DebugWriter& out)
{
    WriteFields(out, instance, kHead);
    for (int n = 0; n < 12; ++n) out.U32(uint32_t(int64_t(BuiltinNumber(instance, "alarm", n))));
    const bool path = instance->pathState != nullptr;
    out.U32(path ? uint32_t(int64_t(BuiltinNumber(instance, "path_index"))) : kMissing);
    WriteFields(out, instance, kPath, !path);
    // The box is brought up to date first, since the fields of kPlace below include its four
    // edges.
    if (instance->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(instance, false);
    WriteFields(out, instance, kPlace);
    const bool sprite = instance->sprite_index >= 0;
    for (const char* name : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset"})
        out.F32(sprite ? float(BuiltinNumber(instance, name)) : 0.0f);
    WriteFields(out, instance, kPhysics, instance->physics == nullptr);
    WriteFields(out, instance, kTimeline);   // the variables read -1 without timeline state
    // This word exists only for the second generation, so everything after it lies four bytes
    // further on there.
    if (Debug_SecondGeneration()) out.F32(float(BuiltinNumber(instance, "layer")));
    RValue sequence;
    sequence.kind = RVK_UNDEFINED;
    const int32_t id = Variable_BuiltIn_Find("sequence_instance");
    if (id >= 0) Variable_BuiltIn_Get(instance, id, ARRAY_INDEX_NONE, &sequence);
    Debug_WriteValue(&sequence, out);
    RValue_FreeIfRef(&sequence);
    Debug_WriteInstanceVariables(instance, out, true);
}

void Debug_WriteInstanceVariables(CInstance* instance, DebugWriter& out, bool wanted)
{
    const size_t count = out.Placeholder();
    if (!wanted || !instance) return;
    uint32_t n = 0;
    ForEachMember(instance, [&](int32_t id, RValue* cell) {
        if (RValue_GetKind(cell) == RVK_UNSET) return;
        // An id below the limit goes out as a bare number. For the others -1 comes first and then
        // the name, so the reader must test for -1 before it takes the value.
        if (id < g_DebugLink.idLimit) {
            out.S32(id);
        } else {
            out.S32(-1);
            Debug_WriteString(out, Variable_GetSlotName(0, id));
        }
        Debug_WriteValue(cell, out);
        ++n;
    });
    out.Patch(count, n);
}

void Debug_WriteStructMembers(KKObjectBase* object, DebugWriter& out, bool wanted)
{
    const size_t count = out.Placeholder();
    if (!wanted || !object) return;
    uint32_t n = 0;
    // Walks from the struct up its prototypes and lists the members of each. The continue below
    // skips the members of the two built-in prototypes but still moves on to the next one.
    for (KKObjectBase* o = object; o; o = o->m_prototype) {
        if (o->m_className && (std::strcmp(o->m_className, "[[Instance]]") == 0 || std::strcmp(o->m_className, "[[Method]]") == 0))
            continue;
        ForEachMember(o, [&](int32_t id, RValue* cell) {
            if (RValue_GetKind(cell) == RVK_UNSET) return;
            Debug_WriteString(out, Variable_GetSlotName(0, id));
            // An undefined member is written from its cell without the lookup through the struct.
            if (RValue_GetKind(cell) == RVK_UNDEFINED) {
                Debug_WriteValue(cell, out);
            } else {
                // Read through the struct asked for, as a script reads the member.
                RValue read;
                read.kind = RVK_UNDEFINED;
                RValue* member = object->GetVar(id);
                if (member) RValue_GetIndexed(&read, member, object, ARRAY_INDEX_NONE, false, false);
                Debug_WriteValue(&read, out);
                RValue_FreeIfRef(&read);
            }
            ++n;
        });
        // Tested between objects, so the members of one object are never cut short, and the count
        // is still patched after the stop.
        if (n > 1u << 20) break;   // a prototype cycle in damaged state: stop
    }
    out.Patch(count, n);
}

void Debug_WriteGlobals(DebugWriter& out, bool wanted)
{
    const size_t count = out.Placeholder();
    if (!wanted || !g_pGlobal) return;
    uint32_t n = 0;
    ForEachMember(g_pGlobal, [&](int32_t id, RValue* cell) {
        const uint32_t kind = RValue_GetKind(cell);
        // Ids below the base are left out and the rest are sent relative to it, so the variable at
        // kVariableSlotBase itself goes out as 0.
        if (id < kVariableSlotBase || kind == RVK_UNSET) return;
        // Methods, containers and null objects are not listed. Other objects, such as plain
        // structs, are.
        if (kind == RVK_OBJECT && (!cell->obj || cell->obj->m_objectKind == OBJECT_KIND_METHOD ||
                                   cell->obj->m_objectKind == OBJECT_KIND_CONTAINER))
            return;
        out.S32(id - kVariableSlotBase);
        Debug_WriteValue(cell, out);
        ++n;
    });
    out.Patch(count, n);
}

void Debug_WriteInstanceList(DebugWriter& out, bool wanted)
{
    const size_t count = out.Placeholder();
    if (!wanted || !Run_CurrentRoom) return;
    uint32_t n = 0;
    // Only the room's active list is walked. Each entry takes 8 bytes, the id and the object
    // index, and the loop counts them as it goes.
    for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next, ++n) {
        out.U32(uint32_t(i->id));
        out.U32(uint32_t(i->objectIndex));
    }
    out.Patch(count, n);
}

void Debug_WriteDSCounts(DebugWriter& out)
{
    // Six words in a fixed order without a count in front. The order is not that of the kind
    // numbers: stacks come before maps here, while in Debug_WriteDSContents kind 1 is the map and
    // 2 the stack.
    for (int32_t c : {g_DsLists.count, g_DsStacks.count, g_DsMaps.count, g_DsQueues.count, g_DsPriorities.count, g_DsGrids.count})
        out.U32(uint32_t(c));
}

void Debug_WriteCallStack(DebugWriter& out, bool wanted)
{
    if (!wanted) {
        out.U32(kMissing);
        return;
    }
    // Static to keep 101 views off the stack, which means a nested call would overwrite them. The
    // extra view is for the current call, leaving room for 100 callers.
    static VMCallView calls[kMaxCallRecords + 1];
    const int n = CurrentCalls(calls, kMaxCallRecords + 1);
    const VMCallView* current = n > 0 ? &calls[0] : nullptr;
    const int declared = current && current->code ? current->code->m_argCount : 0;
    // Covers both the arguments passed and those declared. One passed of three declared gives
    // three slots, the last two undefined; four passed to a function declaring two gives four.
    const int slots = current ? std::max(current->nargs, declared) : 0;
    out.U32(uint32_t(slots));
    for (int i = 0; i < slots; ++i) {
        if (i < current->nargs) {
            Debug_WriteValue(&current->args[i], out);
        } else {
            RValue undefinedValue;
            undefinedValue.kind = RVK_UNDEFINED;
            Debug_WriteValue(&undefinedValue, out);
        }
    }
    // The current call's own record went out with the paused block: its callers follow.
    const size_t count = out.Placeholder();
    for (int i = 1; i < n; ++i) WriteCallRecord(out, calls[i]);
    out.Patch(count, uint32_t(n > 1 ? n - 1 : 0));
}

// The flag bits choose the costly parts: 1 instance list, 2 graphics state, 4 texture ids, 8
// globals, 16 locals, 32 the current instance, 64 the call stack. An unwanted part still writes
// its empty form, so flags of 9 give globals and the instance list with the other parts marked
// empty.
void Debug_WriteDebugData(DebugWriter& out, int32_t flags)
{
    VMCallView call;
    if (CurrentCalls(&call, 1) == 1) {
        out.U64(uint64_t(uintptr_t(call.code && call.code->m_pVM ? call.code->m_pVM->m_pBuffer : nullptr)));
        out.U32(uint32_t(call.nextOffset));
        WriteSelf(out, call.self);
        WriteSelf(out, call.other);
        WriteLocals(out, call, (flags & 16) != 0);
        if ((flags & 32) && call.self && call.self->m_objectKind == OBJECT_KIND_INSTANCE) {
            out.U32(1);
            Debug_WriteInstance(static_cast<CInstance*>(call.self), out);
        } else {
            out.U32(0);
        }
        Debug_WriteCallStack(out, (flags & 64) != 0);
    } else {
        // With no call running, 64 set bits stand where the bytecode address would be, and the
        // call's other fields do not follow; the globals come next.
        out.U64(~uint64_t(0));
    }
    Debug_WriteGlobals(out, (flags & 8) != 0);
    Debug_WriteConsoleText(out);
    Debug_WriteDSCounts(out);
    Debug_WriteInstanceList(out, (flags & 1) != 0);
    WriteGraphicsState(out, (flags & 2) != 0);
    WriteGraphicsIds(out, (flags & 4) != 0);
    Debug_WriteString(out, g_DebugLink.pendingError.c_str());
    // Cleared once written, so each pending error is reported a single time.
    g_DebugLink.pendingError.clear();
}

// The shorter form for a running game: bits 1 and 8 mean the same as in the paused block, and the
// other bits are not looked at.
void Debug_WriteRunningData(DebugWriter& out, int32_t flags)
{
    Debug_WriteGlobals(out, (flags & 8) != 0);
    Debug_WriteDSCounts(out);
    Debug_WriteInstanceList(out, (flags & 1) != 0);
}

void Debug_WriteDSList(DebugWriter& out, int index, int start)
{
    CDS_List* list = g_DsLists.Get(index);
    if (!list) return out.U32(kMissing);
    // The lambda captures nothing, so it converts to the plain function pointer WriteValues takes;
    // the list reaches it through the untyped record argument.
    WriteValues(out, list->m_Size, start, [](void* r, int i) -> const RValue* { return &static_cast<CDS_List*>(r)->m_pItems[i]; }, list);
}

void Debug_WriteDSContents(DebugWriter& out, int kind, int index, int start)
{
    // These kind numbers must agree with those of Debug_SetDSValue, as the IDE uses the same ones
    // to read and to change a structure.
    switch (kind) {
    case 0: return Debug_WriteDSList(out, index, start);
    case 1: return WriteDSMap(out, index, start);
    case 2: {
        CDS_Stack* s = g_DsStacks.Get(index);
        if (!s) return out.U32(kMissing);
        return WriteValues(out, s->m_Count, start, [](void* r, int i) -> const RValue* { return StackAt(static_cast<CDS_Stack*>(r), i); }, s);
    }
    case 3: {
        CDS_Queue* q = g_DsQueues.Get(index);
        if (!q) return out.U32(kMissing);
        return WriteValues(out, q->Size(), start, [](void* r, int i) -> const RValue* { return QueueAt(static_cast<CDS_Queue*>(r), i); }, q);
    }
    case 4: {
        CDS_Priority* p = g_DsPriorities.Get(index);
        if (!p) return out.U32(kMissing);
        const int count = Debug_WriteRange(out, p->m_Count, start);
        const int from = start < 0 ? 0 : start;
        // Each entry is a value followed by its priority as a double, in the order the arrays hold
        // them and not sorted by priority.
        for (int i = 0; i < count; ++i) {
            Debug_WriteValue(&p->m_pValues[from + i], out);
            out.F64(RValue_ToReal(&p->m_pPriorities[from + i]));
        }
        return;
    }
    case 5: return WriteDSGrid(out, index, start);
    default: return;
    }
}

// Positions count as Debug_WriteDSContents lists them: a stack from its top, a queue from its
// head, a map in iteration order. The two must change together, or an edit would land on another
// entry than the one shown. Only a grid uses y, with position as its column.
int Debug_SetDSValue(int kind, int index, int position, int y, const RValue* value)
{
    switch (kind) {
    case 0: {
        CDS_List* l = g_DsLists.Get(index);
        return l && position >= 0 && position < l->m_Size ? ReplaceSlot(&l->m_pItems[position], value, l->m_pProxy, DS_KIND_LIST, l) : 0;
    }
    case 1: {
        CDS_Map* m = g_DsMaps.Get(index);
        if (!m) return 0;
        // Covers the search and the replacement, so the entry found cannot leave the map before
        // its value is changed.
        DsMutexLock lock;
        CDS_MapEntry* e = position >= 0 && position < m->Size() ? MapEntryAt(m, position) : nullptr;
        return e ? ReplaceSlot(&e->m_Value, value, m->m_pProxy, DS_KIND_MAP, m) : 0;
    }
    case 2: {
        CDS_Stack* s = g_DsStacks.Get(index);
        return s && position >= 0 && position < s->m_Count ? ReplaceSlot(StackAt(s, position), value, s->m_pProxy, DS_KIND_STACK, s) : 0;
    }
    case 3: {
        CDS_Queue* q = g_DsQueues.Get(index);
        return q && position >= 0 && position < q->Size() ? ReplaceSlot(QueueAt(q, position), value, q->m_pProxy, DS_KIND_QUEUE, q) : 0;
    }
    case 4: {
        CDS_Priority* p = g_DsPriorities.Get(index);
        // Replaces the value only; the entry keeps its priority and its place.
        return p && position >= 0 && position < p->m_Count ? ReplaceSlot(&p->m_pValues[position], value, p->m_pProxy, DS_KIND_PRIORITY, p) : 0;
    }
    case 5: {
        CDS_Grid* g = g_DsGrids.Get(index);
        return g && g->InBounds(position, y) ? ReplaceSlot(g->Cell(position, y), value, g->m_pProxy, DS_KIND_GRID, g) : 0;
    }
    default: return 0;
    }
}

// Reads one command's arguments from the packet and writes its answer. The cases read their words
// in packet order, so the reads must stay in sequence even where a value is merely echoed.
void Debug_ReadCommand(uint32_t command, DebugWriter& out, DebugReader& in)
{
    switch (command) {
    case 1: {
        const uint32_t echo = in.U32();
        const int32_t flags = in.S32();
        out.U32(g_DebugLink.paused ? 1 : 0);
        out.U32(echo);
        Debug_WriteStatus(out);
        CProfiler::SetEnabled((flags & 1) != 0);
        // This bit works the other way round from the profiler's: setting it turns the waiting
        // off. Flags of 3 enable the profiler and stop the frame wait, flags of 0 do the opposite.
        Frame_WaitOn = (flags & 2) == 0;
        CProfiler::SendToDebugger(out);
        break;
    }
    case 7: WriteInstances(in, out); break;
    case 8: WriteStructs(in, out); break;
    case 10: Debug_EvaluateWatches(in, out); break;
    case 11: {
        const int32_t flags = in.S32();
        // This word tells the reader which of the two layouts follows, so it has to come first.
        out.U32(g_DebugLink.paused ? 1 : 0);
        if (g_DebugLink.paused) {
            out.U32(Debug_MemoryInUse());
            out.U64(Debug_FreePoolBytes());
            Debug_WriteDebugData(out, flags);
        } else {
            Debug_WriteRunningData(out, flags);
        }
        break;
    }
    case 12: WriteArrays(in, out); break;
    case 13: WriteDataStructures(in, out); break;
    case 15: out.S32(g_DebugLink.selectedInstance); break;
    case 16: WriteBufferPages(in, out); break;
    case 17: SetValue(in, out); break;
    case 18: WriteImages(in, out); break;
    // Nothing is added to the reply for an unknown command; only the console tells of it.
    default: g_DebugConsole.Output("Debug_ReadCommand: unknown command %d\n", int(command)); break;
    }
}
