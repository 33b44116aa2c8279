// The run state the error report and the collector read (the shader queries live with the shaders,
// the plain switches with the core).
#include "Files/Run/Run_Context.h"

CRoom* Run_CurrentRoom = nullptr;
CInstance* Layer_ScriptInstance = nullptr;
CInstance* Debug_EvalInstance = nullptr;
