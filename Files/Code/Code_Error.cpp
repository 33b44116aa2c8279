/*
 * Turns a runtime error into a report and decides whether the program goes on. The raising
 * functions format the message and pass it to ReportRuntimeError, which wraps it in the context of
 * the running event, adds the script position and offers it to the exception machinery. If control
 * comes back, a dialog may settle whether to abort, and Error_Show records, prints and, if asked,
 * starts the shutdown. Two flags cut this path short: recording turns a raised error into a mere
 * mark, and aborting silences later reports until Error_ClearLast.
 */
#include "Files/Code/Code_Error.h"

#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_RunState.h"
#include "Files/Code/VM_Exec.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string g_lastError;
std::string g_lastMessage;
bool g_errorOccurred = false;
// Set by Error_Show on the first abort; from then on no further dialog or report is shown.
bool g_aborting = false;
bool g_recording = false;
// Stays set when recording is switched off, so the result can be read afterwards;
// Error_ClearRecordedFlag must run before the next recording.
bool g_recordedFlag = false;
bool g_showDialogs = true;
bool g_abortOnAllErrors = false;

// Cuts a text to the report's limit of 32767 characters.
void CutToLimit(std::string& s)
{
    if (s.size() > 32767) s.resize(32767);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass only measures, the second writes into a string of that size. The
// extra byte in the second call is the string's own terminator. A failed or empty format gives an
// empty string.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

// The message wrapped by the context of the running code.
std::string WrapInContext(const char* message)
{
    const EventContextState& c = EventContext;
    // Stored from 0 but shown from 1: index 0 reads "action number 1".
    const int action = c.actionIndex + 1;
    std::string text;
    // The two special kinds are matched before the general test for a non-negative type. What
    // remains is a negative type, which is reported as a shader compilation error.
    if (c.eventType == kEventType_RoomCreation) {
        text = Format("FATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", g_ErrorNames.room(c.roomIndex), message);
    } else if (c.eventType == kEventType_TimelineMoment) {
        text = Format("ERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", action,
                      c.eventNumber, g_ErrorNames.timeline(c.objectIndex), message);
    } else if (c.eventType >= 0) {
        text = Format("ERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", action,
                      g_ErrorNames.event(c.eventType, c.eventNumber), g_ErrorNames.object(c.objectIndex), message);
    } else {
        const char* prefix = g_ErrorNames.shaderCompilingFragment()
                                 ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                 : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        text = Format("%s%s\n\n\n%s\n", prefix, g_ErrorNames.shaderName(), message);
    }
    CutToLimit(text);
    return text;
}

void RaiseFormatted(const char* format, va_list args)
{
    // While recording, nothing is formatted, shown or thrown, and the caller simply continues.
    if (g_recording) {
        g_recordedFlag = true;
        return;
    }
    char text[1024];
    // Raised messages are cut to 1023 characters; a direct call of ReportRuntimeError avoids this
    // limit.
    std::vsnprintf(text, sizeof text, format, args);
    ReportRuntimeError(text, true, false);
}

} // namespace

std::string ErrorReport_Compose(const char* message) { return WrapInContext(message ? message : ""); }

// abort is the caller's wish, which the settings and the dialog can still change. noThrow skips
// the exception step and goes straight to the dialog and Error_Show.
void ReportRuntimeError(const char* message, bool abort, bool noThrow)
{
    if (!message) message = "";
    // Kept bare, without the context, for Error_LastMessage; Error_Show stores the long form
    // separately.
    g_lastMessage = message;
    const std::string wrapped = WrapInContext(message);

    // The call stack, innermost first; the innermost name is the script name.
    std::vector<std::string> stack;
    const char* scriptName = nullptr;
    for (const StackTraceFrame* f = StackTrace_Top(); f; f = f->previous) {
        if (!scriptName) scriptName = f->name;
        stack.push_back(f->line < 0 ? std::string(f->name) : Format("%s (line %d)", f->name, f->line));
    }

    // Where bytecode runs, the report names the place: the innermost script of the chain, else the
    // running code entry.
    const CCode* running = VM_CurrentCode();
    const char* where = scriptName ? scriptName : (running && running->m_pName ? running->m_pName : nullptr);
    const int line = running ? VM_CurrentLine() : 0;
    TErrStreamConsole longMessage;
    longMessage.Output("%s\n", wrapped.c_str());
    // Appended by a call of its own, so the place of the error still appears when a very long
    // message has been cut by the console's formatting buffer.
    if (running) longMessage.Output(" at %s (line %d) - %s\n", where ? where : "unknown", line, VM_CurrentSourceLine());

    if (!noThrow && Variable_RegistryExists()) {
        // The struct's line: 0 where the running code has no line table at all, -1 only where the
        // table has no line for the instruction (the long message keeps the table's -1).
        const bool hasTable = running && running->m_pVMDebugInfo && running->m_pText && *running->m_pText;
        // Passes the bare message and the long one side by side. The lines after this block serve
        // the case where the call returns.
        Exception_ThrowRuntimeError(message, longMessage.text, where ? where : "unknown", hasTable ? line : 0, stack);
    }
    bool abortNow = abort;
    if (g_aborting) return;
    if (g_abortOnAllErrors) abortNow = true;
    // The answer replaces abortNow in both directions. An error raised with abort true offers no
    // ignore choice, yet a false answer still lets the program go on, as happens when a debugger
    // is connected.
    if (!Headless && g_showDialogs) abortNow = ErrorDialog_Format(longMessage.text, !abortNow);
    Error_Show(longMessage.text, abortNow);
}

