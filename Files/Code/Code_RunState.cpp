// The run state the core reads.
#include "Files/Code/Code_RunState.h"

EventContextState EventContext;
int NewRoom = kNewRoom_None;
bool Headless = false;
bool MainLoopRunning = false;
bool ArgumentRelative = false;
int Run_ExitCode = 0;
bool g_VMTrace = false;
bool g_VMBadRefsIgnore = false;
