// State of the running game that the error report reads: what code is running and where. The
// plain part (event, pending room, process switches) is the core's (Code_RunState.h).
#pragma once

#include "Files/Code/Code_RunState.h"

const char* Event_NameForError(int type, int number);   // Run_EventNames

// Resource names for error texts; "<undefined>" for a missing resource.
const char* Object_Name(int index);
const char* Room_Name(int index);
const char* TimeLine_Name(int index);

// Shader compilation state for the report's shader wording.
bool Shader_CompilingFragment();
const char* Shader_CurrentName();

// The pointers the collector reads, set by their modules: the current room (Run_Room), and two of
// the three runtime-held dummy instances (layer scripts, the debugger's evaluator; the camera
// scripts' is drawing's, Graphics_Camera.h) that are extra roots of every collection while a room
// is current.
class CInstance;
struct CRoom;
extern CRoom* Run_CurrentRoom;
extern CInstance* Layer_ScriptInstance;
extern CInstance* Debug_EvalInstance;
