// Runtime errors and the error report.
//
// Every runtime error of native code enters through RaiseRuntimeError. The report wraps the
// message in the context of the running code (object event, timeline moment, room creation code
// or shader compilation), adds the source line and the script call stack, and then either throws
// it as a script exception (once the game's variable registry exists) or shows it in the
// "Code Error" dialog and records it as the last error.
//
// States: idle -> reported (error-occurred flag set, last error replaced) -> aborting (the
// pending room change is the abort code and a quit message is posted; later reports neither show
// dialogs nor replace the last error).
#pragma once

#include <string>

// Formats printf-style into 1024 bytes and reports with abort set. With the error-recording
// switch on it only sets the error flag. Returns unless the report throws.
void RaiseRuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int  RaiseRuntimeErrorZero(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RaiseRuntimeErrorText(const char* text);   // a prepared text, not a format

void ReportRuntimeError(const char* message, bool abort, bool noThrow);
void Error_Show(const char* text, bool abort);
// Lays the text out for the "Code Error" dialog and shows it; true when the user chose Abort.
bool ErrorDialog_Format(const char* text, bool ignoreAllowed);
// The dialog's text: a rule of underscores, CR LF line ends, tabs as seven spaces.
std::string ErrorDialog_LayoutText(const char* text);

// The text the last report composed: the wrapped message, and the long message with the source line.
std::string ErrorReport_Compose(const char* message);

const char* Error_LastText();       // the error_last variable: the most recent long message
void Error_SetLastText(const char* text);   // written through error_last; null: no text
const char* Error_LastMessage();    // the message given to the most recent report, unwrapped
bool Error_Occurred();              // the error_occurred variable
void Error_SetOccurred(bool on);
bool Error_Aborting();
void Error_ClearLast();

// The error-recording switch: while on, raises only set the error flag (debugger evaluation).
void Error_SetRecording(bool on);
bool Error_Recording();
bool Error_RecordedFlag();          // read and cleared by the debugger
void Error_ClearRecordedFlag();

// Start-up switches: the error dialog is shown unless -headless, or -noerrors before loading.
void Error_SetShowDialogs(bool on);
bool Error_ShowDialogs();
void Error_SetAbortOnAllErrors(bool on);    // game option: every error aborts
