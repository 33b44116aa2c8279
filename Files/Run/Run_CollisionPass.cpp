// The instance tree's upkeep, the moved and collision-check lists, and the per-step collision pass.
//
// Both lists are intrusive (the links live in the instance), so membership tests and unlinking
// are constant time and the lists never allocate. The tree holds only relevant instances; an
// instance's entry is found by the rectangle the tree last saw, and when a box changed without
// the tree being told, by the root's cover, which always holds every entry.
#include "Files/Run/Run_Collision.h"
#include "Files/Code/Code_Profiler.h"

#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Managed.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <utility>
#include <vector>

bool Collision_KeepAllInTree = false;
int32_t Collision_ExclusionMask = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_IN_COLLISION_TREE |
                                  INSTANCE_PENDING_DESTROY;

namespace {
constexpr int kPoolBlock = 1024;
constexpr uint32_t kTrackedBits = OBJECT_COLLISIONS_NEEDED | OBJECT_COLLISIONS_REGISTERED;
constexpr int32_t kSkip = INSTANCE_SKIP_MASK;

RTree* g_tree = nullptr;

// ---- Intrusive lists ----------------------------------------------------------------------------
struct InstanceList {
    CollisionListLink CInstance::*link;
    CInstance* head = nullptr;

    bool Contains(const CInstance* i) const { return (i->*link).linked; }
    void Unlink(CInstance* i)
    {
        CollisionListLink& l = i->*link;
        if (!l.linked) return;
        if (l.prev) (l.prev->*link).next = l.next;
        else head = l.next;
        if (l.next) (l.next->*link).prev = l.prev;
        l = CollisionListLink{};
    }
    void PushFront(CInstance* i)
    {
        Unlink(i);
        CollisionListLink& l = i->*link;
        l.next = head;
        l.prev = nullptr;
        l.linked = true;
        if (head) (head->*link).prev = i;
        head = i;
    }
    CInstance* PopFront()
    {
        CInstance* i = head;
        if (i) Unlink(i);
        return i;
    }
};

InstanceList g_moved{&CInstance::movedLink};
InstanceList g_check{&CInstance::collisionCheckLink};

int32_t g_passNumber = 0;
std::vector<std::pair<CInstance*, CInstance*>> g_pairs;
std::vector<CInstance*> g_recheck;

bool Participates(const CObject* o) { return o && (o->flags & OBJECT_COLLISIONS_NEEDED); }
bool TrackedOrSolid(const CInstance* i)
{
    return i->object && ((i->object->flags & kTrackedBits) || (i->flags & INSTANCE_SOLID));
}

void RemoveEntry(CInstance* i, const RTreeRect& rect)
{
    if (g_tree->Remove(rect, i)) g_tree->Remove(g_tree->RootCover(), i);
}

template <typename F>
void ForEachIn(CInstance* head, F&& f)
{
    for (CInstance* i = head; i;) {
        CInstance* next = i->next;
        f(i);
        i = next;
    }
}
}  // namespace

// ---- Tree ---------------------------------------------------------------------------------------
RTree* Collision_Tree() { return g_tree; }

RTree* Collision_EnsureTree()
{
    if (!g_tree) g_tree = new RTree(kPoolBlock);
    return g_tree;
}

bool Collision_IsRelevant(const CInstance* i)
{
    const CObject* o = i->object;
    if (!o || !(o->flags & OBJECT_COLLISION_INDEX)) return false;
    // Managed instances stay out while the rollback layer's managed mode keeps them apart.
    if (i->flags & Collision_ExclusionMask & INSTANCE_MANAGED) return false;
    return Collision_KeepAllInTree || (o->flags & kTrackedBits) || (i->flags & INSTANCE_SOLID);
}

bool Collision_IsMoved(const CInstance* i) { return g_moved.Contains(i); }
bool Collision_IsDueForCheck(const CInstance* i) { return g_check.Contains(i); }

