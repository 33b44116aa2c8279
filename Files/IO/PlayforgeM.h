// Host paths of the program entry: the bundle (the game file's folder, read only) and the save
// area ($XDG_DATA_HOME/<game name>/, all writes), on which the file sandbox is built; and the
// plain-text crash report written into the save area in place of a memory dump.
#pragma once

#include <string>

const char* GetBundlePrePend();   // folder of the game data file, absolute, trailing separator
const char* GetSavePrePend();     // the game's save area, absolute, trailing separator; "" without a game name
void HostPaths_Reset();           // between runs of the restart loop: both recomputed on next use

// Crash reports: with crash reports on (-minidump, -fullminidump, -headless) a fatal signal prints
// the script call stack and the running function, writes "crash-<seconds>.txt" with the exception
// ("Exception happened code=... address=...") and the same script state into the report folder
// (-minidumpdir, else the save area), reports the exception as a runtime error and ends the
// process with exit code 1.
void CrashReport_Install();
// Writes one report now; the path written, "" when it could not be written.
std::string CrashReport_Write(const char* reason);
