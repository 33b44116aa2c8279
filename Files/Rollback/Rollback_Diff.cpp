/*
 * Decodes two snapshots side by side and prints where they differ, and separately looks for
 * references to instances outside the saved set. DiffStates pairs the instances by list position,
 * and DiffInstance compares their built-in fields before descending into variables. From there
 * DiffValue branches on the kind of value and recurses through DiffArray, DiffObject and
 * DiffVarMap, while the label grows into a path to the nested value. m_seen is kept for the whole
 * walk and ends cycles, so one RollbackStateDiff serves one comparison. The reference check first
 * collects the managed ids, then follows variables through arrays and structs.
 */
#include "Files/Rollback/Rollback_Diff.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Object/Object_Class.h"
#include "Files/Rollback/Rollback_Snapshot.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sequence/Sequence_Struct.h"

#include <cmath>
#include <cstring>

namespace {

TConsole& Out() { return g_DebugConsole; }

void PrintIfDiffInt(int pos, const char* name, const std::string& label, int64_t a, int64_t b)
{
    if (a != b) Out().Output("Instance %d (%s) diff in %s: %d %d\n", pos, name, label.c_str(), int(a), int(b));
}
void PrintIfDiffUnsigned(int pos, const char* name, const std::string& label, uint32_t a, uint32_t b)
{
    if (a != b) Out().Output("Instance %d (%s) diff in %s: %u %u\n", pos, name, label.c_str(), a, b);
}
void PrintIfDiffFloat(int pos, const char* name, const std::string& label, float a, float b)
{
    // No tolerance is applied: two neighbouring floats are reported even if %f prints both as
    // 0.100000. A NaN on either side is reported, even when both sides hold one, while 0 and -0
    // count as equal although their bytes differ.
    if (a != b || std::isnan(a) || std::isnan(b))
        Out().Output("Instance %d (%s) diff in %s: %f %f\n", pos, name, label.c_str(), double(a), double(b));
}
void PrintIfDiffU64(int pos, const char* name, const std::string& label, uint64_t a, uint64_t b)
{
    if (a != b) Out().Output("Instance %d (%s) diff in %s: %lu %lu\n", pos, name, label.c_str(), (unsigned long)a, (unsigned long)b);
}
void PrintIfDiffString(int pos, const char* name, const std::string& label, const char* a, const char* b)
{
    // Contents are compared only when both pointers exist. Otherwise the strings match only if
    // both are null, so null against an empty string is a difference and prints as <null> on one
    // side.
    const bool same = a && b ? std::strcmp(a, b) == 0 : a == b;
    if (!same) Out().Output("Instance %d (%s) diff in %s: %s %s\n", pos, name, label.c_str(), a ? a : "<null>", b ? b : "<null>");
}

// Used slots of a map, in slot order.
std::vector<const KKVarMap::Slot*> UsedSlots(KKObjectBase* o)
{
    // A hash of 0 marks a free slot. A missing object or a missing map gives an empty list, so
    // callers need no null test of their own. The pointers lead into the map's own storage and
    // hold only while the map is not changed.
    std::vector<const KKVarMap::Slot*> out;
    if (!o || !o->MemberMap()) return out;
    for (int s = 0; s < o->MemberMap()->Capacity(); ++s)
        if (o->MemberMap()->Slots()[s].hash != 0) out.push_back(&o->MemberMap()->Slots()[s]);
    return out;
}

// Gives 0 for null and a non-zero number for every other pointer, because the low bit is forced on
// after the shift: 0x1240 becomes 0x124 and then 0x125. DiffObject only tests the result against
// 0.
uintptr_t Identity(const void* p) { return p ? (uintptr_t(p) >> 4 | 1) : 0; }

} // namespace

