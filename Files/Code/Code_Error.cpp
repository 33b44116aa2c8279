// Minimal error report: records the message as the last error and writes it to the error console.
// The script-exception machinery replaces this.
#include "Files/Code/Code_Error.h"

#include "Files/Code/Code_Console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
std::string g_lastError;
bool g_errorOccurred = false;
}

void RaiseRuntimeError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_lastError = text;
    g_errorOccurred = true;
    g_ErrorConsole.Output("ERROR!!! :: %s\n", text);
}

const char* Error_LastText() { return g_lastError.c_str(); }
bool Error_Occurred() { return g_errorOccurred; }
void Error_ClearLast() { g_lastError.clear(); g_errorOccurred = false; }
