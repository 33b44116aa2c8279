// The game status of a run: score, lives, health and their captions, the status-display
// switches, the cursor sprite and transition kind, and the current room and view indices.
#pragma once

#include <cstdint>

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
extern bool Game_UseDeltaTime;          // the game runs on delta time (room_speed is the clock's rate)

// Puts the values above (and the current view) into their start state; releases old captions.
void Game_InitState();

// ---- Current room and view ------------------------------------------------------------------------
extern int32_t Room_CurrentIndex;       // index of the current room; -1 before the first
extern int32_t View_CurrentIndex;       // the view being drawn; 0 at start


