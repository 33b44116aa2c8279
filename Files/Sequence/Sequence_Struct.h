// Script structs of the sequence family: sequences, playing instances, tracks, keyframes, keyframe
// channel values, evaluation nodes, curves, curve channels and curve points.
//
// The native objects stay plain C++ owned through shared pointers; a script sees each through one
// collected struct object of the family's object kind that holds a shared reference to it, so the
// struct is live (its accessors read and write the native fields) and keeps the native alive while
// a script holds it. A native remembers its struct (ScriptFace) so reading it twice gives the same
// struct; when the collector frees the struct the native forgets it and the next read makes a new
// one. Each kind's properties are accessors on one prototype per class, with the family's rules: a
// scalar property given an index raises "trying to index a property which is not an array", list
// properties are read as new arrays and written whole, and a refused write changes nothing.
#pragma once

#include "Files/Sequence/Sequence_Playback.h"

#include <memory>

class KKObjectBase;
struct RValue;

// The struct of a native (made on first use); null for null.
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<CSequence>& sequence);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<CSequenceInstance>& instance);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<SequenceTrack>& track);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<Keyframe>& keyframe);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<SequenceKey>& key);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<TrackEvalNode>& node);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<AnimCurve>& curve);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<AnimCurveChannel>& channel);
KKObjectBase* SequenceStruct_Of(const std::shared_ptr<AnimCurvePoint>& point);

// Calls the function held by a member of a struct (the sequence's "event_step" ..., a moment key's
// "event") with `self` as self and other; false when the member holds no function.
bool SequenceStruct_CallMember(KKObjectBase* object, const char* name, KKObjectBase* self);

// Sets a result to the struct (or the number -1 for null).
void SequenceStruct_SetResult(RValue& result, KKObjectBase* object);

// The native behind a value holding a struct of the family; null for any other value.
std::shared_ptr<CSequence> SequenceStruct_Sequence(const RValue* value);
std::shared_ptr<CSequenceInstance> SequenceStruct_Instance(const RValue* value);
std::shared_ptr<SequenceTrack> SequenceStruct_Track(const RValue* value);
std::shared_ptr<Keyframe> SequenceStruct_Keyframe(const RValue* value);
std::shared_ptr<SequenceKey> SequenceStruct_Key(const RValue* value);
std::shared_ptr<AnimCurve> SequenceStruct_Curve(const RValue* value);
std::shared_ptr<AnimCurveChannel> SequenceStruct_Channel(const RValue* value);
std::shared_ptr<AnimCurvePoint> SequenceStruct_Point(const RValue* value);
// A sequence named by a value: a sequence struct, a name (the first in table order), else an index.
std::shared_ptr<CSequence> Sequence_FromValue(const RValue* value);
// The object kind of a value's struct, or -1 when it holds none.
int32_t SequenceStruct_KindOf(const RValue* value);

// The id of the current room's layer element that plays an instance (-1 for none), which a
// sequence instance's "elementID" reads. The live room sits above the sequences and hands its
// lookup in at start-up (Run_InstallWorldHooks); null (the default) answers -1.
using SequenceElementLookup = int32_t (*)(CSequenceInstance& instance);
void SequenceStruct_SetElementLookup(SequenceElementLookup lookup);

// Forgets the prototypes of the family's structs (made again on next use, under the variable ids
// of the game data loaded then); part of the sequence module's reset.
void SequenceStruct_ResetClasses();
