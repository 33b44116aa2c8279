/*
 * Writes the managed instances of the current room into a byte stream and brings them back, and
 * encodes single values with the same code. Rollback_SaveInstances lists the instances and lets
 * RollbackSerializer write each one; Rollback_RestoreInstances destroys what isn't listed, reads
 * the rest in place or into new instances, and then resolves references between them. The stream
 * has no field names, so each read must match its write in order and size. Shared objects are
 * written once and numbered, and both sides keep those numbers for a whole pass. Instance
 * references travel as positions in the saved list, which the id list turns back into ids.
 */
#include "Files/Rollback/Rollback_Snapshot.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Math.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_MotionSet.h"
#include "Files/Sequence/Sequence_Struct.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

namespace {

// These two flags tell where a live instance is linked right now, not what its state is. They are
// masked out of the stream, since the layer and the tree may differ when it is read.
constexpr int32_t kFlagOnLayer = INSTANCE_ON_LAYER, kFlagInTree = INSTANCE_IN_COLLISION_TREE;
// The stream carries only the low 32 bits of an instance reference; this is the upper half that
// the reader puts back.
constexpr uint64_t kInstanceRefHigh = 0x7FF8000000000000ull;

// An instance already destroyed or waiting for it is left out, so the id list names only those
// that were still alive at the save.
bool IsSaved(const CInstance* i)
{
    return (i->flags & INSTANCE_MANAGED) && !(i->flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY));
}

// The set variables of an object's map as {id, value}, ascending by id.
std::vector<std::pair<int32_t, RValue*>> SortedVariables(KKObjectBase* object)
{
    std::vector<std::pair<int32_t, RValue*>> vars;
    if (!object || !object->MemberMap()) return vars;
    KKVarMap* map = object->MemberMap();
    for (int s = 0; s < map->Capacity(); ++s) {
        const KKVarMap::Slot& slot = map->Slots()[s];
        // A hash of 0 marks an empty slot, and a cell without a value counts as no variable.
        if (slot.hash == 0 || !slot.value || slot.value->kind == RVK_UNSET) continue;
        vars.emplace_back(slot.key, slot.value);
    }
    // Slot order depends on how the map was filled. Sorting by id makes the byte order depend on
    // the variables alone.
    std::stable_sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return vars;
}

} // namespace

// ---- Byte streams ------------------------------------------------------------------------------
void SnapshotWriter::Raw(const void* data, size_t n)
{
    // Bytes go out in the machine's own order, with no padding and no length, so the reader has to
    // know each size.
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
}

void SnapshotWriter::String(const char* text)
{
    // A null text takes two bytes, 4 and 0, which NameOrNone turns back into no name for curves
    // and channels. Other text goes out with its closing zero, so "ab" takes three bytes.
    if (!text) {
        U8(4);
        U8(0);
        return;
    }
    Raw(text, std::strlen(text) + 1);
}

// Overwrites four bytes that must already be in the stream, at a position taken before they were
// written.
void SnapshotWriter::PatchS32(size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

bool SnapshotReader::Raw(void* out, size_t n)
{
    // The bound is checked by subtraction, so a large n can't wrap around. A short read gives
    // zeroed output and moves to the end, so later reads fail as well instead of starting in the
    // middle of a value.
    if (pos > size || size - pos < n) {
        std::memset(out, 0, n);
        pos = size;
        return false;
    }
    std::memcpy(out, data + pos, n);
    pos += n;
    return true;
}

// A failed read gives -3 in the wanted type, which is 4294967293 for an unsigned 32-bit value. A
// signed count of -3 makes the loops that run up to it do nothing.
#define SNAPSHOT_READ(Type, Name)                                                                      \
    Type SnapshotReader::Name()                                                                        \
    {                                                                                                  \
        Type v;                                                                                        \
        return Raw(&v, sizeof v) ? v : Type(-3);                                                       \
    }
SNAPSHOT_READ(float, F32)
SNAPSHOT_READ(double, F64)
SNAPSHOT_READ(uint64_t, U64)
SNAPSHOT_READ(uint32_t, U32)
SNAPSHOT_READ(int32_t, S32)
#undef SNAPSHOT_READ

int32_t SnapshotReader::U8()
{
    // Widened to 32 bits so that the failure value -3 stays apart from the bytes 0..255;
    // ReadReference then meets it in its default case.
    uint8_t v;
    return Raw(&v, 1) ? int32_t(v) : -3;
}

int32_t SnapshotReader::S16()
{
    int16_t v;
    return Raw(&v, 2) ? int32_t(v) : -3;
}

std::string SnapshotReader::String()
{
    if (pos >= size) return std::string();
    // Text without a closing zero runs to the end of the data. With "ab" and its zero at position
    // 10, n is 2 and the next read starts at 13.
    const void* end = std::memchr(data + pos, 0, size - pos);
    const size_t n = end ? size_t(static_cast<const uint8_t*>(end) - (data + pos)) : size - pos;
    std::string text(reinterpret_cast<const char*>(data + pos), n);
    pos += end ? n + 1 : n;
    return text;
}

// ---- Writer ------------------------------------------------------------------------------------
RollbackSerializer::RollbackSerializer(const std::vector<CInstance*>& instances)
{
    // Maps each instance id to its place in the list. An empty list leaves the map empty, and
    // WriteRValue then writes ids as they are.
    for (size_t i = 0; i < instances.size(); ++i) m_positions.emplace(instances[i]->id, int32_t(i));
}

std::vector<CInstance*> Rollback_SavedInstances()
{
    std::vector<CInstance*> out;
    if (Run_CurrentRoom)
        for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next)
            if (IsSaved(i)) out.push_back(i);
    return out;
}

