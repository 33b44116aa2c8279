// Game options as start-up reads and applies them: the OPTN chunk (two layouts) and the options.ini
// file beside the game file. The values are the data view's (Files/Data/Data_Options.h).
//
// Option_Init runs at every data-file load and returns the chunk's options to their defaults; the
// OPTN chunk then sets them once. options.ini is read earlier, at start-up, and Option_Init leaves
// its switches alone. Each option is applied to the module it governs where that module exists
// (cursor and Alt+Enter to the window, copy on write to arrays, sandbox off to the file layer,
// errors abort and the error dialog to the error report).
#pragma once

#include "Files/Data/Data_Options.h"

class IniFile;

void Option_Init();
bool Option_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
void ReadOptionsIni(IniFile* ini);
void ReadOptionsIniPreGraphics(IniFile* ini);
