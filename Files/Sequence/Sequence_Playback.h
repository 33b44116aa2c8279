// Playing sequences: an instance holds a play head over one sequence. Each update advances the head
// by the sequence's speed (per second, divided by the game's frame rate, or per game frame) times
// the instance's speed scale and direction, wraps or clamps it under the loop mode, and collects the
// message and moment keyframes the head crossed, in the order the head met them, also across a loop
// or ping-pong wrap. Dispatch then calls each crossed moment's function after the frame's messages.
#pragma once

#include "Files/Sequence/Sequence_Model.h"

#include <map>

// The values one track produced on the current frame of one playing instance: its transform (a
// 4x4 matrix of row vectors, position, rotation in degrees, scale, origin), colours (multiply and
// add, red green blue alpha), audio values, the sprite frame and the kind's own values. Nodes
// mirror the track tree; parameter tracks write into the node of their parent track.
struct TrackEvalNode {
    std::shared_ptr<SequenceTrack> track;
    std::weak_ptr<TrackEvalNode> parent;
    std::vector<std::shared_ptr<TrackEvalNode>> children;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float posx = 0, posy = 0, rotation = 0, scalex = 1, scaley = 1, xorigin = 0, yorigin = 0;
    float colorMultiply[4] = {1, 1, 1, 1}, colorAdd[4] = {0, 0, 0, 0};
    float gain = 1, pitch = 1, falloff = 0;
    float imageIndex = 0, imageSpeed = 1;
    int32_t spriteIndex = -1, emitterIndex = -1, soundIndex = -1, sequenceId = -1, instanceId = -4;
    float frameSizeX = -1, frameSizeY = -1, characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    uint32_t paramFlags = 0;     // bit k: a value of parameter kind k is present
    uint32_t onceMask = 0;       // bit k: an applies-once track of kind k was applied already
    // 1 origin x, 2 origin y (set by scripts: the sprite's origin is not added), 4 image speed, 8
    // image index (set by the parameters or by scripts); cleared by every parameter evaluation.
    uint8_t flags = 0;
    float imageSpeedFrame = -1;  // images advanced since the active key began, -1 unknown
    bool evaluated = false;      // lastPosition holds the head of the last re-evaluation
    float lastPosition = 0;
    ScriptFace face;
    // T(-origin) x S x Rz x T(position), row vectors.
    void ComposeMatrix();
};

// An object instance behind an instance-track key, keyed by the path of objects down to the key.
struct SequenceInstanceBinding {
    int32_t objectIndex = -1;    // still to be created; -1 none
    int32_t instanceId = -1;     // the bound instance; -1 none
    bool owned = false;          // made by the sequence, which may destroy it
};
using SequencePath = std::vector<const void*>;
// The voice an audio-track key plays on the emitter made for it.
struct SequenceAudioBinding {
    int32_t voice = -1;          // -1 none
    int32_t direction = 1;       // the head's direction when the voice started
    int32_t emitter = -1;
};

struct CSequenceInstance {
    int32_t id = -1;
    int32_t sequenceIndex = -1;
    float headPosition = 0, previousHeadPosition = 0;
    float headDirection = 1, speedScale = 1, volume = 1;
    bool paused = false, finished = false, wrapped = false, initialised = false;
    int32_t elementId = -1;      // the layer element found last as playing this instance
    uint32_t placementBits = 0;  // the element's placement set: 0x100 angle, 0x4000 position, 0x8000 scale,
                                 // 0x4000000 head position
    std::vector<std::shared_ptr<TrackEvalNode>> nodes;   // one per top-level track, in list order
    std::map<SequencePath, SequenceInstanceBinding> boundInstances;
    std::map<SequencePath, SequenceAudioBinding> audioVoices;
    ScriptFace face;
};

// The instance table: an instance's id is its slot; a new instance takes the first free slot.
std::shared_ptr<CSequenceInstance> SequenceInstance_Create(int32_t sequenceIndex);
CSequenceInstance* SequenceInstance_Get(int32_t id);
std::shared_ptr<CSequenceInstance> SequenceInstance_Shared(int32_t id);
void SequenceInstance_Destroy(int32_t id);   // empties the slot (the release is the caller's)
int32_t SequenceInstance_Count();            // filled slots
void SequenceInstance_ClearTable();          // every slot and every pending list

// Wraps or clamps the head under the sequence's loop mode.
void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* finished, bool* wrapped);
// Advances the instance one update at the given frame rate (no advance when drawing) and collects
// the event keyframes crossed.
void Sequence_UpdateInstance(CSequenceInstance& instance, double frameRate, bool drawing);

// The event keyframes collected since the last Sequence_ClearPending, in order of travel. The
// keyframe is held, so a script that replaces the store while events run leaves it intact; the
// instance is named by id when it is in the table (a handler may destroy it: it is then skipped).
struct SequencePendingEvent {
    std::shared_ptr<const Keyframe> keyframe;
    int32_t instanceId;
    int32_t elementId;
    CSequenceInstance* loose;   // an instance outside the table (tests, embedded sequences)
    CSequenceInstance* Instance() const;
};
const std::vector<SequencePendingEvent>& Sequence_PendingMessages();
const std::vector<SequencePendingEvent>& Sequence_PendingMoments();
void Sequence_ClearPending();

// Sprites that play a sequence of their own: the message keyframes the sprite's frames crossed
// (from `previous` to `position`, in the sequence's frames) are kept with the owner's id (the
// instance or sequence instance showing the sprite) until the frame dispatches them after Step.
void Sequence_CollectMessageEvents(const CSequence& sequence, int32_t ownerId, double frameRate, float speedScale,
                                   float direction, float previous, float position);
const std::vector<SequencePendingEvent>& Sequence_PendingSpriteMessages();
std::vector<SequencePendingEvent> Sequence_TakeSpriteMessages();   // the list, leaving it empty
void SequenceEvents_ClearSpriteMessages();
// Calls the bound function of each pending moment's first channel, in order.
void Sequence_DispatchMoments();
