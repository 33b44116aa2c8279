// The update half of a frame and the end-of-step flush.
//
// Run_Update advances every instance's previous position and image, then runs the event passes
// in a fixed order (Begin Step, network events, timelines, time sources, alarms, keyboard,
// joysticks, mouse, Step, motion, outside and boundary, other asynchronous events, collisions,
// End Step). Changes that scripts request during a pass (activation, object change, depth) are
// queued and applied by UpdateActiveLists after the pass, so a pass always walks stable lists;
// after each flush the update stops as soon as a room change is pending. Destroyed instances stay
// listed, marked and skipped, until the room removes them at the draw step or a room change.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

void Run_Update();
void UpdateActiveLists();               // the flush; safe to call at any time
void Run_ResortDepths();                // re-links the instances whose depth changed
void Run_FlushActivations();            // the room's activation step; empties the list
void Run_ForgetInstance(CInstance* instance);   // out of every pending list
void Run_ClearPendingLists();           // empties the object-change and depth-change lists
void Run_AdvanceImage(CInstance* instance);

// Sprites played by a sequence of their own (layer mode): the image follows a head over the
// sequence's sprite-frames track. The track of a sprite's sequence, or null when it has none.
struct CSprite;
struct SequenceTrack;
const SequenceTrack* Run_SpriteFramesTrack(const CSprite* sprite);
// Moves the head to `head` under the sequence's loop mode and shows the frame there. Unless
// `jumped` (a script set the image), the message keyframes crossed go to the frame's sprite
// messages; passing an end of the sequence raises Animation End.
void Run_SetImageSequenceHead(CInstance* instance, float head, bool jumped);

// Instances whose depth changed since the last flush; each appears once, in queueing order.
void Instance_QueueDepthChange(CInstance* instance);
const std::vector<CInstance*>& Instance_DepthChanged();

// Links an instance into the room's active list by its depth: behind every instance of equal or
// smaller sort depth; its sort depth becomes its depth.
struct CRoom;

