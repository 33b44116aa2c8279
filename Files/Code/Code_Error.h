// Runtime errors raised by native code.
#pragma once

// Formats printf-style into 1024 bytes and reports the error. Once the game's variable registry
// exists the report throws a script exception; before that it shows the error and returns.
void RaiseRuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));

const char* Error_LastText();   // text of the most recent reported error, "" when none
bool Error_Occurred();          // set by every report
void Error_ClearLast();
