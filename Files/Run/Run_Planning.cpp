// Linear and potential-field motion planning (see the header).
#include "Files/Run/Run_Planning.h"

#include "Files/Path/Path_Class.h"
#include "Files/Run/Run_CollisionQuery.h"
#include "Files/Run/Run_Instance.h"

#include <algorithm>
#include <cmath>

// One set of values shared by all potential-field calls, in force until Motion_PotentialSettings
// replaces it.
PotentialSettings g_PotentialSettings;

namespace {
constexpr float kDegToRad = 3.1415927f / 180.0f;

// For target -3, checkall chooses between the two general tests. For another target checkall has
// no effect, and only meeting that target blocks the place.
bool FreeAt(CInstance* self, float x, float y, int32_t target, bool checkall)
{
    if (target == -3) return checkall ? Command_PlaceEmpty(self, x, y, -3) : Command_PlaceFree(self, x, y);
    return !Command_PlaceMeeting(self, target, x, y);
}

// The next point towards the goal: the goal itself when within one step (reached = true).
void TargetPoint(const CInstance* self, float xg, float yg, float step, float* tx, float* ty, bool* reached)
{
    // From (0, 0) towards (30, 40) the distance is 50, so a step of 5 gives (3, 4). Within one
    // step the goal is used as it is, which lets callers compare positions exactly.
    const float dx = xg - self->x, dy = yg - self->y, d = std::sqrt(dx * dx + dy * dy);
    *reached = d <= step;
    if (*reached) {
        *tx = xg, *ty = yg;
    } else {
        *tx = self->x + dx * step / d, *ty = self->y + dy * step / d;
    }
}

// Turns towards the point and moves there when it is free.
void MoveIfFree(CInstance* self, float tx, float ty, int32_t target, bool checkall)
{
    if (!FreeAt(self, tx, ty, target, checkall)) return;
    // Must come before SetPosition, as the heading is measured from the old place. When the place
    // is blocked, the direction stays as well.
    self->SetDirection(Motion_PointDirection(self->x, self->y, tx, ty));
    self->SetPosition(tx, ty);
}

void StartRecording(CInstance* self, CPath* path)
{
    path->Clear();
    path->SetKind(kPathKindStraight);
    path->SetClosed(false);
    path->AddPoint(self->x, self->y, 100);
}

// Puts the instance back where the simulation started.
struct Restore {
    CInstance* self;
    float x, y, direction;
    explicit Restore(CInstance* s) : self(s), x(s->x), y(s->y), direction(s->direction) {}
    // Planning moves the real instance so that the collision tests see it in place; the destructor
    // undoes this on every return of the path functions.
    ~Restore()
    {
        self->SetPosition(x, y);
        self->SetDirection(direction);
    }
};

// Both flag values end in the range from 0 up to but not including 360: -90 gives 270 and 360
// gives 0.
float Normalised(float d, bool zeroWraps)
{
    if (zeroWraps) {
        while (d <= 0) d += 360;
    } else {
        while (d < 0) d += 360;
    }
    while (d >= 360) d -= 360;
    return d;
}

// One potential step away from the goal's reach: false always (the goal is not within reach).
void PotentialMove(CInstance* self, float xg, float yg, float step, int32_t target, bool checkall)
{
    const float g = Motion_PointDirection(self->x, self->y, xg, yg);
    const PotentialSettings& s = g_PotentialSettings;
    // Fans out from the goal direction, trying both sides at each angle. With rotstep 10 it tries
    // g, then g - 10, g + 10, g - 20 and so on to 170, and stops at the first that works.
    for (float a = 0; a < 180; a += s.rotstep) {
        if (Motion_PotentialTryDirection(g - a, self, step, target, checkall)) return;
        if (Motion_PotentialTryDirection(g + a, self, step, target, checkall)) return;
    }
    // Nothing was open within the turning limit; turning on the spot brings other directions
    // within reach of the next call.
    if (s.onspot) self->SetDirection(self->direction + s.maxrot);
}
} // namespace

float Motion_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    // Straight up is 90 and straight down 270, since y grows downwards; equal points give 0.
    if (dx == 0) return dy > 0 ? 270.0f : dy < 0 ? 90.0f : 0.0f;
    const float a = float(std::atan2(dy, dx)) * 180.0f / 3.1415927f;
    // Turns the signed angle into 0 up to 360: an offset of (1, -1) has a = -45 and gives 45,
    // while (1, 1) has a = 45 and gives 315.
    return a <= 0 ? -a : 360 - a;
}

