// Minimal stand-in for the frame phases of modules built elsewhere (network events), to be replaced when they land.
// One function per phase: the frame loop calls these and nothing else of those modules.
#pragma once

void FrameHook_AsyncNetworkEvents();    // network and socket events (update step 4)
