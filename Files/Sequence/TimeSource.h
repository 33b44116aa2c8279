// Time sources: timers that call a function or method after a period, a set number of times or
// for ever.
//
// Sources form trees under three roots that live for the whole run: the global root (id 0,
// stateless), the game root (id 1, has a state and answers pause/resume for its whole tree) and
// the call-later root (id 2, the home of call_later's self-destructing sources). Time flows down:
// the frame start hands the real time elapsed since the previous frame to the global and call-later
// roots, the step's time-source tick passes it on to their children and gives the game root the
// step's delta time. A configurable source counts microseconds (seconds units) or steps (frame
// units) while it is active, whatever the state of its parent, and fires when its period is used
// up. Firings happen only in the tick's expiry walk, never while time is handed down.
//
// A source whose callback is running is never deleted under it: destroying it only marks it, and
// the expiry walk removes marked sources once their callback and their children are done. The walk
// runs over a copy of each children list and skips any child a callback removed meanwhile.
//
// The callback and a private copy of its arguments are held in one keeper array per source, kept
// in the collector's root set until the source is reconfigured or destroyed.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>
#include <vector>

struct RefDynamicArrayOfRValue;

enum TimeSourceKind : int32_t { TS_KIND_ROOT = 0, TS_KIND_STATEFUL_ROOT = 1, TS_KIND_CONFIGURABLE = 2, TS_KIND_SELF_DESTRUCTING = 3 };
enum TimeSourceState : int32_t { TS_INITIAL = 0, TS_ACTIVE = 1, TS_PAUSED = 2, TS_STOPPED = 3 };
constexpr int32_t TS_UNITS_SECONDS = 0, TS_UNITS_FRAMES = 1;
constexpr int32_t TS_EXPIRY_NEAREST = 0, TS_EXPIRY_AFTER = 1;

class CConfigurableTimeSource;

class CTimeSource {
public:
    CTimeSource(int32_t kind, int32_t id);
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // Destroys the child with its subtree; a root given itself destroys all its children.
    virtual void RemoveChild(CTimeSource* child);
    virtual CTimeSource* GetParent() { return this; }
    virtual void AddTime(int64_t microseconds) { pendingTime += microseconds; }
    // The first source of the subtree whose callback is running, depth first, or null.
    virtual CTimeSource* FindExecuting();
    virtual void MarkForDestruction(bool recursive);
    virtual void Start();

    // A new initial source appended to the children; null when the configuration was refused.
    CConfigurableTimeSource* CreateChild(double period, int32_t units, const RValue& callback, const RValue* arguments,
                                         int64_t repetitions, int32_t expiryType);
    // A new active source that removes itself after its last firing (once, or never with repeat).
    CConfigurableTimeSource* CreateSelfDestructingChild(double period, int32_t units, const RValue& callback, bool repeat);
    CTimeSource* FindById(int32_t id);
    void PassTimeToChildren();
    void Pause();
    void Resume();
    void SetStateRecursive(int32_t newState);
    bool IsConfigurable() const { return kind >= TS_KIND_CONFIGURABLE; }
    bool HasChild(const CTimeSource* child) const;

    int64_t pendingTime = 0;
    std::vector<CTimeSource*> children;   // owned, in creation order
    int32_t kind;
    int32_t id;
    int32_t state = TS_INITIAL;           // used by the game root and configurable sources
};

class CConfigurableTimeSource : public CTimeSource {
public:
    CConfigurableTimeSource(int32_t kind, int32_t id, CTimeSource* parent);
    ~CConfigurableTimeSource() override;

    void RemoveChild(CTimeSource* child) override;
    CTimeSource* GetParent() override { return parent; }
    void AddTime(int64_t microseconds) override;
    CTimeSource* FindExecuting() override;
    void MarkForDestruction(bool recursive) override;
    void Start() override;

    // Validates and takes the settings; raises the runtime error and returns false on bad ones.
    bool Configure(double period, int32_t units, const RValue& callback, const RValue* arguments, int64_t repetitions,
                   int32_t expiryType);
    void Fire();
    void Stop();
    void Reset();
    int64_t TimeRemaining() const;

    int64_t elapsed = 0;
    int64_t period = 1;
    bool markedForDestruction = false;
    CTimeSource* parent;
    RefDynamicArrayOfRValue* keeper = nullptr;   // element 0 the callback, then the arguments
    int32_t argumentCount = 0;
    int32_t units = TS_UNITS_SECONDS;
    int64_t repetitions = 1;
    int64_t repetitionsRemaining = 1;
    int64_t repetitionsCompleted = 0;
    int32_t expiryType = TS_EXPIRY_AFTER;
    bool inCallback = false;
    int64_t receivedThisTick = 0;
    std::vector<RefDynamicArrayOfRValue*> retiredKeepers;   // replaced while the callback ran

private:
    void ReleaseKeeper();
};

CTimeSource* TimeSource_GlobalRoot();
CTimeSource* TimeSource_GameRoot();
CTimeSource* TimeSource_CallLaterRoot();
// Searches the global tree, then the game tree; a source marked for destruction is not found.
CTimeSource* TimeSource_Find(int32_t id);
int TimeSource_CountAll();
void TimeSource_ProcessExpiries(CTimeSource* source);

// Frame-loop hooks: the frame start (Timing_Time) and the step's tick with the step's delta time.
void TimeSource_FrameStart(int64_t now);
void TimeSource_Tick(int64_t deltaMicroseconds);
// Destroys every source below the roots (ids are not reused afterwards).
void TimeSource_Clear();
