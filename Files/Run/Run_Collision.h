// Instance bounding boxes, the collision tests, the instance tree's upkeep and the collision pass.
//
// Boxes: an instance's box is its mask sprite (mask_index, else sprite_index) placed with its
// position, scales and angle; it is cached in bbox_* and recomputed when the dirty flag is set.
// Tests go from cheap to dear: the box, an oriented box for rotated-rectangle sprites, then the
// per-pixel mask when precise checking is asked for.
//
// Tree upkeep: instances that matter (their object takes part in collision events, is tracked by
// an earlier query, or the instance is solid) are kept in one R-tree. Every change of position or
// shape marks the instance moved (the moved list); the tree is brought up to date from that list
// right before each search (Collision_FlushMoved). Instances of colliding objects also go on the
// collision-check list, which the per-step pass (HandleCollision) walks: each one searches the
// tree around itself, pairs with a collision event are collected once per pass (the pass-number
// stamp), then dispatched; solid partners are moved back to their previous positions.
#pragma once

#include "Files/Run/Run_SpatialIndex.h"

#include <cstdint>

class CInstance;
class CSprite;

// Four corners in the order top-left, top-right, bottom-right, bottom-left of the unrotated box.
struct OrientedBox {
    float x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};

    bool OverlapsBox(const OrientedBox& other) const;               // touching is apart
    bool OverlapsEllipse(float cx, float cy, float rx, float ry) const;
    bool OverlapsSegment(float x1, float y1, float x2, float y2) const;
    bool ContainsPoint(float px, float py) const;                   // the boundary is outside
};

// Every object's instances are in the tree (set by a query over all instances).
extern bool Collision_KeepAllInTree;
// Instances with any of these flags stay out of a rebuilt tree (destroyed, deactivated, in tree,
// pending destroy; the rollback layer adds the managed bit).
extern int32_t Collision_ExclusionMask;

// The instance's collision shape: its mask sprite, else its sprite; null when none exists.
CSprite* Instance_MaskSprite(const CInstance* instance);
// Recomputes bbox_*, the precise flag, clears the dirty flag; with `updateTree` refreshes the
// instance's tree entry.
void Compute_BoundingBox(CInstance* instance, bool updateTree);
RTreeRect Collision_RectOf(const CInstance* instance);   // the box with each pair ordered

// ---- Tree and lists -----------------------------------------------------------------------------
RTree* Collision_Tree();                        // null until first needed
RTree* Collision_EnsureTree();
void Collision_Reset();                         // a new empty tree, both lists emptied
void Collision_RebuildTree(bool resetTracked);  // from the current room's instances
void Collision_DropTree();                      // no tree (removals skip it) until the next rebuild
void Collision_AddInstance(CInstance* instance);            // a new instance
void Collision_MarkMoved(CInstance* instance);
void Collision_MarkForCheck(CInstance* instance);
void Collision_UpdateInstance(CInstance* instance, const RTreeRect& oldRect);
void Collision_RemoveInstance(CInstance* instance);         // out of the tree and both lists
void Collision_SolidCleared(CInstance* instance);           // out of the tree unless still tracked
void Collision_FlushMoved();
bool Collision_IsRelevant(const CInstance* instance);       // belongs in the tree
bool Collision_IsMoved(const CInstance* instance);          // on the moved list
bool Collision_IsDueForCheck(const CInstance* instance);    // on the collision-check list
void Collision_ExcludeManaged();
void Collision_IncludeManaged();

// ---- The per-step pass --------------------------------------------------------------------------
void HandleCollision();
void Collision_DispatchPair(CInstance* checking, CInstance* found);
