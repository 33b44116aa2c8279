// The maker-facing group of built-ins: virtual keys, URL opening, OS and device queries, the GUI
// layer's size, the application-surface switches, Base64 and digests of strings and files, the
// analytics and cloud calls (empty back-ends here), the input-replay controls, and the names of
// other platforms' features bound to two shared stub bodies. Also the pointer helpers of the
// gestures; the pause state the window reports is the frame loop's (Run_Pause.h).
#pragma once

#include <cstdint>

#include "Files/Code/Code_Function.h"

// Pointer helpers of the gesture recogniser: a device's pointer position in window coordinates
// (0 outside devices 0-9); the window-to-GUI mapping is GUI_WindowToGUI (Graphics_GUI.h).
int32_t IO_GetRawMouseX(int device);
int32_t IO_GetRawMouseY(int device);

// Shared stub bodies.
// Stub_BuiltinReturnZero, shared with the graphic group, is declared in Function_Graphics.h.
// Stub_ReturnMinusOne, shared with the game group, is declared in Function_Game.h.
