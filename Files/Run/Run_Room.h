// Room switching, game start, restart and end.
//
// A game runs one room at a time. Scripts ask for a change by setting the pending room change
// (NewRoom: -1 none, -100 game end, -200 restart, -400 abort, or a room index), always through
// Command_GotoRoom and friends, which validate the index before storing it; the frame loop
// carries the change out at the end of the frame (HandleNewRoom). States and moves:
//
//   no room --StartGame--> room r --HandleNewRoom(index)--> EndRoom, StartRoom(index) --> room s
//   room r --HandleNewRoom(-200)--> EndGame, StartGame --> first room again
//   room r --HandleNewRoom(-100 / -400)--> not running; the program entry calls EndGame
//
// EndRoom runs Room End (and at game end Game End and Clean Up), carries persistent instances
// to the next room, and keeps a persistent room's state for the next visit; StartRoom makes the
// room's instances, runs their Pre-Create and Create in placement order, Game Start for the first
// room, the room's creation code, then Room Start. Instances that leave the game are handed to
// the collector, never leaked.
#pragma once

#include <cstdint>
#include <vector>

struct CRoom;
class CInstance;

// The pending room-change codes besides a room index.
constexpr int kNewRoom_GameEnd = -100;
constexpr int kNewRoom_Restart = -200;
constexpr int kNewRoom_Load = -300;

extern bool Run_GameRunning;            // running: from Run_BeginGame until the game ends
extern bool Run_WaitingForDebugger;
extern int32_t Run_DrawnFrames;         // frames drawn since the game (re)started

bool HandleNewRoom();                   // carries out NewRoom; true when the game has ended
void SwitchRoom(int32_t index);
void EndRoom(bool gameEnding);
void StartRoom(int32_t index, bool first);
void StartGame();
void EndGame();                         // script exceptions are reported, not passed on
// The game's first start, once start-up has waited for a debugger that was asked to connect: the
// game starts unless it runs already, and the frame stops waiting.
void Run_BeginGame();
void Game_Prepare();
void Run_InitGlobals();
void Run_ResetGlobals();
void Run_SetCurrentRoom(CRoom* room);
void Run_FreePersistentInstances();
void Room_FreeAll();                    // live rooms and the room array
CRoom* Run_LiveRoom(int32_t index);     // the live copy of a room, or null
std::vector<CRoom*>& Run_LiveRooms();   // the live copies by room index (the game load replaces them)
int32_t Room_CountPresent();

// Removes the dead instances of the room (destroyed or pending destroy) and hands them to the
// collector.

// ---- Room and game commands -------------------------------------------------------------------
void Command_GotoRoom(int32_t room);
void Command_GotoNext();
void Command_GotoPrevious();
void Command_GameRestart();
void Command_GameEnd();                 // runs the game-end code once, then asks for the end
bool Command_GameEnding();              // while the game-end code runs
int32_t Command_GameEndCodeCount();     // -1 once the game-end code ran
