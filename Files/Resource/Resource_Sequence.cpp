// Sequence and animation-curve built-ins: looking up, creating, inspecting and destroying
// sequences, tracks, keyframes, channel values, curves, curve channels and points. A sequence
// argument is a sequence struct, a name or an index; a track argument a track struct or a track
// id; a curve argument a curve struct or a curve index. Objects come back as their own structs, so
// member changes act on them. Each built-in starts its result at -1 (unless it says otherwise)
// and raises its own count message.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Sequence/Sequence_Struct.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>
#include <iterator>

namespace {

// Every built-in shares this signature so that its address fits the table at the end. The two
// instance pointers stay unnamed, so no body can use the calling instance, and [[maybe_unused]]
// lets a body ignore argc or args without a warning.
#define SEQ_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// Falls back to an empty string when no built-in is current or it has no name, because the result
// goes straight into a %s, which must not get a null pointer.
const char* Name() { return CurrentBuiltin && CurrentBuiltin->name ? CurrentBuiltin->name : ""; }

// Result -1, then the count check with the built-in's own "wrong number of arguments" message or
// the one given.
bool Start(RValue& result, int argc, int count, const char* message = nullptr)
{
    // The result is set before the count is looked at, so a failed call still leaves -1. On false
    // the caller must return at once, as args may hold fewer values than it is about to read.
    Result_SetReal(result, -1);
    if (argc == count) return true;
    if (message) RaiseRuntimeErrorText(message);
    else RaiseRuntimeError("%s() - wrong number of arguments", Name());
    return false;
}

// Turns a list of numbers into a script array, in the same order. An empty list skips the loop and
// leaves the array created with 0 elements, so a script can tell "nothing in it" from the -1 of a
// failed lookup.
void SetArray(RValue& result, const std::vector<double>& values)
{
    // Any reference the result still holds is dropped before the array takes its place.
    RValue_FreeIfRef(&result);
    RValue_CreateArrayOfReals(&result, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        RValue v(values[i]);
        RValue_SetIndexed(&result, &v, nullptr, int(i));
    }
}

// The one way out for sequences, tracks, keyframes, key data, curves, channels and points. It
// takes the shared pointer and not a raw one, so the object's ownership is shared with whatever
// SequenceStruct_Of hands back.
template <class T>
void SetStruct(RValue& result, const std::shared_ptr<T>& p)
{
    SequenceStruct_SetResult(result, SequenceStruct_Of(p));
}

// The kind of the value decides the lookup: a struct is unwrapped, and a value of another kind is
// converted to an integer and searched as a track id. A struct of the wrong type is not retried as
// a number. The result can be null, which callers test.
std::shared_ptr<SequenceTrack> TrackArg(RValue* v)
{
    if (RValue_GetKind(v) == RVK_OBJECT) return SequenceStruct_Track(v);
    return SequenceTrack_Shared(RValue_ToInt32(v));
}

// Same choice as TrackArg, for curves. A struct can give a curve that is not the one registered
// under its id, so built-ins that need a registered curve compare it with AnimCurve_Get
// themselves.
std::shared_ptr<AnimCurve> CurveArg(RValue* v)
{
    if (RValue_GetKind(v) == RVK_OBJECT) return SequenceStruct_Curve(v);
    return AnimCurve_Shared(RValue_ToInt32(v));
}

// Gate for both keyframe constructors. The range test relies on the kinds from SEQ_TRACK_GRAPHIC
// to SEQ_TRACK_SEQUENCE having consecutive values; kinds outside that run are listed one by one,
// so a new kind is refused until it is added here.
bool KeyKindExists(int32_t type)
{
    return (type >= SEQ_TRACK_GRAPHIC && type <= SEQ_TRACK_SEQUENCE) || type == SEQ_TRACK_SPRITEFRAMES || type == SEQ_TRACK_INSTANCE ||
           type == SEQ_TRACK_MESSAGE || type == SEQ_TRACK_MOMENT || type == SEQ_TRACK_TEXT;
}

// ---- Sequences -------------------------------------------------------------------------------------

SEQ_BUILTIN(F_SequenceCreate)
{
    // Set directly and not through Start, because this built-in does not check its argument count.
    Result_SetReal(result, -1);
    CSequence* s = Sequence_Create();
    if (!s) return RaiseRuntimeError("sequence_create() - could not create new sequence");
    // The raw pointer is used just for its id. The shared pointer comes from the registry, since
    // building a second one from the raw pointer would give the sequence two independent owners.
    SetStruct(result, Sequence_Shared(s->id));
}

SEQ_BUILTIN(F_SequenceDestroy)
{
    if (!Start(result, argc, 1, "sequence_destroy() - requires a sequence ID or object")) return;
    std::shared_ptr<CSequence> s = Sequence_FromValue(&args[0]);
    // Finding a sequence is not enough: it must be the very object registered under its id. With a
    // struct kept from an already destroyed sequence, Sequence_Get(s->id) no longer gives s, so
    // the call fails here and does not destroy another sequence that may hold that id.
    if (!s || Sequence_Get(s->id) != s.get()) return RaiseRuntimeError("sequence_destroy() - specified sequence not valid");
    // Sequences loaded with the game are refused; only those made at run time go on to
    // Sequence_Destroy. The result stays -1 on success too.
    if (s->fromGameData) return RaiseRuntimeError("sequence_destroy() - can't delete a sequence created in the IDE");
    Sequence_Destroy(s->id);
}

SEQ_BUILTIN(F_SequenceGet)
{
    if (!Start(result, argc, 1, "sequence_get() - requires a sequence ID")) return;
    std::shared_ptr<CSequence> s = Sequence_FromValue(&args[0]);
    if (!s) return RaiseRuntimeError("sequence_get() - specified sequence not valid");
    SetStruct(result, s);
}

SEQ_BUILTIN(F_SequenceExists)
{
    if (!Start(result, argc, 1, "sequence_exists() - requires a sequence ID or struct")) return;
    bool exists = false;
    // A struct can outlive its sequence, so it counts as existing only while the registry still
    // holds the same object under that id. Without a struct the argument is read as an index and
    // the registry answers alone.
    if (RValue_GetKind(&args[0]) == RVK_OBJECT) {
        std::shared_ptr<CSequence> s = SequenceStruct_Sequence(&args[0]);
        exists = s && Sequence_Get(s->id) == s.get();
    } else {
        exists = Sequence_Exists(KKGI32(args, 0));
    }
    Result_SetReal(result, exists ? 1 : 0);
}

template <class F>
void WithSequence(RValue& result, int argc, RValue* args, int count, F&& f)
{
    // Shared body of the simple getters and setters: count check, lookup, then f on the sequence.
    // A wrong count raises an error, while an unknown sequence just skips f and leaves -1. The
    // shared pointer keeps the sequence alive until f has returned.
    if (!Start(result, argc, count)) return;
    if (std::shared_ptr<CSequence> s = Sequence_FromValue(&args[0])) f(*s);
}

SEQ_BUILTIN(F_SequenceGetName)
{
    // A sequence without a name gives an empty string, whereas a missing sequence gives the number
    // -1.
    WithSequence(result, argc, args, 1, [&](CSequence& s) { RValue_SetString(&result, s.name ? s.name->c_str() : ""); });
}
SEQ_BUILTIN(F_SequenceGetLength) { WithSequence(result, argc, args, 1, [&](CSequence& s) { Result_SetReal(result, s.length); }); }
SEQ_BUILTIN(F_SequenceGetFps) { WithSequence(result, argc, args, 1, [&](CSequence& s) { Result_SetReal(result, s.playbackSpeed); }); }
SEQ_BUILTIN(F_SequenceGetLoopmode) { WithSequence(result, argc, args, 1, [&](CSequence& s) { Result_SetReal(result, s.loopmode); }); }
SEQ_BUILTIN(F_SequenceName)
{
    WithSequence(result, argc, args, 2, [&](CSequence& s) {
        // A null text is replaced by "" because std::string cannot be built from a null pointer.
        // After this call the optional name holds a value, even if it is empty.
        const char* text = KKGS(args, 1);
        s.name = std::string(text ? text : "");
        // As in the other setters here, Touch comes after the field has its new value. The result
        // of a setter stays -1.
        s.Touch();
    });
}
SEQ_BUILTIN(F_SequenceLength)
{
    WithSequence(result, argc, args, 2, [&](CSequence& s) {
        const int32_t n = KKGI32(args, 1);
        // Lengths below 1 are stored as 0: an argument of -5 gives 0, and 1 gives 1.
        s.length = n < 1 ? 0 : float(n);
        s.Touch();
    });
}
SEQ_BUILTIN(F_SequenceFps)
{
    WithSequence(result, argc, args, 2, [&](CSequence& s) {
        const double v = KKGR(args, 1);
        // Zero and negative speeds become 0, and so does NaN, since its comparison with 0 is
        // false.
        s.playbackSpeed = v > 0 ? float(v) : 0;
        s.Touch();
    });
}
SEQ_BUILTIN(F_SequenceLoopmode)
{
    WithSequence(result, argc, args, 2, [&](CSequence& s) {
        s.loopmode = KKGI32(args, 1);
        s.Touch();
    });
}

// Ids of one level only, in list order; sub-tracks are not entered. A script can pass each id back
// to the track built-ins, where TrackArg resolves it.
std::vector<double> TrackIds(const std::vector<std::shared_ptr<SequenceTrack>>& tracks)
{
    std::vector<double> ids;
    for (const auto& t : tracks) ids.push_back(t->trackId);
    return ids;
}

SEQ_BUILTIN(F_SequenceGetTracks) { WithSequence(result, argc, args, 1, [&](CSequence& s) { SetArray(result, TrackIds(s.tracks)); }); }

// Walks the track tree and gathers the object indices used by instance tracks, each once and in
// order of first appearance. Keys holding 5, -1, 5, 8 give 5, 8, as -1 is skipped. The caller
// starts at depth 0 with an empty list.
void CollectObjects(const std::vector<std::shared_ptr<SequenceTrack>>& tracks, std::vector<double>* out, int depth)
{
    // Bounds the recursion: depths 0 to 32 are read and anything nested deeper is left out.
    if (depth > 32) return;
    for (const auto& t : tracks) {
        if (t->kind == SEQ_TRACK_INSTANCE)
            for (const auto& k : t->keyframes.keys)
                for (const auto& [number, key] : k->channels)
                    if (key && key->index != -1 && std::find(out->begin(), out->end(), double(key->index)) == out->end())
                        out->push_back(key->index);
        // Tracks of all kinds are entered, not just instance tracks, because an instance track can
        // sit below another kind. A track's own keys come before those of its sub-tracks.
        CollectObjects(t->subTracks, out, depth + 1);
    }
}

SEQ_BUILTIN(F_SequenceGetObjects)
{
    WithSequence(result, argc, args, 1, [&](CSequence& s) {
        std::vector<double> objects;
        CollectObjects(s.tracks, &objects, 0);
        SetArray(result, objects);
    });
}

SEQ_BUILTIN(F_SequenceInstanceOverrideObject)
{
    if (!Start(result, argc, 3)) return;
    // Needs a struct of a running sequence instance; there is no lookup by index here. An invalid
    // one raises an error, but an instance whose sequence no longer exists is left alone without a
    // message. The result is -1 in each case.
    std::shared_ptr<CSequenceInstance> inst = SequenceStruct_Instance(&args[0]);
    if (!inst) return RaiseRuntimeError("sequence_instance_override_object() - specified sequence instance is not valid");
    if (!Sequence_Get(inst->sequenceIndex)) return;
    SequenceInstance_BindInstances(*inst, KKGI32(args, 1), KKGI32(args, 2), -1);
}

// ---- Tracks and keyframes ----------------------------------------------------------------------------

template <class F>
void WithTrack(RValue& result, int argc, RValue* args, int count, double missing, F&& f)
{
    if (!Start(result, argc, count)) return;
    // Replaces the -1 from Start once the count is right, so the value for a missing track is the
    // caller's choice: 0 for the keyframe count and the sub-track list, -1 for the others. A wrong
    // count still gives -1.
    Result_SetReal(result, missing);
    if (std::shared_ptr<SequenceTrack> t = TrackArg(&args[0])) f(*t);
}

SEQ_BUILTIN(F_TrackNew)
{
    if (!Start(result, argc, 1, "sequencetrack_new() - requires a type parameter")) return;
    // SequenceTrack_Create itself decides which kinds it supports and returns null for the rest,
    // so KeyKindExists is not consulted.
    std::shared_ptr<SequenceTrack> t = SequenceTrack_Create(KKGI32(args, 0));
    if (!t) return RaiseRuntimeError("Unsupported track type");
    SetStruct(result, t);
}

SEQ_BUILTIN(F_TrackGetName)
{
    WithTrack(result, argc, args, 1, -1, [&](SequenceTrack& t) { RValue_SetString(&result, t.name ? t.name->c_str() : ""); });
}
SEQ_BUILTIN(F_TrackGetType) { WithTrack(result, argc, args, 1, -1, [&](SequenceTrack& t) { Result_SetReal(result, t.kind); }); }
SEQ_BUILTIN(F_TrackGetNumKeyframes)
{
    WithTrack(result, argc, args, 1, 0, [&](SequenceTrack& t) {
        // The count is taken from the effective store, the same one sequence_track_get_keyframe
        // reads, so the two agree: a count of 3 means that positions 0 to 2 are within range. A
        // track with no store counts as 0.
        KeyframeStore* store = t.EffectiveStore();
        Result_SetReal(result, store ? store->Count() : 0);
    });
}
SEQ_BUILTIN(F_TrackGetTracks) { WithTrack(result, argc, args, 1, 0, [&](SequenceTrack& t) { SetArray(result, TrackIds(t.subTracks)); }); }
SEQ_BUILTIN(F_TrackGetAnimcurves)
{
    WithTrack(result, argc, args, 1, -1, [&](SequenceTrack& t) {
        SetArray(result, t.OwnedCurveIds());
    });
}

// The keyframe map: position, length, flags, then the members of the track's kind.
int KeyframeMap(const SequenceTrack& t, const Keyframe& k)
{
    // Only the first channel's data goes into the map. A keyframe without channels has no such
    // data, and its map ends with the four common entries.
    const SequenceKey* v = k.FirstChannel();
    // The 4 is the number of key, real, text groups that follow and has to change with them. A
    // null text marks the entry as a number.
    const int map = DsMap_CreateWithPairs(4, "key", double(k.frame), nullptr, "length", double(k.length), nullptr, "stretch",
                                          k.stretch ? 1.0 : 0.0, nullptr, "disabled", k.disabled ? 1.0 : 0.0, nullptr);
    CDS_Map* m = DsMap_Get(map);
    if (!m || !v) return map;
    auto add = [&](const char* key, double real, const char* text = nullptr) { m->AddKeyRealOrString(key, real, text); };
    // An unset string is stored as the number 0, so a script can tell it from a string that is set
    // but empty.
    auto text = [&](const char* key, const std::optional<std::string>& s) {
        if (s) add(key, 0, s->c_str());
        else add(key, 0);
    };
    switch (t.kind) {
    case SEQ_TRACK_GRAPHIC: add("sprite_index", v->index); break;
    case SEQ_TRACK_AUDIO:
        add("sound_index", v->index);
        add("emitter_index", v->emitterIndex);
        add("mode", v->playbackMode);
        break;
    case SEQ_TRACK_REAL: {
        add("value", v->value);
        // An embedded curve wins over the one registered under curveIndex. The index is reported
        // only if it is not -1 and one of the two curves was found: index 7 with no embedded curve
        // and no registered curve 7 is reported as -1.
        const AnimCurve* curve = v->embeddedCurve ? v->embeddedCurve.get() : AnimCurve_Get(v->curveIndex);
        add("curve_index", v->curveIndex != -1 && curve ? v->curveIndex : -1);
        break;
    }
    case SEQ_TRACK_COLOUR: add("value", double(v->colour)); break;
    case SEQ_TRACK_BOOL: add("value", v->flag ? 1 : 0); break;
    case SEQ_TRACK_STRING: text("value", v->text); break;
    case SEQ_TRACK_SEQUENCE: add("sequence_index", v->index); break;
    case SEQ_TRACK_INSTANCE: add("object_index", v->index); break;
    case SEQ_TRACK_TEXT:
        text("text", v->text);
        add("wrap", v->flag ? 1 : 0);
        // Only the low byte of each alignment is reported: 0x102 gives 2, and -1 gives 255.
        add("alignmentV", v->alignV & 0xFF);
        add("alignmentH", v->alignH & 0xFF);
        add("font_index", v->index);
        break;
    default: break;
    }
    return map;
}

SEQ_BUILTIN(F_TrackGetKeyframe)
{
    if (!Start(result, argc, 2)) return;
    const int32_t n = KKGI32(args, 1);
    // Negative positions are turned away here, before the cast to size_t further down would make
    // them huge. Apart from a wrong count, failures in this built-in are silent and give -1.
    if (n < 0) return;
    std::shared_ptr<SequenceTrack> t = TrackArg(&args[0]);
    if (!t) return;
    const int32_t kind = t->kind;
    // Narrower than KeyKindExists: sprite-frame, message and moment tracks are left out, matching
    // the kinds for which KeyframeMap has members to add.
    const bool mapped = (kind >= SEQ_TRACK_GRAPHIC && kind <= SEQ_TRACK_SEQUENCE) || kind == SEQ_TRACK_INSTANCE || kind == SEQ_TRACK_TEXT;
    KeyframeStore* store = t->EffectiveStore();
    // The order matters: the store is tested before its count is asked for, and the count before
    // the slot is read. A slot can be null even within range.
    if (!mapped || !store || n >= store->Count() || !store->keys[size_t(n)]) return;
    // Each successful call creates a new map and returns its index. Nothing here destroys it
    // afterwards, so that is left to the receiver.
    Result_SetReal(result, KeyframeMap(*t, store->At(n)));
}

SEQ_BUILTIN(F_KeyframeNew)
{
    if (!Start(result, argc, 1, "sequencekeyframe_new() - requires a type parameter")) return;
    // The type is only checked and not stored in the new keyframe; the kind matters for the key
    // data, which sequence_keyframedata_new builds.
    if (!KeyKindExists(KKGI32(args, 0))) return RaiseRuntimeError("Unsupported keyframe type");
    SetStruct(result, std::make_shared<Keyframe>());
}

SEQ_BUILTIN(F_KeyframeDataNew)
{
    if (!Start(result, argc, 1, "sequencekeyframedata_new() - requires a type parameter")) return;
    const int32_t type = KKGI32(args, 0);
    if (!KeyKindExists(type)) return RaiseRuntimeError("Unsupported keyframe type");
    // Unlike a keyframe, key data is built for its kind, so the checked type is passed on to Make.
    SetStruct(result, SequenceKey::Make(type));
}

// ---- Curves ----------------------------------------------------------------------------------------

SEQ_BUILTIN(F_CurveGet)
{
    if (!Start(result, argc, 1, "animcurve_get() - requires a curve ID")) return;
    std::shared_ptr<AnimCurve> c = CurveArg(&args[0]);
    // An unknown curve raises an error here, so a script that is unsure should ask
    // animcurve_exists first, which answers 0 quietly.
    if (!c) return RaiseRuntimeError("animcurve_get() - specified curve not valid");
    SetStruct(result, c);
}

SEQ_BUILTIN(F_CurveExists)
{
    if (!Start(result, argc, 1, "animcurve_exists() - requires an animcurve ID or struct")) return;
    std::shared_ptr<AnimCurve> c = CurveArg(&args[0]);
    // All three tests must hold for a 1. A curve struct whose id is negative, or whose id now
    // belongs to another curve or to none, gives 0.
    Result_SetReal(result, c && c->id >= 0 && AnimCurve_Get(c->id) == c.get() ? 1 : 0);
}

SEQ_BUILTIN(F_CurveCreate)
{
    Result_SetReal(result, -1);
    // AnimCurve_Add registers the new curve and returns its id, and the struct is then made from
    // the registry's own pointer under that id.
    SetStruct(result, AnimCurve_Shared(AnimCurve_Add(std::make_shared<AnimCurve>())));
}

SEQ_BUILTIN(F_CurveDestroy)
{
    if (!Start(result, argc, 1, "animcurve_destroy() - requires a curve ID or object")) return;
    std::shared_ptr<AnimCurve> c = CurveArg(&args[0]);
    // Same condition as in animcurve_exists, here guarding the removal: it goes by id, so the id
    // must still belong to this very curve.
    if (!c || c->id < 0 || AnimCurve_Get(c->id) != c.get()) return RaiseRuntimeError("animcurve_destroy() - specified curve not valid");
    if (c->fromGameData) return RaiseRuntimeError("animcurve_destroy() - can't delete a curve created in the IDE");
    AnimCurve_Destroy(c->id);
}

SEQ_BUILTIN(F_CurveGetChannel)
{
    if (!Start(result, argc, 2)) return;
    std::shared_ptr<AnimCurve> c;
    // CurveArg is not used because the two forms fail differently: a bad struct raises an error,
    // while an unknown curve index returns -1 without one.
    if (RValue_GetKind(&args[0]) == RVK_OBJECT) {
        c = SequenceStruct_Curve(&args[0]);
        if (!c)
            return RaiseRuntimeError("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    } else {
        c = AnimCurve_Shared(KKGI32(args, 0));
        if (!c) return;
    }
    if (RValue_GetKind(&args[1]) == RVK_STRING) {
        // Names are compared exactly, including case, and the first match wins. Empty slots and
        // unnamed channels are passed over, and if no name matches the result stays -1 without an
        // error.
        const char* name = KKGS(args, 1);
        for (const auto& ch : c->channels)
            if (ch && ch->name && name && *ch->name == name) return SetStruct(result, ch);
        return;
    }
    const int32_t i = KKGI32(args, 1);
    // Both bounds are tested on the signed value before the cast. With 3 channels, 0 to 2 pass,
    // while -1 and 3 raise an error.
    if (i < 0 || i >= int32_t(c->channels.size())) return RaiseRuntimeError("animcurve_get_channel() - specified channel index out of range");
    if (!c->channels[size_t(i)]) return RaiseRuntimeError("animcurve_get_channel() - specified channel is invalid");
    SetStruct(result, c->channels[size_t(i)]);
}

SEQ_BUILTIN(F_CurveGetChannelIndex)
{
    if (!Start(result, argc, 2)) return;
    std::shared_ptr<AnimCurve> c = CurveArg(&args[0]);
    if (!c) return RaiseRuntimeError("animcurve_get() - specified curve not valid");
    if (RValue_GetKind(&args[1]) != RVK_STRING) return RaiseRuntimeError("animcurve_get_channel() - second parameter must be channel name");
    const char* name = KKGS(args, 1);
    // Gives the zero-based position of the first channel with that name, which
    // animcurve_get_channel accepts as its index. Empty slots are skipped but still counted.
    // Without a match the -1 from Start remains.
    for (size_t i = 0; i < c->channels.size(); ++i)
        if (c->channels[i] && c->channels[i]->name && name && *c->channels[i]->name == name) return Result_SetReal(result, double(i));
}

SEQ_BUILTIN(F_CurveChannelEvaluate)
{
    // Start is not used because this built-in fails with 0, not -1, so it does its own count
    // check.
    Result_SetReal(result, 0);
    if (argc != 2) return RaiseRuntimeError("animcurvechannel_evaluate() - wrong number of arguments");
    std::shared_ptr<AnimCurveChannel> ch = SequenceStruct_Channel(&args[0]);
    if (!ch) return RaiseRuntimeError("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    Result_SetReal(result, AnimCurveChannel_Evaluate(*ch, KKGF(args, 1)));
}

SEQ_BUILTIN(F_CurveChannelNew)
{
    Result_SetReal(result, -1);
    // The channel belongs to no curve yet and nothing here registers it; the struct is the only
    // thing given the pointer.
    SetStruct(result, std::make_shared<AnimCurveChannel>());
}

SEQ_BUILTIN(F_CurvePointNew)
{
    Result_SetReal(result, -1);
    // As with a new channel, the point stands alone until a script puts it to use.
    SetStruct(result, std::make_shared<AnimCurvePoint>());
}

// Script name, function and argument count. The number has to agree with the count the function
// checks through Start or by itself; the rows with 0 belong to functions that check none.
const BuiltinRow kSequenceFamily[] = {
    {"sequence_create", F_SequenceCreate, 0},
    {"sequence_destroy", F_SequenceDestroy, 1},
    {"sequence_get", F_SequenceGet, 1},
    {"sequence_exists", F_SequenceExists, 1},
    {"sequence_get_name", F_SequenceGetName, 1},
    {"sequence_get_length", F_SequenceGetLength, 1},
    {"sequence_get_fps", F_SequenceGetFps, 1},
    {"sequence_get_loopmode", F_SequenceGetLoopmode, 1},
    {"sequence_name", F_SequenceName, 2},
    {"sequence_length", F_SequenceLength, 2},
    {"sequence_fps", F_SequenceFps, 2},
    {"sequence_loopmode", F_SequenceLoopmode, 2},
    {"sequence_get_tracks", F_SequenceGetTracks, 1},
    {"sequence_get_objects", F_SequenceGetObjects, 1},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3},
    {"sequence_track_new", F_TrackNew, 1},
    {"sequence_track_get_name", F_TrackGetName, 1},
    {"sequence_track_get_type", F_TrackGetType, 1},
    {"sequence_track_get_numkeyframes", F_TrackGetNumKeyframes, 1},
    {"sequence_track_get_keyframe", F_TrackGetKeyframe, 2},
    {"sequence_track_get_tracks", F_TrackGetTracks, 1},
    {"sequence_track_get_animcurves", F_TrackGetAnimcurves, 1},
    {"sequence_keyframe_new", F_KeyframeNew, 1},
    {"sequence_keyframedata_new", F_KeyframeDataNew, 1},
    {"animcurve_get", F_CurveGet, 1},
    {"animcurve_exists", F_CurveExists, 1},
    {"animcurve_create", F_CurveCreate, 0},
    {"animcurve_destroy", F_CurveDestroy, 1},
    {"animcurve_get_channel", F_CurveGetChannel, 2},
    {"animcurve_get_channel_index", F_CurveGetChannelIndex, 2},
    {"animcurve_channel_evaluate", F_CurveChannelEvaluate, 2},
    {"animcurve_channel_new", F_CurveChannelNew, 0},
    {"animcurve_point_new", F_CurvePointNew, 0},
};

} // namespace

// The table has static storage, so the pointer stays valid for the whole run and must not be
// freed. The count comes from the array itself and follows added rows; count must not be null.
const BuiltinRow* Resource_SequenceFamily(int* count)
{
    *count = int(std::size(kSequenceFamily));
    return kSequenceFamily;
}
