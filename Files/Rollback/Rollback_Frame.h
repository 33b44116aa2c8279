// The rollback frame: the frame body while a rollback session exists, and the session listener.
//
// Rollback_Frame separates the simulated game from everything else. The update runs with the
// game's own random generator state (g_Rollback.randomState, swapped in and out around it), only
// when the back-end delivers every player's input, and can be run again for an earlier frame
// (Rollback_AdvanceFrame, through the listener's AdvanceFrame). Drawing and collection run once per
// real frame, with managed objects locked against change. The listener saves and restores the
// frame's state as a snapshot (Rollback_Snapshot.h) and turns session events into script structs
// and the rollback event (Other 78) on every instance.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameContext;
class SessionListener;

constexpr int32_t kRollbackStartEvent = 77, kRollbackSessionEvent = 78;   // subtypes of Other

void Rollback_Frame(FrameContext* context);
bool Rollback_AdvanceFrame();
void Rollback_CreatePlayerObjects();
SessionListener* Rollback_GetListener();
void Rollback_PrintStateSummary(const uint8_t* bytes, size_t size);
// Managed mode on or off, as a game is created or joined and as it ends: managed instances out of
// the collisions, and the write guard on managed instances' variables installed only meanwhile,
// so every other member store finds no guard to ask.
void Rollback_SetManagedMode(bool on);
