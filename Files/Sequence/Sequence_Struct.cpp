/*
 * Exposes native sequences, sequence instances, tracks, keyframes, evaluation nodes and animation
 * curves to scripts as built-in structs whose members read and write the native fields directly. A
 * SequenceStruct_Of call ends in Face, which returns the struct already linked to the native or
 * makes and links a new one. The struct shares ownership of its native, while the native keeps
 * just a plain pointer back that ClearWeakRefs removes. Script access arrives in the Getter and
 * Setter templates, which recover the native by its object kind and call one row of a constexpr
 * Prop table. Values passed in by scripts are turned back into natives by NativeOfValue. Class
 * data lives in function statics, and SequenceStruct_ResetClasses drops the cached prototypes
 * between runs.
 */
#include "Files/Sequence/Sequence_Struct.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// ---- The struct object -----------------------------------------------------------------------------

class SequenceStructObject : public KKObjectBase {
public:
    // The owner pointer is the face member inside the held native, so it stays valid exactly
    // because this object holds a share of that native.
    SequenceStructObject(int32_t kind, std::shared_ptr<void> held, ScriptFace* owner)
        : KKObjectBase(kind), native(std::move(held)), face(owner)
    {
    }
    // Runs on the main thread when the collector finds the struct dead (the freeing itself may run
    // on the collector's thread): the native forgets its struct, and is let go, here.
    void ClearWeakRefs() override
    {
        // The back pointer has to be cleared before native is reset: face lies inside the native,
        // and dropping the last share would destroy the memory it points to. The comparison with
        // this leaves the link alone if the native already points to another struct. A second call
        // finds face null and native empty and does nothing more here.
        KKObjectBase::ClearWeakRefs();
        if (face && face->object == this) face->object = nullptr;
        face = nullptr;
        native.reset();
    }
    void Free(bool keepMap) override { FreeDeferred(keepMap, nullptr); }
    // A null list means an immediate free, so the unlinking has to happen in this call. With a
    // list the unlinking is left to the separate ClearWeakRefs call on the main thread, because
    // the native's face must not be changed from the collector's thread. No member may be used
    // after the delete.
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override
    {
        if (!deferred) ClearWeakRefs();
        FreeVars(keepMap, deferred);
        delete this;
    }

    // The type is erased so that one struct class can serve natives of many types. m_objectKind is
    // what records the real type, so the kind given to the constructor must match the pointer.
    std::shared_ptr<void> native;
    ScriptFace* face;
};

// Gives the native behind a struct, or null for a null object, an object of another class, a
// struct of another kind, or one whose native was already let go. The kind test must come before
// the static cast: from a shared_ptr<void> nothing else would catch a wrong T. The returned share
// keeps the native alive while the caller works on it.
template <class T>
std::shared_ptr<T> NativeOf(KKObjectBase* o, int32_t kind)
{
    auto* s = dynamic_cast<SequenceStructObject*>(o);
    if (!s || s->m_objectKind != kind || !s->native) return nullptr;
    return std::static_pointer_cast<T>(s->native);
}

// The same lookup starting from a script value. The value's kind is tested before obj is read,
// since a number or string has no object there.
template <class T>
std::shared_ptr<T> NativeOfValue(const RValue* v, int32_t kind)
{
    if (!v || RValue_GetKind(v) != RVK_OBJECT || !v->obj) return nullptr;
    return NativeOf<T>(v->obj, kind);
}

// ---- Results and conversions ------------------------------------------------------------------------

void SetNumber(RValue& r, double d) { Result_SetReal(r, d); }
// Stores a true 32-bit integer where SetNumber stores a real. The old content is released first,
// and the 64-bit field is cleared before the narrow one is written so that nothing of the previous
// value remains beside it.
void SetInt32(RValue& r, int32_t i)
{
    RValue_FreeIfRef(&r);
    r.i64 = 0;
    r.i32 = i;
    r.flags = 0;
    r.kind = RVK_INT32;
}
// An unset optional reads as an empty string, so scripts cannot tell unset text from empty text.
void SetText(RValue& r, const std::optional<std::string>& text) { RValue_SetString(&r, text ? text->c_str() : ""); }
// Works on a copy because the argument is const and KKGS takes a pointer to a mutable value. The
// characters are copied into out before the copy is released, since s may point into it. The
// result is engaged even for a null s, so a field written through this function is no longer
// unset.
std::optional<std::string> TextOf(const RValue& v)
{
    RValue copy(v);
    const char* s = KKGS(&copy, 0);
    std::optional<std::string> out = std::string(s ? s : "");
    RValue_FreeIfRef(&copy);
    return out;
}
float F32(const RValue& v) { return float(RValue_ToReal(&v)); }
int32_t I32(const RValue& v) { return RValue_ToInt32(&v); }
bool Bool(const RValue& v) { return RValue_ToBool(&v); }

// Overload resolution on the pointer type picks the matching SequenceStruct_Of, which makes the
// struct on first use. A null pointer gives a null struct, and the result becomes -1.
template <class T>
void SetObject(RValue& r, const std::shared_ptr<T>& p)
{
    SequenceStruct_SetResult(r, SequenceStruct_Of(p));
}

// Builds a new script array by letting the callback fill one value per item. The result takes the
// array only once it is complete, and an empty range gives an empty array.
template <class Range, class F>
void SetArray(RValue& r, const Range& items, F&& each)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    for (const auto& item : items) {
        // Starts as undefined because the callbacks write through setters that release the old
        // content first, and an uninitialised kind could make them free garbage.
        RValue e;
        e.kind = RVK_UNDEFINED;
        each(e, item);
        a->Append(e);
        RValue_FreeIfRef(&e);
    }
    RValue_FreeIfRef(&r);
    r.flags = 0;
    r.kind = RVK_ARRAY;
    r.arr = a;
}

// A list read whole (an array of the items' structs) or by index (one item, bounds checked).
template <class Vec>
void ReadList(RValue& r, const Vec& items, int64_t index)
{
    // ARRAY_INDEX_NONE is how the accessors say that the property was read without an index. It
    // must be tested before the bounds, or a plain read would be treated as an index.
    if (index == ARRAY_INDEX_NONE) {
        SetArray(r, items, [](RValue& e, const auto& item) { SetObject(e, item); });
        return;
    }
    // With three items, index 2 is the last one accepted; 3 and -2 both raise and leave the result
    // as it was. The comparison is done in 64 bits, before the index is narrowed for the message.
    if (index < 0 || index >= int64_t(items.size())) {
        RaiseRuntimeError("trying to access index %d from an array with %d elements", int(index), int(items.size()));
        return;
    }
    SetObject(r, items[size_t(index)]);
}

// The elements of an array value, each required to be a struct of one kind. Null when the value
// is not an array (ignored); an element of another kind raises `message` with its index.
template <class T>
bool TakeArray(const RValue& v, int32_t kind, const char* message, bool messageHasIndex,
               std::vector<std::shared_ptr<T>>* out)
{
    // False covers two cases: a value that is no array is skipped silently, while a wrong element
    // raises. An empty array is valid and returns true with nothing added, which is how scripts
    // empty a list. On false, out may already hold the elements before the bad one, so callers
    // collect into a local vector and store it only on true.
    if (RValue_GetKind(&v) != RVK_ARRAY || !v.arr) return false;
    RefDynamicArrayOfRValue* a = v.arr;
    for (int i = 0; i < a->Length(); ++i) {
        std::shared_ptr<T> item = NativeOfValue<T>(a->ElementAt(i), kind);
        if (!item) {
            // With messageHasIndex the message is a format string and needs one %d; without it the
            // text is passed on unformatted.
            if (messageHasIndex) RaiseRuntimeError(message, i);
            else RaiseRuntimeErrorText(message);
            return false;
        }
        out->push_back(std::move(item));
    }
    return true;
}

// Tells an indexed access from a plain one. Negative numbers other than ARRAY_INDEX_NONE still
// count as an index, so the accessors need their own lower bound check.
bool Indexed(int64_t index) { return index != ARRAY_INDEX_NONE; }

// ---- Property tables ------------------------------------------------------------------------------

template <class T>
struct Prop {
    // One row per script member. The functions are plain pointers, so the lambdas in the tables
    // cannot capture anything, and the third parameter is the index or ARRAY_INDEX_NONE. A row
    // marked indexed has to deal with the index itself, in get and in set; for other rows Getter
    // and Setter reject it beforehand.
    const char* name;
    void (*get)(T&, RValue&, int64_t);
    void (*set)(T&, const RValue&, int64_t);   // null: read only
    bool indexed;                              // the property accepts an index
};

