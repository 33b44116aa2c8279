// The movement, path and motion-planning built-ins (see the header).
//
// Positions change through SetPosition and motion through the instance's setters, so boxes, the
// instance tree and the polar and component forms of motion stay in step. The _solid forms test
// solid instances only, the _all forms every instance.
#include "Files/Function/Function_Movement.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Base/Common.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_CollisionQuery.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_GameSave.h"
#include "Files/Run/Run_MotionGrid.h"
#include "Files/Run/Run_Planning.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using Args = RValue*;
// Angles come in as degrees, while std::cos and std::sin take radians.
constexpr float kDegToRad = 3.1415927f / 180.0f;

bool IsInstance(CInstance* self) { return Collision_IsInstance(self); }

// Self for the built-ins that must move an instance; raises otherwise.
CInstance* NeedInstance(CInstance* self, const char* message = "current self is not an instance")
{
    // After a raise the function still returns null, so each caller tests the result and leaves
    // before it touches the instance.
    if (IsInstance(self)) return self;
    RaiseRuntimeErrorText(message);
    return nullptr;
}

bool FreeHere(CInstance* self, float x, float y, bool all)
{
    // The two queries differ in scope: the _all forms ask whether the place is empty of every
    // instance, the _solid forms only whether it is free of solid ones.
    return all ? Command_PlaceEmpty(self, x, y, kTargetAll) : Command_PlaceFree(self, x, y);
}

int32_t StepCount(float maxdist) { return maxdist <= 0 ? 1000 : int32_t(std::nearbyint(maxdist)); }

// Walks the instance towards an angle until the next step would be blocked. Each step is tested
// before it is taken, so the instance ends on the last free point, less than one unit short of the
// obstacle along its line.
void MoveContact(CInstance* self, Args a, int argc, bool all)
{
    ArgList<2> args(argc, a);
    if (!(self = NeedInstance(self))) return;
    // Room y grows downwards, so the sine is negated: 90 degrees gives ux 0 and uy -1, which is up
    // on the screen.
    const float d = KKGF(args, 0) * kDegToRad, ux = std::cos(d), uy = -std::sin(d);
    // An instance that is already blocked stays where it is. Getting out of an overlap is the work
    // of MoveOutside.
    if (!FreeHere(self, self->x, self->y, all)) return;
    for (int32_t n = StepCount(KKGF(args, 1)); n > 0; --n) {
        if (!FreeHere(self, self->x + ux, self->y + uy, all)) return;
        self->SetPosition(self->x + ux, self->y + uy);
    }
}

// The counterpart of MoveContact: it starts from a blocked place and walks until the place is
// free. The step is taken first and tested afterwards, so when the steps run out the instance
// stays at the last point reached, even if that is still blocked.
void MoveOutside(CInstance* self, Args a, int argc, bool all)
{
    ArgList<2> args(argc, a);
    if (!(self = NeedInstance(self))) return;
    const float d = KKGF(args, 0) * kDegToRad, ux = std::cos(d), uy = -std::sin(d);
    if (FreeHere(self, self->x, self->y, all)) return;
    for (int32_t n = StepCount(KKGF(args, 1)); n > 0; --n) {
        self->SetPosition(self->x + ux, self->y + uy);
        if (FreeHere(self, self->x, self->y, all)) return;
    }
}

