/*
 * Runs the step, alarm, timeline, room and view, and asynchronous events of a frame. A pass first
 * takes a stamp, then walks the object types that have the event and hands each qualifying
 * instance to its handler, so instances made by those handlers wait. Step and alarm use the
 * batched EventPass. The room and view tests are made per instance just before dispatch, so they
 * see what earlier handlers in the same pass moved. Timelines alone walk the room's active list,
 * since a timeline belongs to an instance and not to its object type.
 */
#include "Files/Run/Run_FramePasses.h"
#include "Files/Code/Code_Profiler.h"

#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Run_Camera.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Collision.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Sequence_Eval.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

void HandleStep(int kind)
{
    ProfilerNamed phase(kPhaseHandleStep);
    // Taking the stamp moves the counter on: with the counter at 10 the pass gets 10, and an
    // instance created by one of its handlers records 11 and is left out.
    const int64_t stamp = Event_PassStamp();
    EventPass pass;
    Pass_RunHandlers(pass, EVENT_STEP, kind, stamp, Pass_Every{});
}

namespace {
// Alarm a of an instance taking part is counted down when running; it fires on reaching 0 (one
// that was 0 goes to -1 silently). A stopped alarm is told without the instance's flags.
struct AlarmDue {
    int a;
    bool Ready(const CInstance* i) const { return i->alarm[a] >= 0; }
    // RunList asks this before the room-change gate, so an alarm is counted down even when its
    // handler is then refused. The count goes 2, 1, 0: the handler runs on the step from 1 to 0.
    bool Take(CInstance* i) const { return --i->alarm[a] == 0; }
};
} // namespace

void HandleAlarm()
{
    ProfilerNamed phase(kPhaseHandleAlarm);
    const int64_t stamp = Event_PassStamp();
    EventPass pass;
    // Alarms run in rising order under one stamp. A handler of alarm 0 that sets alarm 1 to 1 sees
    // it fire in this same call, while alarm 1 setting alarm 0 to 1 waits for the next. Only types
    // with a handler for alarm a are visited, so without one that alarm is not counted down.
    for (int a = 0; a < 12; ++a) Pass_RunHandlers(pass, EVENT_ALARM, a, stamp, AlarmDue{a});
}

void HandleTimelines()
{
    if (!Run_CurrentRoom) return;
    const int64_t stamp = Event_PassStamp();
    for (CInstance* i = Run_CurrentRoom->activeHead; i;) {
        // Read before the moments run, since their scripts may unlink this instance.
        CInstance* next = i->next;
        InstancePathState* t = i->pathState;
        CTimeLine* line = t && t->timelineIndex >= 0 ? TimeLine_Data(t->timelineIndex) : nullptr;
        if ((i->flags & INSTANCE_TIMELINE_RUNNING) && !(i->flags & INSTANCE_SKIP_MASK) && Event_InPass(i, stamp) &&
            line && line->MomentCount() > 0) {
            // Copies from before the scripts run: a speed changed by a moment takes effect in the
            // next pass.
            const float p = t->timelinePosition, q = t->timelinePrevious, s = t->timelineSpeed;
            if (s >= 0) {
                // The range includes its start and excludes its end: position 4 at speed 2 covers
                // times 4 and 5, and 6 is left for the next pass. At speed 0 it runs from the
                // previous position to the current one, so moments skipped by setting the position
                // forward by hand are still performed.
                const float from = s == 0 ? q : p, to = s == 0 ? p : p + s;
                for (int32_t m = line->FindMoment(int32_t(std::ceil(from))); m < line->MomentCount() && float(line->GetTime(m)) < to; ++m)
                    PerformTimelineMoment(i, i, t->timelineIndex, m);
            } else {
                // Backward the range is mirrored: position 6 at speed -2 covers 6 and 5, and 4 is
                // left for the next pass.
                for (int32_t m = line->FindMomentBefore(int32_t(std::floor(p))); m >= 0 && float(line->GetTime(m)) > p + s; --m)
                    PerformTimelineMoment(i, i, t->timelineIndex, m);
            }
            // A moment that set the position itself keeps its jump; otherwise the position
            // advances.
            if (t->timelinePosition == p) t->timelinePosition = p + s;
            t->timelinePrevious = p;
            if (i->flags & INSTANCE_TIMELINE_LOOP) {
                const float last = float(line->GetTime(line->MomentCount() - 1));
                // Strictly past the last moment: landing exactly on it must not wrap, or that
                // moment, excluded from this range, would never be performed.
                if (s >= 0 && t->timelinePosition > last) t->timelinePosition = 0;
                if (s < 0 && t->timelinePosition < 0) t->timelinePosition = last;
            }
        }
        i = next;
    }
}

