// The run state the error report and the collector read (the shader queries live with the shaders).
#include "Files/Run/Run_Context.h"
EventContextState EventContext;
int NewRoom = kNewRoom_None;
bool Headless = false;
bool MainLoopRunning = false;
bool ArgumentRelative = false;
int Run_ExitCode = 0;

CRoom* Run_CurrentRoom = nullptr;
CInstance* Layer_ScriptInstance = nullptr;
CInstance* Camera_ScriptInstance = nullptr;
CInstance* Debug_EvalInstance = nullptr;
