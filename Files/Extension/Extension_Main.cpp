// Minimal stand-in until extension libraries land: no extension functions exist.
#include "Files/Extension/Extension_Main.h"

int Extension_FindFunction(const char*) { return -1; }
