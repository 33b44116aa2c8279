// The pause state that lasts one frame after the window procedure reports a pause (os_is_paused).
#pragma once

void OS_RequestPause();             // the window lost activation to another program
void OS_UpdatePauseState();         // once per frame in the input phase: a request becomes "paused" for this frame
bool OS_IsPaused();
