/*
 * Finds and runs the handler an object type has for an event. PerformInstanceEvent and
 * PerformEventAll go through PerformEvent, which checks the target and whether the event may run
 * now; PerformObjectEvent then looks the handler up, and a missing one is simply skipped. A
 * pending room change, held in NewRoom, blocks part of the events. EventPass saves the shared
 * event context and depth, so a nested event can hand them back unchanged.
 */
#include "Files/Run/Run_Event.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Code/Script_Main.h"

int64_t g_EventPassCounter = 0;
int64_t g_EventLatestCreate = 0;
int g_EventDepth = 0;

namespace {
// Types that still run while a room change is pending (persistent instance or room only).
bool RunsDuringRoomChange(int32_t type)
{
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER ||
           type == EVENT_PRECREATE;
}
} // namespace

// Returns the value before the increment, so the first stamp is 0 and no two calls share one.
int64_t Event_PassStamp() { return g_EventPassCounter++; }
int Event_Depth() { return g_EventDepth; }

void Event_RaiseDepthError()
{
    RaiseRuntimeError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
}

// True means blocked. Clean-up depends on a recorded error alone and so still runs during a room
// change. While one is pending, a persistent instance gets its alarm but not its step event.
// Run_CurrentRoom must not be null then.
bool Event_GatedSlow(const CInstance* self, int32_t type)
{
    if (type == EVENT_CLEANUP) return Error_RecordedFlag();
    if (NewRoom == kNewRoom_None) return false;
    const bool persistent = (self->flags & INSTANCE_PERSISTENT) != 0 || Run_CurrentRoom->persistent;
    return !persistent || !RunsDuringRoomChange(type);
}

EventPass::EventPass()
    : m_type(EventContext.eventType), m_number(EventContext.eventNumber), m_object(EventContext.objectIndex),
      m_depth(g_EventDepth), m_relative(ArgumentRelative)
{
}

EventPass::~EventPass()
{
    EventContext.eventType = m_type;
    EventContext.eventNumber = m_number;
    EventContext.objectIndex = m_object;
    // The saved depth is assigned, not counted down, so it is right even when an exception unwinds
    // several levels.
    g_EventDepth = m_depth;
    ArgumentRelative = m_relative;
}

// Applies no gate and no room check; PerformEvent does both before calling it.
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    CObject* object = Object_Find(objectIndex);
    if (!object) return;
    if (CEvent* event = object->GetEvent(type, subtype)) Event_RunHandler(self, other, event, type, subtype);
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    if (!self || self->m_objectKind != OBJECT_KIND_INSTANCE) {
        RaiseRuntimeError("Attempt to dispatch event on non-instance object");
        return;
    }
    // The room test must stay first, because the gate may read the room's persistent flag.
    if (!Run_CurrentRoom || Event_Gated(self, type)) return;
    PerformObjectEvent(self, other, objectIndex, type, subtype);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype)
{
    if (!self) return;
    try {
        // A script exception ends here and is reported, so the caller's walk over other instances
        // goes on.
        PerformEvent(self, other, self->objectIndex, type, subtype);
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
}

void PerformEventAll(int32_t type, int32_t subtype)
{
    if (NewRoom != kNewRoom_None || !Run_CurrentRoom) return;
    for (CInstance* i = Run_CurrentRoom->activeHead; i;) {
        CInstance* next = i->next;
        // Not wrapped in a catch: an uncaught script exception leaves the loop and reaches the
        // caller.
        if (!(i->flags & INSTANCE_SKIP_MASK)) PerformEvent(i, i, i->objectIndex, type, subtype);
        i = next;
    }
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment)
{
    if (NewRoom != kNewRoom_None) return;
    CTimeLine* line = TimeLine_Data(timeline);
    if (!line) return;
    const TimeLineEntry entry = line->GetEvent(moment);
    if (!entry) return;
    EventContextGuard guard(false);
    EventContext.eventType = kEventType_TimelineMoment;
    EventContext.objectIndex = timeline;
    // `moment` is a position in the timeline; the handler is told the time stored there.
    EventContext.eventNumber = line->GetTime(moment);
    if (TimeLineEntry_IsScript(entry)) {
        RValue result;
        Script_Run(TimeLineEntry_Script(entry), self, other, 0, &result, nullptr);
        RValue_FreeIfRef(&result);
    } else if (CEvent* event = TimeLineEntry_Event(entry)) {
        event->Execute(self, other);
    }
}
