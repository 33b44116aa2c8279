/*
 * Plays scripted finger tracks into the gesture recogniser and checks which events each step posts
 * and what their data maps hold. Finger() writes a contact straight into g_FrameInput, where it
 * stays until changed; Frame() then runs one step and returns the posted kinds, and Value() reads
 * a number from the map of one event of that same step. Values must therefore be read before the
 * next Frame(). Input, settings, handler count and clock are global, so the fixture resets them
 * around each test.
 */
#include "Files/Run/Input_Gesture.h"

#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/IO/IO_Gesture.h"
#include "Files/IO/IO_Main.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

namespace {

// Scripted touch tracks: each Frame() sets the fingers, advances the virtual clock by one frame
// (1/60 s unless told otherwise) and runs one gesture step.
class GestureTrack : public testing::Test {
protected:
    void SetUp() override
    {
        Timing_SetSource(&clock);
        g_GestureSettings = GestureSettings{};
        Gesture_ClearAll();
        // One handler is enough to make the recogniser run; with a count of 0 it posts nothing, as
        // the last test shows.
        Gesture_SetHandlerCount(1);
        // Contacts live in global input, so a test that ended with a finger down would otherwise
        // hand it to the next one.
        for (auto& d : g_FrameInput.devices) d.down[1] = 0;
    }
    void TearDown() override
    {
        Gesture_ClearAll();
        // The clock is a member of this fixture, so the timing code must let go of it before the
        // fixture is destroyed.
        Timing_SetSource(nullptr);
    }
    static void Finger(int device, bool down, int x = 0, int y = 0)
    {
        g_FrameInput.devices[device].down[1] = down;
        // A lift leaves the old coordinates in place, so the lifting step sees no extra movement
        // and a tap still reports where the finger was.
        if (down) g_FrameInput.devices[device].x = x, g_FrameInput.devices[device].y = y;
    }
    // The kinds posted by one step.
    std::vector<int> Frame(int64_t micros = 16667)
    {
        clock.Advance(micros);
        Gesture_Step();
        std::vector<int> kinds;
        for (const GestureEvent& e : Gesture_Queue()) kinds.push_back(e.kind);
        return kinds;
    }
    // The index k counts within the queue of the last step, and at() throws when it is too large.
    // -999 stands for a missing map or key, since 0 is a valid answer for keys such as "touch" and
    // "isflick".
    static double Value(int k, const char* key)
    {
        CDS_Map* m = DsMap_Get(Gesture_Queue().at(size_t(k)).dataMap);
        if (!m) return -999;
        RValue name;
        RValue_InitString(&name, key);
        CDS_MapEntry* e = m->Find(&name);
        RValue_FreeIfRef(&name);
        return e ? e->m_Value.real : -999;
    }
    VirtualTimingSource clock;
};

using Kinds = std::vector<int>;

TEST_F(GestureTrack, QuickTouchIsOneTapWithItsPosition)
{
    Finger(0, true, 40, 50);
    EXPECT_EQ(Frame(), Kinds{});
    EXPECT_EQ(Frame(), Kinds{});
    Finger(0, false);
    ASSERT_EQ(Frame(), Kinds{GESTURE_TAP});
    EXPECT_EQ(Value(0, "tapcount"), 1);
    EXPECT_EQ(Value(0, "rawposX"), 40);
    EXPECT_EQ(Value(0, "rawposY"), 50);
    EXPECT_EQ(Value(0, "touch"), 0);
    // The tap waits out the double-tap time and finishes silently.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(Frame(), Kinds{});
}

TEST_F(GestureTrack, SecondTapNearbyCountsAndRaisesDoubleTap)
{
    for (bool counting : {true, false}) {
        SCOPED_TRACE(counting);
        // Starts the second round without the first round's taps. It also restores the default
        // settings, so tapCount has to be set after it.
        SetUp();
        g_GestureSettings.tapCount = counting;
        Finger(0, true, 100, 100);
        Frame();
        Finger(0, false);
        Kinds first = Frame();
        Frame();
        Finger(0, true, 102, 101);
        Kinds second = Frame();
        Kinds between = Frame();
        Finger(0, false);
        Kinds last = Frame();
        if (counting) {
            EXPECT_EQ(first, Kinds{GESTURE_TAP});
            EXPECT_EQ(second, Kinds{});
            EXPECT_EQ(between, Kinds{});
            // Both events come in the step of the second lift, tap first, so index 0 below is the
            // tap that carries the count of 2.
            ASSERT_EQ(last, (Kinds{GESTURE_TAP, GESTURE_DOUBLE_TAP}));
            EXPECT_EQ(Value(0, "tapcount"), 2);
        } else {
            EXPECT_EQ(first, Kinds{});
            EXPECT_EQ(second, Kinds{});
            EXPECT_EQ(between, Kinds{});
            EXPECT_EQ(last, Kinds{GESTURE_DOUBLE_TAP});
        }
    }
}

TEST_F(GestureTrack, HeldFingerDragsWithoutDraggingWhenStill)
{
    Finger(0, true, 10, 10);
    Kinds all;
    // Twelve frames are about 0.2 s: holding alone starts the drag, and with no change of position
    // no dragging event follows.
    for (int k = 0; k < 12; ++k)
        for (int kind : Frame()) all.push_back(kind);
    EXPECT_EQ(all, Kinds{GESTURE_DRAG_START});
    Finger(0, false);
    ASSERT_EQ(Frame(), Kinds{GESTURE_DRAG_END});
    EXPECT_EQ(Value(0, "isflick"), 0);
}

TEST_F(GestureTrack, FastLastMoveEndsDragWithFlick)
{
    Finger(0, true, 10, 10);
    Frame();
    Finger(0, true, 60, 10);   // half an inch in a frame: a drag at once
    EXPECT_EQ(Frame(), Kinds{GESTURE_DRAG_START});
    Finger(0, true, 70, 10);
    ASSERT_EQ(Frame(), Kinds{GESTURE_DRAGGING});
    // The difference is taken from the previous step (70 - 60), while the start position is that
    // of the press, 10, and not the 60 at which the drag was recognised.
    EXPECT_EQ(Value(0, "rawdiffX"), 10);
    EXPECT_EQ(Value(0, "rawstartposX"), 10);
    Finger(0, true, 75, 10);
    ASSERT_EQ(Frame(), Kinds{GESTURE_DRAGGING});
    Finger(0, false);
    // The lift itself: velocity from the last per-frame move (5 px in 1/60 s = 3.1 inch/s).
    ASSERT_EQ(Frame(), (Kinds{GESTURE_DRAG_END, GESTURE_FLICK}));
    EXPECT_EQ(Value(0, "isflick"), 1);
}

TEST_F(GestureTrack, FingersMovingApartPinchOut)
{
    Finger(0, true, 100, 100);
    Finger(1, true, 200, 100);
    Frame();
    // The distance between the fingers grows from 100 to 140 px. This step only detects the pinch;
    // the start event comes one step later, with the fingers unmoved.
    Finger(0, true, 80, 100);
    Finger(1, true, 220, 100);
    Kinds detect = Frame();
    // Kinds are counted, not compared as a whole list, because other gestures of the two fingers
    // may share the queue.
    EXPECT_EQ(std::count(detect.begin(), detect.end(), GESTURE_PINCH_START), 0);
    ASSERT_EQ(Frame().front(), GESTURE_PINCH_START);
    EXPECT_EQ(Value(0, "rawmidpointX"), 150);
    EXPECT_EQ(Value(0, "relativescale"), 1);
    Finger(0, true, 60, 100);
    Finger(1, true, 240, 100);
    Kinds out = Frame();
    ASSERT_EQ(std::count(out.begin(), out.end(), GESTURE_PINCH_OUT), 1);
    const size_t at = size_t(std::find(out.begin(), out.end(), GESTURE_PINCH_OUT) - out.begin());
    // The scale is the present distance over the one at the pinch start: (240 - 60) / (220 - 80) =
    // 180 / 140, about 1.286.
    EXPECT_NEAR(Value(int(at), "absolutescale"), 180.0 / 140.0, 1e-5);
    Finger(0, false);
    Kinds end = Frame();   // the track reads ended in the step the finger lifts
    EXPECT_EQ(std::count(end.begin(), end.end(), GESTURE_PINCH_END), 1);
}

TEST_F(GestureTrack, TurningFingersRotateWithContinuousAngleAcrossZero)
{
    // Finger 2 circles finger 1 at 100 px, starting just left of straight down (θ near 2π) and
    // passing θ = 0 while turning 2° a frame.
    auto place = [&](double degrees) {
        const double r = degrees / 57.295776;
        Finger(0, true, 200, 200);
        // Sine goes to x and cosine to y, so 0 degrees is straight down on a screen whose y grows
        // downwards. At -20 degrees the finger is at (166, 294).
        Finger(1, true, 200 + int(std::lround(100 * std::sin(r))), 200 + int(std::lround(100 * std::cos(r))));
    };
    double angle = -20;
    bool started = false;
    double last = 0;
    // The angles run from -20 to 22 degrees, a turn of 42 in all, which is the upper bound below;
    // a wrapped angle would miss the range by a full circle.
    for (int k = 0; k < 22; ++k, angle += 2) {
        place(angle);
        Kinds got = Frame();
        for (size_t j = 0; j < got.size(); ++j) {
            if (got[j] == GESTURE_ROTATE_START) started = true;
            if (got[j] == GESTURE_ROTATING) last = Value(int(j), "absoluteangle");
        }
    }
    EXPECT_TRUE(started);
    EXPECT_GT(last, 10.0);   // accumulated, no jump by 360 at the crossing
    EXPECT_LT(last, 42.0);
}

TEST_F(GestureTrack, NoHandlersMeansNoRecogniser)
{
    Gesture_SetHandlerCount(0);
    Finger(0, true, 10, 10);
    Frame();
    Finger(0, false);
    EXPECT_EQ(Frame(), Kinds{});
}

} // namespace
