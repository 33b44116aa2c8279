// The "Time.." group: time sources under the global and game roots, their queries, the tempo
// conversions, and call_later / call_cancel on the call-later root. Lookup and kind problems are
// console lines, not script errors; configuration and argument-count problems are runtime errors.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Sequence/TimeSource.h"

#include <limits>

namespace {

constexpr const char* kNoSource = "Error: Index %d does not correspond to an existing time source\n";

CTimeSource* Lookup(int32_t id)
{
    CTimeSource* s = TimeSource_Find(id);
    if (!s) Console_ErrorPrintf(kNoSource, id);
    return s;
}

CConfigurableTimeSource* AsConfigurable(CTimeSource* s)
{
    return s && s->IsConfigurable() ? static_cast<CConfigurableTimeSource*>(s) : nullptr;
}

// Destroys a source, or marks it when its callback is running.
void DestroyOne(CTimeSource* s)
{
    auto* c = static_cast<CConfigurableTimeSource*>(s);
    if (c->inCallback) c->MarkForDestruction(false);
    else c->GetParent()->RemoveChild(c);
}

// Period, units, callback, arguments, repetitions and expiry type of create and reconfigure.
struct Settings {
    double period;
    int32_t units;
    const RValue* callback;
    const RValue* arguments;
    int64_t repetitions;
    int32_t expiry;
};

Settings ReadSettings(int argc, RValue* args)
{
    ArgList<7> a(argc, args);
    Settings s;
    s.period = KKGR(a, 1);
    s.units = KKGI32(a, 2);
    s.callback = &args[3];
    s.arguments = argc >= 5 ? &args[4] : nullptr;
    s.repetitions = argc >= 6 ? KKGI64(a, 5) : 1;
    s.expiry = argc >= 7 ? KKGI32(a, 6) : TS_EXPIRY_AFTER;
    return s;
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetReal(result, -1);
    if (argc < 4 || argc > 7) {
        RaiseRuntimeError("time_source_create: 4-7 arguments are required");
        return;
    }
    CTimeSource* parent = Lookup(KKGI32(args, 0));
    if (!parent) return;
    const Settings s = ReadSettings(argc, args);
    CConfigurableTimeSource* made = parent->CreateChild(s.period, s.units, *s.callback, s.arguments, s.repetitions, s.expiry);
    if (!made) {
        Console_ErrorPrintf("Error: Failed to create the time source\n");
        return;
    }
    Result_SetReal(result, made->id);
}

void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    CTimeSource* s = Lookup(KKGI32(args, 0));
    if (!s) return;
    const bool tree = argc >= 2 && KKGB(args, 1);
    if (!tree) {
        if (!s->IsConfigurable()) Console_ErrorPrintf("Error: Cannot destroy a built-in time source\n");
        else if (!s->children.empty())
            Console_ErrorPrintf("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n", s->id);
        else DestroyOne(s);
        return;
    }
    if (s->FindExecuting()) s->MarkForDestruction(true);
    else s->GetParent()->RemoveChild(s);
}

// Start, pause and resume: the game root or a configurable source.
template <void (*Apply)(CTimeSource*)>
void F_StateChange(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    CTimeSource* s = Lookup(KKGI32(a, 0));
    if (!s) return;
    if (s->kind == TS_KIND_ROOT) Console_ErrorPrintf("Error: Cannot change the state of a stateless built-in time source\n");
    else Apply(s);
}
void DoStart(CTimeSource* s) { s->Start(); }
void DoPause(CTimeSource* s) { s->Pause(); }
void DoResume(CTimeSource* s) { s->Resume(); }

// Stop and reset: configurable sources only.
template <void (*Apply)(CConfigurableTimeSource*), const char* const* Refusal>
void F_ConfigurableOnly(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    CTimeSource* s = Lookup(KKGI32(a, 0));
    if (!s) return;
    if (CConfigurableTimeSource* c = AsConfigurable(s)) Apply(c);
    else Console_ErrorPrintf("%s", *Refusal);
}
void DoStop(CConfigurableTimeSource* c) { c->Stop(); }
void DoReset(CConfigurableTimeSource* c) { c->Reset(); }
constexpr const char* kCannotStop = "Error: Cannot stop a built-in time source\n";
constexpr const char* kCannotReset = "Error: Cannot reset a built-in time source\n";