bool Motion_LinearStep(CInstance* self, float xg, float yg, float step, int32_t target, bool checkall)
{
    if (self->x == xg && self->y == yg) return true;
    float tx, ty;
    bool reached;
    TargetPoint(self, xg, yg, step, &tx, &ty, &reached);
    MoveIfFree(self, tx, ty, target, checkall);
    // Tells that the goal was within one step, even if it was blocked and the instance stayed put.
    return reached;
}

bool Motion_LinearPath(CInstance* self, CPath* path, float xg, float yg, float step, int32_t target, bool checkall)
{
    // A step of 0 or less could not bring the walk closer to the goal.
    if (!path || step <= 0) return false;
    Restore restore(self);
    StartRecording(self, path);
    for (;;) {
        if (self->x == xg && self->y == yg) {
            path->AddPoint(xg, yg, 100);
            return true;
        }
        float tx, ty;
        bool reached;
        TargetPoint(self, xg, yg, step, &tx, &ty, &reached);
        const float bx = self->x, by = self->y;
        MoveIfFree(self, tx, ty, target, checkall);
        if (reached) {
            path->AddPoint(xg, yg, 100);
            return true;
        }
        // A blocked instance would make the same attempt again without end, so the plan fails
        // here. The path keeps the points recorded so far.
        if (self->x == bx && self->y == by) return false;
        path->AddPoint(self->x, self->y, 100);
    }
}

bool Motion_PotentialTryDirection(float d, CInstance* self, float step, int32_t target, bool checkall)
{
    const float given = d;
    d = Normalised(d, true);
    const float own = Normalised(self->direction, false);
    // Takes the shorter way round: directions 350 and 10 differ by 340, which becomes a turn of
    // 20.
    float turn = std::fabs(d - own);
    if (turn > 180) turn = 360 - turn;
    if (turn > g_PotentialSettings.maxrot) return false;
    // The sine is negated because y grows downwards while angles turn anticlockwise.
    const float c = std::cos(d * kDegToRad), s = -std::sin(d * kDegToRad);
    // Looks further than the move itself: with step 4 and ahead 3, the place 12 away must be free
    // as well as the one 4 away. Places in between are not tested.
    const float ahead = step * g_PotentialSettings.ahead;
    if (!FreeAt(self, self->x + c * ahead, self->y + s * ahead, target, checkall)) return false;
    const float nx = self->x + c * step, ny = self->y + s * step;
    if (!FreeAt(self, nx, ny, target, checkall)) return false;
    self->SetDirection(given);
    self->SetPosition(nx, ny);
    return true;
}

bool Motion_PotentialStep(CInstance* self, float xg, float yg, float step, int32_t target, bool checkall)
{
    if (self->x == xg && self->y == yg) return true;
    const float dx = xg - self->x, dy = yg - self->y;
    if (std::sqrt(dx * dx + dy * dy) <= step) {
        MoveIfFree(self, xg, yg, target, checkall);
        return true;
    }
    PotentialMove(self, xg, yg, step, target, checkall);
    return false;
}

bool Motion_PotentialPath(CInstance* self, CPath* path, float xg, float yg, float step, float factor, int32_t target,
                          bool checkall)
{
    if (!path || factor < 1 || step <= 0) return false;
    const float gx = xg - self->x, gy = yg - self->y;
    // The longest path allowed: a goal 100 away with factor 4 fails once the recorded length
    // passes 400.
    const float limit = std::sqrt(gx * gx + gy * gy) * factor;
    Restore restore(self);
    StartRecording(self, path);
    int stalled = 0;
    float last = 0;
    for (;;) {
        if (self->x == xg && self->y == yg) {
            path->AddPoint(xg, yg, 100);
            return true;
        }
        const float dx = xg - self->x, dy = yg - self->y;
        if (std::sqrt(dx * dx + dy * dy) <= step) {
            MoveIfFree(self, xg, yg, target, checkall);
            path->AddPoint(xg, yg, 100);
            return true;
        }
        PotentialMove(self, xg, yg, step, target, checkall);
        path->AddPoint(self->x, self->y, 100);
        const float n = path->GetLength();
        if (n > limit) return false;
        // An unchanged length means the instance did not move, though it may have turned on the
        // spot. It gets 100 such rounds in a row to find a way out; the next one ends the search,
        // which could otherwise run for ever.
        if (n != last) {
            last = n;
            stalled = 0;
        } else if (++stalled > 100) {
            return false;
        }
    }
}

void Motion_PotentialSettings(float maxrot, float rotstep, float ahead, bool onspot)
{
    // The lower bound of 1 matters most for rotstep: at 0 the angle loop in PotentialMove would
    // never advance.
    g_PotentialSettings = {std::max(1.0f, maxrot), std::max(1.0f, rotstep), std::max(1.0f, ahead), onspot};
}