bool Rollback_SaveInstances(SnapshotWriter& out, std::vector<int32_t>* idList)
{
    // One list serves the id list, the positions and the stream, so that they agree: two instances
    // give {2, first id, second id}, and position k in the stream belongs to entry k + 1. A second
    // walk could differ from the first.
    const std::vector<CInstance*> kept = Rollback_SavedInstances();
    idList->assign(1, int32_t(kept.size()));
    for (CInstance* i : kept) idList->push_back(i->id);
    RollbackSerializer writer(kept);
    out.S32(int32_t(kept.size()));
    for (CInstance* i : kept)
        if (!writer.WriteInstance(out, i)) return false;
    return true;
}

void RollbackSerializer::WriteVariablesBlock(SnapshotWriter& out, KKObjectBase* root, KKObjectBase* object, bool* ok)
{
    // Reserves the count with 0 and fills it in once the variables are out. An object without a
    // map keeps the 0, and the reader then expects no variables.
    const size_t at = out.Position();
    out.S32(0);
    int32_t count = 0;
    if (object->MemberMap()) {
        *ok = WriteVariables(out, root, object, &count);
        if (*ok) out.PatchS32(at, count);
    }
}

bool RollbackSerializer::WriteInstance(SnapshotWriter& out, CInstance* i)
{
    // The box is written as it stands, so one marked dirty is computed first; otherwise the stream
    // would hold a box that no longer fits the position. It comes before the flags word, so that
    // word shows the state after it.
    if (i->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(i, true);
    out.U32(uint32_t(i->flags) & ~uint32_t(kFlagOnLayer | kFlagInTree));
    out.S32(i->objectIndex);
    out.S32(i->sprite_index);
    for (float f : {i->sequencePos, i->lastSequencePos, i->sequenceDir}) out.F32(f);
    for (float f : {i->ImageIndex(), i->image_speed, i->image_xscale, i->image_yscale, i->image_angle, i->image_alpha})
        out.F32(f);
    out.U32(i->image_blend);
    out.S32(i->mask_index);
    out.F32(i->depth);
    out.F32(i->sortDepth);
    for (float f : {i->x, i->y, i->xstart, i->ystart, i->XPrevious(), i->YPrevious(), i->direction, i->speed, i->friction,
                    i->gravity_direction, i->gravity, i->hspeed, i->vspeed})
        out.F32(f);
    for (float f : {i->bbox_left, i->bbox_right, i->bbox_top, i->bbox_bottom}) out.F32(f);
    out.S32((i->flags & INSTANCE_PERSISTENT) ? 1 : 0);
    for (int a : i->alarm) out.S32(a);
    // The path and timeline fields are in the stream only when this word is 1, so the reader must
    // test it before it reads on.
    out.S32(i->pathState ? 1 : 0);
    if (const InstancePathState* p = i->pathState) {
        out.S32(p->pathIndex);
        for (float f : {p->pathPosition, p->pathPositionPrevious, p->pathSpeed, p->pathScale, p->pathOrientation}) out.F32(f);
        out.S32(p->pathEndAction);
        out.F32(p->pathXStart);
        out.F32(p->pathYStart);
        out.S32(p->timelineIndex);
        for (float f : {p->timelinePrevious, p->timelinePosition, p->timelineSpeed}) out.F32(f);
    }
    out.S16(i->mouseOver);
    out.F32(i->lastImageNumber);
    bool ok = true;
    WriteVariablesBlock(out, i, i, &ok);
    return true;
}

bool RollbackSerializer::WriteVariables(SnapshotWriter& out, KKObjectBase* root, KKObjectBase* object, int32_t* count)
{
    // Each variable is its id followed by its value. The count is set before the first write, so
    // it is the number of variables found.
    const auto vars = SortedVariables(object);
    *count = int32_t(vars.size());
    for (const auto& [id, value] : vars) {
        out.S32(id);
        if (!WriteRValue(out, root, value)) return false;
    }
    return true;
}

// Returns true when the reference is complete and false when the caller must write the object's
// body next. The number is stored before the body is written, which ends cycles: a struct that
// holds itself is written as 0 and its number, and inside its own body as 1 and the same number.
bool RollbackSerializer::WriteReference(SnapshotWriter& out, KKObjectBase* root, KKObjectBase* object)
{
    if (object == root) {
        out.U8(2);
        return true;
    }
    if (auto it = m_refIds.find(object); it != m_refIds.end()) {
        out.U8(1);
        out.S32(it->second);
        return true;
    }
    out.U8(0);
    out.S32(m_nextRefId);
    m_refIds.emplace(object, m_nextRefId++);
    return false;
}

bool RollbackSerializer::WriteRValue(SnapshotWriter& out, KKObjectBase* root, const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    if (kind == RVK_REF) {
        const int32_t id = int32_t(uint32_t(v->i64));
        // With saved ids 100005 and 100009, a reference to 100009 is written as 1. One to an
        // instance outside the list becomes undefined, a kind word with no payload, as the restore
        // would have no entry for it. Without a list the id itself goes out.
        if (m_positions.empty()) {
            out.U32(v->kind);
            out.S32(id);
        } else if (auto it = m_positions.find(id); it != m_positions.end()) {
            out.U32(v->kind);
            out.S32(it->second);
        } else {
            out.S32(int32_t(RVK_UNDEFINED));
        }
        return true;
    }
    out.U32(v->kind);
    switch (kind) {
    case RVK_NUMBER:
    case RVK_BOOL: out.F64(v->real); return true;
    case RVK_STRING: out.String(v->str ? v->AsString() : nullptr); return true;
    case RVK_ARRAY: {
        RefDynamicArrayOfRValue* a = v->arr;
        // A null array goes out as reference kind 3 with length 0. Kind 3 carries no number, and
        // the reader makes a new empty array for it.
        if (!a) {
            out.U8(3);
            out.S32(0);
            return true;
        }
        if (WriteReference(out, root, a)) return true;
        // Only reached for an array not written before; a repeated one ends with its reference.
        out.S32(a->Length());
        for (int e = 0; e < a->Length(); ++e)
            if (!WriteRValue(out, root, a->ElementAt(e))) return false;
        return true;
    }
    case RVK_PTR:
    case RVK_INT64: out.U64(uint64_t(v->i64)); return true;
    case RVK_UNDEFINED:
    case RVK_NULL: return true;
    case RVK_OBJECT: return WriteObject(out, root, v);
    case RVK_INT32: out.S32(v->i32); return true;
    default:
        RaiseRuntimeError("Can't serialize RValue with kind=%d (%s).", int(v->kind), RValue_KindName(v));
        return false;
    }
}

bool RollbackSerializer::WriteObject(SnapshotWriter& out, KKObjectBase* root, const RValue* v)
{
    KKObjectBase* o = v->obj;
    // The first word is 1 for null and 0 otherwise, and only a 0 is followed by more.
    if (!o) {
        out.S32(1);
        return true;
    }
    out.S32(0);
    out.S32(o->m_objectKind);
    // An instance is never written inside another value, only named by its id. The root names
    // itself as -1, so the link holds even if its record is read into an instance with a new id.
    // The object index serves the error message of ResolvePendingInstances.
    if (o->m_objectKind == OBJECT_KIND_INSTANCE) {
        const auto* i = static_cast<CInstance*>(o);
        out.S32(o == root ? -1 : i->id);
        out.S32(i->objectIndex);
        return true;
    }
    if (WriteReference(out, root, o)) return true;
    bool ok = true;
    if (o->m_objectKind == OBJECT_KIND_METHOD) {
        auto* m = static_cast<CScriptRef*>(o);
        // These fields come straight after the reference number because ReadReference needs the
        // function index to create the method, before ReadObject reads the variables.
        out.S32(Method_GetFunctionIndex(o));
        const bool bound = m->m_boundSelf.kind != RVK_UNSET;
        out.S32(bound ? 1 : 0);
        if (bound && !WriteRValue(out, root, &m->m_boundSelf)) return false;
    } else if (o->m_objectKind == OBJECT_KIND_ANIMCURVE) {
        const std::shared_ptr<AnimCurve> curve = SequenceStruct_Curve(v);
        if (!curve) return false;
        out.String(curve->name ? curve->name->c_str() : nullptr);
        out.S32(int32_t(curve->channels.size()));
        out.S32(curve->fromGameData ? 1 : 0);
        for (const auto& channel : curve->channels)
            if (!channel || !WriteAnimCurveChannel(out, root, *channel)) return false;
    } else if (o->m_objectKind == OBJECT_KIND_ANIMCURVE_CHANNEL) {
        const std::shared_ptr<AnimCurveChannel> channel = SequenceStruct_Channel(v);
        if (!channel || !WriteAnimCurveChannel(out, root, *channel)) return false;
    } else if (o->m_objectKind == OBJECT_KIND_ANIMCURVE_POINT) {
        const std::shared_ptr<AnimCurvePoint> point = SequenceStruct_Point(v);
        if (!point || !WriteCurvePoint(out, root, *point)) return false;
    }
    // Variables follow the part that belongs to the kind, and ReadObject reads them in that order.
    WriteVariablesBlock(out, root, o, &ok);
    return ok;
}

bool RollbackSerializer::WriteAnimCurveChannel(SnapshotWriter& out, KKObjectBase* root, const AnimCurveChannel& channel)
{
    out.String(channel.name ? channel.name->c_str() : nullptr);
    out.S32(channel.type);
    out.S32(channel.iterations);
    out.S32(int32_t(channel.points.size()));
    for (const auto& point : channel.points)
        if (!point || !WriteCurvePoint(out, root, *point)) return false;
    return true;
}

bool RollbackSerializer::WriteCurvePoint(SnapshotWriter& out, KKObjectBase*, const AnimCurvePoint& p)
{
    // The six floats have this order in WriteCurvePoint, ReadChannelBody and ReadCurvePoint;
    // change all three together.
    for (float f : {p.x, p.value, p.inX, p.inY, p.outX, p.outY}) out.F32(f);
    return true;
}

void Rollback_EncodeValue(const RValue* value, std::vector<uint8_t>* bytes)
{
    SnapshotWriter out;
    // With no instance list, references keep their ids, and with a null root no object counts as
    // the owner.
    RollbackSerializer writer({});
    writer.WriteRValue(out, nullptr, value);
    *bytes = std::move(out.bytes);
}

// ---- Reader ------------------------------------------------------------------------------------
bool RollbackDeserializer::ReadInstance(SnapshotReader& in, CInstance* i, bool applyObjectIndex)
{
    const uint32_t flags = in.U32();
    // Takes the saved flags but keeps the live on-layer flag. The tree flag comes out clear, which
    // fits Rollback_RestoreInstances: it takes a live instance out of the tree before this and
    // marks it moved afterwards.
    i->flags = int32_t((flags & ~uint32_t(kFlagOnLayer | kFlagInTree)) | (uint32_t(i->flags) & uint32_t(kFlagOnLayer)));
    Run_NoteFlagsTaken(i->flags);
    const int32_t objectIndex = in.S32();
    // Passed as true for new instances only. The instance leaves the list of its old object before
    // objectIndex changes, and joins the new list unless it is deactivated or joinLists is off.
    if (applyObjectIndex && objectIndex != i->objectIndex) {
        if (i->object) i->object->RemoveInstance(i);
        i->object = nullptr;
        i->objectIndex = objectIndex;
        if (CObject* o = Object_Find(objectIndex)) {
            i->object = o;
            if (joinLists && !(i->flags & INSTANCE_DEACTIVATED)) o->AddInstance(i, (i->flags & INSTANCE_SKIP_MASK) != 0);
        }
    }
    i->lastImageNumber = -1;   // read again below
    MotionSet_TakenWhole(i);
    i->sprite_index = in.S32();
    for (float* f : {&i->sequencePos, &i->lastSequencePos, &i->sequenceDir}) *f = in.F32();
    // From here the order is that of WriteInstance. Index and previous position go straight into
    // their fields, where the writer used the getters.
    for (float* f : {&i->m_imageIndex, &i->image_speed, &i->image_xscale, &i->image_yscale, &i->image_angle, &i->image_alpha})
        *f = in.F32();
    i->image_blend = in.U32();
    i->mask_index = in.S32();
    i->depth = in.F32();
    i->sortDepth = in.F32();
    for (float* f : {&i->x, &i->y, &i->xstart, &i->ystart, &i->m_xprevious, &i->m_yprevious, &i->direction, &i->speed,
                     &i->friction, &i->gravity_direction, &i->gravity, &i->hspeed, &i->vspeed})
        *f = in.F32();
    for (float* f : {&i->bbox_left, &i->bbox_right, &i->bbox_top, &i->bbox_bottom}) *f = in.F32();
    if (in.S32()) i->flags |= INSTANCE_PERSISTENT;
    else i->flags &= ~INSTANCE_PERSISTENT;
    for (int& a : i->alarm) a = in.S32();
    if (in.S32()) {
        InstancePathState* p = i->PathState();
        p->pathIndex = in.S32();
        i->SetPathPosition(in.F32());
        i->SetPathPositionPrevious(in.F32());
        for (float* f : {&p->pathSpeed, &p->pathScale, &p->pathOrientation}) *f = in.F32();
        p->pathEndAction = in.S32();
        p->pathXStart = in.F32();
        p->pathYStart = in.F32();
        p->timelineIndex = in.S32();
        for (float* f : {&p->timelinePrevious, &p->timelinePosition, &p->timelineSpeed}) *f = in.F32();
    }
    i->mouseOver = int16_t(in.S16());
    i->lastImageNumber = in.F32();
    const int32_t count = in.S32();
    for (int32_t k = 0; k < count; ++k)
        if (!ReadVariable(in, i, i)) break;
    return true;
}

bool RollbackDeserializer::ReadVariable(SnapshotReader& in, KKObjectBase* root, KKObjectBase* object)
{
    const int32_t id = in.S32();
    if (!object->m_slots && id < 0) {
        RaiseRuntimeError("Invalid RValue in deserialisation.");
        return false;
    }
    // An object with a slot array takes the id as an index, checked against m_slotCount; other
    // objects look the variable up by id.
    RValue* slot = object->m_slots ? (id >= 0 && id < object->m_slotCount ? &object->m_slots[id] : nullptr)
                                   : object->GetOwnVar(id);
    if (!slot) {
        RaiseRuntimeError("Invalid RValue in deserialisation.");
        return false;
    }
    // The old value is released first, since ReadRValue overwrites payload and kind without
    // looking at them.
    RValue_Free(slot);
    slot->kind = RVK_UNDEFINED;
    GC_PushOwner(object);
    bool ok = false;
    // The owner pushed above has to come off again on every way out. An exception that skipped the
    // pop would leave this object on the owner stack for whatever runs next.
    try {
        ok = ReadRValue(in, root, object, slot);
    } catch (...) {
        GC_PopOwner(1);
        throw;
    }
    GC_PopOwner(1);
    return ok;
}

bool RollbackDeserializer::ReadRValue(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, RValue* slot)
{
    slot->i64 = 0;
    slot->flags = 0;
    const uint32_t kindWord = uint32_t(in.S32());
    // The whole word is stored, but the switch looks only at the bits under RVK_MASK.
    slot->kind = kindWord;
    switch (kindWord & RVK_MASK) {
    case RVK_NUMBER:
    case RVK_BOOL: slot->real = in.F64(); return true;
    case RVK_STRING: {
        // The payload is still 0, so the slot counts as undefined until it has a real string.
        slot->kind = RVK_UNDEFINED;
        const std::string text = in.String();
        RValue_SetString(slot, text.c_str());
        return true;
    }
    case RVK_ARRAY: {
        slot->kind = RVK_UNDEFINED;
        KKObjectBase* object = nullptr;
        const bool done = ReadReference(in, root, owner, &object, OBJECT_KIND_ARRAY);
        auto* a = static_cast<RefDynamicArrayOfRValue*>(object);
        if (a) {
            if (done) a->IncRef();                  // a second holder of an array read before
            // The slot takes the array before the elements are read, so it already hangs on its
            // owner while they create more objects. An array read earlier needs no body and ends
            // at the next test.
            slot->arr = a;
            slot->kind = kindWord;
            GC_WriteBarrier(owner, a);
        }
        if (done || !a) return true;
        int32_t length = in.S32();
        // A failed read gives -3, which becomes an empty array.
        if (length < 0) length = 0;
        if (length > 0 && !a->Grow(length)) return false;
        GC_PushOwner(a);
        bool ok = true;
        try {
            for (int32_t e = 0; e < length && ok; ++e) ok = ReadRValue(in, root, a, a->ElementAt(e));
        } catch (...) {
            GC_PopOwner(1);
            throw;
        }
        GC_PopOwner(1);
        return ok;
    }
    case RVK_PTR:
    case RVK_INT64: slot->i64 = int64_t(in.U64()); return true;
    case RVK_UNDEFINED:
    case RVK_NULL: return true;
    case RVK_OBJECT: {
        const bool ok = ReadObject(in, root, owner, &slot->obj);
        if (slot->obj && owner) GC_WriteBarrier(owner, slot->obj);
        return ok;
    }
    case RVK_INT32: slot->i32 = in.S32(); return true;
    case RVK_REF: {
        int32_t index = in.S32();
        // Turns the saved position back into an id: with the list {100005, 100009}, index 1 gives
        // 100009. Without a list, as in Rollback_DecodeValue, the number is taken as it is, which
        // matches the writer's case without positions.
        if (!m_mapping.empty()) {
            if (index >= 0 && size_t(index) < m_mapping.size()) index = m_mapping[size_t(index)];
            else
                RaiseRuntimeError("Instance mapping is enabled but we tried to deserialise an out of range index. %d is not in [0, %d].",
                                  index, int(m_mapping.size()));
        }
        slot->i64 = int64_t(index) | int64_t(kInstanceRefHigh);
        return true;
    }
    default:
        slot->kind = RVK_UNDEFINED;
        RaiseRuntimeError("Invalid RValue in deserialisation.");
        return false;
    }
}

// Makes an empty object of the kind, which the caller then fills. Instances and numbered methods
// don't come this way: ReadObject looks up the former and ReadReference builds the latter. An
// unknown kind raises an error and gives null.
KKObjectBase* RollbackDeserializer::CreateObject(int32_t kind, KKObjectBase* owner)
{
    KKObjectBase* o = nullptr;
    if (kind == OBJECT_KIND_STRUCT) {
        RValue v;
        v.obj = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
        v.flags = 0;
        v.kind = RVK_OBJECT;
        Struct_InitPlainObject(&v);
        o = v.obj;
        o->m_className = "___struct___";
    } else if (kind == OBJECT_KIND_ARRAY) {
        o = RefDynamicArrayOfRValue::Create();
    } else if (kind == OBJECT_KIND_ANIMCURVE) {
        auto curve = std::make_shared<AnimCurve>();
        // A curve is also registered here, while channels and points exist only behind their
        // structs.
        AnimCurve_Add(curve);
        o = SequenceStruct_Of(curve);
    } else if (kind == OBJECT_KIND_ANIMCURVE_CHANNEL) {
        o = SequenceStruct_Of(std::make_shared<AnimCurveChannel>());
    } else if (kind == OBJECT_KIND_ANIMCURVE_POINT) {
        o = SequenceStruct_Of(std::make_shared<AnimCurvePoint>());
    } else {
        RaiseRuntimeError("No idea how to create OBJECT_KIND=%d.", int(kind));
        return nullptr;
    }
    GC_WriteBarrier(owner, o);
    return o;
}

// The mirror of WriteReference: false means that the body follows and the caller must read it,
// true that nothing more belongs to this reference, errors included.
bool RollbackDeserializer::ReadReference(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, KKObjectBase** out,
                                         int32_t kind)
{
    *out = nullptr;
    const int32_t referenceKind = in.U8();
    switch (referenceKind) {
    case 0: {
        const int32_t refId = in.S32();
        if (kind == OBJECT_KIND_METHOD) {
            const int32_t function = in.S32();
            RValue method;
            method.kind = RVK_UNDEFINED;
            Method_CreateFromId(&method, function);
            KKObjectBase* m = RValue_GetKind(&method) == RVK_OBJECT ? method.obj : nullptr;
            // If the function index gives no method, an empty one stands in, so the bound self and
            // the variables that follow can still be read from the stream.
            if (!m) {
                RValue_NewMethod(&method);
                m = method.obj;
            }
            GC_WriteBarrier(owner, m);
            auto* ref = static_cast<CScriptRef*>(m);
            if (in.S32()) {
                RValue_Free(&ref->m_boundSelf);
                ReadRValue(in, root, m, &ref->m_boundSelf);
            } else {
                RValue_Free(&ref->m_boundSelf);
                ref->m_boundSelf.i64 = 0;
                ref->m_boundSelf.kind = RVK_UNSET;
            }
            *out = m;
        } else {
            *out = CreateObject(kind, owner);
        }
        // For objects other than methods this comes before the body is read, so a value inside the
        // body can already refer back to the number.
        m_refObjects[refId] = *out;
        return false;
    }
    case 1: {
        const int32_t refId = in.S32();
        auto it = m_refObjects.find(refId);
        if (it == m_refObjects.end()) {
            RaiseRuntimeError("RefID %d has no object (malformed input?).", int(refId));
            return true;
        }
        *out = it->second;
        return true;
    }
    case 2: *out = root; return true;
    case 3: *out = CreateObject(kind, owner); return false;
    default: RaiseRuntimeError("Invalid ReferenceKind %d (malformed input?).", int(referenceKind)); return true;
    }
}

bool RollbackDeserializer::ReadObject(SnapshotReader& in, KKObjectBase* root, KKObjectBase* owner, KKObjectBase** out)
{
    *out = nullptr;
    // A failed read gives -3, which is not 0 and so counts as a null object.
    if (in.S32()) return true;
    const int32_t kind = in.S32();
    if (kind == OBJECT_KIND_INSTANCE) {
        const int32_t id = in.S32(), objectIndex = in.S32();
        if (id == -1) {
            *out = root;
            return true;
        }
        // The instance may come later in the stream. Its slot is then remembered, and
        // ResolvePendingInstances fills it once all records are read; with resolveLater off it
        // stays null.
        if (CInstance* found = Instance_FindById(id)) *out = found;
        else if (resolveLater) m_pending.push_back({out, id, objectIndex});
        return true;
    }
    if (ReadReference(in, root, owner, out, kind)) return true;
    KKObjectBase* o = *out;
    if (!o) return true;
    // The curve kinds read their own part here; a method's part was already taken by
    // ReadReference.
    if (kind == OBJECT_KIND_ANIMCURVE && !ReadAnimCurve(in, root, owner, o)) return false;
    if (kind == OBJECT_KIND_ANIMCURVE_CHANNEL && !ReadAnimCurveChannel(in, root, owner, o)) return false;
    if (kind == OBJECT_KIND_ANIMCURVE_POINT && !ReadCurvePoint(in, root, owner, o)) return false;
    const int32_t count = in.S32();
    for (int32_t k = 0; k < count; ++k)
        if (!ReadVariable(in, root, o)) return false;
    return true;
}

namespace {

// Wraps the pointer because the SequenceStruct functions expect an RValue.
RValue ObjectValue(KKObjectBase* o)
{
    RValue v;
    v.kind = RVK_OBJECT;
    v.flags = 0;
    v.obj = o;
    return v;
}

std::optional<std::string> NameOrNone(SnapshotReader& in)
{
    // A null name was written as 04 00: it reads back as the one-character text "\x04".
    std::string text = in.String();
    if (text == "\x04") return std::nullopt;
    return text;
}

// A channel's fields and points (new points, each with its struct when one is asked for).
void ReadChannelBody(SnapshotReader& in, AnimCurveChannel& channel)
{
    channel.name = NameOrNone(in);
    channel.type = in.S32();
    channel.iterations = in.S32();
    const int32_t points = in.S32();
    channel.points.clear();
    channel.samples.clear();
    // The loop also stops when the data runs out, so a count larger than the stream can hold
    // doesn't fill the list with made-up points.
    for (int32_t p = 0; p < points && in.pos < in.size; ++p) {
        auto point = std::make_shared<AnimCurvePoint>();
        for (float* f : {&point->x, &point->value, &point->inX, &point->inY, &point->outX, &point->outY}) *f = in.F32();
        channel.points.push_back(std::move(point));
    }
    channel.Touch();
}

} // namespace

bool RollbackDeserializer::ReadAnimCurve(SnapshotReader& in, KKObjectBase*, KKObjectBase*, KKObjectBase* object)
{
    const RValue v = ObjectValue(object);
    const std::shared_ptr<AnimCurve> curve = SequenceStruct_Curve(&v);
    if (!curve) return false;
    curve->name = NameOrNone(in);
    const int32_t channels = in.S32();
    // The channel count comes before this word, and the channels themselves after it, as in
    // WriteObject.
    curve->fromGameData = in.S32() != 0;
    curve->channels.clear();
    for (int32_t c = 0; c < channels && in.pos < in.size; ++c) {
        auto channel = std::make_shared<AnimCurveChannel>();
        ReadChannelBody(in, *channel);
        curve->channels.push_back(std::move(channel));
    }
    curve->Touch();
    return in.pos <= in.size;
}

bool RollbackDeserializer::ReadAnimCurveChannel(SnapshotReader& in, KKObjectBase*, KKObjectBase*, KKObjectBase* object)
{
    const RValue v = ObjectValue(object);
    const std::shared_ptr<AnimCurveChannel> channel = SequenceStruct_Channel(&v);
    if (!channel) return false;
    ReadChannelBody(in, *channel);
    return true;
}

bool RollbackDeserializer::ReadCurvePoint(SnapshotReader& in, KKObjectBase*, KKObjectBase*, KKObjectBase* object)
{
    const RValue v = ObjectValue(object);
    const std::shared_ptr<AnimCurvePoint> point = SequenceStruct_Point(&v);
    if (!point) return false;
    for (float* f : {&point->x, &point->value, &point->inX, &point->inY, &point->outX, &point->outY}) *f = in.F32();
    point->Touch();
    return true;
}

void RollbackDeserializer::ResolvePendingInstances()
{
    // Member cells are pooled and never move, and array storage is sized before its elements are
    // read, so the recorded payload addresses are still valid here.
    for (const Pending& p : m_pending) {
        // An instance that still doesn't exist after the whole stream was read is an error, and
        // its slot stays null.
        if (CInstance* found = Instance_FindById(p.id)) {
            *p.slot = found;
            continue;
        }
        RaiseRuntimeError("Couldn't find instance %d of object %d (%s) referenced in rollback data.", int(p.id),
                          int(p.objectIndex), Object_Name(p.objectIndex));
    }
    m_pending.clear();
}

namespace {

// Creates an instance for a record whose id no longer lives: peeks the record's object index so the
// new instance is of the saved object from the start.
CInstance* NewRestoredInstance(const SnapshotReader& in)
{
    int32_t objectIndex = -1;
    // A record starts with four bytes of flags, so the object index is at offset 4 and eight bytes
    // must remain. The position doesn't move, and ReadInstance reads the record from its start. A
    // missing object gives -1.
    if (in.size >= in.pos + 8) std::memcpy(&objectIndex, in.data + in.pos + 4, 4);
    CInstance* i = Instance_Create(Object_Exists(objectIndex) ? objectIndex : -1, 0, 0);
    return i;
}

void PlaceOnLayer(CInstance* i)
{
    // ReadInstance kept the live flag, so an instance that its creation already put on a layer
    // isn't added twice.
    if (Run_CurrentRoom && !(i->flags & INSTANCE_ON_LAYER)) Layer_AddInstanceByDepth(Run_CurrentRoom, i);
}

} // namespace

bool Rollback_RestoreInstances(SnapshotReader& in, const std::vector<int32_t>* idList)
{
    std::unordered_set<int32_t> listed;
    std::vector<int32_t> order;
    // The first entry is the count: {2, 100005, 100009} gives an order of two ids. A negative
    // count is raised to 0, since as size_t it would become huge, and a count larger than the list
    // stops at its end.
    if (idList && !idList->empty())
        for (size_t k = 1; k < idList->size() && k <= size_t(std::max((*idList)[0], 0)); ++k) order.push_back((*idList)[k]);
    listed.insert(order.begin(), order.end());

    std::unordered_map<int32_t, CInstance*> remembered;
    std::vector<CInstance*> doomed;
    if (Run_CurrentRoom) {
        for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next) {
            // Sorts the managed instances into those to be read in place and those to be
            // destroyed. An unlisted one whose destruction was due at or before the rollback frame
            // is left to that. Destroying waits until the walk is over, because it could change
            // the list being walked.
            if (!(i->flags & INSTANCE_MANAGED) || (i->flags & INSTANCE_DESTROYED)) continue;
            if (listed.count(i->id)) {
                remembered[i->id] = i;
                continue;
            }
            if ((i->flags & INSTANCE_PENDING_DESTROY) && i->destroyFrame <= Run_GetRollbackFrame()) continue;
            doomed.push_back(i);
        }
    }
    for (CInstance* i : doomed) Instance_Destroy(i, i, i->id, false, true);

    RollbackDeserializer reader(order);
    const int32_t n = in.S32();
    auto readNew = [&]() {
        CInstance* i = NewRestoredInstance(in);
        const bool ok = reader.ReadInstance(in, i, true);
        if (Run_CurrentRoom) {
            // The instance was linked on creation, before its saved depth was known, so it is
            // linked again by the depth just read. Its layer is chosen by depth as well, and so
            // comes after the read.
            Room_UnlinkInstance(Run_CurrentRoom, i);
            Room_LinkByDepth(Run_CurrentRoom, i);
        }
        PlaceOnLayer(i);
        Collision_MarkMoved(i);
        return ok;
    };
    // With an id list, the records are read in its order, which is the order they were written in.
    // Without one, no record can be matched to a living instance, so all n become new ones.
    if (idList || n == 0) {
        for (int32_t id : order) {
            auto it = remembered.find(id);
            if (it == remembered.end()) {
                if (!readNew()) return false;
                continue;
            }
            CInstance* i = it->second;
            // Leaves the collision tree while its old box and tree flag are still there; the read
            // overwrites both.
            Collision_RemoveInstance(i);
            // Keeps the counter in step with the flag, which the read may change: if three
            // instances are pending and this one was saved alive, the count goes to 2 and stays
            // there, and its destruction is undone.
            if (i->flags & INSTANCE_PENDING_DESTROY) --Run_PendingDestroyCount;
            if (!reader.ReadInstance(in, i, false)) return false;
            if (i->flags & INSTANCE_PENDING_DESTROY) ++Run_PendingDestroyCount;
            if (Run_CurrentRoom && i->layer_id != -1 && Layer_FindById(Run_CurrentRoom, i->layer_id)) {
                const int32_t holder = Layer_GetInstanceLayerId(Run_CurrentRoom, i->id);
                // The layer that holds the instance differs from the one it names. For the move,
                // layer_id first points to the holder, and Layer_AddInstance then puts the
                // instance on the layer it named.
                if (holder != -1 && holder != i->layer_id) {
                    const int32_t former = i->layer_id;
                    i->layer_id = holder;
                    Layer_AddInstance(Run_CurrentRoom, Layer_FindById(Run_CurrentRoom, former), i);
                }
            }
            Collision_MarkMoved(i);
        }
    } else {
        for (int32_t k = 0; k < n; ++k)
            if (!readNew()) return false;
    }
    // Only now do all instances of the stream exist, so references to later records can be filled
    // in.
    reader.ResolvePendingInstances();
    InstanceList_MarkDirty();
    return true;
}