void Collision_Reset()
{
    delete g_tree;
    g_tree = new RTree(kPoolBlock);
    while (g_moved.PopFront()) {
    }
    while (g_check.PopFront()) {
    }
    Collision_KeepAllInTree = false;
}

void Collision_DropTree()
{
    delete g_tree;
    g_tree = nullptr;
}

void Collision_RebuildTree(bool resetTracked)
{
    delete g_tree;
    g_tree = new RTree(kPoolBlock);
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    if (resetTracked) Object_ForEach([](CObject* o) { o->flags &= ~OBJECT_COLLISIONS_REGISTERED; });
    ForEachIn(room->activeHead, [](CInstance* i) {
        i->flags = (i->flags & ~INSTANCE_IN_COLLISION_TREE) | INSTANCE_BBOX_DIRTY;
        if (TrackedOrSolid(i)) {
            g_moved.PushFront(i);
            Collision_MarkForCheck(i);
        }
        if (!(i->flags & Collision_ExclusionMask) && i->object && (i->object->flags & OBJECT_COLLISION_INDEX))
            Compute_BoundingBox(i, true);
    });
    ForEachIn(room->deactivatedHead, [](CInstance* i) { i->flags &= ~INSTANCE_IN_COLLISION_TREE; });
}

void Collision_AddInstance(CInstance* i)
{
    Collision_EnsureTree();
    Compute_BoundingBox(i, true);
    Collision_MarkForCheck(i);
}

void Collision_MarkMoved(CInstance* i)
{
    if (TrackedOrSolid(i)) g_moved.PushFront(i);
    Collision_MarkForCheck(i);
}

void Collision_MarkForCheck(CInstance* i)
{
    if (Participates(i->object)) g_check.PushFront(i);
}

void Collision_UpdateInstance(CInstance* i, const RTreeRect& oldRect)
{
    const bool inTree = (i->flags & INSTANCE_IN_COLLISION_TREE) != 0;
    if (!inTree && (i->flags & kSkip)) return;
    if (!Collision_IsRelevant(i)) return;
    Collision_EnsureTree();
    if (inTree) RemoveEntry(i, oldRect);
    g_tree->Insert(Collision_RectOf(i), i);
    i->flags |= INSTANCE_IN_COLLISION_TREE;
}

void Collision_RemoveInstance(CInstance* i)
{
    if (g_tree && (i->flags & INSTANCE_IN_COLLISION_TREE)) RemoveEntry(i, Collision_RectOf(i));
    i->flags &= ~INSTANCE_IN_COLLISION_TREE;
    g_moved.Unlink(i);
    g_check.Unlink(i);
}

void Collision_SolidCleared(CInstance* i)
{
    if (Collision_KeepAllInTree || (i->object && (i->object->flags & kTrackedBits))) return;
    Collision_RemoveInstance(i);
}

void Collision_FlushMoved()
{
    while (CInstance* i = g_moved.PopFront())
        if (!(i->flags & kSkip)) Compute_BoundingBox(i, true);
}

void Collision_ExcludeManaged()
{
    Collision_ExclusionMask |= INSTANCE_MANAGED;
    Collision_RebuildTree(true);
}

void Collision_IncludeManaged()
{
    Collision_ExclusionMask &= ~INSTANCE_MANAGED;
    Collision_RebuildTree(true);
}

