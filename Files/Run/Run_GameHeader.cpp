// Minimal stand-in for the game header pre-scan and the game options, to be replaced by the loader.
#include "Files/Run/Run_GameHeader.h"

GameHeaderInfoRecord GameHeaderInfo;
GameOptionsRecord GameOptions;
