/*
 * Implements script built-ins that create, find, change and remove instances, switch rooms,
 * control the game run and test points and shapes for containment. A handler reads its arguments
 * from the RValue array, then either passes them to the Command, Instance, Room or Scheduler
 * functions or works out the answer itself, and writes the answer to the result; handlers with
 * nothing to answer leave the result as they received it. The handlers share global run state: the
 * current room, the current room index and the exit code. A single table binds script names to
 * handlers, some of them defined elsewhere, and InitFunctions_Game registers it in one call.
 */
#include "Files/Function/Function_Game.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Function/Function_Collision.h"
#include "Files/Function/Function_Movement.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Scheduler.h"
#include "Files/Run/Run_Update.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

using Args = RValue*;

// A reference to the instance, or the failure id.
void SetInstanceOr(RValue& result, CInstance* instance, int32_t failure)
{
    // The failure id also goes through Result_SetInstance, so a failed create still yields a
    // reference, whereas SetFound falls back to a plain number.
    Result_SetInstance(result, instance ? instance->id : failure);
}
// A found instance as a reference, none as the number -4.
void SetFound(RValue& result, CInstance* instance)
{
    if (instance) Result_SetInstance(result, instance->id);
    else Result_SetReal(result, kNoInstance);
}

// The optional fifth argument of the create built-ins.
KKObjectBase* CreateStruct(int argc, Args args)
{
    // The callers' ArgList covers only the first four arguments, so the fifth is read from the raw
    // array. Leaving it out is valid and gives null, meaning no struct; passing a fifth argument
    // of another kind, undefined included, is an error.
    if (argc < 5) return nullptr;
    if (RValue_GetKind(&args[4]) == RVK_OBJECT) return args[4].obj;
    RaiseRuntimeError("argument 5 needs to be a struct");
    return nullptr;
}

// ---- Instances ------------------------------------------------------------------------------------

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<4> a(argc, args);
    KKObjectBase* s = CreateStruct(argc, args);
    // The script order is x, y, depth, object, while Command_Create takes the object first.
    // Failure is reported as id -1 here, but as kNoInstance by the layer variant.
    SetInstanceOr(result, Command_Create(KKGI32(a, 3), KKGF(a, 0), KKGF(a, 1), KKGI32(a, 2), nullptr, s), -1);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<4> a(argc, args);
    KKObjectBase* s = CreateStruct(argc, args);
    const float x = KKGF(a, 0), y = KKGF(a, 1);
    const int32_t object = KKGI32(a, 3);
    // The kind of the third argument picks the lookup: a string is taken as a layer name, anything
    // else is read as an integer layer id.
    CInstance* made = RValue_GetKind(&a[2]) == RVK_STRING ? Command_CreateLayerByName(object, x, y, KKGS(a, 2), nullptr, s)
                                                           : Command_CreateLayer(object, x, y, KKGI32(a, 2), nullptr, s);
    SetInstanceOr(result, made, kNoInstance);
}

