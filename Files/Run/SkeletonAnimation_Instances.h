// Skeleton sprites on engine instances: an instance's own skeleton state, what the skeleton glue
// asks of the instance it poses or draws for, and the collision tests. An instance whose mask
// sprite is a skeleton sprite is boxed and hit-tested by the bounding-box polygons of its posed
// skeleton.
#pragma once

class CInstance;
class CSkeletonInstance;
class CSprite;

// The instance's skeleton state, made on first use when its sprite is a skeleton sprite (made
// again when the skeleton it was made from went away).
CSkeletonInstance* Skeleton_GetInstanceAnimation(CInstance* instance);
void Skeleton_ReleaseInstanceAnimation(CInstance* instance);
// An instance copy takes a copy of the source's skeleton state (none when the source has none).
void Skeleton_CopyInstanceAnimation(CInstance* instance, const CInstance* source);
// Fills the glue's SkeletonInstanceHooks: the state above, the instance's sprite and image speed,
// its events, the current room's speed. Part of Run_InstallWorldHooks.
void Skeleton_InstallInstanceHooks();


bool Skeleton_IsSkeletonSprite(const CSprite* sprite);
// The instance's box from its posed skeleton; a point at its position when there is none.
void Skeleton_InstanceBoundingBox(CInstance* instance);
// The first step of every collision test: an instance with skeleton state poses its skeleton (as
// the instance being drawn), and when the bounding polygons give a box it becomes the instance's
// box, precise and no longer dirty. False when the instance has no skeleton state or no box.
bool Skeleton_PoseInstanceBox(CInstance* instance);
bool Skeleton_CollidePoint(CInstance* instance, float px, float py);
bool Skeleton_CollideRectangle(CInstance* instance, float x1, float y1, float x2, float y2);
bool Skeleton_CollideEllipse(CInstance* instance, float left, float top, float right, float bottom);
bool Skeleton_CollideLine(CInstance* instance, float x1, float y1, float x2, float y2);
// At least one of the two is a skeleton sprite; the other may be a skeleton or a sprite mask.
bool Skeleton_CollideInstances(CInstance* a, const CSprite* spriteA, CInstance* b, const CSprite* spriteB);
