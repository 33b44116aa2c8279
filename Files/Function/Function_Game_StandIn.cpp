// Minimal stand-in for the movement, motion-planning and path built-ins, to be replaced.
#include "Files/Function/Function_Game_StandIn.h"

#include "Files/Code/Code_RValue.h"

void GameStandIn_NoMeeting(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetBool(result, false); }
void GameStandIn_DoesNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
