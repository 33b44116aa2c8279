// The system timer resolution the frame's sleeps run at (set at start-up and by the scheduler
// built-ins).
#pragma once

// The period in milliseconds, clamped to the timer's range; < 1 unsets.
void Scheduler_SetResolution(int periodMilliseconds);
int Scheduler_GetResolution();              // -1 when none is set