// Both buffers must start with the layout that SaveGameState writes: frame, room, then the
// instance list. The inputs and generator state after the list are not decoded here, so a
// difference there shows only in the byte position.
void RollbackStateDiff::DiffStates(const uint8_t* base, size_t baseLength, const uint8_t* rollback, size_t rollbackLength)
{
    Out().Output("============= Diff =============\n");
    const size_t shorter = std::min(baseLength, rollbackLength);
    // Starts at the shorter length, which is therefore printed when one state is a prefix of the
    // other. For lengths 100 and 120 with the first 100 bytes equal, the position is 100.
    size_t first = shorter;
    for (size_t k = 0; k < shorter; ++k)
        if (base[k] != rollback[k]) {
            first = k;
            break;
        }
    Out().Output("Diff at byte position %d\n", int(first));
    SnapshotReader a(base, baseLength), b(rollback, rollbackLength);
    const uint64_t fa = a.U64(), fb = b.U64();
    if (fa != fb) Out().Output("Diff in current frame: base: %llu rollback: %llu\n", (unsigned long long)fa, (unsigned long long)fb);
    if (baseLength != rollbackLength)
        Out().Output("Diff in state len: base: %d rollback: %d\n", int(baseLength), int(rollbackLength));
    // The room index is read and dropped. Both readers have to step over it, or the instance lists
    // would be decoded from the wrong offset.
    a.S32();
    b.S32();
    std::vector<CInstance*> la, lb;
    // A failed read is reported but does not stop the report. Whatever the two lists hold
    // afterwards is still compared and then freed.
    if (!Rollback_ReadInstanceList(a, &la)) Out().Output("Couldn't deserialize orig instances\n");
    if (!Rollback_ReadInstanceList(b, &lb)) Out().Output("Couldn't deserialize rollback instances\n");
    // Instances are matched by position alone, so with unequal counts one extra instance would
    // shift every later pair. Only the counts are printed in that case.
    if (la.size() != lb.size()) {
        Out().Output("Diff in number of instances: %d != %d\n", int(la.size()), int(lb.size()));
    } else {
        for (size_t i = 0; i < la.size(); ++i) DiffInstance(int(i), la[i], lb[i]);
    }
    // The decoded instances belong to this function and are released once the walk is over. m_seen
    // still holds addresses from inside them, which is another reason not to reuse this object for
    // a second comparison.
    Rollback_FreeInstanceList(la);
    Rollback_FreeInstanceList(lb);
    Out().Output("=========== End Diff ===========\n");
}