// One function is generated for each table row, because the property record carries a bare
// function pointer and no room for a row number. The row is therefore the template argument I. If
// self is not a struct of this kind the result is returned untouched.
template <class T, int32_t Kind, const auto& Table, size_t I>
RValue& Getter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    std::shared_ptr<T> n = NativeOf<T>(reinterpret_cast<KKObjectBase*>(self), Kind);
    if (!n) return result;
    // On a read the optional index is the first argument, and its i64 field is taken without
    // conversion, so the caller has to supply it as a 64-bit integer.
    const int64_t index = argc > 0 && args[0] ? args[0]->i64 : ARRAY_INDEX_NONE;
    if (!Table[I].indexed && Indexed(index)) {
        RaiseRuntimeError("trying to index a property which is not an array");
        return result;
    }
    Table[I].get(*n, result, index);
    return result;
}

// The counterpart of Getter for writes. Here args[0] is the new value and args[1] the index. The
// args[1] slot is read without looking at the argument count, so the caller must provide it, null
// when there is no index.
template <class T, int32_t Kind, const auto& Table, size_t I>
RValue& Setter(CInstance* self, CInstance*, RValue& result, int, RValue** args)
{
    std::shared_ptr<T> n = NativeOf<T>(reinterpret_cast<KKObjectBase*>(self), Kind);
    if (!n || !args[0]) return result;
    const int64_t index = args[1] ? args[1]->i64 : ARRAY_INDEX_NONE;
    if (!Table[I].indexed && Indexed(index)) {
        RaiseRuntimeError("trying to index a property which is not an array");
        return result;
    }
    // n is a local share, so the native survives the call even if the write drops other references
    // to it. The setter must run before Touch, so that whoever reacts to the change finds the new
    // value.
    Table[I].set(*n, *args[0], index);
    if constexpr (requires { n->Touch(); }) n->Touch();   // caches built from the object notice
    return result;
}

// Asked while the records are built: a row without a setter gets a null setter in its record, so
// Setter is not reached for it and may call set without a test.
template <class T>
bool Writable(const Prop<T>& p)
{
    return p.set != nullptr;
}

// Expands the index sequence into one record per row, in table order. For a table of two rows the
// pack is 0, 1 and the array holds Getter<..., 0> and Getter<..., 1> with their setters.
template <class T, int32_t Kind, const auto& Table, size_t... I>
std::array<KKObjectBase::PropertyRecord, sizeof...(I)> MakeRecords(std::index_sequence<I...>)
{
    return {{{Table[I].name, &Getter<T, Kind, Table, I>, Writable(Table[I]) ? &Setter<T, Kind, Table, I> : nullptr}...}};
}

// One struct class: its names, its records (built once) and its cached prototype.
struct StructClass {
    // The records pointer refers to a static array in ClassOf and is not owned. The prototype
    // pointer starts null, is handed by address to InitBuiltinStruct, and goes back to null in
    // SequenceStruct_ResetClasses.
    const char* className;
    const char* prototypeName;
    const KKObjectBase::PropertyRecord* records;
    int count;
    KKObjectBase* prototype;
};

// Every class made so far: their prototypes go with the module's reset (the variable ids their
// members are entered under go with the game data).
std::vector<StructClass*>& Classes()
{
    // A function static, so the list exists before the first ClassOf call pushes into it, whatever
    // the order of initialisation.
    static std::vector<StructClass*> classes;
    return classes;
}

// Each distinct set of template arguments has its own statics, and thus its own class. The names
// are taken on the first call and ignored later, so two classes sharing one table need different
// Variant numbers. Real and colour tracks do this with kParameterTrackProps: without Variant 1 the
// colour track would get whichever name came first.
template <class T, int32_t Kind, const auto& Table, int Variant = 0>
StructClass* ClassOf(const char* className, const char* prototypeName)
{
    // Must be declared before c, which stores a pointer to its data. Being static, both keep their
    // addresses for the whole run, as the class list and the property records need.
    static const auto records = MakeRecords<T, Kind, Table>(std::make_index_sequence<std::size(Table)>());
    static StructClass c{className, prototypeName, records.data(), int(records.size()), nullptr};
    // The initialiser runs once, so a class enters the list a single time however often ClassOf is
    // called.
    static const bool listed = (Classes().push_back(&c), true);
    (void)listed;
    return &c;
}

// Keeps the rule of one struct per native: scripts that reach the same track by two paths get the
// same object and can compare it. The class argument matters only when the struct is made; later
// calls return the existing one whatever class is passed.
template <class T>
KKObjectBase* Face(const std::shared_ptr<T>& p, int32_t kind, StructClass* c)
{
    if (!p) return nullptr;
    if (p->face.object) return p->face.object;
    auto* o = new SequenceStructObject(kind, p, &p->face);
    o->InitBuiltinStruct(&c->prototype, c->className, c->prototypeName, c->records, c->count);
    if (GC_IsOn()) GC_RegisterObject(o);
    // Linking comes last, after the struct has its class and is known to the collector. The
    // pointer holds no reference, so it does not keep the struct alive, and ClearWeakRefs sets it
    // back to null.
    p->face.object = o;
    return o;
}

// ---- Keyframe lists (sequence event stores and track stores) ----------------------------------------

void ReplaceKeyframes(KeyframeStore& store, const RValue& v)
{
    // A bad element raises and leaves the store as it was, since the keys are gathered here first.
    // A value that is no array changes nothing and gives no message.
    std::vector<std::shared_ptr<Keyframe>> keys;
    if (!TakeArray(v, OBJECT_KIND_KEYFRAME, "Invalid value found in keyframe array passed to keyframes property", false, &keys))
        return;
    store.keys = std::move(keys);   // in the order given: the store is not re-sorted
    store.Touch();
}

// ---- "Sequence" -------------------------------------------------------------------------------------

void RangeWarning(const char* what, const RValue& v)
{
    // Prints the value as the script gave it, converted to a real, and not the integer it was cut
    // down to for the range test.
    g_ErrorConsole.Output("Trying to set %s property of sequence to out-of-bounds value %f\n", what, RValue_ToReal(&v));
}

// Members of a sequence. Numbers are returned as reals, also for integer fields. Values out of
// range are either refused with a console line, as for loopmode, or clamped, as for length and
// volume.
constexpr Prop<CSequence> kSequenceProps[] = {
    {"name", [](CSequence& s, RValue& r, int64_t) { SetText(r, s.name); },
     [](CSequence& s, const RValue& v, int64_t) { s.name = TextOf(v); }, false},
    {"loopmode", [](CSequence& s, RValue& r, int64_t) { SetNumber(r, s.loopmode); },
     [](CSequence& s, const RValue& v, int64_t) {
         const int32_t m = I32(v);
         // The unsigned cast makes one comparison cover both ends: -1 becomes 4294967295 and is
         // refused like 3, while 0, 1 and 2 pass. A refused value leaves the old mode in place.
         if (uint32_t(m) > 2) RangeWarning("loopmode", v);
         else s.loopmode = m;
     }, false},
    {"playbackSpeed", [](CSequence& s, RValue& r, int64_t) { SetNumber(r, s.playbackSpeed); },
     [](CSequence& s, const RValue& v, int64_t) { s.playbackSpeed = F32(v); }, false},
    {"playbackSpeedType", [](CSequence& s, RValue& r, int64_t) { SetNumber(r, s.playbackSpeedType); },
     [](CSequence& s, const RValue& v, int64_t) {
         const int32_t t = I32(v);
         if (uint32_t(t) > 1) RangeWarning("playbackSpeedType", v);
         else s.playbackSpeedType = t;
     }, false},
    {"length", [](CSequence& s, RValue& r, int64_t) { SetNumber(r, s.length); },
     [](CSequence& s, const RValue& v, int64_t) { s.length = std::max(0.0f, F32(v)); }, false},
    {"xorigin", [](CSequence& s, RValue& r, int64_t) { SetNumber(r, s.xorigin); },
     [](CSequence& s, const RValue& v, int64_t) { s.xorigin = F32(v); }, false},
    {"yorigin", [](CSequence& s, RValue& r, int64_t) { SetNumber(r, s.yorigin); },
     [](CSequence& s, const RValue& v, int64_t) { s.yorigin = F32(v); }, false},
    {"volume", [](CSequence& s, RValue& r, int64_t) { SetNumber(r, s.volume); },
     [](CSequence& s, const RValue& v, int64_t) {
         const float f = F32(v);
         // Written so that a NaN, which compares false, ends as 0 just like a negative number. The
         // same holds for the length above, since std::max returns its first argument when the
         // comparison fails.
         s.volume = f > 0 ? f : 0;
     }, false},
    {"messageEventKeyframes", [](CSequence& s, RValue& r, int64_t i) { ReadList(r, s.messageEventKeyframes.keys, i); },
     [](CSequence& s, const RValue& v, int64_t i) {
         // The row is marked indexed for the sake of reading single elements, so Setter lets the
         // index through and the write has to refuse it here.
         if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the keyframes property");
         ReplaceKeyframes(s.messageEventKeyframes, v);
     }, true},
    {"momentKeyframes", [](CSequence& s, RValue& r, int64_t i) { ReadList(r, s.momentKeyframes.keys, i); },
     [](CSequence& s, const RValue& v, int64_t i) {
         if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the keyframes property");
         ReplaceKeyframes(s.momentKeyframes, v);
     }, true},
    {"tracks", [](CSequence& s, RValue& r, int64_t i) { ReadList(r, s.tracks, i); },
     [](CSequence& s, const RValue& v, int64_t i) {
         if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the tracks property");
         std::vector<std::shared_ptr<SequenceTrack>> tracks;
         // Collected into a local list, so that one wrong entry leaves the sequence with the
         // tracks it had.
         if (!TakeArray(v, OBJECT_KIND_SEQUENCE_TRACK, "Entry %d in array passed to tracks property is not a track", true, &tracks))
             return;
         // Each element goes to the front, as the loader builds the list: reverse array order.
         s.tracks.clear();
         // For an array of a, b, c the list grows as a, then b a, then c b a.
         for (const auto& t : tracks) {
             t->parent.reset();
             s.tracks.insert(s.tracks.begin(), t);
         }
     }, true},
};

