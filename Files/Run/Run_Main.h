// Minimal stand-in for the frame loop's state that the host reads and writes (running flag,
// display-reset request, command-line switches, legacy joysticks), to be replaced by Run_Main.
#pragma once

struct DisplayResetRequest {
    int countdown = 0;              // frames until the display is reset; the reset happens at 1
    int width = -1, height = -1;    // pending client size
    bool windowSizeChanged = false;
};
extern DisplayResetRequest DisplayReset;

extern bool g_Running;              // the main loop goes on while set
extern bool g_Wallpaper;            // -wallpaper
extern bool g_NoDirectInput;        // -nodirectinput

void Joystick_CheckConnected();
