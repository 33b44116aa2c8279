// Path following: an instance walks a path resource once per step of the motion pass.
//
// The position along the path is a fraction 0..1 of its length. Each step advances it by the path
// speed scaled by the speed factor of the point reached (100 = the speed as given) and divided by
// the path's placed length; the instance is then put at the placed point, which is the path point
// relative to the path's first point, rotated by the orientation, scaled, and offset by
// (pathXStart, pathYStart). The motion components of a follower are zeroed after each step, so
// the motion pass's own move leaves it where the path put it, while its direction reports the
// step's heading. At either end the end action decides: stop, restart, continue (the whole path
// shifted by its own displacement) or reverse.
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_Instance.h"

#include <cmath>

namespace {
struct Placed {
    float x, y;
};

// The path point at t placed for the instance's path state.
Placed Place(const CPath* path, const InstancePathState* s, float t)
{
    const PathPosition origin = path->GetPosition(0), p = path->GetPosition(t);
    const float dx = p.x - origin.x, dy = p.y - origin.y;
    const float theta = s->pathOrientation * 3.1415927f / 180.0f, c = std::cos(theta), sn = std::sin(theta);
    return {(dy * sn + dx * c) * s->pathScale + s->pathXStart, (dy * c - dx * sn) * s->pathScale + s->pathYStart};
}
} // namespace

void CInstance::SetPathIndex(int32_t path) { PathState()->pathIndex = path; }

void CInstance::StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative, int32_t endAction)
{
    SetPathIndex(path);
    if (path < 0) return;
    const CPath* p = Path_Data(path);
    if (!p || p->GetLength() <= 0) {
        SetPathIndex(-1);
        return;
    }
    InstancePathState* s = pathState;
    s->pathSpeed = pathSpeed;
    s->pathPosition = pathSpeed >= 0 ? 0.0f : 1.0f;
    s->pathPositionPrevious = s->pathPosition;
    s->pathScale = scale;
    if (scale < 0) {
        SetPathIndex(-1);
        return;
    }
    s->pathOrientation = orientation;
    s->pathEndAction = endAction;
    if (relative) {
        s->pathXStart = x;
        s->pathYStart = y;
    } else {
        const float m = pathSpeed < 0 ? 1.0f : 0.0f;
        SetPosition(p->XPosition(m), p->YPosition(m));
        s->pathXStart = p->XPosition(0);
        s->pathYStart = p->YPosition(0);
    }
}

bool CInstance::AdvanceOnPath()
{
    InstancePathState* s = pathState;
    const CPath* p = Path_Data(s->pathIndex);
    if (!p || p->GetLength() <= 0) return false;
    const float length = p->GetLength();
    const float factor = p->GetPosition(s->pathPosition).speed;
    // Scale 0 is accepted: a moving path runs to its end at once, a still one (0 x infinity) stays.
    const float advance = s->pathSpeed * (factor / (s->pathScale * 100.0f)) / length;
    SetPathPosition(std::isnan(advance) ? s->pathPosition : s->pathPosition + advance);
    bool ended = false;
    float position = s->pathPosition;
    if (position >= 1 || position <= 0) {
        ended = s->pathSpeed != 0;
        const bool backwards = position < 0 || (position == 0 && s->pathSpeed < 0);
        const bool forwards = position > 1 || (position == 1 && s->pathSpeed > 0);
        switch (s->pathEndAction) {
        case 0:
            if (backwards) {
                s->pathPosition = 0;
                SetPathIndex(-1);
            } else if (forwards) {
                s->pathPosition = 1;
                SetPathIndex(-1);
            }
            break;
        case 1:
            if (backwards) s->pathPosition = position + 1;
            else if (forwards) s->pathPosition = position - 1;
            break;
        case 2: {
            const PathPosition a = p->GetPosition(0), b = p->GetPosition(1);
            const float ex = b.x - a.x, ey = b.y - a.y;
            const float theta = s->pathOrientation * 3.1415927f / 180.0f, c = std::cos(theta), sn = std::sin(theta);
            const float kx = (ey * sn + ex * c) * s->pathScale, ky = (ey * c - ex * sn) * s->pathScale;
            if (forwards) {
                s->pathXStart += kx, s->pathYStart += ky;
                s->pathPosition = position - 1;
            } else if (backwards) {
                s->pathXStart -= kx, s->pathYStart -= ky;
                s->pathPosition = position + 1;
            }
            break;
        }
        case 3:
            if (backwards) {
                s->pathPosition = -position;
                s->pathSpeed = std::fabs(s->pathSpeed);
            } else if (forwards) {
                s->pathSpeed = -std::fabs(s->pathSpeed);
                s->pathPosition = 2 - position;
            }
            break;
        default:
            s->pathPosition = 1;
            SetPathIndex(-1);
            break;
        }
    }
    const Placed n = Place(p, s, s->pathPosition);
    if (n.x - x != hspeed) SetHSpeed(n.x - x);
    if (n.y - y != vspeed) SetVSpeed(n.y - y);
    if (speed != 0) {
        speed = 0;
        ComputeHV();
    }
    SetPosition(n.x, n.y);
    return ended;
}
