// The collision queries (see the header).
#include "Files/Run/Run_CollisionQuery.h"

#include "Files/Code/Code_Error.h"
#include "Files/Data/Data_Options.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

namespace {
// Answers whether an instance, point, rectangle, ellipse or line meets instances of a target, and
// how far apart two boxes are. Tree-based questions first ask Collision_PrepareTarget, which picks
// no work, a walk over the target's instances, or a search of the shared tree, entering the
// target's instances when they are not yet tracked. The tree route then flushes moved instances,
// searches by rectangle or segment, and narrows the candidates with Matches and the exact shape
// test. Collector takes the hits and decides whether the search goes on. Place tests shift self
// with TrialMove while they look.
constexpr int32_t kSkip = INSTANCE_SKIP_MASK;

void Refresh(CInstance* i)
{
    if (i->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(i, true);
}

// The match test of every tree callback.
bool Matches(const CInstance* i, int32_t target)
{
    // Tree entries belong to many objects, so a candidate near the searched area may still be of
    // the wrong target. The value -3 accepts every live instance, 100000 and up is compared with
    // the instance id, and other values are tested as an object.
    if (i->flags & kSkip) return false;
    if (i->m_objectKind != OBJECT_KIND_INSTANCE) return false;
    if (target == -3) return true;
    if (target >= 100000) return i->id == target;
    return Object_InstanceIsOf(i, target);
}

// Puts one instance into the tree for a query: box refreshed and normalised, in-tree flag set.
void EnterTree(CInstance* i)
{
    // The box is computed without a tree update because the insert below files it. An instance
    // that is already in, for example a solid one, must not be inserted again, or one search could
    // report it twice.
    if (i->flags & Collision_ExclusionMask) return;
    if (i->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(i, false);
    if (i->flags & INSTANCE_IN_COLLISION_TREE) return;
    Collision_EnsureTree()->Insert(Collision_RectOf(i), i);
    i->flags |= INSTANCE_IN_COLLISION_TREE;
}

bool HasShapeSprite(const CInstance* i)
{
    // Index 0 is a usable mask, so only a negative mask_index falls back to sprite_index.
    return Sprite_Exists(i->mask_index >= 0 ? i->mask_index : i->sprite_index);
}

// Records a match: the single result (stop) or one more list entry (go on).
struct Collector {
    CollisionFound* list;
    CInstance* found = nullptr;
    // The return value is the tree callback's answer: true continues, false ends the search. With
    // a list, found stays null even after hits, so callers that pass one must read the list and
    // not the returned pointer.
    bool Take(CInstance* i)
    {
        if (list) {
            list->push_back(i);
            return true;
        }
        found = i;
        return false;
    }
};

// Self moved to a place for the length of a test, then put back with its box as it was.
class TrialMove {
public:
    // With keepBox the box is recomputed at the trial place but the tree is not told, so self's
    // entry keeps matching the box that the destructor restores. Without it, the box is left to
    // the refresh made by the test itself.
    TrialMove(CInstance* self, float x, float y, bool keepBox) : m_self(self), m_keepBox(keepBox)
    {
        // This must come before the box is saved, otherwise a stale box would be put back later as
        // if it were current.
        Refresh(self);
        m_x = self->x;
        m_y = self->y;
        m_box[0] = self->bbox_left, m_box[1] = self->bbox_top, m_box[2] = self->bbox_right, m_box[3] = self->bbox_bottom;
        m_flags = self->flags & (INSTANCE_BBOX_DIRTY | INSTANCE_PRECISE);
        self->SetPosition(x, y);
        if (keepBox) Compute_BoundingBox(self, false);
    }
    ~TrialMove()
    {
        m_self->SetPosition(m_x, m_y);
        // Without keepBox the test may have computed a box for the trial place, so the saved one
        // is not written back and the box is left to be recomputed from the restored position.
        if (!m_keepBox) return;
        m_self->bbox_left = m_box[0], m_self->bbox_top = m_box[1], m_self->bbox_right = m_box[2], m_self->bbox_bottom = m_box[3];
        m_self->flags = (m_self->flags & ~(INSTANCE_BBOX_DIRTY | INSTANCE_PRECISE)) | m_flags;
    }
    // A copy would put self back a second time, possibly while the first move is still in use.
    TrialMove(const TrialMove&) = delete;
    TrialMove& operator=(const TrialMove&) = delete;

private:
    CInstance* m_self;
    bool m_keepBox;
    float m_x, m_y;
    float m_box[4];
    int32_t m_flags;
};

template <typename F>
int SearchTree(const RTreeRect& rect, F&& f)
{
    // Without a tree there is nothing to find, so the callback is not run and the result is 0.
    RTree* tree = Collision_Tree();
    return tree ? tree->Search(rect, f) : 0;
}
}  // namespace

bool Collision_IsInstance(const CInstance* self) { return self && self->m_objectKind == OBJECT_KIND_INSTANCE; }

// Targets below 100000 are object indices and the rest are instance ids, which go straight to the
// lists. The object is written to out even when it is null. Callers must flush moved instances
// themselves before searching on kTargetTree.
int Collision_PrepareTarget(int32_t target, CObject** out)
{
    CObject* object = target >= 0 && target < 100000 ? Object_Find(target) : nullptr;
    if (out) *out = object;
    if (target >= 100000) return kTargetLists;
    if (target == -3) {
        if (Collision_KeepAllInTree) return kTargetTree;
        // From here on Collision_IsRelevant accepts untracked objects too, and later -3 queries
        // return at once until Collision_Reset clears the flag.
        Collision_KeepAllInTree = true;
        Object_ForEach([](CObject* o) {
            if (o->flags & (OBJECT_COLLISIONS_NEEDED | OBJECT_COLLISIONS_REGISTERED)) return;
            // Collision_MarkMoved looks at the object's bits and not at the global flag, so
            // without this bit later moves of non-solid instances would not reach the moved list.
            // Objects that already carry a tracking bit were skipped above.
            o->flags |= OBJECT_COLLISIONS_REGISTERED;
            for (ObjectInstanceNode* n = o->ownInstances.head; n; n = n->next)
                if (n->instance && HasShapeSprite(n->instance)) EnterTree(n->instance);
        });
        return kTargetTree;
    }
    if (!object || object->allInstances.count == 0) return kTargetNothing;
    RTree* tree = Collision_Tree();
    // A handful of instances is cheaper to walk than a deep tree is to descend: one instance under
    // a root level of 2 gives 1 < 2 and takes the lists. This stands before the registration, so
    // such a target is not registered by the query.
    if (tree && object->allInstances.count < tree->RootLevel()) return kTargetLists;
    if ((object->flags & (OBJECT_COLLISIONS_NEEDED | OBJECT_COLLISIONS_REGISTERED)) || Collision_KeepAllInTree)
        return kTargetTree;
    // The first tree query for an object registers it and enters its instances; later ones return
    // above and rely on the moved list to keep the entries current.
    object->MarkCollisionRegistered();
    for (ObjectInstanceNode* n = object->allInstances.head; n; n = n->next)
        if (n->instance) EnterTree(n->instance);
    return kTargetTree;
}

// ---- Place tests --------------------------------------------------------------------------------
namespace {
// A place test's self must be an instance; otherwise the runtime error, and the caller answers.
bool RequireInstance(const CInstance* self)
{
    if (Collision_IsInstance(self)) return true;
    RaiseRuntimeError("current self is not an instance");
    return false;
}

// The first (or with a list every) instance of the target that self meets at (x, y).
CInstance* MeetAt(CInstance* self, float x, float y, int32_t target, CollisionFound* list)
{
    CObject* object = nullptr;
    const int how = Collision_PrepareTarget(target, &object);
    if (how == kTargetNothing) return nullptr;
    Collector take{list};
    if (how == kTargetTree) {
        // The flush comes before the trial move, so that self is filed at its real position and
        // not at the trial one. After it and the recomputed trial box, the boxes are current,
        // which is why the test below asks for no refresh.
        Collision_FlushMoved();
        TrialMove move(self, x, y, true);
        SearchTree(Collision_RectOf(self), [&](CInstance* c) {
            if (c == self || !Matches(c, target) || !c->CollisionInstance(self, false)) return true;
            return take.Take(c);
        });
        return take.found;
    }
    TrialMove move(self, x, y, false);
    Collision_WalkTarget(target, [&](CInstance* c) { return !c->CollisionInstance(self, true) || take.Take(c); });
    return take.found;
}
}  // namespace

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, CollisionFound* list)
{
    // A missing room is answered first, so it gives null without raising the runtime error.
    if (!Run_CurrentRoom || !RequireInstance(self)) return nullptr;
    return MeetAt(self, x, y, target, list);
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y)
{
    return RequireInstance(self) && Command_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target)
{
    // With no room or no valid self, nothing can be met, so the place counts as empty.
    if (!Run_CurrentRoom || !RequireInstance(self)) return true;
    return MeetAt(self, x, y, target, nullptr) == nullptr;
}

bool Command_PlaceFree(CInstance* self, float x, float y)
{
    if (!RequireInstance(self)) return true;
    // No target is prepared here: solid instances are tracked whatever their object's bits say, so
    // flushing is enough to have them in the tree.
    Collision_FlushMoved();
    bool free = true;
    TrialMove move(self, x, y, true);
    SearchTree(Collision_RectOf(self), [&](CInstance* c) {
        if (c->id == self->id || !(c->flags & INSTANCE_SOLID) || (c->flags & kSkip) ||
            c->m_objectKind != OBJECT_KIND_INSTANCE || !c->CollisionInstance(self, false))
            return true;
        free = false;
        return false;
    });
    return free;
}

// ---- Points -------------------------------------------------------------------------------------
CInstance* Command_InstancePosition(float x, float y, int32_t target, CollisionFound* list)
{
    Collector take{list};
    Collision_WalkTarget(target, [&](CInstance* c) { return !c->CollisionPoint(x, y, true) || take.Take(c); });
    return take.found;
}

bool Command_PositionMeeting(float x, float y, int32_t target)
{
    CObject* object = nullptr;
    const int how = Collision_PrepareTarget(target, &object);
    if (how == kTargetNothing) return false;
    if (how == kTargetLists) return Command_InstancePosition(x, y, target, nullptr) != nullptr;
    Collision_FlushMoved();
    float rx = x, ry = y;
    // In this mode the tree is searched at whole coordinates while the exact test keeps the
    // originals: (10.7, 4.2) looks up (10, 4) but tests (10.7, 4.2). The cast cuts toward zero, so
    // -0.5 becomes 0.
    if (g_Options.boundingBoxEdgeMode) {
        rx = float(int32_t(x));
        ry = float(int32_t(y));
    }
    bool hit = false;
    SearchTree({rx, ry, rx, ry}, [&](CInstance* c) {
        if (!Matches(c, target) || !c->CollisionPoint(x, y, true)) return true;
        hit = true;
        return false;
    });
    return hit;
}

// ---- Shapes -------------------------------------------------------------------------------------
namespace {
// The list-walk form shared by every shape query.
template <typename Test>
CInstance* WalkShape(CInstance* self, int32_t target, bool notme, CollisionFound* list, Test&& test)
{
    // Self is the sole instance this target could name and it is excluded, so the walk is skipped.
    if (notme && self && target == self->id) return nullptr;
    Collector take{list};
    Collision_WalkTarget(target, [&](CInstance* c) {
        if ((notme && c == self) || !test(c)) return true;
        return take.Take(c);
    });
    return take.found;
}
}  // namespace

CInstance* Collision_QueryCircle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool notme, CollisionFound* list)
{
    return WalkShape(self, target, notme, list, [&](CInstance* c) { return c->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Collision_QueryPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                                CollisionFound* list)
{
    return WalkShape(self, target, notme, list, [&](CInstance* c) { return c->CollisionPoint(x, y, precise); });
}

CInstance* Collision_QueryRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme, CollisionFound* list)
{
    auto test = [&](CInstance* c) { return c->CollisionRectangle(x1, y1, x2, y2, precise); };
    CObject* object = nullptr;
    const int how = Collision_PrepareTarget(target, &object);
    if (how == kTargetNothing) return nullptr;
    if (how == kTargetLists) return WalkShape(self, target, notme, list, test);
    Collision_FlushMoved();
    Collector take{list};
    // The tree needs ordered edges, while callers may give the corners either way round: x1 = 50
    // and x2 = 10 search from 10 to 50.
    const RTreeRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    SearchTree(rect, [&](CInstance* c) {
        if (!Matches(c, target) || (notme && c == self) || !test(c)) return true;
        return take.Take(c);
    });
    return take.found;
}

// Requires x1 <= x2. The box reaches up to, but not including, R + 1 and B + 1. The segment's
// heights where it enters and leaves the box's columns decide: from (0, 0) to (10, 10) against L
// 6, T 0, R 9, B 3 they are 6 and 9, both at least 4, so it misses.
bool Collision_SegmentMeetsBox(float x1, float y1, float x2, float y2, float L, float T, float R, float B)
{
    if (x1 >= R + 1 || x2 < L) return false;
    if ((y1 >= B + 1 && y2 >= B + 1) || (y1 < T && y2 < T)) return false;
    const float dx = x2 - x1;
    float ya = y1, yb = y2;
    // A vertical segment keeps its end heights: its x already passed the first check, and the
    // division would be by zero.
    if (dx != 0) {
        if (x1 < L) ya = y1 + (L - x1) * (y2 - y1) / dx;
        if (x2 > R) yb = y1 + (R - x1) * (y2 - y1) / dx;
    }
    return !((ya < T && yb < T) || (ya >= B + 1 && yb >= B + 1));
}

CInstance* Collision_QueryLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                               bool notme, CollisionFound* list)
{
    auto test = [&](CInstance* c) { return c->CollisionLine(x1, y1, x2, y2, precise); };
    CObject* object = nullptr;
    const int how = Collision_PrepareTarget(target, &object);
    if (how == kTargetNothing) return nullptr;
    if (how == kTargetLists) return WalkShape(self, target, notme, list, test);
    Collision_FlushMoved();
    RTree* tree = Collision_Tree();
    // A tracked target still answers kTargetTree after Collision_DropTree, and this search does
    // not go through SearchTree's null check.
    if (!tree) return nullptr;
    // Stored from its left end.
    float sx1 = x1, sy1 = y1, sx2 = x2, sy2 = y2;
    // Both coordinates are swapped together so the slope holds: (30, 5) to (10, 9) becomes (10, 9)
    // to (30, 5). The exact test still gets the caller's order.
    if (sx1 > sx2) {
        std::swap(sx1, sx2);
        std::swap(sy1, sy2);
    }
    Collector take{list};
    // Testing the segment itself against the tree's rectangles passes over boxes that lie within a
    // diagonal line's bounding rectangle but away from the line.
    tree->SearchWhere(
        [&](const RTreeRect& r) { return Collision_SegmentMeetsBox(sx1, sy1, sx2, sy2, r.minX, r.minY, r.maxX, r.maxY); },
        [&](CInstance* c) {
            if (!Matches(c, target) || (notme && c == self) || !test(c)) return true;
            return take.Take(c);
        });
    return take.found;
}

// ---- Distances ----------------------------------------------------------------------------------
float Instance_BoxDistance(CInstance* a, CInstance* b)
{
    // An instance measured against itself gives the same far value as a null or gone one, not 0.
    if (!a || !b || a == b || (a->flags & INSTANCE_GONE_MASK) || (b->flags & INSTANCE_GONE_MASK)) return 1000000.0f;
    Refresh(a);
    Refresh(b);
    float dx = 0, dy = 0;
    // Each axis holds the gap between facing edges and stays 0 where the boxes overlap. Gaps of 3
    // across and 4 down give 5; the sign does not matter because both are squared.
    if (a->bbox_left > b->bbox_right) dx = b->bbox_right - a->bbox_left;
    else if (a->bbox_right < b->bbox_left) dx = b->bbox_left - a->bbox_right;
    if (a->bbox_top > b->bbox_bottom) dy = b->bbox_bottom - a->bbox_top;
    else if (a->bbox_bottom < b->bbox_top) dy = b->bbox_top - a->bbox_bottom;
    return std::sqrt(dx * dx + dy * dy);
}