// ---- "SequenceInstance" -----------------------------------------------------------------------------

// Where the instance plays: the live room's answer (SequenceStruct_SetElementLookup), -1 without one.
SequenceElementLookup g_elementLookup = nullptr;
// The lookup is a plain function pointer set from outside; while none is set the elementID member
// reads -1.
int32_t ElementIdOf(CSequenceInstance& inst) { return g_elementLookup ? g_elementLookup(inst) : -1; }

// Members of a playing instance. Rows with a null setter are read only, and async_load and
// event_data ignore the instance and return global state.
constexpr Prop<CSequenceInstance> kInstanceProps[] = {
    {"sequence",
     [](CSequenceInstance& n, RValue& r, int64_t) {
         // Gives the sequence struct when the stored index still resolves, and otherwise the bare
         // number, so scripts must be ready for both.
         std::shared_ptr<CSequence> s = Sequence_Shared(n.sequenceIndex);
         if (s) SetObject(r, s);
         else SetNumber(r, n.sequenceIndex);
     },
     [](CSequenceInstance& n, const RValue& v, int64_t) {
         // Accepts a sequence struct or a number. Either way just the id is stored, and the
         // instance holds no share of the sequence. Failures are written to the console and keep
         // the old sequence; the head position is not changed by this setter.
         if (RValue_GetKind(&v) == RVK_OBJECT) {
             if (!v.obj) return (void)g_ErrorConsole.Output("sequence property - invalid sequence specified\n");
             std::shared_ptr<CSequence> s = NativeOfValue<CSequence>(&v, OBJECT_KIND_SEQUENCE);
             if (!s) return (void)g_ErrorConsole.Output("sequence property - specified object is not a sequence\n");
             n.sequenceIndex = s->id;
             g_ErrorConsole.Output("setting sequence ID %d!!!\n", s->id);
             return;
         }
         const int32_t id = I32(v);
         if (!Sequence_Exists(id)) return (void)g_ErrorConsole.Output("sequence property - specified sequence does not exist\n");
         n.sequenceIndex = id;
         g_ErrorConsole.Output("setting sequence ID %d!!!\n", id);
     }, false},
    {"headPosition", [](CSequenceInstance& n, RValue& r, int64_t) { SetNumber(r, n.headPosition); },
     [](CSequenceInstance& n, const RValue& v, int64_t) {
         float p = F32(v);
         // The negated test also catches NaN. With a sequence of length 60, -5 gives 0 and 100
         // gives 60; if the sequence does not resolve there is no upper limit.
         if (!(p > 0)) p = 0;
         if (const CSequence* s = Sequence_Get(n.sequenceIndex)) p = std::min(p, s->length);
         // Both positions are set together so that the jump leaves no distance between the
         // previous and the current head.
         n.headPosition = n.previousHeadPosition = p;
     }, false},
    {"headDirection", [](CSequenceInstance& n, RValue& r, int64_t) { SetNumber(r, n.headDirection); },
     [](CSequenceInstance& n, const RValue& v, int64_t) {
         // Just the sign counts: 0.5 gives 1 and -3 gives -1. Zero and NaN match neither branch
         // and keep the current direction.
         const double d = RValue_ToReal(&v);
         if (d > 0) n.headDirection = 1;
         else if (d < 0) n.headDirection = -1;
     }, false},
    {"speedScale", [](CSequenceInstance& n, RValue& r, int64_t) { SetNumber(r, n.speedScale); },
     [](CSequenceInstance& n, const RValue& v, int64_t) { n.speedScale = F32(v); }, false},
    {"volume", [](CSequenceInstance& n, RValue& r, int64_t) { SetNumber(r, n.volume); },
     [](CSequenceInstance& n, const RValue& v, int64_t) {
         const float f = F32(v);
         n.volume = f > 0 ? f : 0;
     }, false},
    {"paused", [](CSequenceInstance& n, RValue& r, int64_t) { SetNumber(r, n.paused ? 1 : 0); }, nullptr, false},
    {"finished", [](CSequenceInstance& n, RValue& r, int64_t) { SetNumber(r, n.finished ? 1 : 0); }, nullptr, false},
    {"activeTracks", [](CSequenceInstance& n, RValue& r, int64_t i) { ReadList(r, n.nodes, i); }, nullptr, true},
    {"elementID", [](CSequenceInstance& n, RValue& r, int64_t) { SetNumber(r, ElementIdOf(n)); }, nullptr, false},
    {"async_load", [](CSequenceInstance&, RValue& r, int64_t) { SetNumber(r, g_AsyncLoadIndex); }, nullptr, false},
    {"event_data", [](CSequenceInstance&, RValue& r, int64_t) { SetNumber(r, EventData_Map); }, nullptr, false},
};

// ---- Tracks -----------------------------------------------------------------------------------------

void SetTag(SequenceTrack& t, int32_t tag, const RValue& v)
{
    // A tag's presence is what counts, so the stored 0 has no meaning of its own. Writing false to
    // visible adds tag 1, and writing true erases it. The early return leaves the map alone when
    // nothing changes.
    const bool on = !Bool(v);   // "visible"/"enabled" true means no tag
    if (on == t.HasTag(tag)) return;
    if (on) t.tags[tag] = 0;
    else t.tags.erase(tag);
}

void ReadTrackKeyframes(SequenceTrack& t, RValue& r, int64_t i)
{
    // Both directions go through EffectiveStore, so a script reads back from the same store it
    // wrote to. When there is none, a read yields -1 but a write raises.
    KeyframeStore* store = t.EffectiveStore();
    if (!store) return SetNumber(r, -1);
    ReadList(r, store->keys, i);
}

void WriteTrackKeyframes(SequenceTrack& t, const RValue& v, int64_t i)
{
    if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the keyframes property");
    KeyframeStore* store = t.EffectiveStore();
    if (!store) return RaiseRuntimeError("Track data is corrupted");
    ReplaceKeyframes(*store, v);
}

// Replaces a track's children in three steps: collect, check, then change. Nothing is altered
// before the last entry has passed, so a raised error leaves the tree as it was.
void WriteSubTracks(SequenceTrack& t, const RValue& v, int64_t i)
{
    if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the tracks property");
    std::vector<std::shared_ptr<SequenceTrack>> tracks;
    if (!TakeArray(v, OBJECT_KIND_SEQUENCE_TRACK, "Entry %d in array passed to tracks property is not a track", true, &tracks))
        return;
    // A track may not hold itself or one of its ancestors: the tree would become a cycle.
    for (size_t e = 0; e < tracks.size(); ++e)
        for (std::shared_ptr<SequenceTrack> up = SequenceTrack_Shared(t.trackId); up; up = up->parent.lock())
            if (tracks[e] == up) return RaiseRuntimeError("Entry %d in array passed to tracks property is not a track", int(e));
    // A track taken from another parent's list leaves that list, so both lists stay consistent.
    for (const auto& sub : tracks) {
        // A child already under t is skipped, because t's own list is replaced whole below. Taking
        // sub from the local vector matters: erasing it from the old list neither destroys the
        // track nor disturbs the value std::remove compares with.
        std::shared_ptr<SequenceTrack> old = sub->parent.lock();
        if (old && old.get() != &t) {
            auto& list = old->subTracks;
            list.erase(std::remove(list.begin(), list.end(), sub), list.end());
        }
        // The setter receives t as a reference, so a shared pointer for the parent link has to be
        // fetched by id. The link upwards is weak and the list downwards is shared, which avoids
        // an ownership cycle between parent and child.
        sub->parent = SequenceTrack_Shared(t.trackId);
    }
    // Installed last, after the parent links are set, with the children in array order. This
    // differs from a sequence's tracks member, which turns the order round.
    t.subTracks = std::move(tracks);
}

