// Minimal stand-in for the collision, movement, motion-planning and path built-ins of the game
// group, to be replaced by the collision and movement modules: queries find nothing (no instance,
// free places, no meeting), everything else does nothing.
#pragma once

struct RValue;
class CInstance;

void GameStandIn_FindsNoInstance(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void GameStandIn_FindsNone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);   // 0
void GameStandIn_IsFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);     // true
void GameStandIn_NoMeeting(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);   // false
void GameStandIn_DoesNothing(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
