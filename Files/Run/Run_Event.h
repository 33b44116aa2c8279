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

#include <cstdint>

class CInstance;

constexpr int kEventDepthLimit = 32;
constexpr int kEventType_Other = 7;

extern int64_t g_EventPassCounter;          // never reset; instances record it at creation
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
// type): the gate, the depth limit, the context and the exception boundary all apply.
class CEvent;
void PerformInstanceHandler(CInstance* self, CEvent* event, int32_t type, int32_t subtype);

// True when the instance may receive an event of a pass with this stamp.
inline bool Event_InPass(const CInstance* instance, int64_t stamp);

// ---- inline definitions ----
#include "Files/Run/Run_Instance.h"
inline bool Event_InPass(const CInstance* instance, int64_t stamp) { return instance->createCounter <= stamp; }
