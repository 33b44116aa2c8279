// The collision and placement built-ins (see the header); the queries themselves are in
// Files/Run/Run_CollisionQuery.
#include "Files/Function/Function_Collision.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_CollisionQuery.h"
#include "Files/Run/Run_Command.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
using Args = RValue*;

// A hit becomes an instance reference made from its id, while no hit becomes the plain number
// kNoInstance, so a script can compare the result with that constant.
void SetFound(RValue& result, CInstance* instance)
{
    if (instance) Result_SetInstance(result, instance->id);
    else Result_SetReal(result, kNoInstance);
}

// Appends the found instances to the ds_list, nearest to (x, y) first when ordered.
void Collision_FillDsList(const CollisionFound& found, CDS_List* list, float x, float y, bool ordered)
{
    // Ids are stored next to the squared distance. Squaring keeps the order, so no square root is
    // needed: offsets (3, 4) give 25 and (0, 6) give 36, and the first sorts nearer just as 5 is
    // less than 6.
    std::vector<std::pair<int32_t, float>> order;
    order.reserve(found.size());
    for (CInstance* i : found) {
        const float dx = i->x - x, dy = i->y - y;
        order.emplace_back(i->id, dx * dx + dy * dy);
    }
    // The sort is stable, so instances at equal distance keep the order in which the query found
    // them. Without the flag the whole list stays in that order.
    if (ordered)
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [id, distance] : order) {
        RValue v;
        Result_SetInstance(v, id);
        list->Add(&v);
    }
}

// The _list form of a query: the ds_list is looked up first (a bad index raises and leaves the
// result undefined), the query collects, the count is the result.
template <typename Query>
void ListQuery(RValue& result, Args args, int listArg, float x, float y, Query&& query)
{
    CDS_List* list = DsList_GetChecked(KKGI32(args, listArg));
    if (!list) return;
    // The collection is local to this call and starts empty, so hits of an earlier query cannot
    // leak into this one.
    CollisionFound found;
    query(&found);
    Collision_FillDsList(found, list, x, y, KKGB(args, listArg + 1));
    // The result counts this query's hits, not the list's size: a list that already held 2 entries
    // and gains 3 ends with 5, and the result is 3.
    Result_SetReal(result, double(found.size()));
}

// -1 and -2 name self and other (only for the meeting tests).
int32_t MeetingTarget(int32_t target, CInstance* self, CInstance* other)
{
    // When the named instance is missing, the constant itself goes on to the test unchanged.
    if (target == kTargetSelf && self) return self->id;
    if (target == kTargetOther && other) return other->id;
    return target;
}

// The four-coordinate queries (rectangle, ellipse, line): x1, y1, x2, y2, target, prec, notme,
// then for the list forms the list and the ordered flag.
using BoxQuery = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool, CollisionFound*);

void SingleOfBox(RValue& result, CInstance* self, int argc, Args args, BoxQuery query)
{
    ArgList<7> a(argc, args);
    // The null collector selects the single form: the instance that the query returns is the
    // answer. The list form passes a collector and ignores the return value.
    SetFound(result, query(self, KKGF(a, 0), KKGF(a, 1), KKGF(a, 2), KKGF(a, 3), KKGI32(a, 4), KKGB(a, 5), KKGB(a, 6), nullptr));
}

// Ordered from the centre, or from (x1, y1) for a line.
void ListOfBox(RValue& result, CInstance* self, int argc, Args args, BoxQuery query, bool fromStart)
{
    ArgList<9> a(argc, args);
    const float x1 = KKGF(a, 0), y1 = KKGF(a, 1), x2 = KKGF(a, 2), y2 = KKGF(a, 3);
    // Distances for the ordered flag are measured from this point. A box from x 10 to 30 sorts
    // around x 20, while a line with the same ends sorts from x 10, its start.
    const float ox = fromStart ? x1 : (x1 + x2) / 2, oy = fromStart ? y1 : (y1 + y2) / 2;
    // The list is argument 7 and ListQuery reads the ordered flag from the one after it, so the
    // two must stay adjacent.
    ListQuery(result, a, 7, ox, oy,
              [&](CollisionFound* f) { query(self, x1, y1, x2, y2, KKGI32(a, 4), KKGB(a, 5), KKGB(a, 6), f); });
}
}  // namespace

