// Minimal stand-in for the gamepad layer's entry points the window and the input step call, to be
// replaced by the gamepad module.
#pragma once

void DInput_CreatePadPool();
void DInput_Init();
void DInput_Rescan();
void XInput_Rescan();
void Gamepad_Poll();
void Gamepad_Shutdown();