// Rows shared by the three track tables. It is a macro because each table must be one constexpr
// array with its own static address, which ClassOf takes as a template argument. Writing name has
// to call DeriveParameterKind after the assignment, since the kind depends on the new name. Type,
// subType and the linked members cannot be written.
#define TRACK_COMMON_PROPS                                                                                           \
    {"type", [](SequenceTrack& t, RValue& r, int64_t) { SetNumber(r, t.kind); }, nullptr, false},                   \
    {"name", [](SequenceTrack& t, RValue& r, int64_t) { SetText(r, t.name); },                                      \
     [](SequenceTrack& t, const RValue& v, int64_t) {                                                               \
         t.name = TextOf(v);                                                                                         \
         t.DeriveParameterKind();                                                                                    \
     }, false},                                                                                                      \
    {"subType", [](SequenceTrack& t, RValue& r, int64_t) { SetNumber(r, t.subType); }, nullptr, false},             \
    {"traits", [](SequenceTrack& t, RValue& r, int64_t) { SetInt32(r, t.traits); },                                 \
     [](SequenceTrack& t, const RValue& v, int64_t) { t.traits = I32(v); }, false},                                 \
    {"tracks", [](SequenceTrack& t, RValue& r, int64_t i) { ReadList(r, t.subTracks, i); }, WriteSubTracks, true},  \
    {"visible", [](SequenceTrack& t, RValue& r, int64_t) { SetNumber(r, t.HasTag(1) ? 0 : 1); },                    \
     [](SequenceTrack& t, const RValue& v, int64_t) { SetTag(t, 1, v); }, false},                                   \
    {"enabled", [](SequenceTrack& t, RValue& r, int64_t) { SetNumber(r, t.HasTag(2) ? 0 : 1); },                    \
     [](SequenceTrack& t, const RValue& v, int64_t) { SetTag(t, 2, v); }, false},                                   \
    {"linked", [](SequenceTrack& t, RValue& r, int64_t) { SetNumber(r, t.LinkedTrack() ? 1 : 0); }, nullptr, false}, \
    {"linkedTrack",                                                                                                  \
     [](SequenceTrack& t, RValue& r, int64_t) {                                                                      \
         SequenceTrack* l = t.LinkedTrack();                                                                         \
         if (l) SetObject(r, SequenceTrack_Shared(l->trackId));                                                      \
         else SetNumber(r, -1);                                                                                      \
     }, nullptr, false},                                                                                             \
    {"keyframes", ReadTrackKeyframes, WriteTrackKeyframes, true}

constexpr Prop<SequenceTrack> kTrackProps[] = {TRACK_COMMON_PROPS};
// Serves two classes, real tracks and colour tracks, which ClassOf keeps apart by Variant.
constexpr Prop<SequenceTrack> kParameterTrackProps[] = {
    TRACK_COMMON_PROPS,
    {"interpolation", [](SequenceTrack& t, RValue& r, int64_t) { SetNumber(r, t.interpolation); },
     [](SequenceTrack& t, const RValue& v, int64_t) {
         // The value is converted to an integer before the test, so 0 and 1 are accepted after
         // conversion and other values are refused with a console line.
         const int32_t m = I32(v);
         if (m == 0 || m == 1) t.interpolation = m;
         else g_ErrorConsole.Output("Trying to set interpolation property of track to out-of-bounds value %f\n", RValue_ToReal(&v));
     }, false},
};

// Used for both parts of a clip mask track. The value must be a track struct and also have the
// kind the slot is meant for; otherwise the slot keeps its track and the error is raised. There is
// no value here that empties a slot.
void SetClipPart(std::shared_ptr<SequenceTrack>& slot, const RValue& v, int32_t kind, const char* message)
{
    std::shared_ptr<SequenceTrack> t = NativeOfValue<SequenceTrack>(&v, OBJECT_KIND_SEQUENCE_TRACK);
    if (!t || t->kind != kind) return RaiseRuntimeErrorText(message);
    slot = t;
}

void ReadClipPart(const std::shared_ptr<SequenceTrack>& t, RValue& r)
{
    // An empty slot is reported as -1, which is not accepted back by SetClipPart.
    if (t) SetObject(r, t);
    else SetNumber(r, -1);
}

constexpr Prop<SequenceTrack> kClipMaskTrackProps[] = {
    TRACK_COMMON_PROPS,
    {"mask", [](SequenceTrack& t, RValue& r, int64_t) { ReadClipPart(t.mask, r); },
     [](SequenceTrack& t, const RValue& v, int64_t) {
         SetClipPart(t.mask, v, SEQ_TRACK_CLIPMASK_MASK, "Attempting to set mask track to an invalid value");
     }, false},
    {"subject", [](SequenceTrack& t, RValue& r, int64_t) { ReadClipPart(t.subject, r); },
     [](SequenceTrack& t, const RValue& v, int64_t) {
         SetClipPart(t.subject, v, SEQ_TRACK_CLIPMASK_SUBJECT, "Attempting to set subject track to an invalid value");
     }, false},
};

// ---- "SequenceKeyframe" -----------------------------------------------------------------------------

constexpr Prop<Keyframe> kKeyframeProps[] = {
    {"frame", [](Keyframe& k, RValue& r, int64_t) { SetNumber(r, k.frame); },
     [](Keyframe& k, const RValue& v, int64_t) { k.frame = F32(v); }, false},
    {"length", [](Keyframe& k, RValue& r, int64_t) { SetNumber(r, k.length); },
     [](Keyframe& k, const RValue& v, int64_t) { k.length = F32(v); }, false},
    {"stretch", [](Keyframe& k, RValue& r, int64_t) { SetNumber(r, k.stretch ? 1 : 0); },
     [](Keyframe& k, const RValue& v, int64_t) { k.stretch = Bool(v); }, false},
    {"disabled", [](Keyframe& k, RValue& r, int64_t) { SetNumber(r, k.disabled ? 1 : 0); },
     [](Keyframe& k, const RValue& v, int64_t) { k.disabled = Bool(v); }, false},
    {"channels",
     [](Keyframe& k, RValue& r, int64_t i) {
         // The map is copied into a plain list first, leaving out null keys, so that ReadList can
         // serve it. An index is therefore a position in that list and not a channel number: with
         // channels 0 and 5 present, index 1 gives the second entry and index 5 raises.
         std::vector<std::shared_ptr<SequenceKey>> list;
         for (const auto& [number, key] : k.channels)
             if (key) list.push_back(key);
         if (!Indexed(i))   // sorted by the objects' own channel numbers, equal ones kept in order
             std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->channel < b->channel; });
         ReadList(r, list, i);
     },
     [](Keyframe& k, const RValue& v, int64_t i) {
         if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the channels property");
         std::vector<std::shared_ptr<SequenceKey>> keys;
         if (!TakeArray(v, OBJECT_KIND_TRACK_KEY, "Entry %d in array passed to channels property is not an keyframe channel",
                        true, &keys))
             return;
         k.channels.clear();
         // Each key is filed under its own channel number, so when two keys in the array carry the
         // same number the later one replaces the earlier.
         for (const auto& key : keys) k.channels[key->channel] = key;
     }, true},
};

// ---- Keyframe channel values ------------------------------------------------------------------------

void ClearCurve(SequenceKey& k)
{
    // Both ways of naming a curve are reset together, because CurveOf would otherwise still find
    // the one left behind. Writing a plain value or colour calls this, so that the key no longer
    // refers to a curve.
    k.curveIndex = -1;
    k.embeddedCurve.reset();
}

std::shared_ptr<AnimCurve> CurveOf(const SequenceKey& k)
{
    // The embedded curve wins over the index. Code that stores an index must therefore reset
    // embeddedCurve, or the index has no effect.
    if (k.embeddedCurve) return k.embeddedCurve;
    return AnimCurve_Shared(k.curveIndex);
}

void ReadColour(SequenceKey& k, RValue& r, int64_t i)
{
    // The packed colour has alpha in the top byte and the first colour part in the lowest one. For
    // 0xFF00007F the parts come out as 1, 127/255 (about 0.498), 0 and 0. A plain read returns the
    // four as an array, an indexed read just one.
    const uint32_t c = k.colour;
    const float parts[4] = {float(double((c >> 24) & 0xFF) / 255.0), float(double(c & 0xFF) / 255.0),
                            float(double((c >> 8) & 0xFF) / 255.0), float(double((c >> 16) & 0xFF) / 255.0)};
    if (!Indexed(i)) return SetArray(r, parts, [](RValue& e, float f) { SetNumber(e, f); });
    if (i < 0 || i > 3) return RaiseRuntimeError("trying to access index %d from an array with 4 elements", int(i));
    SetNumber(r, parts[i]);
}

