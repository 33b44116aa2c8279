// The parts of the remote debugger link that the consoles and the error report use.
#pragma once

bool Debug_ConnectedFlag();                 // a debugger is attached
void Debug_AddConsoleText(const char* text);
bool Debug_IsConnected();
void Debug_PausedLoop();
void Debug_SetPendingError(const char* text);
