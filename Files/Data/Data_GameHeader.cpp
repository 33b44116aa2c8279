// The header and options records the host reads (filled by the data-file loader).
#include "Files/Data/Data_GameHeader.h"

GameHeaderInfoRecord GameHeaderInfo;
GameOptionsRecord GameOptions;
