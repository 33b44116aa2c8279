// Managed objects (rollback multiplayer): the mode and the managed-change lock that the instance
// commands obey. The rollback session sets them; creating or changing an instance reads them.
#pragma once

#include <cstdint>

// The managed-change lock: while the count is above 0, creating a managed instance is refused
// with "Unable to create managed object during draw or destroy event and before the rollback start
// event. " followed by the reason.
extern int32_t g_ManagedChangeLock;
extern const char* g_ManagedChangeReason;
// Raises the refusal and answers false when an instance of the object may not be created now.
bool Managed_MayCreateInstance(int32_t objectIndex);
// Managed-object mode: set by rollback_create_game and rollback_join_game.
extern bool g_ManagedObjectMode;
