/*
 * Holds the live hook tables, and beside them a constant set of do-nothing defaults. Callers go
 * through the live tables with no null test, because the defaults supply a function for each
 * entry. Installing a provider is a plain struct assignment over a table, and a reset assigns the
 * constant back.
 */
#include "Files/Code/Code_Hooks.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Profiler.h"
#include "Files/Code/Code_RValue.h"

namespace {

const char* Undefined(int) { return "<undefined>"; }

constexpr HostServices kNoHost = {
    [] {},
    [] {},
    [](const char*, bool) { return 1; },    // with nobody to ask, the error aborts
    [] {},
    [] { return false; },
    [] {},
};

constexpr ErrorNames kNoNames = {
    Undefined,
    Undefined,
    Undefined,
    [](int, int) { return "<unknown event>"; },
    [](KKObjectBase*) { return "<undefined>"; },
    [] { return false; },
    [] { return ""; },
};

// Stands in as the link while no debugger is installed. Readers of g_DebugHooks.link then find a
// null server and a stepKind of -1, with no pointer test of their own.
DebugLinkCore g_noLink;

constexpr DebugHooks kNoDebugger = {
    &g_noLink,
    [] {},
    [] { return 0; },
    [](const uint8_t*, int) {
        RValue r;
        r.kind = RVK_UNDEFINED;
        return r;
    },
    [](const RValue&) { return true; },
    [] { return false; },
    [] { return false; },
    [](const char*) {},
    [](const char*) {},
};

constexpr ExtensionFunctions kNoExtensions = {
    [](const char*) { return -1; },
    [](CInstance*, CInstance*, int, int, RValue*, RValue*) { return false; },
};

// With no instances nothing can be walked or read, but setOfTargets answers true: it reports
// failed stores, and none was tried.
constexpr WorldHooks kNoWorld = {
    [](WithIterator*, CInstance**, CInstance**, const RValue*) { return 0; },
    [](KKObjectBase*, KKObjectBase*, int32_t) -> KKObjectBase* { return nullptr; },
    [](int32_t, CInstance*, CInstance*, int32_t, int32_t, RValue*) { return true; },
    [](int32_t, int32_t, int, RValue*, bool, bool) { return false; },
    [](const KKObjectBase*) { return int32_t(-1); },
};

constexpr ProfilerHooks kNoProfiler = {
    [](int, int) {},
    [] { return 0; },
    [](bool) {},
    [] {},
    [] {},
    [] {},
    [] {},
    [] { return int64_t(0); },
};

} // namespace

HostServices g_HostServices = kNoHost;
ErrorNames g_ErrorNames = kNoNames;
DebugHooks g_DebugHooks = kNoDebugger;
ExtensionFunctions g_ExtensionFunctions = kNoExtensions;
WorldHooks g_WorldHooks = kNoWorld;

bool g_ProfilerActive = false;
ProfilerHooks g_ProfilerHooks = kNoProfiler;

void ExtensionFunctions_Register(const ExtensionFunctions& table) { g_ExtensionFunctions = table; }

void ProfilerHooks_Reset()
{
    g_ProfilerHooks = kNoProfiler;
    g_ProfilerActive = false;
}

void CoreHooks_Reset()
{
    g_HostServices = kNoHost;
    g_ErrorNames = kNoNames;
    // The link is writable through g_DebugHooks.link, so its fields are restored here, not just
    // the pointer to it.
    g_noLink = DebugLinkCore();
    g_DebugHooks = kNoDebugger;
    g_ExtensionFunctions = kNoExtensions;
    g_WorldHooks = kNoWorld;
    ProfilerHooks_Reset();
    GC_ResetRootSources();
}
