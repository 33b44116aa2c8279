// The core's share of taking a game down, so that the next one (or the next test) starts from the
// core's state at start. The runner's shutdown calls these where the core's part falls
// (Win32/Startup.cpp, Files/Run/Run_Room.cpp), and the core's tests' reset calls the same.
#pragma once

// The core's share of the data file's unload (UnloadGameData): the debug side file, the language
// table, the binding results, the variable names, then the file itself. Safe to run again.
void Code_UnloadData();

// The scripts, the game data's tables (Code_UnloadData), which point into the file's bytes; what the game
// made while it ran (the built-in table, the error record, the epsilon, the random numbers, the
// frame arena); the collector last, its thread drained and everything let go collected. Runs
// after every higher area has let go of its values (Runner_Shutdown).
void Code_Reset();

// Between two games, after the shutdown: the global-variables object and the root container let
// go, what they held collected, the collector's thread stopped and its switches and pacing as at
// start (Run_ResetGlobals).
void Code_ResetGlobals();
