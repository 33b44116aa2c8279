// The movement, path and motion-planning built-ins of the game group, and its game save and load
// built-ins. Their rows stay in the game group's table (Function_Game.cpp), whose order fixes
// their indices; the operations behind them are in Files/Run (Run_Path, Run_Planning,
// Run_MotionGrid, Run_GameSave).
#pragma once

struct RValue;
class CInstance;

#define KK_MOVEMENT_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
KK_MOVEMENT_BUILTIN(F_MotionSet);
KK_MOVEMENT_BUILTIN(F_MotionAdd);
KK_MOVEMENT_BUILTIN(F_MoveTowardsPoint);
KK_MOVEMENT_BUILTIN(F_MoveSnap);
KK_MOVEMENT_BUILTIN(F_MoveWrap);
KK_MOVEMENT_BUILTIN(F_MoveRandom);
KK_MOVEMENT_BUILTIN(F_MoveContactSolid);
KK_MOVEMENT_BUILTIN(F_MoveContactAll);
KK_MOVEMENT_BUILTIN(F_MoveOutsideSolid);
KK_MOVEMENT_BUILTIN(F_MoveOutsideAll);
KK_MOVEMENT_BUILTIN(F_MoveBounceSolid);
KK_MOVEMENT_BUILTIN(F_MoveBounceAll);
KK_MOVEMENT_BUILTIN(F_MoveAndCollide);
KK_MOVEMENT_BUILTIN(F_PathStart);
KK_MOVEMENT_BUILTIN(F_PathEnd);
KK_MOVEMENT_BUILTIN(F_MpLinearStep);
KK_MOVEMENT_BUILTIN(F_MpLinearStepObject);
KK_MOVEMENT_BUILTIN(F_MpLinearPath);
KK_MOVEMENT_BUILTIN(F_MpLinearPathObject);
KK_MOVEMENT_BUILTIN(F_MpPotentialStep);
KK_MOVEMENT_BUILTIN(F_MpPotentialStepObject);
KK_MOVEMENT_BUILTIN(F_MpPotentialPath);
KK_MOVEMENT_BUILTIN(F_MpPotentialPathObject);
KK_MOVEMENT_BUILTIN(F_MpPotentialSettings);
KK_MOVEMENT_BUILTIN(F_MpGridCreate);
KK_MOVEMENT_BUILTIN(F_MpGridDestroy);
KK_MOVEMENT_BUILTIN(F_MpGridClearAll);
KK_MOVEMENT_BUILTIN(F_MpGridClearCell);
KK_MOVEMENT_BUILTIN(F_MpGridClearRectangle);
KK_MOVEMENT_BUILTIN(F_MpGridAddCell);
KK_MOVEMENT_BUILTIN(F_MpGridAddRectangle);
KK_MOVEMENT_BUILTIN(F_MpGridAddInstances);
KK_MOVEMENT_BUILTIN(F_MpGridGetCell);
KK_MOVEMENT_BUILTIN(F_MpGridPath);
KK_MOVEMENT_BUILTIN(F_MpGridDraw);
KK_MOVEMENT_BUILTIN(F_MpGridToDsGrid);
KK_MOVEMENT_BUILTIN(F_GameSave);
KK_MOVEMENT_BUILTIN(F_GameLoad);
KK_MOVEMENT_BUILTIN(F_GameSaveBuffer);
KK_MOVEMENT_BUILTIN(F_GameLoadBuffer);
#undef KK_MOVEMENT_BUILTIN
