// SIGINT, SIGTERM and SIGHUP end a running game as closing its window does: the handler only
// notes the request, and the main loop (or the message pump of a long script) turns it into the
// window's close message on the main thread, so Game End runs, open files are written and the
// exit code is that of a window close. Any later signal of the three ends the process at once
// with the signal's default action.
#pragma once

void StopSignals_Install();     // once per process, before any library installs its own handlers
bool StopSignals_Take();        // true once: the first signal arrived and was not taken yet
void StopSignals_Raise(int signalNumber);   // what the handler does
