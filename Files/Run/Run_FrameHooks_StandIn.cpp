// Minimal stand-in for the frame phases of modules built elsewhere, to be replaced when they land.
#include "Files/Run/Run_FrameHooks_StandIn.h"

void FrameHook_AsyncNetworkEvents() {}
