/*
 * Keeps the one live set of gesture settings and gives scripts a setter and a getter for its
 * tunable values. Each template takes a member pointer, so one function body serves all fields of
 * its kind, and the table binds script names to the instances. InitFunctions_Gestures hands that
 * table over for registration. Values written by a script stay in force until
 * GestureSettings_Reset.
 */
#include "Files/IO/IO_Gesture.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"

GestureSettings g_GestureSettings;

void GestureSettings_Reset() { g_GestureSettings = GestureSettings{}; }

namespace {

// Setters check nothing and set no result; time setters take seconds.
template <int64_t GestureSettings::*Field>
void SetTime(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Whole microseconds are stored: 0.25 s becomes 250000, and the cast drops any smaller
    // fraction.
    g_GestureSettings.*Field = static_cast<int64_t>(KKGR(args, 0) * 1000000.0);
}
template <int64_t GestureSettings::*Field>
void GetTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The double divisor keeps the fraction: 160000 reads back as 0.16, where integer division
    // would give 0.
    result = static_cast<double>(g_GestureSettings.*Field) / 1000000.0;
}
template <float GestureSettings::*Field>
void SetFloat(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_GestureSettings.*Field = KKGF(args, 0);
}
template <float GestureSettings::*Field>
void GetFloat(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Widening shows the float's rounding, so a stored 0.1f reads as about 0.1000000015.
    result = static_cast<double>(g_GestureSettings.*Field);
}
void SetTapCount(RValue&, CInstance*, CInstance*, int, RValue* args) { g_GestureSettings.tapCount = KKGB(args, 0); }
void GetTapCount(RValue& result, CInstance*, CInstance*, int, RValue*) { result = g_GestureSettings.tapCount ? 1.0 : 0.0; }

using S = GestureSettings;
// The last column must match what the function reads: setters use argument 0, getters use none.
const BuiltinRow kGestureBuiltins[] = {
    {"gesture_drag_time", SetTime<&S::dragTime>, 1},
    {"gesture_drag_distance", SetFloat<&S::dragDistance>, 1},
    {"gesture_flick_speed", SetFloat<&S::flickSpeed>, 1},
    {"gesture_double_tap_time", SetTime<&S::doubleTapTime>, 1},
    {"gesture_double_tap_distance", SetFloat<&S::doubleTapDistance>, 1},
    {"gesture_pinch_distance", SetFloat<&S::pinchDistance>, 1},
    {"gesture_pinch_angle_towards", SetFloat<&S::pinchAngleTowards>, 1},
    {"gesture_pinch_angle_away", SetFloat<&S::pinchAngleAway>, 1},
    {"gesture_rotate_time", SetTime<&S::rotateTime>, 1},
    {"gesture_rotate_angle", SetFloat<&S::rotateAngle>, 1},
    {"gesture_tap_count", SetTapCount, 1},
    {"gesture_get_drag_time", GetTime<&S::dragTime>, 0},
    {"gesture_get_drag_distance", GetFloat<&S::dragDistance>, 0},
    {"gesture_get_flick_speed", GetFloat<&S::flickSpeed>, 0},
    {"gesture_get_double_tap_time", GetTime<&S::doubleTapTime>, 0},
    {"gesture_get_double_tap_distance", GetFloat<&S::doubleTapDistance>, 0},
    {"gesture_get_pinch_distance", GetFloat<&S::pinchDistance>, 0},
    {"gesture_get_pinch_angle_towards", GetFloat<&S::pinchAngleTowards>, 0},
    {"gesture_get_pinch_angle_away", GetFloat<&S::pinchAngleAway>, 0},
    {"gesture_get_rotate_time", GetTime<&S::rotateTime>, 0},
    {"gesture_get_rotate_angle", GetFloat<&S::rotateAngle>, 0},
    {"gesture_get_tap_count", GetTapCount, 0},
};

} // namespace

void InitFunctions_Gestures()
{
    BuiltinRows_Add(kGestureBuiltins);
}
