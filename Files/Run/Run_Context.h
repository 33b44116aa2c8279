// State of the running game that the error report reads: what code is running and where.
#pragma once

constexpr int kEventType_RoomCreation = -2;
constexpr int kEventType_None = -1;
constexpr int kEventType_TimelineMoment = 100000;

struct EventContextState {
    int eventType = kEventType_None;    // -2 room creation code, -1 none, 100000 timeline, >= 0 event
    int eventNumber = 0;                // event subtype, or the timeline moment
    int objectIndex = -1;               // object type, or timeline index
    int actionIndex = 0;                // the report adds 1
    int roomIndex = -1;
};
extern EventContextState EventContext;

// Pending room change: -1 none, -100 game end, -200 restart, -300 load game, -400 abort.
constexpr int kNewRoom_None = -1;
constexpr int kNewRoom_Abort = -400;
extern int NewRoom;

extern bool Headless;                   // -headless

const char* Event_NameForError(int type, int number);   // Run_EventNames

// Resource names for error texts; "<undefined>" for a missing resource.
const char* Object_Name(int index);
const char* Room_Name(int index);
const char* TimeLine_Name(int index);

// Shader compilation state for the report's shader wording.
bool Shader_CompilingFragment();
const char* Shader_CurrentName();

extern bool MainLoopRunning;            // set while the main loop runs
extern bool ArgumentRelative;           // the argument_relative switch, cleared for every event run
extern int Run_ExitCode;                // the process exit code

// The pointers the collector reads, set by their modules: the current room (Run_Room), and the three
// runtime-held dummy instances (layer scripts, camera scripts, the debugger's evaluator) that are
// extra roots of every collection while a room is current.
class CInstance;
struct CRoom;
extern CRoom* Run_CurrentRoom;
extern CInstance* Layer_ScriptInstance;
extern CInstance* Camera_ScriptInstance;
extern CInstance* Debug_EvalInstance;
