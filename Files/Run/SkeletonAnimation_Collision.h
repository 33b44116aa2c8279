// What the instance collision tests ask of skeleton sprites: an instance whose mask sprite is a
// skeleton sprite is boxed and hit-tested by the bounding-box polygons of its posed skeleton.
#pragma once

class CInstance;
class CSprite;

bool Skeleton_IsSkeletonSprite(const CSprite* sprite);
// The instance's box from its posed skeleton; a point at its position when there is none.
void Skeleton_InstanceBoundingBox(CInstance* instance);
bool Skeleton_CollidePoint(CInstance* instance, float px, float py);
bool Skeleton_CollideRectangle(CInstance* instance, float x1, float y1, float x2, float y2);
bool Skeleton_CollideEllipse(CInstance* instance, float left, float top, float right, float bottom);
bool Skeleton_CollideLine(CInstance* instance, float x1, float y1, float x2, float y2);
// At least one of the two is a skeleton sprite; the other may be a skeleton or a sprite mask.
bool Skeleton_CollideInstances(CInstance* a, const CSprite* spriteA, CInstance* b, const CSprite* spriteB);
