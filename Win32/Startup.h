// Start-up, shutdown and restart of the runtime: the composition root, at the top of the layers,
// which brings every module up in layer order and takes it down again.
//
// The program entry drives one run as: CommandLine_Parse -> Runner_ApplyOptions ->
// Runner_EarlyInit -> Runner_Init (window, graphics, input, data file, globals, PrepareGame,
// Run_Start) -> main loop -> EndGame (when the loop ended because the game stopped running) ->
// Runner_EndIO -> Runner_Shutdown -> Runner_CheckRestart. Runner_Init writes each phase's name
// to the start-up trace console (g_LoaderConsole, silent unless -debugoutput) before the phase
// runs, in this order: the names in kStartupPhases.
#pragma once

#include <string>

extern const char* const kStartupPhases[];
extern const int kStartupPhaseCount;

void Runner_ApplyOptions();             // hands the parsed options to the modules that read them
// Fills every hook the lower layers declare, in layer order; Runner_EarlyInit calls it first.
// Runner_ResetHooks puts every default back; Runner_Shutdown ends with it.
void Runner_InstallHooks();
void Runner_ResetHooks();
bool Runner_EarlyInit();
void Runner_Init();
void Runner_EndIO();
void Runner_Shutdown();
// After -exit: the next run's command line ("-game \"<file>\"") and true; else false.
bool Runner_CheckRestart(std::string* nextCommandLine);

// The clock of the host layer as the runtime's time base (virtual on the headless host).
void Runner_UseHostClock();
