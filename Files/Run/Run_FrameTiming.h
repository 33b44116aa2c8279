// Minimal stand-in for the frame loop's timing figures and the date of the clock module, to be
// replaced by the main loop and the date built-ins: frames counted in the last second, the
// measured frame rate, the time between the last two frame starts and the current calendar date.
#pragma once

#include <cstdint>
#include <ctime>

extern int32_t Run_Fps;             // frames counted in the last second
extern float Run_FpsReal;           // measured frame rate
extern int64_t Run_DeltaTime;       // microseconds between the starts of the last two frames

// The current date in local time, or in UTC once Date_SetTimezoneUTC(true) was called. Tests fix
// it with Date_SetFixedStandIn; null returns to the system clock.
struct tm Date_CurrentTm();
void Date_SetTimezoneUTC(bool utc);
void Date_SetFixedStandIn(const struct tm* fixed);