// Duplicates the calling instance. A fresh instance is created first to obtain an id of its own,
// then the caller's state is copied over it, and last it is linked back into the room and, if
// possible, the caller's layer. With no current room or no caller the result is the number -1 and
// nothing is created.
void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    const bool perform = KKGB(a, 0);
    if (!Run_CurrentRoom || !self) {
        Result_SetReal(result, -1);
        return;
    }
    CInstance* copy = Instance_Create(self->objectIndex, self->x, self->y);
    // Taken out of the room's list before its fields are overwritten and linked again afterwards,
    // so Room_LinkByDepth places the copy by its copied state and not by what Instance_Create gave
    // it.
    Room_UnlinkInstance(Run_CurrentRoom, copy);
    // Saved across CopyFrom and then restored, so that the copy does not end up sharing its
    // original's id.
    const int32_t id = copy->id;
    copy->CopyFrom(self, true);   // CopyFrom leaves the type's lists; the copy must rejoin them
    copy->id = id;
    // A copy made in its original's Destroy event must not be born dying: with the flag copied, its
    // own destruction would be skipped for good.
    copy->flags &= ~(INSTANCE_ON_LAYER | INSTANCE_DESTROY_STARTED);
    Room_LinkByDepth(Run_CurrentRoom, copy);
    // INSTANCE_ON_LAYER was cleared above because the copy is in no layer's list until this call;
    // a flag carried over from the original would claim a membership it lacks. If the original's
    // layer is not found in the current room, the copy stays linked by depth only.
    if (CLayer* layer = Layer_FindById(Run_CurrentRoom, self->layer_id)) Layer_AddInstance(Run_CurrentRoom, layer, copy);
    // The copy is fully linked before its events run, so their code meets it as a normal member of
    // the room. INSTANCE_CREATED is set after both events; when the events are not wanted, that
    // flag stays as copied from the original.
    if (perform) {
        PerformInstanceEvent(copy, copy, EVENT_PRECREATE, 0);
        PerformInstanceEvent(copy, copy, EVENT_CREATE, 0);
        copy->flags |= INSTANCE_CREATED;
    }
    Result_SetInstance(result, id);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<2> a(argc, args);
    if (self) Command_Change(self, KKGI32(a, 0), KKGB(a, 1));
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<4> a(argc, args);
    Command_PositionChange(KKGF(a, 0), KKGF(a, 1), KKGI32(a, 2), KKGB(a, 3));
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<2> a(argc, args);
    Command_PositionDestroy(KKGF(a, 0), KKGF(a, 1));
}

// Registered with an argument count of -1, so it checks argc itself. With no arguments the target
// is the caller and execute is true; with (id, false) the given target is destroyed with execute
// off.
void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, Args args)
{
    const int32_t target = argc > 0 ? KKGI32(args, 0) : kTargetSelf;
    const bool execute = argc > 1 ? KKGB(args, 1) : true;
    Instance_Destroy(self, other, target, execute, false);
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<1> a(argc, args);
    // Undefined and arrays answer 0 before KKGI32 is asked to read them as a number, so a script
    // can test a variable that holds no instance.
    const uint32_t kind = RValue_GetKind(&a[0]);
    if (kind == RVK_UNDEFINED || kind == RVK_ARRAY) {
        Result_SetReal(result, 0);
        return;
    }
    Result_SetReal(result, Command_InstanceExists(self, other, KKGI32(a, 0)) ? 1 : 0);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<1> a(argc, args);
    const int32_t target = KKGI32(a, 0);
    // Command_InstanceNumber receives neither self nor other, so these two targets must be
    // resolved here. The count is 1 or 0: a null instance, or one with a flag from
    // INSTANCE_SKIP_MASK, counts as none.
    if (target == kTargetSelf || target == kTargetOther) {
        CInstance* i = target == kTargetSelf ? self : other;
        Result_SetReal(result, i && !(i->flags & INSTANCE_SKIP_MASK) ? 1 : 0);
        return;
    }
    Result_SetReal(result, Command_InstanceNumber(target));
}

void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<2> a(argc, args);
    SetFound(result, Command_InstanceFind(self, other, KKGI32(a, 0), KKGI32(a, 1)));
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<3> a(argc, args);
    SetFound(result, Command_InstanceNearest(KKGF(a, 0), KKGF(a, 1), KKGI32(a, 2)));
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<3> a(argc, args);
    SetFound(result, Command_InstanceFurthest(KKGF(a, 0), KKGF(a, 1), KKGI32(a, 2)));
}

// Walks the active list from its head, so n = 2 follows two next links and the cost grows with n.
// Positions shift when the list changes, so an index should not be kept across creation or
// destruction. An index below 0 or at activeCount and beyond gives kNoInstance, and the result is
// a plain number, not a reference.
void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    const int32_t n = KKGI32(a, 0);
    int32_t id = kNoInstance;
    if (Run_CurrentRoom && n >= 0 && n < Run_CurrentRoom->activeCount) {
        CInstance* i = Run_CurrentRoom->activeHead;
        for (int32_t k = 0; i && k < n; ++k) i = i->next;
        if (i) id = i->id;
    }
    Result_SetReal(result, id);
}

void F_DeactivateAll(RValue&, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    Instance_DeactivateAll(self, KKGB(a, 0));
}