// Turns the motion of an instance away from what it is about to hit. The plain form flips the
// speed components; the advanced form probes directions around the current one and mirrors the
// heading about the surface found. Only the step back out of an overlap changes the position.
void MoveBounce(CInstance* self, Args a, int argc, bool all)
{
    ArgList<1> args(argc, a);
    if (!(self = NeedInstance(self))) return;
    bool blocked = false;
    // An instance that already overlaps goes back to its previous position first, so that the
    // probes below start from there. The advanced form remembers this in blocked, and then turns
    // even if every probe is free.
    if (!FreeHere(self, self->x, self->y, all)) {
        self->SetPosition(self->XPrevious(), self->YPrevious());
        blocked = true;
    }
    if (!KKGB(args, 0)) {
        // All three probes are made before any speed is changed, since the setters would alter the
        // hspeed and vspeed that the later probes read.
        const bool h = FreeHere(self, self->x + self->hspeed, self->y, all);
        const bool v = FreeHere(self, self->x, self->y + self->vspeed, all);
        const bool d = FreeHere(self, self->x + self->hspeed, self->y + self->vspeed, all);
        if (!h) self->SetHSpeed(-self->hspeed);
        if (!v) self->SetVSpeed(-self->vspeed);
        // An outer corner: each axis is free alone and only the diagonal move is blocked. Neither
        // flip above has happened, so both components are reversed and the instance goes back the
        // way it came.
        if (h && v && !d) {
            self->SetHSpeed(-self->hspeed);
            self->SetVSpeed(-self->vspeed);
        }
        return;
    }
    // The heading is rounded to a multiple of 10 degrees, and the probes turn from it in steps of
    // 10. A direction of 47 is handled as 50.
    const float a0 = std::nearbyint(self->direction / 10) * 10, speed = self->speed;
    // Tests the point one step of the current speed away at the given angle, with the same
    // downward y as in the other moves.
    const auto freeAt = [&](float angle) {
        const float r = angle * kDegToRad;
        return FreeHere(self, self->x + std::cos(r) * speed, self->y - std::sin(r) * speed, all);
    };
    float a1 = a0, a2 = a0;
    bool found1 = false, found2 = false;
    // Turns clockwise until a free direction is found, up to 350 degrees away. The next loop does
    // the same the other way, so a1 and a2 enclose the blocked range.
    for (int k = 1; k <= 35 && !found1; ++k) {
        a1 = a0 - 10.0f * float(k);
        if (freeAt(a1)) found1 = true;
        else blocked = true;
    }
    for (int k = 1; k <= 35 && !found2; ++k) {
        a2 = a0 + 10.0f * float(k);
        if (freeAt(a2)) found2 = true;
        else blocked = true;
    }
    // The first probe on either side was free and there was no overlap, so nothing is in the way
    // and the direction is kept.
    if (found1 && found2 && !blocked) return;
    // The middle of a1 and a2 points into the surface, and this mirrors the heading about it. With
    // a vertical wall on the right and a0 at 40, the free directions along the wall are a1 = -90
    // and a2 = 90, so the new direction is -90 + 90 + 180 - 40 = 140.
    self->SetDirection(a1 + a2 + 180 - a0);
}