void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 4 || argc > 7) {
        RaiseRuntimeError("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    CTimeSource* s = Lookup(KKGI32(args, 0));
    if (!s) return;
    CConfigurableTimeSource* c = AsConfigurable(s);
    if (!c) {
        Console_ErrorPrintf("%s", kCannotReset);
        return;
    }
    const Settings set = ReadSettings(argc, args);
    c->Configure(set.period, set.units, *set.callback, set.arguments, set.repetitions, set.expiry);
}

// The number-or-undefined getters: undefined when the source is missing, of another kind, or the
// value is -1.
double PeriodOf(const CConfigurableTimeSource* c)
{
    return c->units == TS_UNITS_SECONDS ? double(c->period) / 1000000.0 : double(c->period);
}
double RemainingOf(const CConfigurableTimeSource* c)
{
    const int64_t r = c->TimeRemaining();
    return c->units == TS_UNITS_SECONDS ? double(r) / 1000000.0 : double(r);
}
double CompletedOf(const CConfigurableTimeSource* c) { return double(c->repetitionsCompleted); }
double RepsRemainingOf(const CConfigurableTimeSource* c) { return double(c->repetitionsRemaining); }
double UnitsOf(const CConfigurableTimeSource* c) { return c->units; }
double ParentOf(const CConfigurableTimeSource* c) { return c->parent->id; }

void SetUnlessMinusOne(RValue& result, double v)
{
    if (v != -1) Result_SetReal(result, v);
}

template <double (*Get)(const CConfigurableTimeSource*)>
void F_ConfigurableGetter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    if (CConfigurableTimeSource* c = AsConfigurable(Lookup(KKGI32(a, 0)))) SetUnlessMinusOne(result, Get(c));
}

void F_TimeSourceGetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    CTimeSource* s = Lookup(KKGI32(a, 0));
    if (s && s->kind != TS_KIND_ROOT) SetUnlessMinusOne(result, s->state);
}

void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    CTimeSource* s = Lookup(KKGI32(a, 0));
    if (!s) return;
    RefDynamicArrayOfRValue* arr = RefDynamicArrayOfRValue::Create();
    for (const CTimeSource* c : s->children) arr->Append(RValue(double(c->id)));
    result.kind = RVK_ARRAY;
    result.flags = 0;
    result.arr = arr;
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    Result_SetBool(result, TimeSource_Find(KKGI32(a, 0)) != nullptr);
}

// 60 / value both ways: seconds per beat and beats per minute are each other's reciprocal in 60.
void F_Tempo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    const double v = KKGR(a, 0);
    Result_SetReal(result, v <= 0 ? std::numeric_limits<double>::infinity() : 60.0 / v);
}

void F_CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetReal(result, -1);
    if (argc < 3) {
        RaiseRuntimeError("call_later: 3 or 4 arguments are required");
        return;
    }
    const bool repeat = argc >= 4 && KKGB(args, 3);
    CConfigurableTimeSource* made =
        TimeSource_CallLaterRoot()->CreateSelfDestructingChild(KKGR(args, 0), KKGI32(args, 1), args[2], repeat);
    if (!made) {
        Console_ErrorPrintf("Error: Failed to create the time source\n");
        return;
    }
    Result_SetReal(result, made->id);
}

void F_CallCancel(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgList<1> a(argc, args);
    const int32_t id = KKGI32(a, 0);
    CTimeSource* root = TimeSource_CallLaterRoot();
    CTimeSource* s = root->FindById(id);
    if (!s) Console_ErrorPrintf(kNoSource, id);
    else if (s == root) Console_ErrorPrintf("Error: Cannot destroy a built-in time source\n");
    else DestroyOne(s);
}

} // namespace

void InitFunctions_Time()
{
    static const BuiltinRow rows[] = {
        {"time_source_create", F_TimeSourceCreate, -1},
        {"time_source_destroy", F_TimeSourceDestroy, -1},
        {"time_source_start", F_StateChange<DoStart>, 1},
        {"time_source_stop", F_ConfigurableOnly<DoStop, &kCannotStop>, 1},
        {"time_source_pause", F_StateChange<DoPause>, 1},
        {"time_source_resume", F_StateChange<DoResume>, 1},
        {"time_source_reset", F_ConfigurableOnly<DoReset, &kCannotReset>, 1},
        {"time_source_reconfigure", F_TimeSourceReconfigure, -1},
        {"time_source_get_period", F_ConfigurableGetter<PeriodOf>, 1},
        {"time_source_get_reps_completed", F_ConfigurableGetter<CompletedOf>, 1},
        {"time_source_get_reps_remaining", F_ConfigurableGetter<RepsRemainingOf>, 1},
        {"time_source_get_units", F_ConfigurableGetter<UnitsOf>, 1},
        {"time_source_get_time_remaining", F_ConfigurableGetter<RemainingOf>, 1},
        {"time_source_get_state", F_TimeSourceGetState, 1},
        {"time_source_get_parent", F_ConfigurableGetter<ParentOf>, 1},
        {"time_source_get_children", F_TimeSourceGetChildren, 1},
        {"time_source_exists", F_TimeSourceExists, 1},
        {"time_seconds_to_bpm", F_Tempo, 1},
        {"time_bpm_to_seconds", F_Tempo, 1},
        {"call_later", F_CallLater, -1},
        {"call_cancel", F_CallCancel, 1},
    };
    BuiltinRows_Add(rows);
}
