/*
 * Runs timers, kept in three trees, that call script functions when their period has elapsed.
 * Measured frame time reaches the global and call-later trees through TimeSource_FrameStart, and
 * the game tree gets the delta given to TimeSource_Tick. The tick first hands time to all three
 * trees and only then walks them for expiries, so no callback sees a tree that is only partly
 * advanced. Each node owns its children, and callbacks may change the trees during a walk, so the
 * walk checks that a child is still there before touching it.
 */
#include "Files/Sequence/TimeSource.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Variable.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by all trees, so an id names one source whichever tree holds it. TimeSource_Clear does
// not rewind it, so an id kept from before a clear does not find a newer source.
int32_t g_nextId = 0;

int32_t NextId() { return g_nextId++; }

// Member order matters: the initialisers take ids in declaration order, global first, then game,
// then callLater.
struct Roots {
    CTimeSource global{TS_KIND_ROOT, NextId()};
    CTimeSource game{TS_KIND_STATEFUL_ROOT, NextId()};
    CTimeSource callLater{TS_KIND_ROOT, NextId()};
    Roots() { game.state = TS_ACTIVE; }
};

Roots& TheRoots()
{
    static Roots roots;
    return roots;
}

// Time of the last frame start, or -1 when there is none to measure from.
int64_t g_lastFrameStart = -1;

// Counts descendants at any depth but not the node itself, so the roots are left out of
// TimeSource_CountAll.
int CountBelow(const CTimeSource* s)
{
    int n = 0;
    for (const CTimeSource* c : s->children) n += 1 + CountBelow(c);
    return n;
}

// Marks the source as running its callback; when the callback returns or unwinds, clears the mark
// and lets go of the keepers that a reconfiguration replaced meanwhile.
struct InCallback {
    explicit InCallback(CConfigurableTimeSource& s) : source(s) { source.inCallback = true; }
    ~InCallback()
    {
        source.inCallback = false;
        for (RefDynamicArrayOfRValue* old : source.retiredKeepers) ObjectContainer_Remove(old);
        source.retiredKeepers.clear();
    }
    // A reference, so the source has to stay alive until its callback has returned.
    CConfigurableTimeSource& source;
};

} // namespace

// ---- CTimeSource ---------------------------------------------------------------------------------

CTimeSource::CTimeSource(int32_t k, int32_t i) : kind(k), id(i) {}

// Takes the whole subtree along but does not unlink the node from its parent's list; a linked
// child is deleted through the parent's RemoveChild.
CTimeSource::~CTimeSource()
{
    for (CTimeSource* c : children) delete c;
}

bool CTimeSource::HasChild(const CTimeSource* child) const
{
    return std::find(children.begin(), children.end(), child) != children.end();
}

// Passing the node itself means "drop all children", which TimeSource_Clear uses. A pointer that
// is not a direct child is ignored.
void CTimeSource::RemoveChild(CTimeSource* child)
{
    if (child == this) {
        std::vector<CTimeSource*> all;
        // The list is emptied first, so it holds no dangling pointers while the children are being
        // deleted.
        all.swap(children);
        for (CTimeSource* c : all) delete c;
        return;
    }
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    children.erase(it);
    delete child;
}

CTimeSource* CTimeSource::FindExecuting()
{
    for (CTimeSource* c : children)
        if (CTimeSource* found = c->FindExecuting()) return found;
    return nullptr;
}

// Marking deletes nothing; TimeSource_ProcessExpiries removes marked sources. This base version
// has no mark of its own and only passes the call down.
void CTimeSource::MarkForDestruction(bool recursive)
{
    if (!recursive) return;
    for (CTimeSource* c : children) c->MarkForDestruction(true);
}

void CTimeSource::Start() { SetStateRecursive(TS_ACTIVE); }

CConfigurableTimeSource* CTimeSource::CreateChild(double period, int32_t units, const RValue& callback,
                                                  const RValue* arguments, int64_t repetitions, int32_t expiryType)
{
    auto* s = new CConfigurableTimeSource(TS_KIND_CONFIGURABLE, 0, this);
    if (!s->Configure(period, units, callback, arguments, repetitions, expiryType)) {
        delete s;
        return nullptr;
    }
    // The id is taken only after Configure has accepted the settings, so a refused source uses
    // none up. The new source stays in its initial state until Start.
    s->id = NextId();
    children.push_back(s);
    return s;
}

