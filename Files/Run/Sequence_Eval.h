// Track evaluation and the sequence steps of the frame.
//
// Each playing instance keeps a tree of evaluation nodes that mirrors its tracks. Every update
// walks the tracks with the play head and a running placement matrix: a node is re-evaluated only
// when the head moved (or its parent was), taking its parameters (position, rotation, scale,
// origin, colours, audio values, image speed and index, text spacing) from its parameter
// sub-tracks, building its local matrix and combining colours and audio values with its parent
// node's; then the typed evaluations run: a graphic track's sprite, a nested sequence (played on
// a local head derived from the key), an instance track's bound object instances (placed from the
// running matrix). Parameter tracks answer a channel's value at a head position from a polyline
// of their keys (a key naming a curve contributes the curve's samples over its span).
//
// The path stack names the objects from the sequence down to the key being handled; instance
// bindings are keyed by a copy of it, so each key of each nesting gets its own object instance.
//
// Per frame, in the runtime's update order: the Begin Step, Step and End Step events of the room's
// sequence instances, and the sequence update, which advances every sequence element of the room,
// evaluates its tracks, dispatches the crossed broadcast messages (each as a Broadcast Message
// event with its event-data map) and then runs the crossed moments.
#pragma once

#include "Files/Sequence/Sequence_Playback.h"

#include <vector>

struct CRoom;
struct CLayer;
struct CLayerElement;

// ---- The path stack ----------------------------------------------------------------------------
void SeqPath_Push(const void* object);
void SeqPath_Pop();                       // nothing when empty
const SequencePath& SeqPath_Current();

// ---- Parameter tracks --------------------------------------------------------------------------
// The value of a real track's channel at a head position (the link chain is followed first); false
// when the track is disabled or has no keys, leaving *out alone.
bool ParameterTrack_EvaluateReal(const SequenceTrack& track, int channel, float position, float length, float* out);
// The area under a real track's channel between two positions (0 when `to` is not past `from`);
// false when the track is disabled, has no keys or the channel no points.
bool ParameterTrack_IntegrateReal(const SequenceTrack& track, int channel, float from, float to, float length, float* out);
// The colour of a colour track at a position: alpha << 24 | blue << 16 | green << 8 | red.
bool ParameterTrack_EvaluateColour(const SequenceTrack& track, float position, float length, uint32_t* out);

// The keyframe of a sequence track whose span holds the head's whole part (and has a value):
// its index in the store of the track's link chain, with its frame and span; -1 for none.
int SequenceTrack_NestedKey(const SequenceTrack& track, const CSequence& outer, float head, float* frame, float* span);
const KeyframeStore& SequenceTrack_Store(const SequenceTrack& track);   // of the last track of the link chain

// The image index a sprite-frames track shows at a position: moving linearly from one keyframe's
// image to the next one's (or by one image over the keyframe's length when it is the last with an
// image); -1 where no keyframe covers the position.
float SpriteFramesTrack_GetFrameAtPosition(const SequenceTrack& track, float position);
// The sequence a sprite plays (null for a sprite with frames of its own).
struct CSprite;
std::shared_ptr<CSequence> Sequence_OfSprite(const CSprite* sprite);
// The image of a sprite's own sequence `frames` frames of `outer` into it: its frames track's key
// active there after the sequence's loop mode wrapped the position; -1 when none.
float SpriteSequence_ImageAt(const CSequence& own, const CSequence& outer, float frames);
// A nested sequence's local head wrapped by its loop mode (play once: clamped to 0..length).
void Sequence_WrapLocalHead(const CSequence& sequence, float* head, float* direction);

// ---- Instances ---------------------------------------------------------------------------------
// Walks the instance's tracks at its head into its node tree; `element` (may be null) gives the
// placement bits and colours that instance tracks apply to their object instances.
void SequenceInstance_Evaluate(CSequenceInstance& instance, const CLayerElement* element, bool force);
// Creates or replaces the object instances behind instance-track keys: filter -1 binds every key
// not bound yet; another filter (an object index, or -3 for every key) overrides with the
// replacement (an instance id from 10000, else an object index).
void SequenceInstance_BindInstances(CSequenceInstance& instance, int32_t filter, int32_t replacement, int32_t layerId);
void SequenceInstance_SetInstancesManaged(CSequenceInstance& instance, bool on);
// An emitter for every audio-track key with a sound (once, on the first update); released with
// the instance, which stops the voices and frees the emitters.
void SequenceInstance_BindAudio(CSequenceInstance& instance);
void SequenceInstance_ReleaseAudio(CSequenceInstance& instance);
void SequenceInstance_Pause(CSequenceInstance& instance);
void SequenceInstance_Resume(CSequenceInstance& instance);
// The drawing placement of an element's sequence: scale, a turn about the scaled origin, then the
// element's position as the translation (identity for an element at rest at the origin); the
// drawing takes the origin off and adds the layer's offsets itself.
struct Matrix44;
void SequenceElement_Placement(const CLayerElement* element, const CSequence& sequence, Matrix44* out);
// The placement the update evaluates the tracks with: the sequence origin taken off, the element's
// scale and turn, then the element's position plus its layer's offsets (identity when all of them
// are at rest).
void SequenceElement_UpdatePlacement(const CLayerElement* element, const CSequence& sequence, Matrix44* out);
// The game's frame rate for sequence speeds given per second.
double Sequence_FrameRate();

// ---- Elements and the frame --------------------------------------------------------------------
// A sequence element going live gets a new playing instance; released, the instance goes.
void Sequence_ActivateElement(CRoom* room, CLayer* layer, CLayerElement* element);
void Sequence_ReleaseElement(CLayerElement* element);
// The per-instance update of an element: binds on the first run, advances, evaluates.
void Sequence_UpdateElement(const CLayerElement* element, bool drawing);
// The sequence update of the frame, and the events sent to the room's sequence instances
// (type 3 subtypes 0-2 step events, type 7 subtypes 75 and 76).
void Sequence_UpdateRoom(CRoom* room);
void Sequence_BroadcastEvent(CRoom* room, int32_t type, int32_t subtype);
// The sprite messages collected since their last dispatch, each as a Broadcast Message event
// ("sprite event"); the frame runs it after Step, then clears the list.
void SequenceEvents_DispatchSpriteMessages();

// A sequence instance's own script events: create (0, 0), destroy (1, 0), clean-up (12, 0) and the
// step events (3, 0-2); others do nothing. Called whatever the instance's paused state.
void SequenceManager_RunInstanceEvent(CSequenceInstance& instance, int32_t type, int32_t subtype);
// The object instances the sequence instance drives go back to themselves (sequence-control
// flags and link cleared); those it created are destroyed.
void SequenceInstance_ReleaseBoundInstances(CSequenceInstance& instance);
// Releases the bound instances and the audio, then empties the instance's slot.
void SequenceManager_DestroyInstance(CSequenceInstance& instance);
// The id of the current room's layer element that plays the instance, -1 for none (the element
// found last is tried first and kept in the instance).
int32_t SequenceInstance_ElementId(CSequenceInstance& instance);
// A room's own list of sequences: a layer "Sequence" at depth 0 with one element per listed
// sequence that exists (an empty list adds nothing).
void SequenceManager_AddRoomSequenceLayer(CRoom* room, const std::vector<int32_t>& sequences);
// A room entry's list of sequences (the field holds its offset, 0 for none: a count, then the
// sequence indices): the room gets its "Sequence" layer; false when the list lies outside the file.
struct DataBlock;
bool Sequence_LoadRoomSequences(CRoom* room, const DataBlock& block, uint64_t listField);