// ---- collision_ ---------------------------------------------------------------------------------
void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<5> a(argc, args);
    SetFound(result, Collision_QueryPoint(self, KKGF(a, 0), KKGF(a, 1), KKGI32(a, 2), KKGB(a, 3), KKGB(a, 4), nullptr));
}

void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<7> a(argc, args);
    // The point is read once because it serves twice, as the place to test and as the origin for
    // sorting.
    const float x = KKGF(a, 0), y = KKGF(a, 1);
    ListQuery(result, a, 5, x, y, [&](CollisionFound* f) {
        Collision_QueryPoint(self, x, y, KKGI32(a, 2), KKGB(a, 3), KKGB(a, 4), f);
    });
}

void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    SingleOfBox(result, self, argc, args, Collision_QueryRectangle);
}

void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ListOfBox(result, self, argc, args, Collision_QueryRectangle, false);
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<6> a(argc, args);
    const float x = KKGF(a, 0), y = KKGF(a, 1), r = KKGF(a, 2);
    // The circle is handed over as its bounding box, since the query takes corners: x 50 with
    // radius 10 becomes 40 to 60. The ellipse built-ins use the same query with the script's own
    // corners.
    SetFound(result, Collision_QueryCircle(self, x - r, y - r, x + r, y + r, KKGI32(a, 3), KKGB(a, 4), KKGB(a, 5), nullptr));
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<8> a(argc, args);
    const float x = KKGF(a, 0), y = KKGF(a, 1), r = KKGF(a, 2);
    // Sorting uses the centre the script gave, so the box does not have to be halved again as in
    // ListOfBox.
    ListQuery(result, a, 6, x, y, [&](CollisionFound* f) {
        Collision_QueryCircle(self, x - r, y - r, x + r, y + r, KKGI32(a, 3), KKGB(a, 4), KKGB(a, 5), f);
    });
}

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    SingleOfBox(result, self, argc, args, Collision_QueryCircle);
}

void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ListOfBox(result, self, argc, args, Collision_QueryCircle, false);
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    SingleOfBox(result, self, argc, args, Collision_QueryLine);
}

void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    // The last argument makes the ordered form sort along the line from its first point, not from
    // its middle.
    ListOfBox(result, self, argc, args, Collision_QueryLine, true);
}

// ---- instance_place, instance_position ----------------------------------------------------------
void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<3> a(argc, args);
    SetFound(result, Command_InstancePlace(self, KKGF(a, 0), KKGF(a, 1), KKGI32(a, 2), nullptr));
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<5> a(argc, args);
    const float x = KKGF(a, 0), y = KKGF(a, 1);
    // This form has no prec or notme arguments, so the list follows the target directly as
    // argument 3 and the ordered flag is argument 4.
    ListQuery(result, a, 3, x, y, [&](CollisionFound* f) { Command_InstancePlace(self, x, y, KKGI32(a, 2), f); });
}

void F_InstancePosition(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<3> a(argc, args);
    // The query takes no calling instance, so the answer depends only on the point and the target.
    SetFound(result, Command_InstancePosition(KKGF(a, 0), KKGF(a, 1), KKGI32(a, 2), nullptr));
}

void F_InstancePositionList(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<5> a(argc, args);
    const float x = KKGF(a, 0), y = KKGF(a, 1);
    ListQuery(result, a, 3, x, y, [&](CollisionFound* f) { Command_InstancePosition(x, y, KKGI32(a, 2), f); });
}