namespace {

constexpr int kOutsideView0 = 40, kBoundaryView0 = 50;   // Other subtypes of view 0

// An instance with a sprite or mask is judged by its bounding box, one without by its position.
bool HasShape(const CInstance* i) { return Sprite_Exists(i->sprite_index) || Sprite_Exists(i->mask_index); }

// Call this before reading any bbox_ field, as a moved instance may still carry its old box.
void RefreshBox(CInstance* i)
{
    if (i->flags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(i, true);
}

// A view's area: four corners (clockwise on screen), their integer bounds, and whether the edges
// must be consulted because the area is not axis-aligned.
struct ViewQuad {
    float x[4], y[4];
    int32_t left, top, right, bottom;
    bool rotated;

    // Inner side of edge k (corner k to corner k + 1): negative cross product.
    float Side(int k, float px, float py) const
    {
        const int n = (k + 1) & 3;
        return (py - y[k]) * (x[n] - x[k]) - (px - x[k]) * (y[n] - y[k]);
    }
    bool Inner(int k, float px, float py) const { return Side(k, px, py) < 0; }
};

// False when the view has no area to test (its camera is missing in camera mode).
bool ViewArea_Compute(const RoomView& v, ViewQuad* a)
{
    if (g_CurrentGeneration) {
        CCamera* cam = g_CameraManager.GetCamera(v.cameraId);
        if (!cam) return false;
        // The inverse matrix read below is current only after this update.
        if (cam->viewDirty) Camera_Update(cam);
        const float* m = cam->inverseViewProjection.m;
        // The matrix columns give the area's half-width axis, half-height axis and center; the
        // corners are the center plus or minus both axes.
        const float ux = m[0], uy = m[1], vx = m[4], vy = m[5], cx = m[12], cy = m[13];
        const float px[4] = {cx - ux + vx, cx + ux + vx, cx + ux - vx, cx - ux - vx};
        const float py[4] = {cy - uy + vy, cy + uy + vy, cy + uy - vy, cy - uy - vy};
        std::copy(px, px + 4, a->x);
        std::copy(py, py + 4, a->y);
        // Set whatever the camera's actual angle, so the edge tests always follow the bounds test
        // in camera mode.
        a->rotated = true;
    } else if (v.angle <= 0.0001f) {
        const float l = std::round(v.xview), t = std::round(v.yview);
        // The far edges round the sum, not the size: x 0.4 with width 100.4 ends at 101, not at 0
        // + 100.
        const float r = std::round(v.xview + v.wview), b = std::round(v.yview + v.hview);
        const float px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
        std::copy(px, px + 4, a->x);
        std::copy(py, py + 4, a->y);
        a->rotated = false;
    } else {
        const float hw = v.wview / 2, hh = v.hview / 2, cx = v.xview + hw, cy = v.yview + hh;
        // Negated because y grows downward: a positive angle turns the area counterclockwise on
        // screen.
        const double rad = -double(v.angle) * 3.14159265358979323846 / 180.0;
        const float c = float(std::cos(rad)), s = float(std::sin(rad));
        // Starts at the bottom left and goes through bottom right and top right. Inner depends on
        // this order: reversing it would flip the sign of Side and swap inside with outside.
        const float rx[4] = {-hw, hw, hw, -hw}, ry[4] = {hh, hh, -hh, -hh};
        for (int k = 0; k < 4; ++k) {
            a->x[k] = cx + rx[k] * c - ry[k] * s;
            a->y[k] = cy + rx[k] * s + ry[k] * c;
        }
        a->rotated = true;
    }
    // The conversion drops the fraction toward zero, so 100.7 becomes 100 and -10.7 becomes -10.
    a->left = int32_t(*std::min_element(a->x, a->x + 4));
    a->right = int32_t(*std::max_element(a->x, a->x + 4));
    a->top = int32_t(*std::min_element(a->y, a->y + 4));
    a->bottom = int32_t(*std::max_element(a->y, a->y + 4));
    return true;
}

// Boxes that merely touch the bounds do not miss them. For a rotated area this is only a quick
// first rejection.
bool BoxMissesBounds(const CInstance* i, const ViewQuad& a)
{
    return i->bbox_right < a.left || i->bbox_left > a.right || i->bbox_bottom < a.top || i->bbox_top > a.bottom;
}

// The box corners: (left, top), (right, top), (right, bottom), (left, bottom).
void BoxCorners(const CInstance* i, float* x, float* y)
{
    x[0] = x[3] = float(i->bbox_left);
    x[1] = x[2] = float(i->bbox_right);
    y[0] = y[1] = float(i->bbox_top);
    y[2] = y[3] = float(i->bbox_bottom);
}

// Some edge has no box corner on its inner side: the box lies wholly beyond it.
bool BoxBeyondSomeEdge(const CInstance* i, const ViewQuad& a)
{
    float x[4], y[4];
    BoxCorners(i, x, y);
    for (int k = 0; k < 4; ++k) {
        bool any = false;
        for (int c = 0; c < 4 && !any; ++c) any = a.Inner(k, x[c], y[c]);
        if (!any) return true;
    }
    return false;
}

bool OutsideView(CInstance* i, const ViewQuad& a)
{
    if (HasShape(i)) {
        RefreshBox(i);
        if (BoxMissesBounds(i, a)) return true;
        // The bounds test tried the box's own axes and this tries the area's edges; two rectangles
        // that pass both do overlap.
        return a.rotated && BoxBeyondSomeEdge(i, a);
    }
    if (i->x < float(a.left) || i->x > float(a.right) || i->y < float(a.top) || i->y > float(a.bottom)) return true;
    if (!a.rotated) return false;
    // A point exactly on a rotated edge counts as outside, whereas one on an unrotated bound
    // counts as inside.
    for (int k = 0; k < 4; ++k)
        if (!a.Inner(k, i->x, i->y)) return true;
    return false;
}

bool CrossesViewBoundary(CInstance* i, const ViewQuad& a)
{
    if (!HasShape(i)) return false;
    RefreshBox(i);
    if (BoxMissesBounds(i, a)) return false;
    // Inside must be strict on all four sides: in a view from 0 to 100, a box starting at 0
    // crosses and one from 1 to 21 does not.
    if (!a.rotated)
        return !(a.right > i->bbox_right && a.left < i->bbox_left && a.bottom > i->bbox_bottom && a.top < i->bbox_top);
    if (BoxBeyondSomeEdge(i, a)) return false;
    float x[4], y[4];
    BoxCorners(i, x, y);
    // The box is known to overlap here, so one corner strictly beyond an edge proves that it
    // crosses.
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            if (a.Side(k, x[c], y[c]) > 0) return true;
    return false;
}

}   // namespace

void HandleOther()
{
    ProfilerNamed phase(kPhaseHandleOther);
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    const float w = float(room->width), h = float(room->height);
    int64_t stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_OTHER, 0, stamp, [&](CInstance* i, CEvent* e) {
        bool inside;
        if (HasShape(i)) {
            RefreshBox(i);
            inside = i->bbox_right >= 0 && float(i->bbox_left) <= w && i->bbox_bottom >= 0 && float(i->bbox_top) <= h;
        } else {
            inside = i->x >= 0 && i->x <= w && i->y >= 0 && i->y <= h;
        }
        if (inside) {
            i->outsideRoom = false;
        } else {
            // The flag makes this event fire once per exit, and coming back inside arms it again.
            // The boundary and view events below keep no such state and repeat in every pass while
            // their test holds.
            if (!i->outsideRoom) PerformInstanceHandler(i, e, EVENT_OTHER, 0);
            i->outsideRoom = true;
        }
    });
    // A fresh stamp lets instances created by the Outside Room handlers take part in the boundary
    // test at once.
    stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_OTHER, 1, stamp, [&](CInstance* i, CEvent* e) {
        bool crosses;
        if (HasShape(i)) {
            RefreshBox(i);
            crosses = i->bbox_left < 0 || float(i->bbox_right) > w || i->bbox_top < 0 || float(i->bbox_bottom) > h;
        } else {
            crosses = i->x < 0 || i->x > w || i->y < 0 || i->y > h;
        }
        if (crosses) PerformInstanceHandler(i, e, EVENT_OTHER, 1);
    });
    if (!room->viewsEnabled) return;
    for (int n = 0; n < 8; ++n) {
        ViewQuad area;
        // The area is computed once for both passes of a view, so a handler that moves this view
        // does not affect its remaining tests, while a change to a later view is seen when its
        // turn comes.
        if (!room->views[n].visible || !ViewArea_Compute(room->views[n], &area)) continue;
        const int outside = kOutsideView0 + n, boundary = kBoundaryView0 + n;
        stamp = Event_PassStamp();
        Pass_ForEachInstance(EVENT_OTHER, outside, stamp, [&](CInstance* i, CEvent* e) {
            if (OutsideView(i, area)) PerformInstanceHandler(i, e, EVENT_OTHER, outside);
        });
        stamp = Event_PassStamp();
        Pass_ForEachInstance(EVENT_OTHER, boundary, stamp, [&](CInstance* i, CEvent* e) {
            if (CrossesViewBoundary(i, area)) PerformInstanceHandler(i, e, EVENT_OTHER, boundary);
        });
    }
}

void AsyncEvent_Dispatch(int subtype)
{
    if (subtype < 60 || subtype > 75 || subtype == 65) return;
    // Sent also while a room change is pending: the result of the work is not lost with the room.
    Sequence_BroadcastEvent(Run_CurrentRoom, EVENT_OTHER, subtype);
    // Taken after the sequences were told, so an instance created during that broadcast receives
    // the event too.
    const int64_t stamp = Event_PassStamp();
    // PerformObjectEvent skips the room and gate checks that PerformInstanceHandler makes, which
    // lets the event arrive during a pending room change.
    Pass_ForEachInstance(EVENT_OTHER, subtype, stamp,
                         [&](CInstance* i, CEvent*) { PerformObjectEvent(i, i, i->objectIndex, EVENT_OTHER, subtype); });
}