void RollbackStateDiff::DiffInstance(int pos, CInstance* a, CInstance* b)
{
    // The object name comes from the base instance and labels every line of the pair. If
    // i_objectindex differs, the remaining lines still carry the base name.
    const char* name = Object_Name(a->objectIndex);
    PrintIfDiffUnsigned(pos, name, "m_Instflags", uint32_t(a->flags), uint32_t(b->flags));
    PrintIfDiffInt(pos, name, "i_objectindex", a->objectIndex, b->objectIndex);
    PrintIfDiffInt(pos, name, "i_spriteindex", a->sprite_index, b->sprite_index);
    // Tables of member pointers pair each printed label with its field. A new float field needs
    // just one more row, and the order of rows is the order of the report.
    const struct { const char* label; float CInstance::*field; } floats1[] = {
        {"i_sequencePos", &CInstance::sequencePos}, {"i_lastSequencePos", &CInstance::lastSequencePos},
        {"i_sequenceDir", &CInstance::sequenceDir}, {"i_imageindex", &CInstance::m_imageIndex}, {"i_imagespeed", &CInstance::image_speed},
        {"i_imagescalex", &CInstance::image_xscale}, {"i_imagescaley", &CInstance::image_yscale},
        {"i_imageangle", &CInstance::image_angle}, {"i_imagealpha", &CInstance::image_alpha},
    };
    for (const auto& f : floats1) PrintIfDiffFloat(pos, name, f.label, a->*f.field, b->*f.field);
    PrintIfDiffUnsigned(pos, name, "i_imageblend", a->image_blend, b->image_blend);
    PrintIfDiffInt(pos, name, "i_maskindex", a->mask_index, b->mask_index);
    const struct { const char* label; float CInstance::*field; } floats2[] = {
        {"i_depth", &CInstance::depth}, {"i_currentdepth", &CInstance::sortDepth},
        {"i_x", &CInstance::x}, {"i_y", &CInstance::y}, {"i_xstart", &CInstance::xstart}, {"i_ystart", &CInstance::ystart},
        {"i_xprevious", &CInstance::m_xprevious}, {"i_yprevious", &CInstance::m_yprevious},
        {"i_direction", &CInstance::direction}, {"i_speed", &CInstance::speed}, {"i_friction", &CInstance::friction},
        {"i_gravitydir", &CInstance::gravity_direction}, {"i_gravity", &CInstance::gravity},
        {"i_hspeed", &CInstance::hspeed}, {"i_vspeed", &CInstance::vspeed},
        {"i_bbox.left", &CInstance::bbox_left}, {"i_bbox.right", &CInstance::bbox_right},
        {"i_bbox.top", &CInstance::bbox_top}, {"i_bbox.bottom", &CInstance::bbox_bottom},
    };
    for (const auto& f : floats2) PrintIfDiffFloat(pos, name, f.label, a->*f.field, b->*f.field);
    // This bit is also part of m_Instflags above, so a change of persistence prints two lines, one
    // with the raw flags and one with 0 and 1.
    PrintIfDiffInt(pos, name, "persistent", (a->flags & INSTANCE_PERSISTENT) != 0, (b->flags & INSTANCE_PERSISTENT) != 0);
    for (int k = 0; k < 12; ++k) PrintIfDiffInt(pos, name, "timer[]", a->alarm[k], b->alarm[k]);
    // Path and timeline values live in a separate block that an instance may lack. Fields are
    // compared only if both sides have the block. If one side has it, its presence alone is
    // reported, and if neither has it nothing is printed.
    if (a->pathState && b->pathState) {
        const InstancePathState &p = *a->pathState, &q = *b->pathState;
        PrintIfDiffInt(pos, name, "pPath->i_pathindex", p.pathIndex, q.pathIndex);
        PrintIfDiffFloat(pos, name, "pPath->i_pathposition", p.pathPosition, q.pathPosition);
        PrintIfDiffFloat(pos, name, "pPath->i_pathpositionprevious", p.pathPositionPrevious, q.pathPositionPrevious);
        PrintIfDiffFloat(pos, name, "pPath->i_pathspeed", p.pathSpeed, q.pathSpeed);
        PrintIfDiffFloat(pos, name, "pPath->i_pathscale", p.pathScale, q.pathScale);
        PrintIfDiffFloat(pos, name, "pPath->i_pathorientation", p.pathOrientation, q.pathOrientation);
        PrintIfDiffInt(pos, name, "pPath->i_pathend", p.pathEndAction, q.pathEndAction);
        PrintIfDiffFloat(pos, name, "pPath->i_pathxstart", p.pathXStart, q.pathXStart);
        PrintIfDiffFloat(pos, name, "pPath->i_pathystart", p.pathYStart, q.pathYStart);
        PrintIfDiffInt(pos, name, "pPath->i_timelineindex", p.timelineIndex, q.timelineIndex);
        PrintIfDiffFloat(pos, name, "pPath->i_timelineprevposition", p.timelinePrevious, q.timelinePrevious);
        PrintIfDiffFloat(pos, name, "pPath->i_timelineposition", p.timelinePosition, q.timelinePosition);
        PrintIfDiffFloat(pos, name, "pPath->i_timelinespeed", p.timelineSpeed, q.timelineSpeed);
    } else if (a->pathState || b->pathState) {
        Out().Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", pos, a->pathState != nullptr,
                     b->pathState != nullptr);
    }
    PrintIfDiffInt(pos, name, "m_nMouseOver", a->mouseOver, b->mouseOver);
    PrintIfDiffFloat(pos, name, "i_lastImageNumber", a->lastImageNumber, b->lastImageNumber);
    // Variables come last because this is where the recursion starts. The label "varMap" is the
    // root of the path, so a nested value reads like varMap.items[2].
    if (a->MemberMap() && b->MemberMap()) DiffVarMap(pos, name, "varMap", a, b);
    else if (a->MemberMap() || b->MemberMap())
        Out().Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", pos, a->MemberMap() != nullptr,
                     b->MemberMap() != nullptr);
}