void WriteColour(SequenceKey& k, const RValue& v, int64_t i)
{
    // The row is marked indexed so that single parts can be read, which means a write with an
    // index reaches this point and must be turned down here.
    if (Indexed(i)) return RaiseRuntimeError("trying to index a property which is not an array");
    if (RValue_GetKind(&v) == RVK_ARRAY) {
        RefDynamicArrayOfRValue* a = v.arr;
        if (!a || a->Length() != 4) return RaiseRuntimeError("Invalid array passed to color property");
        // Scales by 255, cuts off the fraction and keeps the low eight bits, so the parts are
        // expected to lie between 0 and 1. The array 1, 0.5, 0, 0 gives 255, 127, 0, 0 and packs
        // to 0xFF00007F.
        auto part = [&](int e) { return uint32_t(int64_t(RValue_ToReal(a->ElementAt(e)) * 255.0)) & 0xFF; };
        k.colour = (part(0) << 24) | part(1) | (part(2) << 8) | (part(3) << 16);
    } else {
        k.colour = uint32_t(I32(v));
    }
    // Reached only when a colour was stored; a rejected array returns earlier and keeps the curve.
    ClearCurve(k);
}

void ReadCurve(SequenceKey& k, RValue& r, int64_t)
{
    std::shared_ptr<AnimCurve> c = CurveOf(k);
    if (c) SetObject(r, c);
    else SetNumber(r, -1);
}

void WriteCurve(SequenceKey& k, const RValue& v, int64_t)
{
    if (std::shared_ptr<AnimCurve> c = NativeOfValue<AnimCurve>(&v, OBJECT_KIND_ANIMCURVE)) {
        // A curve with id -1 has no number to be found by, so the key holds a share of the curve
        // itself. One with an id is stored by number alone, and embeddedCurve is reset because
        // CurveOf looks there first.
        k.curveIndex = c->id;
        if (c->id == -1) k.embeddedCurve = c;
        else k.embeddedCurve.reset();
        return;
    }
    // What is not a curve struct is read as a number, and it must name an existing curve before
    // anything in the key is changed.
    const int32_t index = I32(v);
    if (!AnimCurve_Get(index)) return RaiseRuntimeError("Invalid curve passed to curve property of keyframe channel");
    k.curveIndex = index;
    k.embeddedCurve.reset();
}

void ReadEvents(SequenceKey& k, RValue& r, int64_t i)
{
    // A plain read copies the messages into a new array, so changing that array does not alter the
    // key until it is written back through the events member.
    if (!Indexed(i)) return SetArray(r, k.messages, [](RValue& e, const std::optional<std::string>& m) { SetText(e, m); });
    if (i < 0 || i >= int64_t(k.messages.size()))
        return RaiseRuntimeError("Trying to access entry %d in an array with %d elements", int(i), int(k.messages.size()));
    SetText(r, k.messages[size_t(i)]);
}

void WriteEvents(SequenceKey& k, const RValue& v, int64_t i)
{
    if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the events property");
    if (RValue_GetKind(&v) != RVK_ARRAY) return;
    RefDynamicArrayOfRValue* a = v.arr;
    if (!a) return;
    // Filled first and moved into the key at the end, so an entry that is not a string raises
    // without changing the old messages. Numbers are not converted to text. A value that is no
    // array is ignored.
    std::vector<std::optional<std::string>> messages;
    for (int e = 0; e < a->Length(); ++e) {
        const RValue* item = a->ElementAt(e);
        if (RValue_GetKind(item) != RVK_STRING || !item->str)
            return RaiseRuntimeError("Entry %d in array passed to events property is not a string", e);
        // Uses the string's own length instead of searching for a terminator.
        messages.emplace_back(std::string(item->str->m_text, size_t(item->str->Length())));
    }
    k.messages = std::move(messages);
}

void ReadKeySequence(SequenceKey& k, RValue& r, int64_t)
{
    std::shared_ptr<CSequence> s = Sequence_Shared(k.index);
    if (s) SetObject(r, s);
    else SetNumber(r, -1);
}

void WriteKeySequence(SequenceKey& k, const RValue& v, int64_t)
{
    // A sequence struct is tried first, then the value is read as a number and looked up. Just the
    // id is stored, so the key does not keep the sequence alive and ReadKeySequence has to look it
    // up again, giving -1 if it is gone.
    std::shared_ptr<CSequence> s = NativeOfValue<CSequence>(&v, OBJECT_KIND_SEQUENCE);
    if (!s) s = Sequence_Shared(I32(v));
    if (!s) return RaiseRuntimeError("Invalid sequence passed to sequence property of keyframe channel");
    k.index = s->id;
}

// Writing the number changes the key alone. A keyframe that already holds the key keeps it filed
// under the old number until its channels member is written again, which is why the channels
// reader sorts by the keys' own numbers.
#define KEY_PROP_CHANNEL                                                                                             \
    {"channel", [](SequenceKey& k, RValue& r, int64_t) { SetNumber(r, k.channel); },                                \
     [](SequenceKey& k, const RValue& v, int64_t) { k.channel = I32(v); }, false}
// Builds a plain integer row. Several script names map to the same field: soundIndex, spriteIndex,
// objectIndex, imageIndex and fontIndex are all k.index, and the key's kind decides which name a
// script sees.
#define KEY_PROP_INT(NAME, FIELD)                                                                                    \
    {NAME, [](SequenceKey& k, RValue& r, int64_t) { SetNumber(r, k.FIELD); },                                       \
     [](SequenceKey& k, const RValue& v, int64_t) { k.FIELD = I32(v); }, false}

constexpr Prop<SequenceKey> kMomentKeyProps[] = {KEY_PROP_CHANNEL};
constexpr Prop<SequenceKey> kAudioKeyProps[] = {KEY_PROP_CHANNEL, KEY_PROP_INT("soundIndex", index),
                                                KEY_PROP_INT("emitterIndex", emitterIndex),
                                                KEY_PROP_INT("playbackMode", playbackMode)};
constexpr Prop<SequenceKey> kBoolKeyProps[] = {
    KEY_PROP_CHANNEL,
    {"value", [](SequenceKey& k, RValue& r, int64_t) { SetNumber(r, k.flag ? 1 : 0); },
     [](SequenceKey& k, const RValue& v, int64_t) { k.flag = Bool(v); }, false}};
// Both spellings use the same functions and thus the same field; a change to one row has to be
// made to the other as well.
constexpr Prop<SequenceKey> kColourKeyProps[] = {KEY_PROP_CHANNEL,
                                                 {"color", ReadColour, WriteColour, true},
                                                 {"colour", ReadColour, WriteColour, true},
                                                 {"curve", ReadCurve, WriteCurve, false}};
constexpr Prop<SequenceKey> kGraphicKeyProps[] = {KEY_PROP_CHANNEL, KEY_PROP_INT("spriteIndex", index)};
constexpr Prop<SequenceKey> kInstanceKeyProps[] = {KEY_PROP_CHANNEL, KEY_PROP_INT("objectIndex", index)};
constexpr Prop<SequenceKey> kMessageKeyProps[] = {KEY_PROP_CHANNEL, {"events", ReadEvents, WriteEvents, true}};
constexpr Prop<SequenceKey> kRealKeyProps[] = {
    KEY_PROP_CHANNEL,
    {"value", [](SequenceKey& k, RValue& r, int64_t) { SetNumber(r, k.value); },
     [](SequenceKey& k, const RValue& v, int64_t) {
         // The value and a curve exclude each other here: storing a number detaches the curve.
         k.value = F32(v);
         ClearCurve(k);
     }, false},
    {"curve", ReadCurve, WriteCurve, false}};
constexpr Prop<SequenceKey> kSequenceKeyProps[] = {KEY_PROP_CHANNEL, {"sequence", ReadKeySequence, WriteKeySequence, false}};
constexpr Prop<SequenceKey> kSpriteFramesKeyProps[] = {KEY_PROP_CHANNEL, KEY_PROP_INT("imageIndex", index)};
constexpr Prop<SequenceKey> kStringKeyProps[] = {
    KEY_PROP_CHANNEL,
    {"value", [](SequenceKey& k, RValue& r, int64_t) { SetText(r, k.text); },
     [](SequenceKey& k, const RValue& v, int64_t) { k.text = TextOf(v); }, false}};