CPath* CheckedPath(int32_t index)
{
    // The index is checked before the data is fetched. Callers get null after the raise and must
    // return without planning.
    if (!Path_Exists(index)) {
        RaiseRuntimeErrorText("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Data(index);
}
} // namespace

// ---- motion_ and move_ ---------------------------------------------------------------------------
void F_MotionSet(RValue&, CInstance* self, CInstance*, int argc, Args a)
{
    ArgList<2> args(argc, a);
    // A self that is not an instance is ignored here without an error, unlike in the contact,
    // outside, bounce and snap built-ins.
    if (!IsInstance(self)) return;
    self->SetDirection(KKGF(args, 0));
    self->SetSpeed(KKGF(args, 1));
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int argc, Args a)
{
    ArgList<2> args(argc, a);
    if (IsInstance(self)) self->AddMotion(KKGF(args, 0), KKGF(args, 1));
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int argc, Args a)
{
    ArgList<3> args(argc, a);
    if (!IsInstance(self)) return;
    // The offset to the point serves as a temporary velocity that fixes the direction, and
    // SetSpeed then scales it to the wanted length. From (10, 10) to (40, 50) the components are
    // 30 and 40, length 50; a speed of 5 leaves 3 and 4. SetSpeed must therefore come last.
    self->SetHSpeed(KKGF(args, 0) - self->x);
    self->SetVSpeed(KKGF(args, 1) - self->y);
    self->SetSpeed(KKGF(args, 2));
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int argc, Args a)
{
    ArgList<2> args(argc, a);
    if (!(self = NeedInstance(self))) return;
    const float hs = KKGF(args, 0), vs = KKGF(args, 1);
    float nx = self->x, ny = self->y;
    // A snap size of zero or less leaves that axis alone and avoids a division by zero. With a
    // size of 16, x = 37 gives 2.3125, rounded to 2, so 32.
    if (hs > 0) nx = std::nearbyint(nx / hs) * hs;
    if (vs > 0) ny = std::nearbyint(ny / vs) * vs;
    self->SetPosition(nx, ny);
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int argc, Args a)
{
    ArgList<3> args(argc, a);
    CRoom* room = Run_CurrentRoom;
    if (!room || !IsInstance(self)) return;
    const float margin = KKGF(args, 2), w = float(room->width), h = float(room->height);
    // Shifts a coordinate by one full span, the room size plus the margin on both sides. With size
    // 640 and margin 16, -20 becomes 652 and 660 becomes -12. The shift happens once, so a point
    // several spans outside is not brought all the way back.
    const auto wrap = [&](float v, float size) {
        if (v < -margin) v = v + size + 2 * margin;
        if (v > size + margin) v = v - size - 2 * margin;
        return v;
    };
    if (KKGB(args, 0)) self->SetPosition(wrap(self->x, w), self->y);
    // The x passed here is read again from the instance, so a wrap made by the line above is kept.
    if (KKGB(args, 1)) self->SetPosition(self->x, wrap(self->y, h));
}

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int argc, Args a)
{
    ArgList<2> args(argc, a);
    CRoom* room = Run_CurrentRoom;
    if (!room || !IsInstance(self)) return;
    const int32_t hsnap = KKGI32(args, 0), vsnap = KKGI32(args, 1);
    float xmin = 0, xmax = float(room->width), ymin = 0, ymax = float(room->height);
    // With a sprite or a mask, the range is narrowed so that the whole bounding box fits in the
    // room; without either, the origin may land anywhere in it.
    if (Sprite_Exists(self->sprite_index) || Sprite_Exists(self->mask_index)) {
        // The box may be out of date after a move, so it is recomputed before its edges are read.
        if (self->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(self, true);
        // The limits are those of the origin, not of the box. With x = 100, a box from 84 to 116
        // and a room 640 wide, xmin is 16 and xmax is 624.
        xmin = std::nearbyint(self->x - self->bbox_left);
        xmax = std::nearbyint(float(room->width) + self->x - self->bbox_right);
        ymin = std::nearbyint(self->y - self->bbox_top);
        ymax = std::nearbyint(float(room->height) + self->y - self->bbox_bottom);
    }
    // Random places are tried until one is free of solid instances. After 100 failures the
    // instance stays where it was.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // An empty range draws nothing: the position stays at its low end.
        float nx = xmin + float(Random_Int(int32_t(xmax - xmin)));
        // Snapping rounds down to the grid: 100 with a snap of 32 gives 96. The place test comes
        // after it, so it checks the final position.
        if (hsnap > 0) nx = float(hsnap) * std::floor(nx / float(hsnap));
        float ny = ymin + float(Random_Int(int32_t(ymax - ymin)));
        if (vsnap > 0) ny = float(vsnap) * std::floor(ny / float(vsnap));
        if (Command_PlaceFree(self, nx, ny)) {
            self->SetPosition(nx, ny);
            return;
        }
    }
}

void F_MoveContactSolid(RValue&, CInstance* self, CInstance*, int argc, Args a) { MoveContact(self, a, argc, false); }
void F_MoveContactAll(RValue&, CInstance* self, CInstance*, int argc, Args a) { MoveContact(self, a, argc, true); }
void F_MoveOutsideSolid(RValue&, CInstance* self, CInstance*, int argc, Args a) { MoveOutside(self, a, argc, false); }
void F_MoveOutsideAll(RValue&, CInstance* self, CInstance*, int argc, Args a) { MoveOutside(self, a, argc, true); }
void F_MoveBounceSolid(RValue&, CInstance* self, CInstance*, int argc, Args a) { MoveBounce(self, a, argc, false); }
void F_MoveBounceAll(RValue&, CInstance* self, CInstance*, int argc, Args a) { MoveBounce(self, a, argc, true); }