void F_DeactivateObject(RValue&, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<1> a(argc, args);
    Instance_DeactivateTarget(self, other, KKGI32(a, 0));
}

void F_ActivateAll(RValue&, CInstance*, CInstance*, int, Args) { Instance_ActivateAll(); }

void F_ActivateObject(RValue&, CInstance* self, CInstance* other, int argc, Args args)
{
    ArgList<1> a(argc, args);
    Instance_ActivateTarget(self, other, KKGI32(a, 0));
}

void F_ActivateRegion(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<5> a(argc, args);
    Instance_ActivateRegion(KKGF(a, 0), KKGF(a, 1), KKGF(a, 2), KKGF(a, 3), KKGB(a, 4));
}

void F_DeactivateRegion(RValue&, CInstance* self, CInstance*, int argc, Args args)
{
    ArgList<6> a(argc, args);
    Instance_DeactivateRegion(self, KKGF(a, 0), KKGF(a, 1), KKGF(a, 2), KKGF(a, 3), KKGB(a, 4), KKGB(a, 5));
}

// ---- Rooms and game control ------------------------------------------------------------------------

void F_RoomGoto(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    int32_t room;
    // The variable room is filled only when Limits_ReadIndex succeeds, so a refused argument must
    // return here before it is used.
    if (!Limits_ReadIndex(a, 0, &room)) return RaiseRuntimeError("Unexisting room number: %s", Limits_NumberText(Limits_ArgNumber(a, 0)));
    Command_GotoRoom(room);
}
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, Args) { Command_GotoPrevious(); }
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, Args) { Command_GotoNext(); }
void F_RoomRestart(RValue&, CInstance*, CInstance*, int, Args) { Command_GotoRoom(Room_CurrentIndex); }

// Checks for existence and for the first room up front, so Room_Previous is asked only about an
// existing room that is not first. F_RoomNext mirrors this at the other end.
void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    const int32_t room = KKGI32(a, 0);
    Result_SetReal(result, !Room_Exists(room) || room == Room_First() ? -1 : Room_Previous(room));
}

void F_RoomNext(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    const int32_t room = KKGI32(a, 0);
    Result_SetReal(result, !Room_Exists(room) || room == Room_Last() ? -1 : Room_Next(room));
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    // Stored before the check for an ending already under way, so a second call can still change
    // the exit code, though it prints no second line and does not start the ending again. Without
    // an argument the code keeps its present value.
    if (argc > 0) Run_ExitCode = KKGI32(args, 0);
    if (Command_GameEnding()) return;
    char line[40];
    std::snprintf(line, sizeof line, "###game_end###%d\n", Run_ExitCode);
    g_DebugConsole.Output("%s", line);
    Command_GameEnd();
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int, Args) { Command_GameRestart(); }

void F_Sleep(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    const int64_t ms = KKGI32(a, 0);
    // The argument is capped at 3000 and then multiplied by 1000 for Timing_Sleep: 16 becomes
    // 16000, and 5000 becomes 3000000. Zero and negative values return at once.
    if (ms > 0) Timing_Sleep(std::min<int64_t>(ms, 3000) * 1000, false);
}

void F_SchedulerSet(RValue&, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<1> a(argc, args);
    Scheduler_SetResolution(KKGI32(a, 0));
}
void F_SchedulerGet(RValue& result, CInstance*, CInstance*, int, Args) { Result_SetReal(result, Scheduler_GetResolution()); }

