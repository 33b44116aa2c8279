// Minimal stand-in for the game status state of the instance and main-loop module, to be replaced.
#include "Files/Run/Run_GameState.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"
#include "Files/Room/Room_Resource.h"
#include "Files/Run/Run_Context.h"

#include <algorithm>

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
int32_t EventData_Map = -1;
bool Game_UseDeltaTime = false;
int32_t Room_CurrentIndex = -1;
int32_t View_CurrentIndex = 0;

namespace {
std::vector<std::pair<int, int>> g_eventCalls;
std::vector<CInstance*> g_depthChanged;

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

void Room_Goto(int32_t room)
{
    if (NewRoom == -100 || NewRoom == kNewRoom_Abort) {
        g_ErrorConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    Game_TransitionKind = 0;
    NewRoom = room;
    if (!Room_Exists(room)) {
        RaiseRuntimeError("Unexisting room number: %d", room);
        NewRoom = kNewRoom_Abort;
    }
}

void PerformEventAll(int type, int subtype)
{
    if (NewRoom != kNewRoom_None) return;
    g_eventCalls.emplace_back(type, subtype);
}

const std::vector<std::pair<int, int>>& PerformEventAll_Calls() { return g_eventCalls; }

void Instance_QueueDepthChange(CInstance* instance)
{
    if (std::find(g_depthChanged.begin(), g_depthChanged.end(), instance) != g_depthChanged.end()) return;
    if (g_depthChanged.size() == g_depthChanged.capacity()) g_depthChanged.reserve(std::max<size_t>(16, g_depthChanged.size() * 2));
    g_depthChanged.push_back(instance);
}

const std::vector<CInstance*>& Instance_DepthChanged() { return g_depthChanged; }
