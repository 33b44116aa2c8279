#include "Files/Run/Run_Pause.h"

#include "Files/Code/Code_Console.h"

namespace {
bool g_pauseRequest = false;
bool g_paused = false;
} // namespace

void OS_RequestPause() { g_pauseRequest = true; }

// A request is seen by exactly one frame: paused for that frame, then unregistered.
void OS_UpdatePauseState()
{
    if (g_pauseRequest) {
        g_ErrorConsole.Output("Pause event has been registered for this frame\n");
        g_paused = true;
        g_pauseRequest = false;
    } else if (g_paused) {
        g_ErrorConsole.Output("Pause event has been unregistered\n");
        g_paused = false;
    }
}

bool OS_IsPaused() { return g_paused; }
