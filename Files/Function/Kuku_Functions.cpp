// Minimal stand-in for the maker-facing group's host services, to be replaced by Kuku_Functions.
#include "Files/Function/Kuku_Functions.h"

namespace {
int g_pauseRequests = 0;
} // namespace

void OS_RequestPause() { ++g_pauseRequests; }
int OS_PauseRequestsStandIn() { return g_pauseRequests; }