// Text keys reuse the flag field that bool keys expose as value. The two alignments keep just
// their low byte, so 256 becomes 0 and -1 becomes 255, and they are returned as 32-bit integers.
constexpr Prop<SequenceKey> kTextKeyProps[] = {
    KEY_PROP_CHANNEL,
    {"text", [](SequenceKey& k, RValue& r, int64_t) { SetText(r, k.text); },
     [](SequenceKey& k, const RValue& v, int64_t) { k.text = TextOf(v); }, false},
    {"wrap", [](SequenceKey& k, RValue& r, int64_t) { SetNumber(r, k.flag ? 1 : 0); },
     [](SequenceKey& k, const RValue& v, int64_t) { k.flag = Bool(v); }, false},
    {"alignmentV", [](SequenceKey& k, RValue& r, int64_t) { SetInt32(r, k.alignV); },
     [](SequenceKey& k, const RValue& v, int64_t) { k.alignV = I32(v) & 0xFF; }, false},
    {"alignmentH", [](SequenceKey& k, RValue& r, int64_t) { SetInt32(r, k.alignH); },
     [](SequenceKey& k, const RValue& v, int64_t) { k.alignH = I32(v) & 0xFF; }, false},
    KEY_PROP_INT("fontIndex", index)};

// Picks the class, and with it the visible members, from the kind of the key. All the classes
// share one object kind, so NativeOf accepts a key of whichever class. Kinds without a case of
// their own, such as moment keys, get the default class with just the channel member.
StructClass* KeyClassOf(int32_t kind)
{
    constexpr int32_t K = OBJECT_KIND_TRACK_KEY;
    switch (kind) {
    case SEQ_TRACK_AUDIO: return ClassOf<SequenceKey, K, kAudioKeyProps>("SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype");
    case SEQ_TRACK_BOOL: return ClassOf<SequenceKey, K, kBoolKeyProps>("SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype");
    case SEQ_TRACK_COLOUR: return ClassOf<SequenceKey, K, kColourKeyProps>("SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype");
    case SEQ_TRACK_GRAPHIC: return ClassOf<SequenceKey, K, kGraphicKeyProps>("SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype");
    case SEQ_TRACK_INSTANCE: return ClassOf<SequenceKey, K, kInstanceKeyProps>("SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype");
    case SEQ_TRACK_MESSAGE: return ClassOf<SequenceKey, K, kMessageKeyProps>("SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype");
    case SEQ_TRACK_REAL: return ClassOf<SequenceKey, K, kRealKeyProps>("SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype");
    case SEQ_TRACK_SEQUENCE: return ClassOf<SequenceKey, K, kSequenceKeyProps>("SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype");
    case SEQ_TRACK_SPRITEFRAMES: return ClassOf<SequenceKey, K, kSpriteFramesKeyProps>("SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype");
    case SEQ_TRACK_STRING: return ClassOf<SequenceKey, K, kStringKeyProps>("SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype");
    case SEQ_TRACK_TEXT: return ClassOf<SequenceKey, K, kTextKeyProps>("SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype");
    default: return ClassOf<SequenceKey, K, kMomentKeyProps>("SequenceKeyframeData", "SequenceKeyframeDataPrototype");
    }
}

// ---- "SequenceEvalNode" -----------------------------------------------------------------------------

#define NODE_REAL(NAME, FIELD, AFTER)                                                                               \
    {NAME, [](TrackEvalNode& n, RValue& r, int64_t) { SetNumber(r, n.FIELD); },                                     \
     [](TrackEvalNode& n, const RValue& v, int64_t) {                                                               \
         n.FIELD = F32(v);                                                                                           \
         AFTER;                                                                                                      \
     }, false}
// Rows that mean something on text tracks alone: on other nodes a read gives -1 and a write is
// dropped without a message. A write also sets bit FLAG in paramFlags, so FLAG 20 sets 0x100000.
// Both frame sizes share that bit.
#define NODE_TEXT_VALUE(NAME, FIELD, FLAG)                                                                           \
    {NAME, [](TrackEvalNode& n, RValue& r, int64_t) { SetNumber(r, IsKind(n, SEQ_TRACK_TEXT) ? n.FIELD : -1); },   \
     [](TrackEvalNode& n, const RValue& v, int64_t) {                                                               \
         if (!IsKind(n, SEQ_TRACK_TEXT)) return;                                                                     \
         n.FIELD = F32(v);                                                                                           \
         n.paramFlags |= 1u << (FLAG);                                                                               \
     }, false}
// Read-only rows tied to one track kind, with a fallback for other nodes. The fallback is a
// parameter because instanceID uses -4 where the rest use -1.
#define NODE_KIND_VALUE(NAME, KIND, FIELD, OTHERWISE)                                                                \
    {NAME, [](TrackEvalNode& n, RValue& r, int64_t) { SetNumber(r, IsKind(n, KIND) ? n.FIELD : (OTHERWISE)); },    \
     nullptr, false}

// A node without a track matches no kind, so the rows built on this need no null test of their
// own.
bool IsKind(const TrackEvalNode& n, int32_t kind) { return n.track && n.track->kind == kind; }
// Bits 8, 14 and 15 together give 0xC100; a write to the matrix member sets them in one go.
constexpr uint32_t kTransformFlags = (1u << 14) | (1u << 8) | (1u << 15);

void ReadNodeColour(const float c[4], RValue& r, int64_t i)
{
    // Scripts see alpha first while the native array keeps it last, so index 0 is c[3] and index 1
    // is c[0]. WriteNodeColour uses the same mapping through its slot table, and the two must be
    // changed together.
    const float parts[4] = {c[3], c[0], c[1], c[2]};   // alpha, red, green, blue
    if (!Indexed(i)) return SetArray(r, parts, [](RValue& e, float f) { SetNumber(e, f); });
    if (i < 0 || i > 3) return RaiseRuntimeError("trying to access index %d from an array with 4 elements", int(i));
    SetNumber(r, parts[i]);
}

void WriteNodeColour(TrackEvalNode& n, float c[4], const RValue& v, int64_t i, const char* arrayMessage, int flag)
{
    float* slot[4] = {&c[3], &c[0], &c[1], &c[2]};
    if (Indexed(i)) {
        if (i < 0 || i > 3) return RaiseRuntimeError("Trying to access index %d from an array with 4 elements", int(i));
        *slot[i] = F32(v);
        return;
    }
    if (RValue_GetKind(&v) == RVK_ARRAY) {
        RefDynamicArrayOfRValue* a = v.arr;
        if (!a || a->Length() != 4) return RaiseRuntimeErrorText(arrayMessage);
        for (int e = 0; e < 4; ++e) *slot[e] = float(RValue_ToReal(a->ElementAt(e)));
    } else {
        // A number is unpacked from the top byte down: 0xFF804020 gives alpha 1, then 128/255,
        // 64/255 and 32/255 for c[0], c[1] and c[2]. This is a different byte order from the one
        // the colour member of a key uses.
        const uint32_t w = uint32_t(I32(v));
        for (int e = 0; e < 4; ++e) *slot[e] = float(double((w >> (24 - 8 * e)) & 0xFF) / 255.0);
    }
    n.paramFlags |= 1u << flag;
}

