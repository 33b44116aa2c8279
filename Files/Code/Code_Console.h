// Consoles: every log and diagnostic line of the runtime goes through one of these objects.
#pragma once

#include <cstdarg>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool IsConsole() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes to standard output (and the log files named on the command line).
struct TConsole : tagIConsole {
    explicit TConsole(bool isError) : isErrorConsole(isError) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);
    bool isErrorConsole;
};

// Discards everything.
struct DummyConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

extern TConsole g_ErrorConsole;     // internal diagnostics, file and decoder errors
extern TConsole g_DebugConsole;     // start-up progress, script debug messages, statistics

// Writes a formatted line to the error console.
void Console_ErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
