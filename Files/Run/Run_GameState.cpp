/*
 * Holds the run's status as plain globals that other code reads and writes directly.
 * Game_InitState puts the status values and the current view back to their start state but leaves
 * Room_CurrentIndex alone. The health caption is null until its first call.
 */
#include "Files/Run/Run_GameState.h"

#include "Files/Code/Code_String.h"

int32_t Game_Score = 0;
int32_t Game_Lives = -1;
double Game_Health = 100;
uint8_t Game_ShowScore = 1;
uint8_t Game_ShowLives = 0;
uint8_t Game_ShowHealth = 0;
uint8_t Game_ShowScoreWritten = 0;
CountedString* Game_CaptionScore = nullptr;
CountedString* Game_CaptionLives = nullptr;
CountedString* Game_CaptionHealth = nullptr;
int32_t Game_CursorSprite = -1;
int32_t Game_TransitionKind = 0;
int32_t Game_Id = 0;
uint8_t Game_ArgumentRelative = 0;
bool Game_UseDeltaTime = false;
int32_t Room_CurrentIndex = -1;
int32_t View_CurrentIndex = 0;

namespace {
// The variable owns its record, so the old one is released before the pointer is overwritten; null
// text leaves a null caption.
void SetCaption(CountedString*& caption, const char* text)
{
    if (caption) CountedString_ReleaseRecord(caption);
    caption = text ? CountedString_Create(text) : nullptr;
}
} // namespace

void Game_InitState()
{
    Game_Score = 0;
    Game_Lives = -1;
    Game_Health = 100;
    Game_ShowScore = 1;
    Game_ShowLives = 0;
    Game_ShowHealth = 0;
    Game_CursorSprite = -1;
    Game_TransitionKind = 0;
    Game_Id = 0;
    View_CurrentIndex = 0;
    SetCaption(Game_CaptionScore, nullptr);
    SetCaption(Game_CaptionLives, nullptr);
    SetCaption(Game_CaptionHealth, "Health: ");
}

