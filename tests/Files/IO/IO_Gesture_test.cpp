/*
 * Sets and reads gesture settings by name through the built-in function table and checks some
 * against g_GestureSettings, after InitFunctions_Gestures has run in each test.
 */
#include "Files/IO/IO_Gesture.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"

#include <gtest/gtest.h>

namespace {

// Every call passes exactly one argument; a getter gets a default-constructed RValue.
RValue Call(const char* name, RValue arg = RValue())
{
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
    RValue result;
    BuiltinTable_CallByIndex(id, result, nullptr, nullptr, 1, &arg);
    return result;
}

TEST(GestureSettings, TimesAreStoredInMicrosecondsAndReadBackInSeconds)
{
    InitFunctions_Gestures();
    EXPECT_DOUBLE_EQ(Call("gesture_get_drag_time").real, 0.16);
    Call("gesture_double_tap_time", RValue(0.25));
    EXPECT_EQ(g_GestureSettings.doubleTapTime, 250000);
    EXPECT_DOUBLE_EQ(Call("gesture_get_double_tap_time").real, 0.25);
    // 0.0000019 s is 1.9 microseconds, stored as 1.
    Call("gesture_rotate_time", RValue(0.0000019));   // truncated, not rounded
    EXPECT_EQ(g_GestureSettings.rotateTime, 1);
}

TEST(GestureSettings, FloatsAndTapCountRoundTrip)
{
    InitFunctions_Gestures();
    Call("gesture_pinch_angle_away", RValue(30.5));
    EXPECT_DOUBLE_EQ(Call("gesture_get_pinch_angle_away").real, 30.5);
    EXPECT_EQ(Call("gesture_get_tap_count").real, 1.0);
    // A bool is accepted for the count: false reads back as 0.0.
    Call("gesture_tap_count", RValue(false));
    EXPECT_EQ(Call("gesture_get_tap_count").real, 0.0);
    EXPECT_FLOAT_EQ(g_GestureSettings.pinchOppositeAngle, 45.0f);
}

} // namespace
