// Event dispatch.
//
// Every script an instance runs is the handler of an event (type, subtype) of its object type,
// found with one lookup in the type's event map, where inheritance was already resolved at load.
// PerformEvent runs one handler under three rules:
//   1. The room-change gate: while a change is pending only Create, Destroy, Alarm, Other and
//      Pre-Create still run, and only for a persistent instance or in a persistent room; Clean Up
//      runs whenever no error was recorded while errors were suppressed.
//   2. The depth limit: at most 32 handlers nest through PerformEvent; the 33rd is refused with
//      the recursion error and nothing runs.
//   3. The event context (event_object, event_type, event_number) and the depth are restored on
//      every exit, a script exception passing through included (the exception passes on).
// PerformInstanceEvent is where a script exception stops: it is reported and the caller goes on.
//
// Event passes: each per-frame pass takes a stamp (Event_PassStamp) and skips instances whose
// creation stamp is greater, so an instance created during a pass gets that event next frame.
#pragma once

#include "Files/Code/Code_Function.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

class CInstance;
struct SLinkedList;

constexpr int kEventDepthLimit = 32;
constexpr int kEventType_Other = 7;

extern int64_t g_EventPassCounter;          // never reset; instances record it at creation
extern int64_t g_EventLatestCreate;         // no instance's creation stamp is greater; never reset
int64_t Event_PassStamp();                  // the counter's value; the counter moves on by one
int Event_Depth();                          // handlers nested through PerformEvent now

// Runs the handler (type, subtype) of object type `objectIndex` with self and other (rules above).
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// PerformEvent with self's own type; a script exception is reported, not passed on.
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// The core of PerformEvent without the instance, room and gate checks (asynchronous events).
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// Every live instance of the current room (self = other = the instance); nothing while a room
// change is pending or without a room. The successor is read before each dispatch.
void PerformEventAll(int32_t type, int32_t subtype);
// One moment of a timeline: event_type 100000, event_object the timeline, event_number its time.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// PerformInstanceEvent with the handler already found (the passes look it up once per object
// type): the gate, the depth limit, the context and the exception boundary all apply. In line,
// with the one-handler core below, since the passes call it once per instance.
class CEvent;
inline void PerformInstanceHandler(CInstance* self, CEvent* event, int32_t type, int32_t subtype);

// The dispatch of one event pass: PerformInstanceHandler's rules for every instance of the pass,
// with the state each handler changes and gives back (the event context, the depth and
// `argument_relative`) saved once when the pass begins and restored when it ends, on every exit.
// Between two handlers of a pass no script runs, so each handler still starts with its own
// context and the pass's caller finds its own afterwards; what changes is that a handler's start
// only stores that state and never waits on a load of what the previous handler put back.
class EventPass {
public:
    EventPass();
    ~EventPass();
    EventPass(const EventPass&) = delete;
    EventPass& operator=(const EventPass&) = delete;
    [[gnu::always_inline]] inline void Run(CInstance* self, CEvent* event, int32_t type, int32_t subtype);
    // Run for each instance of `members` (one object type's list, walked by index) that may take
    // part in a pass with `stamp` and that `pick` picks: `pick.Ready(instance)` is a test without
    // effects, asked first (it may spare the instance's flags line), `pick.Take(instance)` is asked
    // where Run's caller would ask it, after the instance is known to take part and before the
    // gate. What is the same for the whole list (the compiled function, the owner, the depth) is
    // found once, not per instance.
    // A pick whose Ready and Take are always true (`kEvery`) reads nothing of an instance, so over
    // a list known free of skipped instances (SLinkedList::KnownClean) the quick loop reads none
    // of them; a quick loop that read all of a list's flags and found none skipped records it.
    template <typename Pick>
    void RunList(SLinkedList& list, CEvent* event, int32_t type, int32_t subtype, int64_t stamp, Pick&& pick);

private:
    // What a handler of a list starts with, whatever the one before it left.
    struct HandlerStart {
        int32_t type, subtype, owner, depth;
        // The event context and `argument_relative` (the depth is set apart, before its check).
        [[gnu::always_inline]] inline void Enter() const;
    };
    // RunList's loop over entries [m, end), which all predate the pass, with a compiled handler,
    // the depth within the limit and no Clean Up gate; returns the entry after the one whose
    // handler changed the room or the gate, else `end`. `readFlags` false: the entries are known
    // free of skipped instances while g_InstanceSkipStamp is `skipStamp`, and the loop also stops
    // after a handler that moved it. `seen`: the flags of the entries read, OR-ed.
    template <bool readFlags, typename Pick>
    [[gnu::noinline]] static size_t RunQuick(const std::vector<CInstance*>& members, size_t m, size_t end,
                                             PFUNC_EVENT function, HandlerStart start, Pick pick, uint64_t skipStamp,
                                             int32_t* seen);

