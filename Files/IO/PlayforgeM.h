// Host paths of the program entry module (the folders the file sandbox is built on).
#pragma once

const char* GetBundlePrePend();   // folder of the game data file, absolute, trailing separator
const char* GetSavePrePend();     // the game's save area, absolute, trailing separator
