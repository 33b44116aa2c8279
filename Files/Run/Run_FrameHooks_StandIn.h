// Minimal stand-in for the frame phases of modules built elsewhere (room drawing), to be replaced when they land.
// One function per phase: the frame loop calls these and nothing else of those modules.
#pragma once

void FrameHook_DrawRoom();              // draws the current room's layers and instances
