// Minimal stand-in for the collision system's entry points that the instance variables call, to
// be replaced by the collision module: the moved queue, removal from the collision structures and
// the bounding-box computation.
#pragma once

class CInstance;

extern bool Collision_KeepAllInTree;    // every instance stays in the collision tree

// Puts the instance at the head of the moved list (once) so its box and tree place are redone.
void Collision_MarkMoved(CInstance* instance);
// Takes the instance out of the tree and the moved and collision-check lists.
void Collision_RemoveInstance(CInstance* instance);
bool Collision_IsQueuedStandIn(const CInstance* instance);     // tests: on the moved list
// Recomputes the box from the mask (the stand-in: a 1x1 box at the position) and clears the
// out-of-date bit.
void Compute_BoundingBox(CInstance* instance, bool flag);
