// Minimal stand-in for the frame timing figures and the date, to be replaced.
#include "Files/Run/Run_FrameTiming.h"

int32_t Run_Fps = 0;
float Run_FpsReal = 0;
int64_t Run_DeltaTime = 0;

namespace {
bool g_utc = false;
bool g_fixedSet = false;
struct tm g_fixed = {};
} // namespace

struct tm Date_CurrentTm()
{
    if (g_fixedSet) return g_fixed;
    std::time_t now = std::time(nullptr);
    struct tm out = {};
    if (g_utc) gmtime_r(&now, &out);
    else localtime_r(&now, &out);
    return out;
}

void Date_SetTimezoneUTC(bool utc) { g_utc = utc; }

void Date_SetFixedStandIn(const struct tm* fixed)
{
    g_fixedSet = fixed != nullptr;
    if (fixed) g_fixed = *fixed;
}
