// The frame timing figures, kept by the main loop (Run_Main).
#include "Files/Run/Run_FrameTiming.h"

int32_t Run_Fps = 0;
float Run_FpsReal = 0;
int64_t Run_DeltaTime = 0;