void Error_Show(const char* text, bool abort)
{
    if (g_aborting) return;
    g_HostServices.clearInput();
    g_lastError = text ? text : "";
    // While recording, the text is still stored and the error still counts as occurred; only the
    // console line is left out.
    if (!g_recording) g_DebugConsole.Output("ERROR!!! :: %s\n", g_lastError.c_str());
    g_errorOccurred = true;
    if (abort) {
        // Set before the quit request, so an error raised from there returns at the top of this
        // function.
        g_aborting = true;
        NewRoom = kNewRoom_Abort;
        g_HostServices.postQuit();
    }
}

std::string ErrorDialog_LayoutText(const char* text)
{
    std::string out = "\r\n___________________________________________\r\n";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\t') {
            out.append(7, ' ');
        } else if (*p == '\r' || *p == '\n') {
            out += "\r\n";
            // Any two adjacent line-end characters count as one, so CR LF gives a single line end,
            // but so does LF LF: a blank line disappears, and three LFs give two line ends.
            if (p[1] == '\r' || p[1] == '\n') ++p;   // the next line end is consumed with it
        } else {
            out += *p;
        }
    }
    return out;
}

bool ErrorDialog_Format(const char* text, bool ignoreAllowed)
{
    const std::string laidOut = ErrorDialog_LayoutText(text);
    if (g_DebugHooks.connected()) {
        // The text must be in place before the paused loop is entered. The result is then false,
        // which the caller takes as "do not abort".
        g_DebugHooks.setPendingError(laidOut.c_str());
        g_DebugHooks.pausedLoop();
        return false;
    }
    // Only the answer 1 means abort.
    return g_HostServices.errorDialog(laidOut.c_str(), ignoreAllowed) == 1;
}

void RaiseRuntimeError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseFormatted(format, args);
    va_end(args);
}

// Raises like RaiseRuntimeError; the constant 0 lets a caller raise and return in one statement.
int RaiseRuntimeErrorZero(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseFormatted(format, args);
    va_end(args);
    return 0;
}

// Goes through "%s" so that percent signs in the text are not read as a format.
void RaiseRuntimeErrorText(const char* text) { RaiseRuntimeError("%s", text ? text : ""); }

// The pointer refers to the stored string and is good only until the next error, set or clear
// changes it.
const char* Error_LastText() { return g_lastError.c_str(); }
void Error_SetLastText(const char* text) { g_lastError = text ? text : ""; }
const char* Error_LastMessage() { return g_lastMessage.c_str(); }
bool Error_Occurred() { return g_errorOccurred; }
void Error_SetOccurred(bool on) { g_errorOccurred = on; }
bool Error_Aborting() { return g_aborting; }
// Also lifts the aborting state, so reports are shown again. The recording flags, the dialog
// settings and an already requested room change or quit are left as they are.
void Error_ClearLast()
{
    g_lastError.clear();
    g_lastMessage.clear();
    g_errorOccurred = false;
    g_aborting = false;
}
void Error_SetRecording(bool on) { g_recording = on; }
bool Error_Recording() { return g_recording; }
bool Error_RecordedFlag() { return g_recordedFlag; }
void Error_ClearRecordedFlag() { g_recordedFlag = false; }
void Error_SetShowDialogs(bool on) { g_showDialogs = on; }
bool Error_ShowDialogs() { return g_showDialogs; }
// Turns every reported error into an aborting one before the dialog is built, which therefore
// offers no ignore choice.
void Error_SetAbortOnAllErrors(bool on) { g_abortOnAllErrors = on; }
