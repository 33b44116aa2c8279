// Minimal stand-in until extension libraries land: no extension functions exist.
#include "Files/Extension/Extension_Main.h"

int Extension_FindFunction(const char*) { return -1; }
bool Extension_GetFunction(int, int*, int*) { return false; }
void Extension_CallExternal(CInstance*, CInstance*, int, int, RValue*, RValue*) {}
void Extension_CallNative(CInstance*, CInstance*, int, int, RValue*, RValue*) {}
