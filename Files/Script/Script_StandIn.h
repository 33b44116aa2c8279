// Adds a script name to the stand-in script table (tests of name binding use it).
#pragma once
void Script_StandInAdd(const char* name);
