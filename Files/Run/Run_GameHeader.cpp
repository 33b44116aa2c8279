// The header and options records the host reads (filled by the data-file loader).
#include "Files/Run/Run_GameHeader.h"

GameHeaderInfoRecord GameHeaderInfo;
GameOptionsRecord GameOptions;
