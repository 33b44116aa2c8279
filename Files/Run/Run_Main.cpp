// Minimal stand-in for the frame loop's host-facing state, to be replaced by Run_Main.
#include "Files/Run/Run_Main.h"

DisplayResetRequest DisplayReset;
bool g_Running = false;
bool g_Wallpaper = false;
bool g_NoDirectInput = false;

void Joystick_CheckConnected() {}