// Unlike CreateChild, the source runs at once and takes no arguments. It fires once or, with -1
// repetitions, endlessly.
CConfigurableTimeSource* CTimeSource::CreateSelfDestructingChild(double period, int32_t units, const RValue& callback,
                                                                 bool repeat)
{
    auto* s = new CConfigurableTimeSource(TS_KIND_SELF_DESTRUCTING, 0, this);
    if (!s->Configure(period, units, callback, nullptr, repeat ? -1 : 1, TS_EXPIRY_AFTER)) {
        delete s;
        return nullptr;
    }
    s->id = NextId();
    s->state = TS_ACTIVE;
    children.push_back(s);
    return s;
}

CTimeSource* CTimeSource::FindById(int32_t wanted)
{
    if (id == wanted) return this;
    for (CTimeSource* c : children)
        if (CTimeSource* found = c->FindById(wanted)) return found;
    return nullptr;
}

void CTimeSource::PassTimeToChildren()
{
    for (CTimeSource* c : children) c->AddTime(pendingTime);
    pendingTime = 0;
}

// Only active sources change, so initial and stopped ones are not woken by a later Resume. Resume
// wakes every paused source below, including one that was paused on its own earlier.
void CTimeSource::Pause()
{
    if (state == TS_ACTIVE) state = TS_PAUSED;
    for (CTimeSource* c : children) c->Pause();
}

void CTimeSource::Resume()
{
    if (state == TS_PAUSED) state = TS_ACTIVE;
    for (CTimeSource* c : children) c->Resume();
}

void CTimeSource::SetStateRecursive(int32_t newState)
{
    state = newState;
    for (CTimeSource* c : children) c->SetStateRecursive(newState);
}

// ---- CConfigurableTimeSource ---------------------------------------------------------------------

CConfigurableTimeSource::CConfigurableTimeSource(int32_t k, int32_t i, CTimeSource* p) : CTimeSource(k, i), parent(p) {}

CConfigurableTimeSource::~CConfigurableTimeSource() { ReleaseKeeper(); }

// The keeper array holds the callback in slot 0 and its arguments after it, which keeps them alive
// for as long as the source may fire.
void CConfigurableTimeSource::ReleaseKeeper()
{
    if (!keeper) return;
    // A keeper in use by a running callback leaves the root set only when the callback returns.
    if (inCallback) retiredKeepers.push_back(keeper);
    else ObjectContainer_Remove(keeper);
    keeper = nullptr;
    argumentCount = 0;
}

void CConfigurableTimeSource::RemoveChild(CTimeSource* child)
{
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    children.erase(it);
    delete child;
}

void CConfigurableTimeSource::AddTime(int64_t t)
{
    pendingTime = t;
    receivedThisTick = t;
    // Frame-based sources count calls, not time: a step of 16667 adds 16667 to a seconds source
    // and 1 to a frames source. Children are given the step even when this source is not running.
    if (state == TS_ACTIVE) elapsed += units == TS_UNITS_SECONDS ? t : 1;
    for (CTimeSource* c : children) c->AddTime(t);
    pendingTime = 0;
}

CTimeSource* CConfigurableTimeSource::FindExecuting()
{
    if (inCallback) return this;
    return CTimeSource::FindExecuting();
}

void CConfigurableTimeSource::MarkForDestruction(bool recursive)
{
    markedForDestruction = true;
    CTimeSource::MarkForDestruction(recursive);
}

void CConfigurableTimeSource::Start()
{
    // A finished source has elapsed equal to period and would fire at once, so it begins afresh. A
    // paused one keeps its elapsed time and remaining repetitions.
    if (repetitionsRemaining == 0) {
        repetitionsRemaining = repetitions;
        elapsed = 0;
    }
    SetStateRecursive(TS_ACTIVE);
}

