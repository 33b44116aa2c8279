// Touch-gesture settings and their built-ins.
//
// The recognisers read these settings; scripts set and read them through the gesture_* built-ins,
// registered right after the interaction group for header versions 2 and above. Times are kept in
// microseconds, distances in inches, angles in degrees.
#pragma once

#include <cstdint>

struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    float pinchOppositeAngle = 45.0f;   // no built-in
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};
extern GestureSettings g_GestureSettings;

// The settings as at start: a game's gesture_* settings are not the next game's (the input's end,
// IO_End, and the gestures' clearing at shutdown).
void GestureSettings_Reset();

void InitFunctions_Gestures();
