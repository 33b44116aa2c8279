// Minimal stand-in for the gamepad layer, to be replaced by the gamepad module.
#include "Files/IO/Gamepad_Class.h"

void DInput_CreatePadPool() {}
void DInput_Init() {}
void DInput_Rescan() {}
void XInput_Rescan() {}
void Gamepad_Poll() {}
void Gamepad_Shutdown() {}