// Members of an evaluated track node. The position, rotation, scale and origin rows rebuild the
// matrix on each write. The origin rows also set a bit in flags, and their parentheses keep the
// comma expression together as a single macro argument.
constexpr Prop<TrackEvalNode> kNodeProps[] = {
    NODE_REAL("posx", posx, n.ComposeMatrix()),
    NODE_REAL("posy", posy, n.ComposeMatrix()),
    NODE_REAL("rotation", rotation, n.ComposeMatrix()),
    NODE_REAL("scalex", scalex, n.ComposeMatrix()),
    NODE_REAL("scaley", scaley, n.ComposeMatrix()),
    NODE_REAL("xorigin", xorigin, (n.flags |= 1, n.ComposeMatrix())),
    NODE_REAL("yorigin", yorigin, (n.flags |= 2, n.ComposeMatrix())),
    NODE_REAL("gain", gain, (void)0),
    NODE_REAL("pitch", pitch, (void)0),
    NODE_REAL("falloff", falloff, (void)0),
    NODE_REAL("imageindex", imageIndex, n.flags |= 8),
    NODE_REAL("imagespeed", imageSpeed, n.flags |= 4),
    {"matrix",
     [](TrackEvalNode& n, RValue& r, int64_t i) {
         if (!Indexed(i)) return SetArray(r, n.matrix, [](RValue& e, float f) { SetNumber(e, f); });
         if (i < 0 || i > 15) return RaiseRuntimeError("trying to access index %d from an array with 16 elements", int(i));
         SetNumber(r, n.matrix[i]);
     },
     [](TrackEvalNode& n, const RValue& v, int64_t i) {
         if (Indexed(i)) {
             if (i < 0 || i > 15) return RaiseRuntimeError("Trying to access index %d from an array with 16 elements", int(i));
             n.matrix[i] = F32(v);
         } else {
             if (RValue_GetKind(&v) != RVK_ARRAY || !v.arr || v.arr->Length() != 16)
                 return RaiseRuntimeError("Invalid array passed to matrix property");
             // Reached with an array of exactly 16 elements. The values go straight into the
             // matrix; posx, rotation and the other parts are not recalculated from it.
             for (int e = 0; e < 16; ++e) n.matrix[e] = float(RValue_ToReal(v.arr->ElementAt(e)));
         }
         n.paramFlags |= kTransformFlags;
     }, true},
    {"colormultiply", [](TrackEvalNode& n, RValue& r, int64_t i) { ReadNodeColour(n.colorMultiply, r, i); },
     [](TrackEvalNode& n, const RValue& v, int64_t i) {
         WriteNodeColour(n, n.colorMultiply, v, i, "Invalid array passed to colorMultiply property", 10);
     }, true},
    {"colourmultiply", [](TrackEvalNode& n, RValue& r, int64_t i) { ReadNodeColour(n.colorMultiply, r, i); },
     [](TrackEvalNode& n, const RValue& v, int64_t i) {
         WriteNodeColour(n, n.colorMultiply, v, i, "Invalid array passed to colorMultiply property", 10);
     }, true},
    {"coloradd", [](TrackEvalNode& n, RValue& r, int64_t i) { ReadNodeColour(n.colorAdd, r, i); },
     [](TrackEvalNode& n, const RValue& v, int64_t i) {
         WriteNodeColour(n, n.colorAdd, v, i, "Invalid array passed to colorAdd property", 9);
     }, true},
    {"colouradd", [](TrackEvalNode& n, RValue& r, int64_t i) { ReadNodeColour(n.colorAdd, r, i); },
     [](TrackEvalNode& n, const RValue& v, int64_t i) {
         WriteNodeColour(n, n.colorAdd, v, i, "Invalid array passed to colorAdd property", 9);
     }, true},
    NODE_KIND_VALUE("spriteIndex", SEQ_TRACK_GRAPHIC, spriteIndex, -1),
    NODE_KIND_VALUE("emitterIndex", SEQ_TRACK_AUDIO, emitterIndex, -1),
    NODE_KIND_VALUE("soundIndex", SEQ_TRACK_AUDIO, soundIndex, -1),
    NODE_KIND_VALUE("instanceID", SEQ_TRACK_INSTANCE, instanceId, -4),
    NODE_KIND_VALUE("sequenceID", SEQ_TRACK_SEQUENCE, sequenceId, -1),
    {"sequence",
     [](TrackEvalNode& n, RValue& r, int64_t) {
         // Looks the sequence up by id at the time of the read, so a node of another kind and a
         // sequence that no longer exists both give -1.
         std::shared_ptr<CSequence> s = IsKind(n, SEQ_TRACK_SEQUENCE) ? Sequence_Shared(n.sequenceId) : nullptr;
         if (s) SetObject(r, s);
         else SetNumber(r, -1);
     }, nullptr, false},
    NODE_TEXT_VALUE("frameSizeX", frameSizeX, 20),
    NODE_TEXT_VALUE("frameSizeY", frameSizeY, 20),
    NODE_TEXT_VALUE("characterSpacing", characterSpacing, 21),
    NODE_TEXT_VALUE("lineSpacing", lineSpacing, 22),
    NODE_TEXT_VALUE("paragraphSpacing", paragraphSpacing, 23),
    {"track",
     [](TrackEvalNode& n, RValue& r, int64_t) {
         if (n.track) SetObject(r, n.track);
         else SetNumber(r, -1);
     }, nullptr, false},
    {"parent",
     [](TrackEvalNode& n, RValue& r, int64_t) {
         // The parent is held weakly, so it may be gone while a script still holds this node; the
         // lock then gives null and the read -1.
         std::shared_ptr<TrackEvalNode> p = n.parent.lock();
         if (p) SetObject(r, p);
         else SetNumber(r, -1);
     }, nullptr, false},
    {"activeTracks", [](TrackEvalNode& n, RValue& r, int64_t i) { ReadList(r, n.children, i); }, nullptr, true},
};

// ---- Curves -----------------------------------------------------------------------------------------

constexpr Prop<AnimCurve> kCurveProps[] = {
    {"name", [](AnimCurve& c, RValue& r, int64_t) { SetText(r, c.name); },
     [](AnimCurve& c, const RValue& v, int64_t) { c.name = TextOf(v); }, false},
    {"channels",
     [](AnimCurve& c, RValue& r, int64_t i) {
         // Tested before ReadList so that this property raises its own wording of the error; the
         // test inside ReadList then passes.
         if (Indexed(i) && (i < 0 || i >= int64_t(c.channels.size())))
             return RaiseRuntimeError("Trying to access entry %d in an array with %d elements", int(i), int(c.channels.size()));
         ReadList(r, c.channels, i);
     },
     [](AnimCurve& c, const RValue& v, int64_t i) {
         if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the channels property");
         std::vector<std::shared_ptr<AnimCurveChannel>> channels;
         if (!TakeArray(v, OBJECT_KIND_ANIMCURVE_CHANNEL,
                        "Entry %d in array passed to channels property is not an animation curve channel", true, &channels))
             return;
         // The curve shares its channel objects with the structs in the script's array, so a later
         // change to one of those structs is a change to the curve's channel.
         c.channels = std::move(channels);
     }, true},
};

constexpr Prop<AnimCurveChannel> kChannelProps[] = {
    {"name", [](AnimCurveChannel& c, RValue& r, int64_t) { SetText(r, c.name); },
     [](AnimCurveChannel& c, const RValue& v, int64_t) { c.name = TextOf(v); }, false},
    {"type", [](AnimCurveChannel& c, RValue& r, int64_t) { SetNumber(r, c.type); },
     [](AnimCurveChannel& c, const RValue& v, int64_t) {
         // Clears the stored samples along with the change, because they belong to the previous
         // settings. The iterations and points rows do the same.
         c.type = I32(v);
         c.samples.clear();
     }, false},
    {"iterations", [](AnimCurveChannel& c, RValue& r, int64_t) { SetNumber(r, c.iterations); },
     [](AnimCurveChannel& c, const RValue& v, int64_t) {
         c.iterations = I32(v);
         c.samples.clear();
     }, false},
    {"points",
     [](AnimCurveChannel& c, RValue& r, int64_t i) {
         if (Indexed(i) && (i < 0 || i >= int64_t(c.points.size())))
             return RaiseRuntimeError("Trying to access entry %d in an array with %d elements", int(i), int(c.points.size()));
         ReadList(r, c.points, i);
     },
     [](AnimCurveChannel& c, const RValue& v, int64_t i) {
         if (Indexed(i)) return RaiseRuntimeError("Can't currently set an individual element of the points property");
         std::vector<std::shared_ptr<AnimCurvePoint>> points;
         if (!TakeArray(v, OBJECT_KIND_ANIMCURVE_POINT, "Entry %d in array passed to points property is not a point", true, &points))
             return;
         // Points are taken in array order without sorting, and an empty array leaves the channel
         // with no points.
         c.points = std::move(points);
         c.samples.clear();
     }, true},
};

// Points are held by shared pointer, so a write through one struct is seen by whichever channel
// holds that point.
constexpr Prop<AnimCurvePoint> kPointProps[] = {
    {"posx", [](AnimCurvePoint& p, RValue& r, int64_t) { SetNumber(r, p.x); },
     [](AnimCurvePoint& p, const RValue& v, int64_t) {
         p.x = F32(v);
     }, false},
    {"value", [](AnimCurvePoint& p, RValue& r, int64_t) { SetNumber(r, p.value); },
     [](AnimCurvePoint& p, const RValue& v, int64_t) {
         p.value = F32(v);
     }, false},
};

} // namespace

// ---- Public faces -------------------------------------------------------------------------------------

// An own member holding a method of a function id, or -1 without one.
void AddEventMember(KKObjectBase* o, const char* name, int32_t function)
{
    RValue v;
    v.kind = RVK_UNDEFINED;
    if (function >= 0) Method_CreateFromId(&v, function);
    // Catches both a negative id and an id for which no method was created. The member exists in
    // either case, and SequenceStruct_CallMember treats the -1 as nothing to call.
    if (RValue_GetKind(&v) == RVK_UNDEFINED) v = RValue(-1.0);
    o->AddValue(name, &v, KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE);
    RValue_FreeIfRef(&v);
}

