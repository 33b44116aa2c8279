// Minimal stand-in for the game status, room-change and event-broadcast state of the instance and
// main-loop module, to be replaced by that module: score, lives, health and their captions, the
// status-display switches, the current room and view indices, the room-change request and the
// list of instances whose depth changed.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CInstance;
struct CountedString;

// ---- Game status (set by Game_InitState) ---------------------------------------------------------
extern int32_t Game_Score;              // 0
extern int32_t Game_Lives;              // -1
extern double Game_Health;              // 100
extern uint8_t Game_ShowScore;          // 1
extern uint8_t Game_ShowLives;          // 0
extern uint8_t Game_ShowHealth;         // 0
extern uint8_t Game_ShowScoreWritten;   // set once show_score is written; kept by the game save
extern CountedString* Game_CaptionScore;    // null: no text
extern CountedString* Game_CaptionLives;    // null: no text
extern CountedString* Game_CaptionHealth;   // "Health: "
extern int32_t Game_CursorSprite;       // -1
extern int32_t Game_TransitionKind;     // 0
extern int32_t Game_Id;                 // 0
extern uint8_t Game_ArgumentRelative;   // cleared by the event dispatcher before each event
extern int32_t EventData_Map;          // ds_map id of the message event being dispatched; -1
extern bool Game_UseDeltaTime;          // the game runs on delta time (room_speed is the clock's rate)

// Puts the values above (and the current view) into their start state; releases old captions.
void Game_InitState();

// ---- Current room and view ------------------------------------------------------------------------
extern int32_t Room_CurrentIndex;       // index of the current room; -1 before the first
extern int32_t View_CurrentIndex;       // the view being drawn; 0 at start

// Requests a room change (room-change state in NewRoom): refused with "Unable to change room when
// exiting the game\n" on the error console while the game ends or aborts; a room that does not
// exist raises "Unexisting room number: <n>" and sets the state to abort.
void Room_Goto(int32_t room);

// ---- Event broadcast ------------------------------------------------------------------------------
// Performs the event on every live instance of the current room; nothing while a room change is
// pending. The stand-in records the calls instead of running code.
void PerformEventAll(int type, int subtype);
const std::vector<std::pair<int, int>>& PerformEventAll_Calls();
constexpr int kEventType_Other = 7;

// ---- Depth changes --------------------------------------------------------------------------------
// Instances whose depth changed since the last flush; each appears once (the list doubles when full).
void Instance_QueueDepthChange(CInstance* instance);
const std::vector<CInstance*>& Instance_DepthChanged();
