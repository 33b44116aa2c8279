// Minimal stand-in for the collision, movement, motion-planning and path built-ins, to be replaced.
#include "Files/Function/Function_Game_StandIn.h"

#include "Files/Code/Code_RValue.h"

void GameStandIn_FindsNoInstance(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, -4); }
void GameStandIn_FindsNone(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, 0); }
void GameStandIn_IsFree(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetBool(result, true); }
void GameStandIn_NoMeeting(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetBool(result, false); }
void GameStandIn_DoesNothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
