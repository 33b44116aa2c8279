// Script exceptions.
//
// A script exception travels through native code as one C++ exception type, KKPFLException,
// carrying one script value. The runtime's own errors carry an exception struct of class
// "KKPFLException" with the members message, longMessage, script, line and stacktrace; a script
// `throw` carries whatever value was thrown.
//
// States of a runtime error: raised (RaiseRuntimeError) -> reported (Code_Error composes the long
// message) -> thrown as KKPFLException once the variable registry exists (before that it is shown
// and recorded) -> caught by a native try (Exception_TryCatch...) or, at the top of an event or
// frame, handed to Exception_ReportUnhandled, which ends the process: with the exit code the
// script's unhandled-exception handler returns, else after the report with code 1.
//
// Compiled code keeps the stack-trace chain and the current array owner right while exceptions
// pass through it by holding them in scopes (StackTraceScope, ArrayOwnerScope) that unwind.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <exception>
#include <string>
#include <vector>

struct StackTraceFrame;

class CInstance;

class KKPFLException {
public:
    explicit KKPFLException(const RValue& value) { RValue_Copy(&m_value, &value); }
    KKPFLException(const KKPFLException& other) { RValue_Copy(&m_value, &other.m_value); }
    KKPFLException& operator=(const KKPFLException& other)
    {
        RValue_Assign(&m_value, &other.m_value);
        return *this;
    }
    ~KKPFLException() { RValue_FreeIfRef(&m_value); }

    RValue m_value;   // the thrown value (holds its reference)
};

// True once the game's variable registry exists: from then on runtime errors are thrown. The
// variable registry turns it on when it is set up.
bool Variable_RegistryExists();
void Variable_SetRegistryExists(bool exists);

// Builds the exception struct into result (a fresh value). Takes the stack texts (MemAlloc'd) and frees them.
void Exception_CreateStruct(RValue* result, const char* message, const char* longMessage, const char* script, int line,
                            char** texts, int count);
// Builds the exception struct {message, longMessage, script, line, stacktrace} and throws it.
[[noreturn]] void Exception_ThrowRuntimeError(const char* message, const char* longMessage, const char* script, int line,
                                              const std::vector<std::string>& stack);
// A "ReferenceError" error object with the message, thrown as the exception value; before the
// variable registry exists it is reported as a runtime error instead (and this returns).
void Exception_ThrowReferenceError(const char* message);
// The script `throw` of compiled code.
[[noreturn]] void Exception_Throw(const RValue& value);
// True for a struct of class "KKPFLException".
bool Exception_IsExceptionStruct(const RValue* value);

// A thrown value that no try block anywhere catches: an exception struct leaves as it is (false);
// any other value raises the runtime error "Unable to find a handler for exception <text>" (with
// the value's "callstack" member on a second line when it has one), which throws that error's
// struct once the game is loaded. False when nothing was raised (the value has no text, or errors
// are only being recorded).
bool Exception_RaiseNoHandler(const RValue& value);

// Ends the process after an exception nobody caught: the installed handler decides the exit code,
// else the report is shown and the code is 1. The code is stored in Run_ExitCode.
[[noreturn]] void Exception_ReportUnhandled(const RValue& value);

// Runs top-level work (an event, a frame, a start-up stage); an escaping script exception ends
// the process through Exception_ReportUnhandled.
template <class Work>
void Exception_RunTopLevel(Work&& work)
{
    try {
        work();
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
}

// ---- try / catch / finally of compiled code ------------------------------------------------------
// catch receives the thrown value (const RValue&); finally runs on every way out of body and
// catch, after which an exception still in flight goes on.
template <class Body, class Catch, class Finally>
void Exception_TryCatchFinally(Body&& body, Catch&& onCatch, Finally&& onFinally)
{
    std::exception_ptr pending;
    try {
        try {
            body();
        } catch (const KKPFLException& e) {
            onCatch(e.m_value);
        }
    } catch (...) {
        pending = std::current_exception();
    }
    onFinally();
    if (pending) std::rethrow_exception(pending);
}

template <class Body, class Catch>
void Exception_TryCatch(Body&& body, Catch&& onCatch)
{
    try {
        body();
    } catch (const KKPFLException& e) {
        onCatch(e.m_value);
    }
}

template <class Body, class Finally>
void Exception_TryFinally(Body&& body, Finally&& onFinally)
{
    std::exception_ptr pending;
    try {
        body();
    } catch (...) {
        pending = std::current_exception();
    }
    onFinally();
    if (pending) std::rethrow_exception(pending);
}

// ---- Built-ins (Misc and Math groups register them) -------------------------------------------
extern RValue g_UnhandledExceptionHandler;   // unset until a script installs one
// Drops the installed handler (the game's end): unset again, its method no longer a root.
void Exception_ResetHandler();

// exception_unhandled_handler(fn) -> the previous handler
void F_ExceptionUnhandledHandler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// One frame as debug_get_callstack gives it: the name, and ":<line from 1>" when it has a line.
std::string StackTrace_FrameText(const StackTraceFrame* frame);
// The running call stack as text, innermost first, at most max entries: the frames native code keeps
// (StackTrace_FrameText), then the bytecode calls, each with its source line when its code has a line
// table. debug_get_callstack and the crash report both print it.
std::vector<std::string> Script_CallStackTexts(int max);
// debug_get_callstack([max]) -> array of frame texts, innermost first, ending with the number 0
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