KKObjectBase* SequenceStruct_Of(const std::shared_ptr<CSequence>& s)
{
    // Has to be worked out before Face, which fills in face.object and would make each struct look
    // old. The null test comes first, so a null sequence is not dereferenced and gives a null
    // struct.
    const bool fresh = s && !s->face.object;
    KKObjectBase* o = Face(s, OBJECT_KIND_SEQUENCE, ClassOf<CSequence, OBJECT_KIND_SEQUENCE, kSequenceProps>("Sequence", "SequencePrototype"));
    if (fresh) {
        // The event members scripts may replace; the struct stays while the sequence is in its table.
        for (int i = 0; i < 8; ++i) AddEventMember(o, kSequenceEventNames[i], s->events[i]);
        ObjectContainer_Add(o);
    }
    return o;
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<CSequenceInstance>& i)
{
    return Face(i, OBJECT_KIND_SEQUENCE_INSTANCE,
                ClassOf<CSequenceInstance, OBJECT_KIND_SEQUENCE_INSTANCE, kInstanceProps>("SequenceInstance", "SequenceInstancePrototype"));
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<SequenceTrack>& t)
{
    constexpr int32_t K = OBJECT_KIND_SEQUENCE_TRACK;
    // The kind is read below to pick the class, so null must be handled before Face gets the
    // chance. The class is fixed when the struct is made.
    if (!t) return nullptr;
    StructClass* c = nullptr;
    if (t->kind == SEQ_TRACK_REAL) c = ClassOf<SequenceTrack, K, kParameterTrackProps>("SequenceRealTrack", "SequenceRealTrackPrototype");
    else if (t->kind == SEQ_TRACK_COLOUR)
        c = ClassOf<SequenceTrack, K, kParameterTrackProps, 1>("SequenceColourTrack", "SequenceColourPrototype");
    else if (t->kind == SEQ_TRACK_CLIPMASK)
        c = ClassOf<SequenceTrack, K, kClipMaskTrackProps>("SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype");
    else c = ClassOf<SequenceTrack, K, kTrackProps>("SequenceTrack", "SequenceTrackPrototype");
    return Face(t, K, c);
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<Keyframe>& k)
{
    return Face(k, OBJECT_KIND_KEYFRAME, ClassOf<Keyframe, OBJECT_KIND_KEYFRAME, kKeyframeProps>("SequenceKeyframe", "SequenceKeyframePrototype"));
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<SequenceKey>& k)
{
    if (!k) return nullptr;
    // As for a sequence, taken before Face sets the link, so that a moment key gets its event
    // member once and a script's replacement survives.
    const bool fresh = !k->face.object;
    KKObjectBase* o = Face(k, OBJECT_KIND_TRACK_KEY, KeyClassOf(k->keyKind));
    if (fresh && k->keyKind == SEQ_TRACK_MOMENT) {
        AddEventMember(o, "event", k->eventFunction);   // the moment's script; kept with its key
        ObjectContainer_Add(o);
    }
    return o;
}

// Calls a member with no arguments and throws its result away. The return value says whether there
// was something to call, not what the call returned: a missing object, a missing member and a
// member holding -1 all give false.
bool SequenceStruct_CallMember(KKObjectBase* object, const char* name, KKObjectBase* self)
{
    RValue* m = object ? object->FindVarSlotByName(name) : nullptr;
    if (!m || !RValue_IsFunction(m)) return false;
    // The call runs with the given self: a self the method was bound to is dropped first.
    if (RValue_GetKind(m) == RVK_OBJECT && m->obj && m->obj->IsMethod()) {
        auto* method = static_cast<CScriptRef*>(m->obj);
        // This changes the method object itself, so the binding stays gone after the call for
        // everyone who holds it. The fields are reset after the release so that the same reference
        // is not released again later.
        RValue_FreeIfRef(&method->m_boundSelf);
        method->m_boundSelf.kind = RVK_UNDEFINED;
        method->m_boundSelf.flags = 0;
        method->m_boundSelf.i64 = 0;
    }
    RValue result;
    result.kind = RVK_UNDEFINED;
    Method_CallValue(self, self, result, 0, *m, nullptr);
    RValue_FreeIfRef(&result);
    return true;
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<TrackEvalNode>& n)
{
    return Face(n, OBJECT_KIND_TRACK_EVAL_NODE,
                ClassOf<TrackEvalNode, OBJECT_KIND_TRACK_EVAL_NODE, kNodeProps>("SequenceEvalNode", "SequenceEvalNodePrototype"));
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<AnimCurve>& c)
{
    return Face(c, OBJECT_KIND_ANIMCURVE, ClassOf<AnimCurve, OBJECT_KIND_ANIMCURVE, kCurveProps>("AnimationCurve", "AnimationCurvePrototype"));
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<AnimCurveChannel>& c)
{
    return Face(c, OBJECT_KIND_ANIMCURVE_CHANNEL,
                ClassOf<AnimCurveChannel, OBJECT_KIND_ANIMCURVE_CHANNEL, kChannelProps>("AnimationCurveChannel", "AnimationCurveChannelPrototype"));
}
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<AnimCurvePoint>& p)
{
    return Face(p, OBJECT_KIND_ANIMCURVE_POINT, ClassOf<AnimCurvePoint, OBJECT_KIND_ANIMCURVE_POINT, kPointProps>("CurvePoint", "CurvePointPrototype"));
}

void SequenceStruct_SetResult(RValue& result, KKObjectBase* object)
{
    // A null object turns into the number -1, the usual sign for nothing in these members.
    // Otherwise the old content is released before the object is stored, and no reference is added
    // here.
    if (!object) return Result_SetReal(result, -1);
    RValue_FreeIfRef(&result);
    result.flags = 0;
    result.kind = RVK_OBJECT;
    result.obj = object;
}

// This and the accessors below return null for a missing value, a value that is not an object, or
// a struct of another kind, so callers can test an argument and fetch its native in one step.
std::shared_ptr<CSequence> SequenceStruct_Sequence(const RValue* v) { return NativeOfValue<CSequence>(v, OBJECT_KIND_SEQUENCE); }
std::shared_ptr<CSequenceInstance> SequenceStruct_Instance(const RValue* v)
{
    return NativeOfValue<CSequenceInstance>(v, OBJECT_KIND_SEQUENCE_INSTANCE);
}
std::shared_ptr<SequenceTrack> SequenceStruct_Track(const RValue* v) { return NativeOfValue<SequenceTrack>(v, OBJECT_KIND_SEQUENCE_TRACK); }
std::shared_ptr<Keyframe> SequenceStruct_Keyframe(const RValue* v) { return NativeOfValue<Keyframe>(v, OBJECT_KIND_KEYFRAME); }
std::shared_ptr<SequenceKey> SequenceStruct_Key(const RValue* v) { return NativeOfValue<SequenceKey>(v, OBJECT_KIND_TRACK_KEY); }
std::shared_ptr<AnimCurve> SequenceStruct_Curve(const RValue* v) { return NativeOfValue<AnimCurve>(v, OBJECT_KIND_ANIMCURVE); }
std::shared_ptr<AnimCurveChannel> SequenceStruct_Channel(const RValue* v)
{
    return NativeOfValue<AnimCurveChannel>(v, OBJECT_KIND_ANIMCURVE_CHANNEL);
}
std::shared_ptr<AnimCurvePoint> SequenceStruct_Point(const RValue* v) { return NativeOfValue<AnimCurvePoint>(v, OBJECT_KIND_ANIMCURVE_POINT); }

// Accepts a struct, a name or a number. An object of the wrong kind gives null at once and is not
// tried as a number.
std::shared_ptr<CSequence> Sequence_FromValue(const RValue* v)
{
    if (!v) return nullptr;
    if (RValue_GetKind(v) == RVK_OBJECT) return SequenceStruct_Sequence(v);
    if (RValue_GetKind(v) == RVK_STRING) {
        const std::optional<std::string> name = TextOf(*v);
        return Sequence_Shared(Sequence_Find(name ? name->c_str() : ""));
    }
    return Sequence_Shared(RValue_ToInt32(v));
}

// Gives the kind without fetching the native, so it also answers for a struct whose native was
// already let go. Values that are not one of these structs give -1.
int32_t SequenceStruct_KindOf(const RValue* v)
{
    if (!v || RValue_GetKind(v) != RVK_OBJECT || !v->obj) return -1;
    auto* s = dynamic_cast<SequenceStructObject*>(v->obj);
    return s ? s->m_objectKind : -1;
}

// Passing null removes the lookup again, after which elementID reads -1.
void SequenceStruct_SetElementLookup(SequenceElementLookup lookup) { g_elementLookup = lookup; }

void SequenceStruct_ResetClasses()
{
    // Just the prototypes are dropped. The list itself must stay filled: the static flag in
    // ClassOf adds a class once per run, so a cleared list would not be filled again and the next
    // reset would miss those classes.
    for (StructClass* c : Classes()) {
        // Taken out of the container before the pointer is cleared, as afterwards nothing here
        // could name the prototype. The null test covers classes whose prototype has not been made
        // since the last reset.
        if (c->prototype) ObjectContainer_Remove(c->prototype);
        c->prototype = nullptr;
    }
}