// Moves the instance by (dx, dy) in small steps, going around instances of the target, and returns
// an array of those it met. A blocked step is retried with a growing sideways part, and the
// distance used is taken from what remains. Without a usable target, a movement or iterations, the
// array is empty.
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int argc, Args a)
{
    ArgList<8> args(argc, a);
    if (!(self = NeedInstance(self, "Error:: move_and_collide::current self is not an instance"))) return;
    // The array is made before the early returns below, so each of them hands back an empty array.
    RValue_CreateArrayOfReals(&result, 0);
    // Optional arguments count only when enough were passed, and undefined counts as omitted. The
    // offsets and the limits come in pairs: a call with five arguments ignores the fifth, because
    // the x offset needs six.
    const auto given = [&](int k, int needed) { return argc >= needed && RValue_GetKind(&args[k]) != RVK_UNDEFINED; };
    const float dx = KKGF(args, 0), dy = KKGF(args, 1);
    int32_t target = KKGI32(args, 2);
    const int32_t iterations = given(3, 4) ? KKGI32(args, 3) : 4;
    const float xoff = given(4, 6) ? KKGF(args, 4) : 0, yoff = given(5, 6) ? KKGF(args, 5) : 0;
    const float maxX = given(6, 8) ? KKGF(args, 6) : -1, maxY = given(7, 8) ? KKGF(args, 7) : -1;
    // Self and other are turned into plain instance ids before the collision queries use the
    // target.
    if (target == kTargetSelf) target = self->id;
    else if (target == kTargetOther && other) target = other->id;
    if (target == kNoInstance) return;
    // An instance that already overlaps the target does not move, and the overlap is not reported.
    if (Command_InstancePlace(self, self->x, self->y, target, nullptr)) return;
    // Tiny movements end here, ahead of the division by len that makes the unit vector.
    const float eps = float(g_CompareEpsilon);
    if (std::fabs(dx) < eps && std::fabs(dy) < eps) return;
    const bool slide = !(xoff == 0 && yoff == 0);
    const float slen = std::sqrt(xoff * xoff + yoff * yoff);
    const float sx = slide ? xoff / slen : 0, sy = slide ? yoff / slen : 0;
    const float len = std::sqrt(dx * dx + dy * dy), ux = dx / len, uy = dy / len;
    if (iterations <= 0) return;
    float remaining = len;
    const float step = len / float(iterations), x0 = self->x, y0 = self->y;
    std::vector<CInstance*> met;
    // The limits are measured from the starting point, not from the current one: with x0 = 100 and
    // maxX = 5, x stays between 95 and 105 over all iterations. A limit of zero or less means no
    // limit.
    const auto clampX = [&](float x) { return maxX > 0 ? std::clamp(x, x0 - maxX, x0 + maxX) : x; };
    const auto clampY = [&](float y) { return maxY > 0 ? std::clamp(y, y0 - maxY, y0 + maxY) : y; };
    // Tries a point: moves there when nothing of the target is met, else records what was met.
    const auto attempt = [&](float x, float y) {
        x = clampX(x), y = clampY(y);
        CInstance* hit = Command_InstancePlace(self, x, y, target, nullptr);
        if (!hit) {
            self->SetPosition(x, y);
            return true;
        }
        // An instance may block many attempts, so it is added only once, in the order of first
        // contact.
        if (std::find(met.begin(), met.end(), hit) == met.end()) met.push_back(hit);
        return false;
    };
    // Forward and sideways unit vectors added together have length √2; this factor brings the
    // first sideways attempt back to the length s.
    constexpr float kHalfRoot2 = 0.70710677f;
    for (int32_t k = 0; k < iterations; ++k) {
        const int32_t n = iterations - k;
        float s = step;
        // Sideways moves use up distance faster than straight ones, so the last step is cut to
        // what is left, and the loop ends when nothing is.
        if (step > remaining) {
            s = remaining;
            if (remaining <= 0) break;
        }
        if (attempt(self->x + ux * s, self->y + uy * s)) {
            remaining -= s;
            continue;
        }
        if (n < 1) break;
        bool moved = false;
        // The sideways part grows with j, while the number of tries shrinks with the iterations
        // left: up to 4 in the first of 4 iterations, one in the last.
        for (int32_t j = 1; j <= n && !moved; ++j) {
            const float fj = float(j);
            // Without an offset both perpendiculars are tried at each j. Moving right with s = 2,
            // j = 1 tries about (1.41, -1.41), then (1.41, 1.41). With an offset only its
            // direction is tried.
            if (!slide) {
                if (attempt(self->x + kHalfRoot2 * s * (ux + fj * uy), self->y + kHalfRoot2 * s * (uy - fj * ux)) ||
                    attempt(self->x + kHalfRoot2 * s * (ux - fj * uy), self->y + kHalfRoot2 * s * (uy + fj * ux)))
                    moved = true;
            } else if (attempt(self->x + kHalfRoot2 * s * (ux + fj * sx), self->y + kHalfRoot2 * s * (uy + fj * sy))) {
                moved = true;
            }
            // The whole sideways factor is charged, so a detour at j = 2 with s = 2 takes 4 from
            // the distance.
            if (moved) remaining -= fj * s;
        }
        // With every detour blocked, a later iteration would only repeat some of the same
        // attempts, so the movement ends.
        if (!moved) break;
    }
    for (CInstance* i : met) {
        RValue ref;
        Result_SetInstance(ref, i->id);
        RValue_ArrayAppend(&result, &ref);
    }
}

