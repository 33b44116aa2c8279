/*
 * Holds the three tables through which the frame reaches particles, physics and layer effects, and
 * connects the frame's own listeners to the sprite, object, sequence and skeleton code. The tables
 * start as copies of constant sets of no-ops, so a slot can be called without a test for null.
 * Resetting copies those sets back and takes the listeners out; installing sets the listeners and
 * leaves the tables as they are.
 */
#include "Files/Run/Run_WorldHooks.h"

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Run/SkeletonAnimation_Instances.h"
#include "Files/Sequence/Sequence_Struct.h"
#include "Files/Sprite/Sprite_Listeners.h"

namespace {
void Nothing() {}
void NoSystem(int32_t) {}
float NoDepth() { return -1e9f; }
void NothingDeeper(float*, float) {}

constexpr ParticleWorldHooks kNoParticles{Nothing, Nothing, Nothing, Nothing, Nothing, NoSystem, NoDepth, NothingDeeper};

void NoWorld(CRoom*) {}
void NoWorldCopy(CRoom*, const CRoom*) {}
void NoBody(CInstance*, CRoom*) {}
void NoRelease(CInstance*) {}
bool NoStep() { return false; }

constexpr PhysicsWorldHooks kNoPhysics{NoWorld, NoWorldCopy, NoWorld, NoBody, NoBody, NoRelease, NoStep, Nothing};

void NoRoomEffects(CRoom*, const char*, bool) {}
void NoLayer(CLayer*) {}

constexpr EffectsWorldHooks kNoEffects{Nothing, Nothing, Nothing, NoRoomEffects, NoLayer, NoLayer};

// Every instance of the current room showing the sprite, active or deactivated, gets a new box.
void RefreshBoxesOfSprite(int32_t index)
{
    // Only the current room is walked; without one there are no boxes to renew.
    if (!Run_CurrentRoom) return;
    for (CInstance* head : {Run_CurrentRoom->activeHead, Run_CurrentRoom->deactivatedHead})
        for (CInstance* i = head; i; i = i->next)
            if (i->sprite_index == index) {
                i->flags |= INSTANCE_BBOX_DIRTY;
                Collision_MarkMoved(i);
            }
}

// The instances of a type that goes stop naming it.
void DetachInstancesOfType(CObject* type)
{
    // Walks the type's own list, so instances are reached whatever room list holds them. The test
    // leaves an instance alone if its object already points to another type.
    for (ObjectInstanceNode* n = type->ownInstances.head; n; n = n->next)
        if (n->instance && n->instance->object == type) n->instance->object = nullptr;
}
} // namespace

ParticleWorldHooks g_ParticleHooks = kNoParticles;
PhysicsWorldHooks g_PhysicsHooks = kNoPhysics;
EffectsWorldHooks g_EffectsHooks = kNoEffects;

void Run_ResetWorldHooks()
{
    g_ParticleHooks = kNoParticles;
    g_PhysicsHooks = kNoPhysics;
    g_EffectsHooks = kNoEffects;
    Sprite_SetReplacedListener(nullptr);
    SequenceStruct_SetElementLookup(nullptr);
    Skeleton_ResetInstanceHooks();
    Object_SetTypeGoneListener(nullptr);
}

void Run_InstallWorldHooks()
{
    Sprite_SetReplacedListener(RefreshBoxesOfSprite);
    SequenceStruct_SetElementLookup(SequenceInstance_ElementId);
    Skeleton_InstallInstanceHooks();
    Object_SetTypeGoneListener(DetachInstancesOfType);
}
