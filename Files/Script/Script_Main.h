// Script resources: the table of the game's scripts by index.
#pragma once

// Index of the script with this exact name, searched from the last script to the first; -1 when none.
int Script_FindIndex(const char* name);

// True when the index (or 100000 + index) names a script.
bool Script_IsValid(int index);
