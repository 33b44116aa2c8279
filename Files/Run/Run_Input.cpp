/*
 * Turns one frame's keyboard and mouse state into events on instances. HandleKeyboard walks the
 * frame's key tables; HandleMouse steps gestures, refreshes the mouse's room point, then sends
 * button, hover and wheel events in that order. Global events go to each instance the pass visits,
 * while local ones also need the room point to hit the instance, so the point must be refreshed
 * before they are sent.
 */
#include "Files/Run/Run_Input.h"
#include "Files/Code/Code_Profiler.h"

#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/Run/Input_Gesture.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_FramePasses.h"

#include <algorithm>

namespace {
int32_t g_mouseX = 0, g_mouseY = 0, g_previousMouseX = 0, g_previousMouseY = 0;

void DispatchToAll(int32_t type, int subtype)
{
    const int64_t stamp = Event_PassStamp();
    Pass_ForEachInstance(type, subtype, stamp, [&](CInstance* i, CEvent* e) { PerformInstanceHandler(i, e, type, subtype); });
}

// Buttons 1 to 3 give local subtypes 0 to 2 and global subtypes 50 to 52. A button pressed this
// frame counts as held even if it is already up again; with none held, local subtype 3 is sent
// instead.
void HeldButtons()
{
    bool any = false;
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonDown(b, 0) && !IO_MouseButtonPressed(b, 0)) continue;
        any = true;
        Input_DispatchLocalMouseEvent(b - 1);
        Input_DispatchMouseEvent(49 + b);
    }
    if (!any) Input_DispatchLocalMouseEvent(3);
}
} // namespace

void Input_DispatchKeyboardEvent(int subtype) { DispatchToAll(EVENT_KEYBOARD, subtype); }
void Input_DispatchKeyPressEvent(int subtype) { DispatchToAll(EVENT_KEYPRESS, subtype); }
void Input_DispatchKeyReleaseEvent(int subtype) { DispatchToAll(EVENT_KEYRELEASE, subtype); }
void Input_DispatchMouseEvent(int subtype) { DispatchToAll(EVENT_MOUSE, subtype); }

int32_t Input_MouseRoomX() { return g_mouseX; }
int32_t Input_MouseRoomY() { return g_mouseY; }

bool Instance_ContainsPoint(CInstance* i, float x, float y) { return i->CollisionPoint(x, y, true); }

// The hit test runs at each instance's turn, so an instance moved by an earlier handler of the
// same pass is tested where it stands now.
void Input_DispatchLocalMouseEvent(int subtype)
{
    const int64_t stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_MOUSE, subtype, stamp, [&](CInstance* i, CEvent* e) {
        if (Instance_ContainsPoint(i, float(g_mouseX), float(g_mouseY))) PerformInstanceHandler(i, e, EVENT_MOUSE, subtype);
    });
}

// The low two bits of mouseOver hold the state (1 over, 2 outside) and the next two say which of
// those bits changed. Going from outside to over gives 1 | ((2 ^ 1) << 2) = 13, which passes the
// enter test (4 and 1) and fails the leave test (8 and 2). All states are settled before the first
// handler runs.
void Input_UpdateHover()
{
    const int64_t s = Event_PassStamp();
    for (int sub : {10, 11}) {
        // A second visit, for an instance with both events, would find previous equal to now and
        // wipe the change bits; hence the stamp s against passes run at s - 1.
        Pass_ForEachInstance(EVENT_MOUSE, sub, s - 1, [&](CInstance* i, CEvent*) {
            Event_SetCreateStamp(i, s);
            const int previous = i->mouseOver & 3;
            const int now = Instance_ContainsPoint(i, float(g_mouseX), float(g_mouseY)) ? 1 : 2;
            i->mouseOver = int16_t(now | ((previous ^ now) << 2));
        });
    }
    int64_t stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_MOUSE, 10, stamp, [&](CInstance* i, CEvent* e) {
        if ((i->mouseOver & 4) && (i->mouseOver & 1)) PerformInstanceHandler(i, e, EVENT_MOUSE, 10);
    });
    stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_MOUSE, 11, stamp, [&](CInstance* i, CEvent* e) {
        if ((i->mouseOver & 8) && (i->mouseOver & 2)) PerformInstanceHandler(i, e, EVENT_MOUSE, 11);
    });
}

void HandleKeyboard()
{
    bool anyHeld = g_FrameInput.anyDown || g_FrameInput.anyPressed;
    bool anyPressed = g_FrameInput.anyPressed, anyReleased = g_FrameInput.anyReleased;
    // The frame copy's key tables are read directly: most keys have no state in a frame, so a
    // block of keys is passed over at once when none has (each block is looked at in its turn,
    // after the handlers of the keys before it).
    const FrameInput& in = g_FrameInput;
    constexpr int kBlock = 32;
    // The inner loops read whole blocks without checking the table's end.
    static_assert(IO_KEY_COUNT % kBlock == 0);
    for (int block = 0; block < IO_KEY_COUNT; block += kBlock) {
        uint8_t any = 0;
        for (int k = block; k < block + kBlock; ++k) any |= in.down[k] | in.pressed[k] | in.released[k];
        if (!any) continue;
        // Codes 0 and 1 serve below as the "no key" and "any key" subtypes, so the walk starts at
        // 8.
        for (int k = std::max(block, 8); k < block + kBlock; ++k) {
            if (!(in.down[k] | in.pressed[k] | in.released[k])) continue;
            // Read before the keyboard handlers run, so a handler that clears the key does not
            // suppress its press event. The released state is read after them.
            const bool pressed = in.pressed[k] != 0;
            if (in.down[k] || pressed) {
                Input_DispatchKeyboardEvent(k);
                anyHeld = true;
            }
            if (pressed) {
                Input_DispatchKeyPressEvent(k);
                anyPressed = true;
            }
            if (in.released[k]) {
                Input_DispatchKeyReleaseEvent(k);
                anyReleased = true;
            }
        }
    }
    Input_DispatchKeyboardEvent(anyHeld ? 1 : 0);
    Input_DispatchKeyPressEvent(anyPressed ? 1 : 0);
    Input_DispatchKeyReleaseEvent(anyReleased ? 1 : 0);
}

void HandleMouse()
{
    ProfilerNamed phase(kPhaseHandleMouse);
    // Gestures first: their events see the touches as they stood before this frame's mouse events.
    Gesture_Step();
    g_previousMouseX = g_mouseX;
    g_previousMouseY = g_mouseY;
    g_mouseX = Window_DeviceMouseRoomX(0);
    g_mouseY = Window_DeviceMouseRoomY(0);
    // Older games get held events before pressed ones, current ones after them.
    if (!g_CurrentGeneration) HeldButtons();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonPressed(b, 0)) continue;
        Input_DispatchLocalMouseEvent(b + 3);
        Input_DispatchMouseEvent(12);
        Input_DispatchMouseEvent(b + 52);
    }
    if (g_CurrentGeneration) HeldButtons();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_MouseButtonReleased(b, 0)) continue;
        Input_DispatchLocalMouseEvent(b + 6);
        Input_DispatchMouseEvent(13);
        Input_DispatchMouseEvent(b + 55);
    }
    Input_UpdateHover();
    if (IO_MouseWheelUp(0)) Input_DispatchMouseEvent(60);
    if (IO_MouseWheelDown(0)) Input_DispatchMouseEvent(61);
}
