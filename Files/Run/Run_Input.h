// Input event dispatch: keyboard, key press and key release events per key and for no key and
// any key; mouse button events on the instances under the mouse (hit test of the collision
// shape), global mouse events, mouse enter and leave, and the wheel. Only the object types that
// have an input event are visited (the per-event object lists).
#pragma once

#include <cstdint>

class CInstance;

void HandleKeyboard();
void HandleMouse();                             // only while the window is visible
void Input_DispatchKeyboardEvent(int subtype);  // Keyboard (5, subtype) to every instance having it
void Input_DispatchKeyPressEvent(int subtype);  // Key Press (9, subtype)
void Input_DispatchKeyReleaseEvent(int subtype);// Key Release (10, subtype)
void Input_DispatchMouseEvent(int subtype);     // Mouse (6, subtype): global, wheel, joystick
void Input_DispatchLocalMouseEvent(int subtype);// Mouse (6, subtype) to the instances under the mouse
void Input_UpdateHover();                       // hover states; Mouse Enter and Mouse Leave
bool Instance_ContainsPoint(CInstance* instance, float x, float y);   // the hit test
int32_t Input_MouseRoomX();                     // the mouse's room point this frame
int32_t Input_MouseRoomY();