// ---- path_ ---------------------------------------------------------------------------------------
void F_PathStart(RValue&, CInstance* self, CInstance*, int argc, Args a)
{
    ArgList<4> args(argc, a);
    // The arguments are reordered for StartPath: the third is passed last, and the fourth is
    // inverted on its way.
    if (IsInstance(self)) self->StartPath(KKGI32(args, 0), KKGF(args, 1), 1, 0, !KKGB(args, 3), KKGI32(args, 2));
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, Args)
{
    // A path is ended by starting index -1 with speed 0.
    if (IsInstance(self)) self->StartPath(-1, 0, 1, 0, false, 0);
}

// ---- mp_linear_ and mp_potential_ ----------------------------------------------------------------
namespace {
// Shared body of the four step built-ins. The fourth argument has two meanings: in the object form
// it names the target and checkall is fixed to true; in the plain form the target is everything
// and the argument is the checkall flag.
template <bool (*Step)(CInstance*, float, float, float, int32_t, bool), bool ObjectForm>
void PlanStep(RValue& result, CInstance* self, int argc, Args a)
{
    ArgList<4> args(argc, a);
    if (!IsInstance(self)) return;
    const int32_t target = ObjectForm ? KKGI32(args, 3) : kTargetAll;
    const bool checkall = ObjectForm ? true : KKGB(args, 3);
    Result_SetReal(result, Step(self, KKGF(args, 0), KKGF(args, 1), KKGF(args, 2), target, checkall) ? 1 : 0);
}

// The same split as in PlanStep, with the deciding argument in fifth place. The path is checked
// before self, so a bad index raises even when self is not an instance.
template <bool ObjectForm>
void LinearPath(RValue& result, CInstance* self, int argc, Args a)
{
    ArgList<5> args(argc, a);
    CPath* path = CheckedPath(KKGI32(args, 0));
    if (!path || !IsInstance(self)) return;
    const int32_t target = ObjectForm ? KKGI32(args, 4) : kTargetAll;
    const bool checkall = ObjectForm ? true : KKGB(args, 4);
    Result_SetReal(result, Motion_LinearPath(self, path, KKGF(args, 1), KKGF(args, 2), KKGF(args, 3), target, checkall));
}

// Works as LinearPath does, with one more number before the deciding argument, which moves to
// sixth place.
template <bool ObjectForm>
void PotentialPath(RValue& result, CInstance* self, int argc, Args a)
{
    ArgList<6> args(argc, a);
    CPath* path = CheckedPath(KKGI32(args, 0));
    if (!path || !IsInstance(self)) return;
    const int32_t target = ObjectForm ? KKGI32(args, 5) : kTargetAll;
    const bool checkall = ObjectForm ? true : KKGB(args, 5);
    Result_SetReal(result, Motion_PotentialPath(self, path, KKGF(args, 1), KKGF(args, 2), KKGF(args, 3), KKGF(args, 4),
                                                target, checkall));
}
} // namespace