// Every check that can refuse comes before the first field is written, so a false return leaves
// the old configuration working. Periods that are too low are only warned about and then clipped.
bool CConfigurableTimeSource::Configure(double newPeriod, int32_t newUnits, const RValue& callback,
                                        const RValue* arguments, int64_t newRepetitions, int32_t newExpiry)
{
    if (newUnits != TS_UNITS_SECONDS && newUnits != TS_UNITS_FRAMES) {
        RaiseRuntimeError("Illegal time source unit type: %d", newUnits);
        if (Error_Recording()) {
            Console_ErrorPrintf("Error: Time source units were invalid and so the period could not be validated.\n");
            RaiseRuntimeError("Illegal time source unit type: %d", newUnits);
        }
        return false;
    }
    if (newUnits == TS_UNITS_SECONDS && newPeriod < 1e-6)
        Console_ErrorPrintf("Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    if (newUnits == TS_UNITS_FRAMES) {
        if (newPeriod < 1)
            Console_ErrorPrintf("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        else if (newPeriod != std::floor(newPeriod))
            Console_ErrorPrintf("Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    }
    if (!RValue_IsFunction(&callback)) {
        RaiseRuntimeError("Time source callback must be a method or function");
        return false;
    }
    RefDynamicArrayOfRValue* given = nullptr;
    if (arguments) {
        given = RValue_GetKind(arguments) == RVK_ARRAY ? arguments->arr : nullptr;
        if (!given || (given->Length() > 0 && !given->m_items)) {
            RaiseRuntimeError("Time source callback arguments must be an array");
            return false;
        }
    }
    // -1 means endless. Refusing 0 lets repetitionsRemaining == 0 mean "finished" elsewhere.
    if (newRepetitions == 0 || newRepetitions < -1) {
        RaiseRuntimeError("Illegal time source repetition value: %d", int(newRepetitions));
        return false;
    }
    if (newExpiry != TS_EXPIRY_NEAREST && newExpiry != TS_EXPIRY_AFTER) {
        RaiseRuntimeError("Illegal time source expiry type: %d", newExpiry);
        return false;
    }

    // Seconds are stored as whole microseconds, so 0.5 becomes 500000; a frame period of 2.7 is
    // cut to 2.
    const double scaled = newUnits == TS_UNITS_SECONDS ? std::max(newPeriod, 1e-6) * 1000000.0 : std::max(newPeriod, 1.0);
    // Converting a double beyond the int64 range is undefined, so huge periods are capped just
    // below that limit.
    period = scaled > 9.223372036854775e18 ? int64_t(0x7FFFFFFFFFFFFC00) : int64_t(scaled);
    // Fire takes a remainder by period, so it must never be 0.
    if (period < 1) period = 1;
    units = newUnits;
    repetitions = newRepetitions;
    expiryType = newExpiry;

    // The keeper is filled before the old one goes: the callback or arguments may live only there.
    RefDynamicArrayOfRValue* fresh = RefDynamicArrayOfRValue::Create();
    ObjectContainer_Add(fresh);
    fresh->Append(callback);
    const int count = given ? given->Length() : 0;
    for (int i = 0; i < count; ++i) fresh->Append(*given->ElementAt(i));
    ReleaseKeeper();
    keeper = fresh;
    argumentCount = count;

    SetStateRecursive(TS_INITIAL);
    elapsed = 0;
    repetitionsRemaining = repetitions;
    repetitionsCompleted = 0;
    return true;
}

// All bookkeeping is done before the call, so a callback that resets, stops or reconfigures this
// source is not overwritten afterwards.
void CConfigurableTimeSource::Fire()
{
    ++repetitionsCompleted;
    if (repetitionsRemaining > 0) --repetitionsRemaining;
    if (repetitionsRemaining == 0) {
        if (kind == TS_KIND_SELF_DESTRUCTING) MarkForDestruction(false);
        else state = TS_STOPPED;
        // Makes TimeRemaining answer 0 for a finished source.
        elapsed = period;
    } else if (elapsed < period) {
        // Fired early: the shortfall is carried as negative elapsed time, so the rhythm does not
        // drift. With period 100000 and elapsed 95000 it becomes -5000, and the next expiry is due
        // 105000 later.
        elapsed -= period;
    } else {
        // Fired late: whole missed periods are dropped rather than made up. With period 100000 and
        // elapsed 250000 there is one call, and 50000 carries over.
        elapsed %= period;
    }
    if (!keeper) return;
    // The callback may reconfigure this source and replace keeper. The local pointer still names
    // the old array, which the guard keeps registered until the call ends.
    RefDynamicArrayOfRValue* held = keeper;
    // The extra slot keeps data() valid when there are no arguments.
    std::vector<RValue*> pointers(size_t(argumentCount) + 1);
    for (int i = 0; i < argumentCount; ++i) pointers[size_t(i)] = held->ElementAt(i + 1);
    RValue function;
    RValue_Copy(&function, held->ElementAt(0));
    RValue result;
    {
        InCallback guard(*this);
        Method_CallValue(g_pGlobal, g_pGlobal, result, argumentCount, function, pointers.data());
    }
    RValue_FreeIfRef(&result);
    RValue_FreeIfRef(&function);
}

// Sources that have not started or have already finished keep their state. A stopped one loses its
// progress in the current period but keeps its remaining repetitions for the next Start.
void CConfigurableTimeSource::Stop()
{
    if (state != TS_INITIAL && repetitionsRemaining != 0) {
        state = TS_STOPPED;
        elapsed = 0;
    }
    for (CTimeSource* c : children)
        if (c->IsConfigurable()) static_cast<CConfigurableTimeSource*>(c)->Stop();
}

// The whole subtree returns to the initial state, but only this source's counters are rewound.
void CConfigurableTimeSource::Reset()
{
    SetStateRecursive(TS_INITIAL);
    elapsed = 0;
    repetitionsRemaining = repetitions;
    repetitionsCompleted = 0;
}

int64_t CConfigurableTimeSource::TimeRemaining() const
{
    const int64_t r = period - elapsed;
    return r < 1 ? 0 : r;
}

// ---- The trees -----------------------------------------------------------------------------------

CTimeSource* TimeSource_GlobalRoot() { return &TheRoots().global; }
CTimeSource* TimeSource_GameRoot() { return &TheRoots().game; }
CTimeSource* TimeSource_CallLaterRoot() { return &TheRoots().callLater; }

// Call-later sources are not searched, and a source marked for destruction counts as gone although
// it is still in its tree.
CTimeSource* TimeSource_Find(int32_t id)
{
    CTimeSource* found = TimeSource_GlobalRoot()->FindById(id);
    if (!found) found = TimeSource_GameRoot()->FindById(id);
    if (found && found->IsConfigurable() && static_cast<CConfigurableTimeSource*>(found)->markedForDestruction)
        return nullptr;
    return found;
}

int TimeSource_CountAll()
{
    return CountBelow(TimeSource_GlobalRoot()) + CountBelow(TimeSource_GameRoot()) + CountBelow(TimeSource_CallLaterRoot());
}

void TimeSource_ProcessExpiries(CTimeSource* source)
{
    // Walks a copy because callbacks may add or remove children; a child added meanwhile waits for
    // the next walk.
    const std::vector<CTimeSource*> copy = source->children;
    for (CTimeSource* child : copy) {
        if (!source->HasChild(child)) continue;   // removed by a callback of this walk
        auto* c = static_cast<CConfigurableTimeSource*>(child);
        if (c->markedForDestruction) {
            source->RemoveChild(c);
            continue;
        }
        if (c->state == TS_ACTIVE) {
            bool fire = c->elapsed >= c->period;
            if (!fire && c->expiryType == TS_EXPIRY_NEAREST && c->units == TS_UNITS_SECONDS) {
                const int64_t r = c->period - c->elapsed, t = c->receivedThisTick;
                // Fires now if the remainder is under half of the last step, as another equal step
                // would overshoot by more. With a step of 16000, 7000 left fires (7000 < 9000) but
                // 9000 left waits.
                fire = r <= t && r < t - r;
            }
            if (fire) c->Fire();
        }
        // The callback may have deleted this child, so the pointer is looked up before it is read
        // again.
        if (!source->HasChild(c)) continue;
        TimeSource_ProcessExpiries(c);
        if (c->markedForDestruction) source->RemoveChild(c);
    }
}

// The first call only records the time, and a clock that stands still or runs backwards adds
// nothing.
void TimeSource_FrameStart(int64_t now)
{
    if (g_lastFrameStart >= 0 && now > g_lastFrameStart) {
        TimeSource_GlobalRoot()->AddTime(now - g_lastFrameStart);
        TimeSource_CallLaterRoot()->AddTime(now - g_lastFrameStart);
    }
    g_lastFrameStart = now;
}

void TimeSource_Tick(int64_t deltaMicroseconds)
{
    TimeSource_GlobalRoot()->PassTimeToChildren();
    TimeSource_CallLaterRoot()->PassTimeToChildren();
    CTimeSource* game = TimeSource_GameRoot();
    game->AddTime(deltaMicroseconds);
    game->PassTimeToChildren();
    TimeSource_ProcessExpiries(TimeSource_GlobalRoot());
    TimeSource_ProcessExpiries(TimeSource_CallLaterRoot());
    TimeSource_ProcessExpiries(game);
}

// The roots themselves survive with their ids. Forgetting the last frame start keeps the time
// spent until the next frame from being counted.
void TimeSource_Clear()
{
    for (CTimeSource* root : {TimeSource_GlobalRoot(), TimeSource_GameRoot(), TimeSource_CallLaterRoot()}) {
        root->RemoveChild(root);
        root->pendingTime = 0;
    }
    TimeSource_GameRoot()->state = TS_ACTIVE;
    g_lastFrameStart = -1;
}
