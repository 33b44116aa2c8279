// Minimal consoles: format into 4096 bytes and write to standard output. The full console module
// (log files, debugger link, line-ending rules) replaces this.
#include "Files/Code/Code_Console.h"

#include <cstdio>

TConsole g_ErrorConsole(true);
TConsole g_DebugConsole(false);

void TConsole::OutputV(const char* format, va_list args)
{
    if (!format) return;
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

void Console_ErrorPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    g_ErrorConsole.OutputV(format, args);
    va_end(args);
}