// ---- Containment -------------------------------------------------------------------------------------

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<6> a(argc, args);
    const float px = KKGF(a, 0), py = KKGF(a, 1);
    // Borders count as inside. The corners are not sorted, unlike in rectangle_in_rectangle, so a
    // rectangle given with its larger x or y first contains no point.
    Result_SetReal(result, KKGF(a, 2) <= px && px <= KKGF(a, 4) && KKGF(a, 3) <= py && py <= KKGF(a, 5) ? 1 : 0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<8> a(argc, args);
    Result_SetReal(result, Geometry_PointInTriangle(KKGF(a, 0), KKGF(a, 1), KKGF(a, 2), KKGF(a, 3), KKGF(a, 4), KKGF(a, 5),
                                                    KKGF(a, 6), KKGF(a, 7)) ? 1 : 0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<5> a(argc, args);
    const float dx = KKGF(a, 0) - KKGF(a, 2), dy = KKGF(a, 1) - KKGF(a, 3);
    // The rim counts as inside: offsets 3 and 4 with radius 5 give 5 <= 5, so 1. Comparing the
    // distance itself, not its square, means a negative radius contains nothing.
    Result_SetReal(result, std::sqrt(dx * dx + dy * dy) <= KKGF(a, 4) ? 1 : 0);
}

// Contains relies on x1 <= x2 and y1 <= y2, so boxes made from script arguments go through
// Normalised first. All four borders are inclusive.
struct Box {
    float x1, y1, x2, y2;
    bool Contains(float x, float y) const { return x1 <= x && x <= x2 && y1 <= y && y <= y2; }
};

// Accepts any two opposite corners: (20, 5, 10, 15) becomes (10, 5, 20, 15).
Box Normalised(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Adds four booleans, giving 0 to 4. A box without width or height has coinciding corners, and
// each is still counted, so a single point inside gives 4.
int CornersIn(const Box& corners, const Box& in)
{
    return in.Contains(corners.x1, corners.y1) + in.Contains(corners.x2, corners.y1) + in.Contains(corners.x2, corners.y2) +
           in.Contains(corners.x1, corners.y2);
}

// A horizontal edge of `h` crossing a vertical edge of `v` within both.
bool EdgesCross(const Box& h, const Box& v)
{
    // Catches boxes that overlap as a cross, where neither holds a corner of the other. With h
    // from (0, 4) to (10, 6) and v from (4, 0) to (6, 10), the edge y = 4 meets the edge x = 4 at
    // (4, 4). Only one pairing of edges is tested, so the caller asks twice with the boxes
    // swapped.
    for (float y : {h.y1, h.y2})
        for (float x : {v.x1, v.x2})
            if (h.x1 <= x && x <= h.x2 && v.y1 <= y && y <= v.y2) return true;
    return false;
}

// Gives 1 when the first rectangle lies wholly in the second, 2 for any other overlap and 0 for
// none. The order matters: a first rectangle that encloses a smaller second one gives 2. Since
// borders are inclusive, rectangles that merely touch also give 2.
void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<8> a(argc, args);
    const Box s = Normalised(KKGF(a, 0), KKGF(a, 1), KKGF(a, 2), KKGF(a, 3));
    const Box d = Normalised(KKGF(a, 4), KKGF(a, 5), KKGF(a, 6), KKGF(a, 7));
    const int in = CornersIn(s, d);
    int r = 0;
    if (in == 4) r = 1;
    else if (in > 0 || CornersIn(d, s) > 0 || EdgesCross(s, d) || EdgesCross(d, s)) r = 2;
    Result_SetReal(result, r);
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<7> a(argc, args);
    const float x1 = KKGF(a, 0), y1 = KKGF(a, 1), x2 = KKGF(a, 2), y2 = KKGF(a, 3);
    const float cx = KKGF(a, 4), cy = KKGF(a, 5), r = KKGF(a, 6), r2 = r * r;
    auto d2 = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
    // Clamping the centre to the rectangle yields the rectangle's point nearest to it; if even
    // that lies beyond the radius, nothing overlaps. For (0, 0) to (10, 10), centre (13, 14) and
    // radius 5, the nearest point is (10, 10) at squared distance 25, which is not above 25, so
    // touching counts as overlap. The clamp needs x1 <= x2 and y1 <= y2.
    if (d2(std::min(x2, std::max(x1, cx)), std::min(y2, std::max(y1, cy))) > r2) {
        Result_SetReal(result, 0);
        return;
    }
    // A disc is convex, so four corners inside mean the whole rectangle is inside. A circle lying
    // entirely within the rectangle therefore gives 2, not 1.
    const bool all = d2(x1, y1) <= r2 && d2(x2, y1) <= r2 && d2(x2, y2) <= r2 && d2(x1, y2) <= r2;
    Result_SetReal(result, all ? 1 : 2);
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int argc, Args args)
{
    ArgList<10> a(argc, args);
    const float rx[4] = {KKGF(a, 0), KKGF(a, 2), KKGF(a, 2), KKGF(a, 0)};
    const float ry[4] = {KKGF(a, 1), KKGF(a, 1), KKGF(a, 3), KKGF(a, 3)};
    const float tx[3] = {KKGF(a, 4), KKGF(a, 6), KKGF(a, 8)}, ty[3] = {KKGF(a, 5), KKGF(a, 7), KKGF(a, 9)};
    int in = 0;
    // Settles the case where a rectangle corner is in the triangle: four make it wholly inside,
    // because a triangle is convex, and one to three make it a partial overlap. With none, the
    // shapes may still cross or the rectangle may enclose the triangle, which the axes below
    // decide.
    for (int k = 0; k < 4; ++k) in += Geometry_PointInTriangle(rx[k], ry[k], tx[0], ty[0], tx[1], ty[1], tx[2], ty[2]);
    if (in > 0) {
        Result_SetReal(result, in == 4 ? 1 : 2);
        return;
    }
    // Separating axis test: two convex shapes are apart exactly when their projections are apart
    // on some edge normal. The first two axes serve the rectangle's sides, the other three are
    // perpendicular to the triangle's edges; an edge from (0, 0) to (4, 0) gives the axis (0, 4).
    // They need no unit length, since both shapes are projected on the same axis and only
    // compared.
    const std::pair<float, float> axes[5] = {
        {0, 1}, {1, 0}, {ty[0] - ty[1], tx[1] - tx[0]}, {ty[1] - ty[2], tx[2] - tx[1]}, {ty[2] - ty[0], tx[0] - tx[2]},
    };
    for (const auto& [ax, ay] : axes) {
        float tmin = tx[0] * ax + ty[0] * ay, tmax = tmin, rmin = rx[0] * ax + ry[0] * ay, rmax = rmin;
        for (int k = 1; k < 3; ++k) {
            const float t = tx[k] * ax + ty[k] * ay;
            tmin = std::min(tmin, t);
            tmax = std::max(tmax, t);
        }
        for (int k = 1; k < 4; ++k) {
            const float t = rx[k] * ax + ry[k] * ay;
            rmin = std::min(rmin, t);
            rmax = std::max(rmax, t);
        }
        // Ranges that only touch count as apart, so contact without a rectangle corner in the
        // triangle gives 0. Two equal triangle corners produce a zero axis on which everything
        // projects to 0, which also ends here with 0.
        if (tmin >= rmax || rmin >= tmax) {
            Result_SetReal(result, 0);
            return;
        }
    }
    Result_SetReal(result, 2);
}

// The game group in its registration order; the order fixes the built-ins' indices.
const BuiltinRow kGameRows[] = {
    {"move_random", F_MoveRandom, 2}, {"place_free", F_PlaceFree, 2}, {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3}, {"place_snapped", F_PlaceSnapped, 2}, {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3}, {"move_contact_solid", F_MoveContactSolid, 2}, {"move_contact_all", F_MoveContactAll, 2},
    {"move_outside_solid", F_MoveOutsideSolid, 2}, {"move_outside_all", F_MoveOutsideAll, 2}, {"move_and_collide", F_MoveAndCollide, 5},
    {"move_bounce_solid", F_MoveBounceSolid, 1}, {"move_bounce_all", F_MoveBounceAll, 1}, {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2}, {"motion_add", F_MotionAdd, 2}, {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1}, {"path_start", F_PathStart, 4}, {"path_end", F_PathEnd, 0},
    {"mp_linear_step", F_MpLinearStep, 4}, {"mp_linear_path", F_MpLinearPath, 5}, {"mp_linear_step_object", F_MpLinearStepObject, 4},
    {"mp_linear_path_object", F_MpLinearPathObject, 5}, {"mp_potential_settings", F_MpPotentialSettings, 4}, {"mp_potential_step", F_MpPotentialStep, 4},
    {"mp_potential_path", F_MpPotentialPath, 6}, {"mp_potential_step_object", F_MpPotentialStepObject, 4},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6}, {"mp_grid_create", F_MpGridCreate, 6}, {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1}, {"mp_grid_clear_cell", F_MpGridClearCell, 3}, {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
    {"mp_grid_add_cell", F_MpGridAddCell, 3}, {"mp_grid_get_cell", F_MpGridGetCell, 3}, {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3}, {"mp_grid_path", F_MpGridPath, 7}, {"mp_grid_draw", F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2}, {"collision_point", F_CollisionPoint, 5}, {"collision_point_list", F_CollisionPointList, 7},
    {"collision_rectangle", F_CollisionRectangle, 7}, {"collision_rectangle_list", F_CollisionRectangleList, 9},
    {"collision_circle", F_CollisionCircle, 6}, {"collision_circle_list", F_CollisionCircleList, 8},
    {"collision_ellipse", F_CollisionEllipse, 7}, {"collision_ellipse_list", F_CollisionEllipseList, 9},
    {"collision_line", F_CollisionLine, 7}, {"collision_line_list", F_CollisionLineList, 9}, {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1}, {"instance_number", F_InstanceNumber, 1},
    {"instance_position", F_InstancePosition, 3}, {"instance_position_list", F_InstancePositionList, 5},
    {"instance_nearest", F_InstanceNearest, 3}, {"instance_furthest", F_InstanceFurthest, 3},
    {"instance_place", F_InstancePlace, 3}, {"instance_place_list", F_InstancePlaceList, 5},
    {"instance_create_depth", F_InstanceCreateDepth, 4}, {"instance_create_layer", F_InstanceCreateLayer, 4},
    {"instance_copy", F_InstanceCopy, 1}, {"instance_change", F_InstanceChange, 2}, {"instance_destroy", F_InstanceDestroy, -1},
    {"position_empty", F_PositionEmpty, 2}, {"position_meeting", F_PositionMeeting, 3}, {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4}, {"instance_id_get", F_InstanceIdGet, 1}, {"instance_deactivate_all", F_DeactivateAll, 1},
    {"instance_deactivate_object", F_DeactivateObject, 1}, {"instance_deactivate_region", F_DeactivateRegion, 6},
    {"instance_activate_all", F_ActivateAll, 0}, {"instance_activate_object", F_ActivateObject, 1},
    {"instance_activate_region", F_ActivateRegion, 5}, {"room_goto", F_RoomGoto, 1}, {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0}, {"room_previous", F_RoomPrevious, 1}, {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0}, {"game_end", F_GameEnd, -1}, {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1}, {"game_save", F_GameSave, 1}, {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1}, {"transition_define", Stub_ReturnMinusOne, 2},
    {"transition_exists", Stub_ReturnMinusOne, 1}, {"sleep", F_Sleep, 1}, {"scheduler_resolution_set", F_SchedulerSet, 1},
    {"scheduler_resolution_get", F_SchedulerGet, 0}, {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8}, {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8}, {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};
// Adding or dropping a row stops the build until this count is updated. Reordering rows is not
// caught, although it changes indices just the same.
static_assert(sizeof kGameRows / sizeof kGameRows[0] == 100, "the game group has 100 built-ins");

} // namespace

// Expresses the point as the first corner plus v times the side to the second and u times the side
// to the third. For (0, 0), (4, 0), (0, 4), the point (1, 1) gives u = v = 0.25 and is inside,
// while (2, 2) gives a sum of 1 and is outside. The two sides meeting at the first corner are thus
// included and the opposite side is not, so which corner comes first matters on the border; the
// winding does not.
bool Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1, wx = px - x1, wy = py - y1;
    const float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, bb = bx * bx + by * by;
    const float wa = wx * ax + wy * ay, wb = wx * bx + wy * by;
    const float denominator = aa * bb - ab * ab;
    // Zero when the corners lie on one line or coincide; such a triangle contains no point, and
    // returning here avoids the division by zero.
    if (denominator == 0) return false;
    const float inv = 1.0f / denominator;
    const float u = (aa * wb - wa * ab) * inv, v = (bb * wa - wb * ab) * inv;
    return u >= 0 && v >= 0 && u + v < 1;
}

// Stands in the table for the two transition built-ins, which keep their names and indices but
// ignore their arguments.
void Stub_ReturnMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, -1); }

void InitFunctions_Game() { BuiltinRows_Add(kGameRows); }
