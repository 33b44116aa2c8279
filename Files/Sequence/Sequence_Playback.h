// Playing sequences: an instance holds a play head over one sequence. Each update advances the head
// by the sequence's speed (per second, divided by the game's frame rate, or per game frame) times
// the instance's speed scale and direction, wraps or clamps it under the loop mode, and collects the
// message and moment keyframes the head crossed, in the order the head met them, also across a loop
// or ping-pong wrap. Dispatch then calls each crossed moment's function after the frame's messages.
#pragma once

#include "Files/Sequence/Sequence_Model.h"

struct CSequenceInstance {
    int32_t id = -1;
    int32_t sequenceIndex = -1;
    float headPosition = 0, previousHeadPosition = 0;
    float headDirection = 1, speedScale = 1, volume = 1;
    bool paused = false, finished = false, wrapped = false, initialised = false;
};

// Wraps or clamps the head under the sequence's loop mode.
void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* finished, bool* wrapped);
// Advances the instance one update at the given frame rate (no advance when drawing) and collects
// the event keyframes crossed.
void Sequence_UpdateInstance(CSequenceInstance& instance, double frameRate, bool drawing);

// The event keyframes collected since the last Sequence_ClearPending, in order of travel.
struct SequencePendingEvent {
    const Keyframe* keyframe;
    CSequenceInstance* instance;
};
const std::vector<SequencePendingEvent>& Sequence_PendingMessages();
const std::vector<SequencePendingEvent>& Sequence_PendingMoments();
void Sequence_ClearPending();
// Calls the bound function of each pending moment's first channel, in order.
void Sequence_DispatchMoments();