    int m_type, m_number, m_object, m_depth;
    bool m_relative;
    CEvent* m_event = nullptr;                  // the last handler run, with its compiled function
    PFUNC_EVENT m_function = nullptr;
};

// True when the instance may receive an event of a pass with this stamp.
inline bool Event_InPass(const CInstance* instance, int64_t stamp);
// Gives the instance its creation stamp; every stamp goes through here, which keeps
// g_EventLatestCreate the greatest.
inline void Event_SetCreateStamp(CInstance* instance, int64_t stamp);
// How many leading entries of an instance list (walked by index, appended to only) took part in a
// pass with `stamp` without asking them: all of them while no instance was made since the pass
// began, as any made later is appended past them; else none.
inline size_t Event_ListPredatesPass(const std::vector<CInstance*>& members, int64_t stamp)
{
    return g_EventLatestCreate <= stamp ? members.size() : 0;
}

// The parts of dispatch shared by the entries above.
extern int g_EventDepth;                    // Event_Depth
// Rule 1 (the room-change gate); true when the handler must not run.
inline bool Event_Gated(const CInstance* self, int32_t type);
bool Event_GatedSlow(const CInstance* self, int32_t type);   // Clean Up, or a change pending
void Event_RaiseDepthError();
// Rules 2 and 3 around one handler with the context of (type, subtype).
inline void Event_RunHandler(CInstance* self, CInstance* other, CEvent* event, int32_t type, int32_t subtype);

// ---- inline definitions ----
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"

inline bool Event_InPass(const CInstance* instance, int64_t stamp) { return instance->createCounter <= stamp; }

inline void Event_SetCreateStamp(CInstance* instance, int64_t stamp)
{
    instance->createCounter = stamp;
    if (stamp > g_EventLatestCreate) g_EventLatestCreate = stamp;
}

inline bool Event_Gated(const CInstance* self, int32_t type)
{
    return (type == EVENT_CLEANUP || NewRoom != kNewRoom_None) && Event_GatedSlow(self, type);
}

// Restores the event context and the depth on every exit of a handler, exceptions included.
struct EventContextGuard {
    int type = EventContext.eventType, number = EventContext.eventNumber, object = EventContext.objectIndex;
    bool counted;
    explicit EventContextGuard(bool countDepth) : counted(countDepth) { if (counted) ++g_EventDepth; }
    ~EventContextGuard()
    {
        EventContext.eventType = type;
        EventContext.eventNumber = number;
        EventContext.objectIndex = object;
        if (counted) --g_EventDepth;
    }
    EventContextGuard(const EventContextGuard&) = delete;
    EventContextGuard& operator=(const EventContextGuard&) = delete;
};

inline void Event_RunHandler(CInstance* self, CInstance* other, CEvent* event, int32_t type, int32_t subtype)
{
    EventContextGuard guard(true);
    if (g_EventDepth > kEventDepthLimit) {
        Event_RaiseDepthError();
        return;
    }
    EventContext.objectIndex = event->owner;
    EventContext.eventType = type;
    EventContext.eventNumber = subtype;
    event->Execute(self, other);
}

