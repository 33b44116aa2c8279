// Instance commands: create, destroy, count, find, activate and deactivate instances of the
// current room. The script built-ins of the "Game.." group are thin wrappers of these, and the
// room, layer and sequence code call them too.
//
// Destroying is deferred: Command_Destroy runs Destroy and Clean Up once (the destroy-started flag
// guards it) and marks the instance destroyed; it stays linked, skipped by every walk, until the
// room removes dead instances at the draw step or a room change. Activation changes the flag at
// once and queues the instance; the room lists follow at the flush.
#pragma once

#include "Files/Run/Run_Instance.h"

#include <cstdint>
#include <vector>

class CInstance;
class KKObjectBase;
struct CRoom;
struct RValue;

constexpr int32_t kNoInstance = -4;             // "noone"
constexpr int32_t kTargetSelf = -1, kTargetOther = -2, kTargetAll = -3;

// An instance reference (kind 15) holding `id`.
void Result_SetInstance(RValue& result, int32_t id);

CInstance* Command_Create(int32_t object, float x, float y, int32_t depth, KKObjectBase* owner, KKObjectBase* createStruct);
CInstance* Command_CreateLayer(int32_t object, float x, float y, int32_t layer, KKObjectBase* owner, KKObjectBase* createStruct);
CInstance* Command_CreateLayerByName(int32_t object, float x, float y, const char* layer, KKObjectBase* owner,
                                     KKObjectBase* createStruct);
void Command_ApplyCreateStruct(CInstance* instance, KKObjectBase* createStruct);
// instance_change: refused with "Unable to change managed object: %s" while the rollback layer
// holds the managed-object lock; the type's lists follow at the next flush (CInstance::ChangeObject).
void Command_Change(CInstance* instance, int32_t object, bool performEvents);
void Command_Destroy(CInstance* instance);
// Change or destroy every live instance of the room whose shape holds the point (x, y).
void Command_PositionChange(float x, float y, int32_t object, bool performEvents);
void Command_PositionDestroy(float x, float y);
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool executeEvent, bool noDefer);
void Instance_DestroyDirect(CInstance* self, CInstance* other, int argc, RValue** args);
int32_t Command_InstanceNumber(int32_t target);
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
CInstance* Command_InstanceFind(CInstance* self, CInstance* other, int32_t target, int32_t n);
bool Command_InstanceExists(CInstance* self, CInstance* other, int32_t target);
void Instance_ActivateTarget(CInstance* self, CInstance* other, int32_t target);
void Instance_DeactivateTarget(CInstance* self, CInstance* other, int32_t target);
void Instance_ActivateAll();
void Instance_DeactivateAll(CInstance* self, bool notMe);
// Regions: inside = true acts on instances that overlap the rectangle, false on those outside it.
void Instance_ActivateRegion(float left, float top, float width, float height, bool inside);
void Instance_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside, bool notMe);

// The caches of live and of deactivated instances of the current room, rebuilt when dirty or when
// a visitor is given (called once per listed instance during the rebuild).
using InstanceVisitor = void (*)(CInstance* instance);
const std::vector<CInstance*>& InstanceList_GetActive(InstanceVisitor visitor);
const std::vector<CInstance*>& InstanceList_GetDeactivated(InstanceVisitor visitor);
void InstanceList_MarkDirty();                  // both caches

extern int32_t Run_DestroyedCount;              // read by the room's removal of dead instances
extern int32_t Run_PendingDestroyCount;
// Moves on whenever an instance may have become destroyed or pending destroy (flagged, or its
// flags taken from another instance or a record): the frame looks for the dead in the room's
// lists only after it moved.
extern uint32_t Run_GoneStamp;
inline void Run_NoteGone()
{
    ++Run_GoneStamp;
    Instance_NoteSkip();
}
// An instance took `flags` whole (from another instance or a record): notes what they may have made it.
inline void Run_NoteFlagsTaken(int32_t flags)
{
    if (flags & INSTANCE_GONE_MASK) Run_NoteGone();
    else if (flags & INSTANCE_SKIP_MASK) Instance_NoteSkip();
}
// The frame's removal of the dead from the room's lists: the walk, when the stamp moved since the
// last one. True when it walked.
bool Run_RemoveDeadInstances(CRoom* room);