// ---- The pass -----------------------------------------------------------------------------------
namespace {
// Steps 3-7 of a pair's dispatch: a solid pair goes back to where it was, both hear of the other,
// and a solid pair moves on by path and speed, going back again when that meets once more.
void SeparateAndDispatch(CInstance* q, CInstance* p)
{
    const bool solid = (q->flags & INSTANCE_SOLID) || (p->flags & INSTANCE_SOLID);
    auto moveBack = [](CInstance* i) {
        i->SetPosition(i->XPrevious(), i->YPrevious());
        if (i->pathState) i->pathState->pathPosition = i->pathState->pathPositionPrevious;
    };
    if (solid) {
        moveBack(q);
        moveBack(p);
    }
    PerformInstanceEvent(q, p, EVENT_COLLISION, p->objectIndex);
    PerformInstanceEvent(p, q, EVENT_COLLISION, q->objectIndex);
    if (!solid) return;
    q->AdvancePath();
    p->AdvancePath();
    q->SetPosition(q->x + q->hspeed, q->y + q->vspeed);
    p->SetPosition(p->x + p->hspeed, p->y + p->vspeed);
    if (q->CollisionInstance(p, true)) {
        moveBack(q);
        moveBack(p);
    }
}

// In the rollback layer's managed mode managed instances are kept out of the tree: every pair of
// object types with a collision event, one of them managed, is tested instance by instance (each
// type's own instances), in the pair table's own order (built from the same data on every peer).
void DispatchManagedPairs()
{
    const std::vector<uint64_t> keys(ObjectLists_CollisionPairs().begin(), ObjectLists_CollisionPairs().end());
    std::vector<CInstance*> firsts, seconds;
    for (uint64_t key : keys) {
        CObject* a = Object_Find(int32_t(uint32_t(key)));
        CObject* b = Object_Find(int32_t(uint32_t(key >> 32)));
        if (!a || !b || !((a->flags | b->flags) & OBJECT_MANAGED)) continue;
        // Events may make and destroy instances: the lists are taken as they stand now.
        firsts = a->ownInstances.items;
        seconds = b->ownInstances.items;
        // A type paired with itself meets each two of its instances once, as the tree pass does.
        for (size_t m = 0; m < firsts.size(); ++m)
            for (size_t k = a == b ? m + 1 : 0; k < seconds.size(); ++k) {
                CInstance *f = firsts[m], *h = seconds[k];
                if (!f || !h || f == h || (f->flags & INSTANCE_SKIP_MASK) || (h->flags & INSTANCE_SKIP_MASK)) continue;
                if (f->CollisionInstance(h, true)) SeparateAndDispatch(f, h);
            }
    }
}
} // namespace

void HandleCollision()
{
    ProfilerNamed phase(kPhaseHandleCollision);
    g_pairs.clear();
    if (g_tree) {
        Collision_FlushMoved();
        g_recheck.clear();
        while (CInstance* c = g_check.PopFront()) {
            if (c->flags & kSkip) continue;
            CObject* co = c->object;
            g_tree->Search(Collision_RectOf(c), [c, co](CInstance* t) {
                if (t == c || t->collisionTestNumber == g_passNumber) return true;
                CObject* to = t->object;
                if (!co || !to) return true;
                if (co->GetEvent(EVENT_COLLISION, to->index) || to->GetEvent(EVENT_COLLISION, co->index))
                    g_pairs.emplace_back(c, t);
                return true;
            });
            if (c->flags & INSTANCE_PRECISE) {
                const CSprite* s = Instance_MaskSprite(c);
                if (s && s->frameCount > 1) g_recheck.push_back(c);
            }
            c->collisionTestNumber = g_passNumber;
        }
        // Animated precise masks are looked at again next step even when standing still.
        for (CInstance* c : g_recheck) g_check.PushFront(c);
    }
    ++g_passNumber;
    // Dispatch may append (an event creating instances never reallocates under the loop: index walk).
    for (size_t k = 0; k < g_pairs.size(); ++k) Collision_DispatchPair(g_pairs[k].first, g_pairs[k].second);
    if (g_ManagedObjectMode) DispatchManagedPairs();
}

// Boxes are refreshed for both tests: an earlier pair of this pass, or the move below, may have
// moved either instance since the tree was flushed.
void Collision_DispatchPair(CInstance* q, CInstance* p)
{
    if (!q->CollisionInstance(p, true)) return;
    if ((q->flags & INSTANCE_DEACTIVATED) || (p->flags & INSTANCE_DEACTIVATED)) return;
    Collision_MarkForCheck(p);
    SeparateAndDispatch(q, p);
}
