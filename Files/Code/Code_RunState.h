// What the running game tells the core: the event being run (the error report names it), the
// pending room change, and the process switches. The frame loop and start-up set them; the core
// only reads them, so it needs nothing of the instances or rooms to report an error.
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
extern bool MainLoopRunning;            // set while the main loop runs
extern bool ArgumentRelative;           // the argument_relative switch, cleared for every event run
extern int Run_ExitCode;                // the process exit code

// The interpreter's switches: an instruction trace on the debug console, and bad references (an
// instance that is not there) read as undefined and stored nowhere instead of raising.
extern bool g_VMTrace;
extern bool g_VMBadRefsIgnore;