void RollbackStateDiff::DiffVarMap(int pos, const char* name, const std::string& label, KKObjectBase* a, KKObjectBase* b)
{
    // Entries are paired by slot order and not looked up by key. Two maps with the same variables
    // in different slots therefore report differing ids, and the values of such a pair are not
    // compared.
    const auto sa = UsedSlots(a), sb = UsedSlots(b);
    size_t k = 0;
    for (; k < sa.size() && k < sb.size(); ++k) {
        const std::string l = label + "." + Variable_GetSlotName(0, sa[k]->key);
        if (sa[k]->key == sb[k]->key) DiffValue(pos, name, l, sa[k]->value, sb[k]->value);
        else Out().Output("Instance %d (%s) diff in variable ids %s: %d %d\n", pos, name, l.c_str(), sa[k]->key, sb[k]->key);
    }
    // At this point k is the length of the shorter list. The side with entries left prints k + 1
    // and the exhausted side prints 0: with 5 and 3 used slots, k is 3 and the line shows 4 and 0.
    if (k < sa.size() || k < sb.size())
        Out().Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n", pos,
                     k < sa.size() ? unsigned(k + 1) : 0u, k < sb.size() ? unsigned(k + 1) : 0u);
}

void RollbackStateDiff::DiffValue(int pos, const char* name, const std::string& label, const RValue* a, const RValue* b)
{
    // A kind mismatch does not end the comparison. The switch below follows the base kind, and for
    // strings, arrays and objects it passes null for a rollback value of another kind, so that its
    // payload is not read as a pointer.
    if (a->kind != b->kind)
        Out().Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", pos, name, label.c_str(), int(a->kind), int(b->kind));
    // Both inserts must run before either result is tested, so that the two sides stay in step.
    // The keys are the addresses of the values. An object that contains itself leads back to the
    // same slot, where both sides are already seen and the recursion stops.
    const bool seenA = !m_seen.insert(a).second, seenB = !m_seen.insert(b).second;
    if (seenA && seenB) return;
    // One side has come back to a known value while the other reached a new one, so the two graphs
    // are linked differently. Descending further would compare unrelated parts.
    if (seenA != seenB) {
        Out().Output("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance seens: %u\n", pos, name,
                     unsigned(seenA), unsigned(seenB));
        return;
    }
    switch (RValue_GetKind(a)) {
    // Numbers are narrowed to float before the comparison, so 16777217 and 16777216 count as equal
    // here although their stored bytes differ.
    case RVK_NUMBER: PrintIfDiffFloat(pos, name, label, float(a->real), float(b->real)); return;
    case RVK_STRING:
        PrintIfDiffString(pos, name, label, a->AsString(), RValue_GetKind(b) == RVK_STRING ? b->AsString() : nullptr);
        return;
    case RVK_ARRAY: DiffArray(pos, name, label, a, b); return;
    case RVK_PTR:
    case RVK_INT64:
    case RVK_REF: PrintIfDiffU64(pos, name, label, uint64_t(a->i64), uint64_t(b->i64)); return;
    // These kinds carry no payload to compare. A differing kind on the other side was already
    // printed above.
    case RVK_UNDEFINED:
    case RVK_NULL: return;
    case RVK_OBJECT:
        DiffObject(pos, name, label, a->obj, RValue_GetKind(b) == RVK_OBJECT ? b->obj : nullptr);
        return;
    case RVK_INT32: PrintIfDiffInt(pos, name, label, a->i32, b->i32); return;
    case RVK_BOOL: PrintIfDiffInt(pos, name, label, int64_t(a->real), int64_t(b->real)); return;
    default: RaiseRuntimeError("Type unknown\n"); return;
    }
}

