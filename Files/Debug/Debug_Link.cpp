// Minimal stand-in for the remote debugger link: no debugger ever attaches.
#include "Files/Debug/Debug_Link.h"

bool Debug_ConnectedFlag() { return false; }
void Debug_AddConsoleText(const char*) {}
bool Debug_IsConnected() { return false; }
void Debug_PausedLoop() {}
void Debug_SetPendingError(const char*) {}
