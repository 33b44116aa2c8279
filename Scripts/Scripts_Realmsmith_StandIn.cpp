// stand-in: the Save/Load panel and the export draw nothing until their file is written.
#include "Scripts/Scripts_Realmsmith.h"

void Realmsmith_DrawSaveLoadPanel(CInstance*, CInstance*, bool) {}
void Realmsmith_Export(CInstance*, CInstance*) {}