bool Rollback_ReadInstanceList(SnapshotReader& in, std::vector<CInstance*>* out)
{
    const int32_t n = in.S32();
    RollbackDeserializer reader({});
    // These copies stand apart from the room: they join no object's list, and a reference to an
    // instance that isn't alive stays null.
    reader.resolveLater = false;
    reader.joinLists = false;
    for (int32_t k = 0; k < n && in.pos < in.size; ++k) {
        auto* i = new CInstance(0, -1);
        // Added to the list before the read, so Rollback_FreeInstanceList also reaches an instance
        // whose read was cut short.
        out->push_back(i);
        reader.ReadInstance(in, i, true);
    }
    return true;
}

void Rollback_FreeInstanceList(std::vector<CInstance*>& list)
{
    for (CInstance* i : list) {
        // ReadInstance set this pointer without adding the instance to the object's list, so it is
        // dropped before the delete.
        i->object = nullptr;
        delete i;
    }
    list.clear();
}

void Rollback_DecodeValue(const uint8_t* bytes, size_t size, RValue* out)
{
    // The old value is released first and undefined takes its place, which is also the answer for
    // null or empty input.
    RValue_Free(out);
    out->kind = RVK_UNDEFINED;
    if (!bytes || size == 0) return;
    SnapshotReader in(bytes, size);
    RollbackDeserializer reader({});
    // No later step fills in pending slots here, so an instance that isn't alive must not be
    // remembered.
    reader.resolveLater = false;
    reader.ReadRValue(in, nullptr, nullptr, out);
}
