// Minimal stand-in for the frame phases of modules built elsewhere (room drawing, audio tick,
// texture load manager step, asynchronous events, splash drawing), to be replaced when they land.
// One function per phase: the frame loop calls these and nothing else of those modules.
#pragma once

void FrameHook_AudioTick();             // the audio engine's tick, before the frame body
void FrameHook_AudioApplyPending();     // the audio engine applies pending changes (each flush)
void FrameHook_TextureLoadStep();       // the texture load manager's step (draw phase)
void FrameHook_DrawRoom();              // draws the current room's layers and instances
void FrameHook_AsyncNetworkEvents();    // network and socket events (update step 4)
void FrameHook_AsyncOtherEvents();      // HTTP and other asynchronous events (update step 16)
bool FrameHook_SplashDraw(int frame);   // one splash frame (0-4); negative frees it