void RollbackStateDiff::DiffObject(int pos, const char* name, const std::string& label, KKObjectBase* a, KKObjectBase* b)
{
    // Two nulls are equal and print nothing. With one null, the line shows 1 for the side that has
    // an object and 0 for the other.
    if (!a || !b) {
        if (a || b) Out().Output("Instance %d (%s) diff in %s ojbs: %d %d\n", pos, name, label.c_str(), int(Identity(a) != 0),
                                 int(Identity(b) != 0));
        return;
    }
    // The casts and curve lookups below rely on both objects being of the same kind, so a mismatch
    // has to end here.
    if (a->m_objectKind != b->m_objectKind) {
        Out().Output("Instance %d (%s) diff in %s kind: %u %u\n", pos, name, label.c_str(), unsigned(a->m_objectKind),
                     unsigned(b->m_objectKind));
        return;
    }
    // A method also depends on the value it is bound to, which is kept outside its variables. It
    // is compared first, under the method's own label, and the variables follow below.
    if (a->m_objectKind == OBJECT_KIND_METHOD)
        DiffValue(pos, name, label, &static_cast<CScriptRef*>(a)->m_boundSelf, &static_cast<CScriptRef*>(b)->m_boundSelf);
    // The curve lookups take an RValue, so the bare object pointer is wrapped in a temporary one.
    // These temporaries never pass through DiffValue and so do not enter m_seen.
    auto value = [](KKObjectBase* o) {
        RValue v;
        v.kind = RVK_OBJECT;
        v.flags = 0;
        v.obj = o;
        return v;
    };
    const RValue va = value(a), vb = value(b);
    if (a->m_objectKind == OBJECT_KIND_ANIMCURVE) {
        const auto x = SequenceStruct_Curve(&va), y = SequenceStruct_Curve(&vb);
        if (x && y) DiffAnimCurve(pos, name, label, *x, *y);
    } else if (a->m_objectKind == OBJECT_KIND_ANIMCURVE_CHANNEL) {
        const auto x = SequenceStruct_Channel(&va), y = SequenceStruct_Channel(&vb);
        if (x && y) DiffAnimCurveChannel(pos, name, label, *x, *y);
    } else if (a->m_objectKind == OBJECT_KIND_ANIMCURVE_POINT) {
        const auto x = SequenceStruct_Point(&va), y = SequenceStruct_Point(&vb);
        if (x && y) DiffCurvePoint(pos, name, label, *x, *y);
    }
    // Reached for curve, channel and point objects too, so variables stored on them are compared
    // in addition to their curve data.
    if (a->MemberMap() && b->MemberMap()) DiffVarMap(pos, name, label + ".varMap", a, b);
    else if (a->MemberMap() || b->MemberMap())
        Out().Output("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", pos, name, label.c_str(),
                     unsigned(a->MemberMap() != nullptr), unsigned(b->MemberMap() != nullptr));
}

void RollbackStateDiff::DiffAnimCurve(int pos, const char* name, const std::string& label, const AnimCurve& a, const AnimCurve& b)
{
    // Name, channel count and origin flag share one label. The printed line identifies the curve,
    // and the shape of the values has to tell which of the three differs.
    PrintIfDiffString(pos, name, label, a.name ? a.name->c_str() : nullptr, b.name ? b.name->c_str() : nullptr);
    PrintIfDiffInt(pos, name, label, int64_t(a.channels.size()), int64_t(b.channels.size()));
    PrintIfDiffInt(pos, name, label, a.fromGameData ? 1 : 0, b.fromGameData ? 1 : 0);
    // Channels are paired by index, so unequal counts end the comparison after the count has been
    // printed.
    if (a.channels.size() != b.channels.size()) return;
    for (size_t k = 0; k < a.channels.size(); ++k)
        if (a.channels[k] && b.channels[k])
            DiffAnimCurveChannel(pos, name, label + ".channels[" + std::to_string(k) + "]", *a.channels[k], *b.channels[k]);
}

void RollbackStateDiff::DiffAnimCurveChannel(int pos, const char* name, const std::string& label, const AnimCurveChannel& a,
                                             const AnimCurveChannel& b)
{
    PrintIfDiffString(pos, name, label, a.name ? a.name->c_str() : nullptr, b.name ? b.name->c_str() : nullptr);
    PrintIfDiffInt(pos, name, label, a.type, b.type);
    PrintIfDiffInt(pos, name, label, a.iterations, b.iterations);
    // As with channels, points are compared by index and only when the counts agree. An index
    // where either side has no point is passed over.
    if (a.points.size() != b.points.size()) {
        PrintIfDiffInt(pos, name, label, int64_t(a.points.size()), int64_t(b.points.size()));
        return;
    }
    for (size_t k = 0; k < a.points.size(); ++k)
        if (a.points[k] && b.points[k])
            DiffCurvePoint(pos, name, label + ".points[" + std::to_string(k) + "]", *a.points[k], *b.points[k]);
}

void RollbackStateDiff::DiffCurvePoint(int pos, const char* name, const std::string& label, const AnimCurvePoint& a,
                                       const AnimCurvePoint& b)
{
    // The six coordinates are copied into matching arrays so that one loop covers them. Both lists
    // must keep the same order.
    const float x[6] = {a.x, a.value, a.inX, a.inY, a.outX, a.outY};
    const float y[6] = {b.x, b.value, b.inX, b.inY, b.outX, b.outY};
    for (int k = 0; k < 6; ++k) PrintIfDiffFloat(pos, name, label, x[k], y[k]);
}

