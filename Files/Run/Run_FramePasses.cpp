#include "Files/Run/Run_FramePasses.h"

#include "Files/Object/Timeline_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Context.h"

#include <cmath>

void HandleStep(int kind)
{
    const int64_t stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_STEP, kind, stamp, [&](CInstance* i, CEvent* e) { PerformInstanceHandler(i, e, EVENT_STEP, kind); });
}

void HandleAlarm()
{
    const int64_t stamp = Event_PassStamp();
    for (int a = 0; a < 12; ++a) {
        Pass_ForEachInstance(EVENT_ALARM, a, stamp, [&](CInstance* i, CEvent* e) {
            if (i->GetAlarm(a) >= 0) i->SetAlarm(a, i->GetAlarm(a) - 1);
            if (i->GetAlarm(a) == 0) PerformInstanceHandler(i, e, EVENT_ALARM, a);
        });
    }
}

void HandleTimelines()
{
    if (!Run_CurrentRoom) return;
    const int64_t stamp = Event_PassStamp();
    for (CInstance* i = Run_CurrentRoom->activeHead; i;) {
        CInstance* next = i->next;
        InstancePathState* t = i->pathState;
        CTimeLine* line = t && t->timelineIndex >= 0 ? TimeLine_Data(t->timelineIndex) : nullptr;
        if ((i->flags & INSTANCE_TIMELINE_RUNNING) && !(i->flags & INSTANCE_SKIP_MASK) && Event_InPass(i, stamp) &&
            line && line->MomentCount() > 0) {
            const float p = t->timelinePosition, q = t->timelinePrevious, s = t->timelineSpeed;
            if (s >= 0) {
                const float from = s == 0 ? q : p, to = s == 0 ? p : p + s;
                for (int32_t m = line->FindMoment(int32_t(std::ceil(from))); m < line->MomentCount() && float(line->GetTime(m)) < to; ++m)
                    PerformTimelineMoment(i, i, t->timelineIndex, m);
            } else {
                for (int32_t m = line->FindMomentBefore(int32_t(std::floor(p))); m >= 0 && float(line->GetTime(m)) > p + s; --m)
                    PerformTimelineMoment(i, i, t->timelineIndex, m);
            }
            if (t->timelinePosition == p) t->timelinePosition = p + s;
            t->timelinePrevious = p;
            if (i->flags & INSTANCE_TIMELINE_LOOP) {
                const float last = float(line->GetTime(line->MomentCount() - 1));
                if (s >= 0 && t->timelinePosition > last) t->timelinePosition = 0;
                if (s < 0 && t->timelinePosition < 0) t->timelinePosition = last;
            }
        }
        i = next;
    }
}

void HandleOther()
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // Instances without a sprite or mask are judged by their position.
    const float w = float(room->width), h = float(room->height);
    int64_t stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_OTHER, 0, stamp, [&](CInstance* i, CEvent* e) {
        const bool inside = i->x >= 0 && i->x <= w && i->y >= 0 && i->y <= h;
        if (inside) {
            i->outsideRoom = false;
        } else {
            if (!i->outsideRoom) PerformInstanceHandler(i, e, EVENT_OTHER, 0);
            i->outsideRoom = true;
        }
    });
    stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_OTHER, 1, stamp, [&](CInstance* i, CEvent* e) {
        if (i->x < 0 || i->x > w || i->y < 0 || i->y > h) PerformInstanceHandler(i, e, EVENT_OTHER, 1);
    });
}

void HandleJoystick()
{
    // No legacy joystick is present on this platform; with -nodirectinput nothing is asked either.
}

void AsyncEvent_Dispatch(int subtype)
{
    if (subtype < 60 || subtype > 75 || subtype == 65) return;
    const int64_t stamp = Event_PassStamp();
    Pass_ForEachInstance(EVENT_OTHER, subtype, stamp,
                         [&](CInstance* i, CEvent*) { PerformObjectEvent(i, i, i->objectIndex, EVENT_OTHER, subtype); });
}
