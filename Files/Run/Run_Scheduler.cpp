/*
 * Keeps at most one timer period requested from the host, ends the old one before asking for
 * another, and remembers the one in force.
 */
#include "Files/Run/Run_Scheduler.h"

#include "Compat/Host/Host.h"
#include "Files/Code/Code_Console.h"
#include "Platform/Timing.h"

#include <algorithm>

namespace {
int g_schedulerPeriod = -1;
} // namespace

void Scheduler_SetResolution(int period)
{
    if (g_schedulerPeriod > 0) {
        Host_TimerEndPeriod(g_schedulerPeriod);
        Timing_EndTimerPeriod();
        g_ErrorConsole.Output("Unsetting previous scheduler resolution of %d\n", g_schedulerPeriod);
        g_schedulerPeriod = -1;
    }
    if (period < 1) return;
    int minimum = 1, maximum = 1000000;
    Host_TimerCaps(&minimum, &maximum);
    const int p = std::max(std::min(period, maximum), minimum);
    // A refused request leaves the stored period at -1, since the old one has already been ended
    // above.
    if (!Host_TimerBeginPeriod(p)) return;
    g_schedulerPeriod = p;
    g_ErrorConsole.Output("Setting scheduler resolution to %d\n", p);
    Timing_BeginTimerPeriod(p);
}

int Scheduler_GetResolution() { return g_schedulerPeriod; }
