// Minimal stand-in for the gesture group's registrar (adds nothing), to be replaced by the
// gesture module.
#include "Files/IO/IO_Gesture.h"

void InitFunctions_Gestures() {}
