// The frame loop's timing figures, kept by the main loop (Run_Main): frames counted in the last
// second, the measured frame rate and the time between the last two frame starts.
#pragma once

#include <cstdint>
#include <ctime>

extern int32_t Run_Fps;             // frames counted in the last second
extern float Run_FpsReal;           // measured frame rate
extern int64_t Run_DeltaTime;       // microseconds between the starts of the last two frames
