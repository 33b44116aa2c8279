// Minimal stand-in for the gesture group's registrar, to be replaced by the gesture module.
#pragma once

void InitFunctions_Gestures();
