// Skeleton sprites on engine instances (see SkeletonAnimation_Instances.h).
#include "Files/Run/SkeletonAnimation_Instances.h"

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sprite/Sprite_Class.h"

#include <utility>

namespace {

CSkeletonInstance::Pose PoseOf(const CInstance* i)
{
    return {i->ImageIndex(), i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle};
}

const CSprite* SpriteOf(const CInstance* i) { return Sprite_GetByIndex(i->sprite_index); }
float ImageSpeedOf(const CInstance* i) { return i->image_speed; }
// With no current room the speed falls back to 30, so the hook gives a value even before a room is
// set.
float RoomSpeed() { return Run_CurrentRoom ? float(Run_CurrentRoom->speed) : 30.0f; }

}  // namespace

// ---- The state ------------------------------------------------------------------------------------
CSkeletonInstance* Skeleton_GetInstanceAnimation(CInstance* instance)
{
    if (!instance) return nullptr;
    CSkeletonSprite* s = SkeletonSprite_Of(Sprite_GetByIndex(instance->sprite_index));
    // A state that still has its data is returned whatever the sprite is now, and a detached one
    // is also kept while the sprite has no skeleton to rebuild from.
    if (instance->skeletonAnimation) {
        // A state detached from a skeleton that went away is made again from the sprite's new one.
        if (instance->skeletonAnimation->data || !s) return instance->skeletonAnimation;
        // Releasing clears the field, and control then falls through to the creation below, where
        // s is known to be non-null.
        Skeleton_ReleaseInstanceAnimation(instance);
    }
    if (!s) return nullptr;
    instance->skeletonAnimation = new CSkeletonInstance(s);
    return instance->skeletonAnimation;
}

// The pointer is cleared after the delete, so a second release does nothing and the next
// Skeleton_GetInstanceAnimation call can build a fresh state.
void Skeleton_ReleaseInstanceAnimation(CInstance* instance)
{
    if (!instance) return;
    delete instance->skeletonAnimation;
    instance->skeletonAnimation = nullptr;
}

void Skeleton_CopyInstanceAnimation(CInstance* instance, const CInstance* source)
{
    // The old state goes before the source is looked at, so an instance copied from one without a
    // state ends up with none. The source's field is read directly, which avoids creating a state
    // just to copy it.
    Skeleton_ReleaseInstanceAnimation(instance);
    if (!source || !source->skeletonAnimation || instance == source) return;
    // Built without a sprite, because CopyFrom supplies the contents.
    instance->skeletonAnimation = new CSkeletonInstance(nullptr);
    instance->skeletonAnimation->CopyFrom(source->skeletonAnimation);
}

void Skeleton_InstallInstanceHooks()
{
    // The braces fill the hooks by position, so this order must match the field order of the
    // struct.
    g_SkeletonInstanceHooks = {Skeleton_GetInstanceAnimation, SpriteOf, ImageSpeedOf, PerformInstanceEvent, RoomSpeed};
}

// ---- Collisions -----------------------------------------------------------------------------------

bool Skeleton_IsSkeletonSprite(const CSprite* sprite) { return sprite && sprite->type == SPRITE_SKELETON; }

void Skeleton_InstanceBoundingBox(CInstance* i)
{
    CSkeletonInstance* s = Skeleton_GetInstanceAnimation(i);
    SkelBox b;
    if (s && s->GetBoundingBox(i->ImageIndex(), i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle, &b)) {
        i->bbox_left = b.left, i->bbox_top = b.top, i->bbox_right = b.right, i->bbox_bottom = b.bottom;
        return;
    }
    // Without a box, left equals right and top equals bottom, so no older box stays behind. Unlike
    // Skeleton_PoseInstanceBox, this function leaves the flags alone.
    i->bbox_left = i->bbox_right = i->x;
    i->bbox_top = i->bbox_bottom = i->y;
}

bool Skeleton_PoseInstanceBox(CInstance* i)
{
    CSkeletonInstance* s = Skeleton_GetInstanceAnimation(i);
    if (!s) return false;
    // The previous drawn instance is saved and put back before the early return below, so callers
    // find the global unchanged whether or not a box was found.
    CInstance* const drawn = g_InstanceBeingDrawn;
    g_InstanceBeingDrawn = i;
    SkelBox b;
    const bool boxed = s->GetBoundingBox(i->ImageIndex(), i->x, i->y, i->image_xscale, i->image_yscale, i->image_angle, &b);
    g_InstanceBeingDrawn = drawn;
    // On failure the instance keeps its old box and its dirty flag.
    if (!boxed) return false;
    i->bbox_left = b.left, i->bbox_top = b.top, i->bbox_right = b.right, i->bbox_bottom = b.bottom;
    i->flags = (i->flags & ~INSTANCE_BBOX_DIRTY) | INSTANCE_PRECISE;
    return true;
}

bool Skeleton_CollidePoint(CInstance* i, float px, float py)
{
    CSkeletonInstance* s = Skeleton_GetInstanceAnimation(i);
    return s && s->CollisionPoint(PoseOf(i), px, py);
}

bool Skeleton_CollideRectangle(CInstance* i, float x1, float y1, float x2, float y2)
{
    CSkeletonInstance* s = Skeleton_GetInstanceAnimation(i);
    return s && s->CollisionRectangle(PoseOf(i), x1, y1, x2, y2);
}

bool Skeleton_CollideEllipse(CInstance* i, float left, float top, float right, float bottom)
{
    CSkeletonInstance* s = Skeleton_GetInstanceAnimation(i);
    return s && s->CollisionEllipse(PoseOf(i), {left, top, right, bottom});
}

bool Skeleton_CollideLine(CInstance* i, float x1, float y1, float x2, float y2)
{
    CSkeletonInstance* s = Skeleton_GetInstanceAnimation(i);
    return s && s->CollisionLine(PoseOf(i), x1, y1, x2, y2);
}

bool Skeleton_CollideInstances(CInstance* a, const CSprite* spriteA, CInstance* b, const CSprite* spriteB)
{
    // After the swap, a is the skeleton side. The result is only hit or no hit, so the order
    // doesn't matter to the caller.
    if (!Skeleton_IsSkeletonSprite(spriteA)) std::swap(a, b), std::swap(spriteA, spriteB);
    CSkeletonInstance* sa = Skeleton_GetInstanceAnimation(a);
    if (!sa) return false;
    if (Skeleton_IsSkeletonSprite(spriteB)) {
        CSkeletonInstance* sb = Skeleton_GetInstanceAnimation(b);
        return sb && sa->CollisionSkeleton(PoseOf(a), sb, PoseOf(b));
    }
    // The box of b is read as stored and not recomputed here, so it must be current before the
    // call. The cast drops the fraction of the image index: 2.7 tests image 2.
    return sa->CollisionMask(PoseOf(a), spriteB, {b->bbox_left, b->bbox_top, b->bbox_right, b->bbox_bottom},
                             int(b->ImageIndex()), b->x, b->y, b->image_xscale, b->image_yscale, b->image_angle);
}
