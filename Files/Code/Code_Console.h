// Consoles: every log and diagnostic line of the runtime goes through one of these objects.
//
//   TConsole           standard output, the debugger link, the system-debugger stream and the
//                      log file named on the command line (opened and closed for every line)
//   DummyConsole       discards everything (the data-file loader's trace console by default)
//   TErrStreamConsole  collects text in a growing buffer to assemble error reports
#pragma once

#include <cstdarg>
#include <cstdio>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool IsConsole() { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

struct TConsole : tagIConsole {
    explicit TConsole(bool isError) : isErrorConsole(isError) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* format, va_list args);
    bool isErrorConsole;        // error lines go to the -debugoutput file, the others to -output
};

struct DummyConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

struct TErrStreamConsole : tagIConsole {
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Append(const char* format, va_list args);   // returns the appended text
    int capacity;               // bytes of the buffer
    char* text;                 // NUL-terminated collected text
};

extern TConsole g_ErrorConsole;     // internal diagnostics, file and decoder errors
extern TConsole g_DebugConsole;     // start-up progress, script debug messages, statistics
extern tagIConsole* g_LoaderConsole; // data-file loader trace: discards unless -debugoutput

// Writes a formatted line to the error console.
void Console_ErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Makes the debug and error consoles the sink of the bottom layers' reports (Compat/Log).
void Console_InstallLogSink();
void PrintToStdout(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Settings from the command line and the loaded game data.
void Console_SetOutputFile(const char* path);        // -output: debug-console lines appended
void Console_SetDebugOutputFile(const char* path);   // -debugoutput: error and loader lines appended
void Console_SetOutputDebugString(bool on);          // -outputdebugstring, "OutputDebugOn"/"Off"
bool Console_OutputDebugString();
void Console_SetHeaderMajorVersion(int major);       // from the game data header
void Console_SetSilent(bool on);                     // the standard consoles write nothing (tools)