void F_MpLinearStep(RValue& r, CInstance* s, CInstance*, int c, Args a) { PlanStep<Motion_LinearStep, false>(r, s, c, a); }
void F_MpLinearStepObject(RValue& r, CInstance* s, CInstance*, int c, Args a) { PlanStep<Motion_LinearStep, true>(r, s, c, a); }
void F_MpPotentialStep(RValue& r, CInstance* s, CInstance*, int c, Args a) { PlanStep<Motion_PotentialStep, false>(r, s, c, a); }
void F_MpPotentialStepObject(RValue& r, CInstance* s, CInstance*, int c, Args a)
{
    PlanStep<Motion_PotentialStep, true>(r, s, c, a);
}
void F_MpLinearPath(RValue& r, CInstance* s, CInstance*, int c, Args a) { LinearPath<false>(r, s, c, a); }
void F_MpLinearPathObject(RValue& r, CInstance* s, CInstance*, int c, Args a) { LinearPath<true>(r, s, c, a); }
void F_MpPotentialPath(RValue& r, CInstance* s, CInstance*, int c, Args a) { PotentialPath<false>(r, s, c, a); }
void F_MpPotentialPathObject(RValue& r, CInstance* s, CInstance*, int c, Args a) { PotentialPath<true>(r, s, c, a); }

void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<4> args(argc, a);
    // Neither self nor a path is passed on, so the settings are not tied to the instance that
    // calls this.
    Motion_PotentialSettings(KKGF(args, 0), KKGF(args, 1), KKGF(args, 2), KKGB(args, 3));
}

// ---- mp_grid_ ------------------------------------------------------------------------------------
void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<6> args(argc, a);
    // The returned number is the grid's handle, which the other mp_grid_ built-ins take as an
    // argument.
    Result_SetReal(result, MotionGrid_Create(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3),
                                             KKGI32(args, 4), KKGI32(args, 5)));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<1> args(argc, a);
    MotionGrid_Destroy(KKGI32(args, 0));
}

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<1> args(argc, a);
    MotionGrid_ClearAll(KKGI32(args, 0));
}

void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<3> args(argc, a);
    MotionGrid_ClearCell(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2));
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<3> args(argc, a);
    MotionGrid_AddCell(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2));
}

void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<5> args(argc, a);
    MotionGrid_ClearRectangle(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4));
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<5> args(argc, a);
    MotionGrid_AddRectangle(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4));
}

void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int argc, Args a)
{
    ArgList<3> args(argc, a);
    const int32_t grid = KKGI32(args, 0);
    int32_t target = KKGI32(args, 1);
    const bool precise = KKGB(args, 2);
    // Self and other are picked from the call's own instances and added directly. Nothing is added
    // if the one picked is not an instance or carries the skip-mask flag.
    if (target == kTargetSelf || target == kTargetOther) {
        CInstance* i = target == kTargetSelf ? self : other;
        if (IsInstance(i) && !(i->flags & INSTANCE_SKIP_MASK)) MotionGrid_AddInstance(grid, i, precise);
        return;
    }
    // Any other target may stand for several instances, and each one the walk visits is added with
    // the same precise setting.
    Collision_WalkTarget(target, [&](CInstance* i) {
        MotionGrid_AddInstance(grid, i, precise);
        return true;
    });
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<3> args(argc, a);
    Result_SetReal(result, MotionGrid_GetCell(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2)));
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<7> args(argc, a);
    // The path is the second argument here, after the grid. If it does not exist, the call ends
    // before any search and the result is not written.
    CPath* path = CheckedPath(KKGI32(args, 1));
    if (!path) return;
    Result_SetReal(result, MotionGrid_Path(KKGI32(args, 0), path, KKGI32(args, 2), KKGI32(args, 3), KKGI32(args, 4),
                                           KKGI32(args, 5), KKGB(args, 6)));
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<1> args(argc, a);
    MotionGrid_Draw(KKGI32(args, 0));
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int argc, Args a)
{
    ArgList<2> args(argc, a);
    MotionGrid_ToDsGrid(KKGI32(args, 0), KKGI32(args, 1));
}
