// Minimal stand-in for the collision system's entry points, to be replaced by the collision module.
#include "Files/Run/Run_Collision.h"

#include "Files/Run/Run_Instance.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool Collision_KeepAllInTree = false;

namespace {
std::vector<const CInstance*> g_moved;
}

void Collision_MarkMoved(CInstance* instance)
{
    if (!Collision_IsQueuedStandIn(instance)) g_moved.insert(g_moved.begin(), instance);
}

void Collision_RemoveInstance(CInstance* instance)
{
    g_moved.erase(std::remove(g_moved.begin(), g_moved.end(), instance), g_moved.end());
    instance->flags &= ~INSTANCE_IN_COLLISION_TREE;
}

bool Collision_IsQueuedStandIn(const CInstance* instance)
{
    return std::find(g_moved.begin(), g_moved.end(), instance) != g_moved.end();
}

void Compute_BoundingBox(CInstance* instance, bool)
{
    instance->bbox_left = int32_t(std::floor(instance->x));
    instance->bbox_top = int32_t(std::floor(instance->y));
    instance->bbox_right = instance->bbox_left;
    instance->bbox_bottom = instance->bbox_top;
    instance->flags &= ~INSTANCE_BBOX_DIRTY;
}