// ---- place_ and position_ -----------------------------------------------------------------------
void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<3> a(argc, args);
    // The target is resolved first, so a script's self or other reaches the test as a concrete
    // instance id.
    const int32_t target = MeetingTarget(KKGI32(a, 2), self, other);
    // A target of kNoInstance gives 0 at once, and the placement test is not called.
    Result_SetReal(result, target != kNoInstance && Command_PlaceMeeting(self, target, KKGF(a, 0), KKGF(a, 1)) ? 1 : 0);
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<2> a(argc, args);
    Result_SetReal(result, Command_PlaceFree(self, KKGF(a, 0), KKGF(a, 1)) ? 1 : 0);
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<3> a(argc, args);
    // The target is optional. With only a position given, the test runs against all instances.
    const int32_t target = argc >= 3 ? KKGI32(a, 2) : kTargetAll;
    Result_SetReal(result, Command_PlaceEmpty(self, KKGF(a, 0), KKGF(a, 1), target) ? 1 : 0);
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<2> a(argc, args);
    // The coordinates of self are read below, so a caller that is not an instance gets 0 before
    // that happens.
    if (!Collision_IsInstance(self)) {
        Result_SetReal(result, 0);
        return;
    }
    auto snapped = [](double v, double snap) {
        // A step of zero or less leaves that axis unconstrained, which also keeps the division
        // below away from zero.
        if (snap <= 0) return true;
        // The nearest multiple is compared with a small tolerance, so float noise on either side
        // still counts as snapped. With a step of 32, 64.0005 rounds to 64 and is off by 0.0005,
        // which passes; 65 is off by 1 and fails.
        return std::fabs(v - std::round(v / snap) * snap) < 0.001;
    };
    Result_SetReal(result, snapped(self->x, KKGR(a, 0)) && snapped(self->y, KKGR(a, 1)) ? 1 : 0);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<3> a(argc, args);
    const int32_t target = MeetingTarget(KKGI32(a, 2), self, other);
    Result_SetBool(result, Command_PositionMeeting(KKGF(a, 0), KKGF(a, 1), target));
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<2> a(argc, args);
    // The answer is inverted: finding any instance at the point gives 0, and finding none gives 1.
    Result_SetReal(result, Command_InstancePosition(KKGF(a, 0), KKGF(a, 1), kTargetAll, nullptr) ? 0 : 1);
}

// ---- Distances ----------------------------------------------------------------------------------
void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<2> a(argc, args);
    if (!Collision_IsInstance(self)) {
        Result_SetReal(result, 0);
        return;
    }
    // The edges read below may be out of date after a change to the instance, so a box flagged
    // dirty is recomputed first.
    if (self->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(self, true);
    const double x = KKGR(a, 0), y = KKGR(a, 1);
    // Each axis contributes only the part that lies outside the box. With edges 10 and 20, x 25
    // gives 5 and x 15 gives 0, so a point inside or on the edge has distance 0. Offsets of 3 and
    // 4 give 5.
    const double dx = x < self->bbox_left ? x - self->bbox_left : x > self->bbox_right ? x - self->bbox_right : 0;
    const double dy = y < self->bbox_top ? y - self->bbox_top : y > self->bbox_bottom ? y - self->bbox_bottom : 0;
    Result_SetReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<1> a(argc, args);
    // This start value is also the result when nothing is measured: self is no instance, or the
    // target matches nothing but self.
    float best = 1000000.0f;
    if (Collision_IsInstance(self)) {
        const int32_t target = KKGI32(a, 0);
        auto visit = [&](CInstance* i) {
            if (i != self) best = std::min(best, Instance_BoxDistance(self, i));
            return true;
        };
        // Self and other are handled here instead of by the walk, with the instance and flag
        // checks made by hand. Target self reaches visit, which skips it, so the result stays
        // 1000000.
        if (target == kTargetSelf || target == kTargetOther) {
            CInstance* i = target == kTargetSelf ? self : other;
            if (Collision_IsInstance(i) && !(i->flags & INSTANCE_SKIP_MASK)) visit(i);
        } else {
            Collision_WalkTarget(target, visit);
        }
    }
    Result_SetReal(result, best);
}
