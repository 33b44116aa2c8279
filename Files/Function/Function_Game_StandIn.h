// Minimal stand-in for the movement, motion-planning and path built-ins of the game group, to be
// replaced by the movement and motion-planning modules: planning steps report no success,
// everything else does nothing.
#pragma once

struct RValue;
class CInstance;

void GameStandIn_NoMeeting(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);   // false
void GameStandIn_DoesNothing(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