void RollbackStateDiff::DiffArray(int pos, const char* name, const std::string& label, const RValue* a, const RValue* b)
{
    RefDynamicArrayOfRValue* x = a->arr;
    RefDynamicArrayOfRValue* y = RValue_GetKind(b) == RVK_ARRAY ? b->arr : nullptr;
    if (!x || !y) {
        if (x || y) Out().Output("Instance %d (%s) diff in %s arrays: %d %d\n", pos, name, label.c_str(), int(x != nullptr), int(y != nullptr));
        return;
    }
    // Unequal lengths are reported once and the elements are left alone. For equal lengths each
    // element gets its index in the label, as in list[0].
    if (x->Length() != y->Length()) {
        Out().Output("Instance %d (%s) diff in %s array lengths: %d %d\n", pos, name, label.c_str(), x->Length(), y->Length());
        return;
    }
    for (int k = 0; k < x->Length(); ++k)
        DiffValue(pos, name, label + "[" + std::to_string(k) + "]", x->ElementAt(k), y->ElementAt(k));
}

// ---- Reference check -------------------------------------------------------------------------------
RollbackReferenceCheck::RollbackReferenceCheck(const std::vector<CInstance*>& instances)
{
    // The set is filled once, before any checking. An instance created afterwards counts as
    // missing until a new check object is built.
    for (CInstance* i : instances) m_ids.insert(i->id);
}

void RollbackReferenceCheck::CheckInstance(CInstance* instance)
{
    // The instance is marked before its variables are followed, so a path that leads back to it
    // ends there.
    m_visited.insert(instance);
    if (instance->MemberMap()) CheckVarMap(instance, instance);
}

// The root stays the instance where the walk began, while the object changes with each nested
// struct. Unset slots are skipped because they hold no value to follow.
void RollbackReferenceCheck::CheckVarMap(KKObjectBase* root, KKObjectBase* object)
{
    for (const KKVarMap::Slot* s : UsedSlots(object))
        if (s->value && s->value->kind != RVK_UNSET) CheckValue(root, s->key, s->value);
}

void RollbackReferenceCheck::CheckValue(KKObjectBase* root, int32_t variableId, const RValue* value)
{
    switch (RValue_GetKind(value)) {
    case RVK_ARRAY: {
        RefDynamicArrayOfRValue* a = value->arr;
        // The insert doubles as the test: it fails for an array that was already walked, which
        // ends cycles and keeps shared arrays from being reported twice.
        if (!a || a == static_cast<void*>(root) || !m_visited.insert(a).second) return;
        // Elements have no name of their own, so they keep the id of the variable holding the
        // array. A reference inside a struct is reported under the struct member's name instead.
        for (int k = 0; k < a->Length(); ++k) CheckValue(root, variableId, a->ElementAt(k));
        return;
    }
    case RVK_OBJECT: {
        KKObjectBase* o = value->obj;
        // Other instances are not entered from here. Each persistent managed instance gets its own
        // CheckInstance call, and references to instances are judged by id below.
        if (!o || o->m_objectKind == OBJECT_KIND_INSTANCE || o == root || !m_visited.insert(o).second) return;
        if (o->MemberMap()) CheckVarMap(root, o);
        return;
    }
    case RVK_REF:
        // The instance id is the low 32 bits of the payload: 0x1000186A1 yields 0x186A1, which is
        // 100001. The upper bits are ignored.
        if (!m_ids.count(int32_t(uint32_t(value->i64))))
            g_DebugConsole.Output("Warning! Object referenced in variable '%s' does not exist in the current room. Likely caused by "
                                  "creating the object in a different room. This reference will be replaced with 'undefined' "
                                  "in Rollback state.\n",
                                  Variable_GetSlotName(0, variableId));
        return;
    default: return;
    }
}

void Rollback_CheckManagedReferences()
{
    const std::vector<CInstance*> managed = Rollback_SavedInstances();
    // All managed instances supply the known ids, but only persistent ones are walked. One check
    // object serves them all, so an array or struct shared by two instances is examined once.
    RollbackReferenceCheck check(managed);
    for (CInstance* i : managed)
        if (i->flags & INSTANCE_PERSISTENT) check.CheckInstance(i);
}
