// The run state the error report and the collector read. The two shader queries are a stand-in
// until the shader module lands.
#include "Files/Run/Run_Context.h"
EventContextState EventContext;
int NewRoom = kNewRoom_None;
bool Headless = false;
bool MainLoopRunning = false;
bool ArgumentRelative = false;
int Run_ExitCode = 0;

bool Shader_CompilingFragment() { return false; }
const char* Shader_CurrentName() { return ""; }

CRoom* Run_CurrentRoom = nullptr;
CInstance* Layer_ScriptInstance = nullptr;
CInstance* Camera_ScriptInstance = nullptr;
CInstance* Debug_EvalInstance = nullptr;