inline void PerformInstanceHandler(CInstance* self, CEvent* event, int32_t type, int32_t subtype)
{
    if (!Run_CurrentRoom || Event_Gated(self, type)) return;
    try {
        Event_RunHandler(self, self, event, type, subtype);
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
}

inline void EventPass::Run(CInstance* self, CEvent* event, int32_t type, int32_t subtype)
{
    if (!Run_CurrentRoom || Event_Gated(self, type)) return;
    g_EventDepth = m_depth + 1;
    try {
        if (m_depth + 1 > kEventDepthLimit) {
            Event_RaiseDepthError();
            return;
        }
        EventContext.objectIndex = event->owner;
        EventContext.eventType = type;
        EventContext.eventNumber = subtype;
        ArgumentRelative = false;
        // A pass runs one object type's handler for many instances: its function is found once.
        if (event != m_event) {
            m_event = event;
            m_function = Code_CompiledEventFunction(event->code);
        }
        if (m_function) {
            g_CodeErrorFlag = false;
            m_function(self, self);
        } else {
            event->Execute(self, self);
        }
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
}

inline void EventPass::HandlerStart::Enter() const
{
    EventContext.objectIndex = owner;
    EventContext.eventType = type;
    EventContext.eventNumber = subtype;
    ArgumentRelative = false;
}

// Out of line, with only what it needs, so that all of it stays in registers across the handlers.
template <bool readFlags, typename Pick>
size_t EventPass::RunQuick(const std::vector<CInstance*>& members, size_t m, size_t end, PFUNC_EVENT function,
                           HandlerStart start, Pick pick, uint64_t skipStamp, int32_t* seen)
{
    int32_t flagsSeen = 0;
    // One entry; false once the room or the gate changed under its handler (or, not reading
    // flags, once an instance may have become skipped).
    const auto entry = [&](CInstance* i) __attribute__((always_inline)) {
        if (!i) return true;
        if constexpr (readFlags) {
            if (!pick.Ready(i)) return true;
            const int32_t f = i->flags;
            flagsSeen |= f;
            if ((f & INSTANCE_SKIP_MASK) || !pick.Take(i)) return true;
        }
        g_EventDepth = start.depth;
        start.Enter();
        g_CodeErrorFlag = false;
        function(i, i);
        return Run_CurrentRoom && NewRoom == kNewRoom_None && (readFlags || g_InstanceSkipStamp == skipStamp);
    };
    for (;;) {
        try {
            if constexpr (readFlags) {
                // The hot line of the instance 32 places ahead is asked for early (all that is
                // read of an instance that is not due): far enough for a line that has left the
                // nearer caches since the last pass.
                constexpr size_t ahead = 32;
                for (const size_t stop = end > ahead ? end - ahead : 0; m < stop; ++m) {
                    Instance_PrefetchHot(members[m + ahead]);
                    if (!entry(members[m])) return *seen = flagsSeen, m + 1;
                }
            }
            for (; m < end; ++m)
                if (!entry(members[m])) return *seen = flagsSeen, m + 1;
            return *seen = flagsSeen, m;
        } catch (const KKPFLException& e) {
            Exception_ReportUnhandled(e.m_value);
            if (++m >= end || !Run_CurrentRoom || NewRoom != kNewRoom_None || (!readFlags && g_InstanceSkipStamp != skipStamp))
                return *seen = flagsSeen, m;
        }
    }
}

template <typename Pick>
void EventPass::RunList(SLinkedList& list, CEvent* event, int32_t type, int32_t subtype, int64_t stamp, Pick&& pick)
{
    const std::vector<CInstance*>& members = list.items;
    if (event != m_event) {
        m_event = event;
        m_function = Code_CompiledEventFunction(event->code);
    }
    const PFUNC_EVENT function = m_function;
    const int32_t owner = event->owner;
    const int depth = m_depth + 1;
    const size_t old = Event_ListPredatesPass(members, stamp);
    // `predates`: the entry is one of the first `old`, known to take part without its stamp.
    const auto takes = [&](CInstance* i, bool predates) __attribute__((always_inline)) {
        return i && pick.Ready(i) && !(i->flags & INSTANCE_SKIP_MASK) && (predates || Event_InPass(i, stamp)) && pick.Take(i);
    };
    const HandlerStart start{type, subtype, owner, depth};
    // With a compiled handler, the depth within the limit and no Clean Up gate, only the room and
    // a pending room change (the gate) can change under the loop over the entries that predate
    // the pass: they are read again after every handler, and once either stops the quick loop
    // the full one goes on from there, as it does past those entries. By index: entries only
    // become null during the walk, and one appended during it (created after the stamp) is
    // reached and skipped, so the array never shrinks under the walk and the entries that predate
    // the pass stay where they are (the array may move when one is appended: it is read again
    // after every handler).
    size_t m = 0;
    if (function && depth <= kEventDepthLimit && type != EVENT_CLEANUP && Run_CurrentRoom && NewRoom == kNewRoom_None) {
        const size_t end = std::min(old, members.size());
        const uint64_t skipStamp = g_InstanceSkipStamp;
        int32_t seen = 0;
        if constexpr (requires { std::decay_t<Pick>::kEvery; }) {
            if (list.KnownClean(skipStamp)) {
                m = RunQuick<false>(members, 0, end, function, start, pick, skipStamp, &seen);
            } else {
                m = RunQuick<true>(members, 0, end, function, start, pick, skipStamp, &seen);
                // Every entry read, none joined and none may have become skipped since.
                if (m == members.size() && !(seen & INSTANCE_SKIP_MASK) && g_InstanceSkipStamp == skipStamp) {
                    list.clean = true;
                    list.cleanAt = skipStamp;
                }
            }
        } else {
            m = RunQuick<true>(members, 0, end, function, start, pick, skipStamp, &seen);
        }
    }
    for (;;) {
        try {
            // The full loop does not ask ahead, as a pass that takes it runs few or long handlers.
            for (; m < members.size(); ++m) {
                CInstance* i = members[m];
                if (!takes(i, m < old)) continue;
                if (!Run_CurrentRoom || Event_Gated(i, type)) continue;
                g_EventDepth = depth;
                if (depth > kEventDepthLimit) {
                    Event_RaiseDepthError();
                    continue;
                }
                start.Enter();
                if (function) {
                    g_CodeErrorFlag = false;
                    function(i, i);
                } else {
                    event->Execute(i, i);
                }
            }
            return;
        } catch (const KKPFLException& e) {
            Exception_ReportUnhandled(e.m_value);
            ++m;
        }
    }
}
