// Touch gestures: the recognisers and the events they raise.
//
// Every finger (input devices 0-9, button 1 down) that touches gets an undecided gesture, which
// turns into a tap or a drag; a tap may become a double tap or a drag. Beside them every finger
// also leaves a touch track (a ring of its recent samples in window pixels and inches), and pairs
// of tracks are watched for pinches and rotations. Recognisers queue events; one step posts and
// dispatches them (instance events on the instances under the gesture, global events on every
// instance that handles them), and the data maps stay readable until the next step empties the
// queue. Times are microseconds of the runtime clock, distances inches.
#pragma once

#include <cstdint>
#include <vector>

enum GestureKind : int32_t {
    GESTURE_TAP = 0, GESTURE_DOUBLE_TAP, GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK,
    GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_END,
    GESTURE_ROTATE_START, GESTURE_ROTATING, GESTURE_ROTATE_END,
};
constexpr int32_t kGestureEventType = 13;
constexpr int32_t kGestureGlobalBase = 64;   // global event subtype = 64 + kind

struct GestureEvent {
    int32_t kind = 0;
    int32_t dataMap = -1;                    // ds_map handed to the handlers as event_data
    std::vector<int32_t> instances;          // copy of the gesture's instance list when posted
};

inline int32_t Gesture_EventSubtype(int32_t kind, bool global) { return global ? kGestureGlobalBase + kind : kind; }
float Gesture_InchDistance(float dx, float dy);

void Gesture_Step();                         // once per frame from the mouse event step
void Gesture_ClearAll();                     // every gesture, track and queued event; counts handlers anew
const std::vector<GestureEvent>& Gesture_Queue();   // this step's events, in posting order
// The number of object types with a gesture event is counted on the first step; hosts without
// game data set it (0 turns the recognisers off).
void Gesture_SetHandlerCount(int32_t count);
