/*
 * Formats log lines once and fans them out to standard output, the debug hooks, stderr and an
 * append-only file, chosen by a few settings shared by all consoles. Trace lines gather in one
 * buffer, which OutputV empties before it writes, so the order of events holds across both
 * standard consoles. Reports from the lower layers arrive through a sink installed during static
 * initialisation. The error stream console stands apart: it only collects text in its own buffer.
 */
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_ConsoleTrace.h"

#include "Compat/Log/Log_Sink.h"
#include "Files/Code/Code_Hooks.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <string>

TConsole g_ErrorConsole(true);
TConsole g_DebugConsole(false);

namespace {

DummyConsole g_dummyConsole;
// Built as an error console so that Deliver sends loader lines to the -debugoutput file.
TConsole g_loaderFileConsole(true);

std::string g_outputFile;          // empty: no -output
std::string g_debugOutputFile;     // empty: no -debugoutput
bool g_outputDebugString = false;
int g_headerMajor = 0;             // 0 until a game header has been read
bool g_silent = false;             // tools that report on their own

void AppendToLog(const std::string& path, const char* text)
{
    if (path.empty()) return;
    // Closing after each line hands it to the system at once, so lines already logged outlive a
    // crash of the program.
    if (FILE* f = std::fopen(path.c_str(), "a+")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

// CR LF and LF CR pairs print as one LF.
void WriteNormalisedLineEnds(const char* text)
{
    for (const char* p = text; *p; ++p) {
        // Reading p[1] is in bounds because p[0] is not the terminator. Both bytes of a pair are
        // consumed, so CR LF CR LF gives two line ends, while LF LF is no pair and also stays two.
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            std::fputc('\n', stdout);
            ++p;
        } else {
            std::fputc(*p, stdout);
        }
    }
}

// Where a console's text goes besides standard output (which the caller writes).
void Deliver(bool isErrorConsole, const char* text)
{
    if (g_DebugHooks.forwardsConsole()) g_DebugHooks.addConsoleText(text);
    if (g_outputDebugString) std::fputs(text, stderr);
    AppendToLog(isErrorConsole ? g_debugOutputFile : g_outputFile, text);
    // The counterpart of the callers' test for major 0 or 1, where they have already written the
    // raw text. The two conditions must stay complementary, or a line is printed twice or not at
    // all.
    if (g_headerMajor > 1) WriteNormalisedLineEnds(text);
    std::fflush(stdout);
}

// The instruction trace gathered so far (Code_ConsoleTrace.h), for the debug console.
constexpr size_t kTraceBlock = 64 * 1024;
std::string g_trace;

} // namespace

tagIConsole* g_LoaderConsole = &g_dummyConsole;

void Console_FlushTrace()
{
    if (g_trace.empty()) return;
    std::string text;
    // The buffer is emptied before anything is written, so a flush reached again during delivery
    // finds nothing and cannot repeat the lines.
    text.swap(g_trace);
    if (g_headerMajor <= 1) std::fputs(text.c_str(), stdout);
    Deliver(g_DebugConsole.isErrorConsole, text.c_str());
}

void Console_Trace(const char* format, ...)
{
    if (!format || g_silent) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // A trace line is cut to 511 characters.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_trace += line;
    if (g_trace.size() >= kTraceBlock) Console_FlushTrace();
}

void TConsole::OutputV(const char* format, va_list args)
{
    if (!format || g_silent) return;
    Console_FlushTrace();   // lines keep the order in which they were written
    va_list copy;
    // A va_list cannot be walked twice, and args is still needed for the second formatting below.
    va_copy(copy, args);
    if (g_headerMajor <= 1) std::vfprintf(stdout, format, copy);
    va_end(copy);

    // Deliver gets at most 4095 characters of a line; the direct print above has no such limit.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    Deliver(isErrorConsole, text);
}

void TConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
}

TErrStreamConsole::TErrStreamConsole() : capacity(102400)
{
    text = static_cast<char*>(MemoryManager::Alloc(capacity, "Files\\Code\\VM_Exec", 1253, false));
    text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MemoryManager::Free(text); }

const char* TErrStreamConsole::Append(const char* format, va_list args)
{
    static char scratch[16384];
    std::vsnprintf(scratch, sizeof scratch, format, args);
    const int length = static_cast<int>(std::strlen(text));
    const int added = static_cast<int>(std::strlen(scratch));
    // The old text and its terminator always fit the old capacity, so growing by added + 1024 is
    // enough. With 102000 bytes held and 500 added, 102502 reaches 102400 and the buffer grows to
    // 103924.
    if (length + added + 2 >= capacity) {
        capacity += added + 1024;
        text = static_cast<char*>(MemoryManager::Realloc(text, capacity, "Files\\Code\\VM_Exec", 1268));
    }
    std::memcpy(text + length, scratch, added + 1);
    // Points into the buffer, so it holds only until a later Append moves the text.
    return text + length;
}

void TErrStreamConsole::Output(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Append(format, args);
    va_end(args);
}

namespace {

// The text is passed as an argument to "%s", so percent signs in a report are printed and not
// interpreted.
void ConsoleLogSink(LogChannel channel, const char* text)
{
    (channel == LogChannel::Error ? g_ErrorConsole : g_DebugConsole).Output("%s", text);
}

// Every program that carries the consoles routes the bottom layers' reports into them from the
// start, before the first window or allocation report can be written.
const bool g_logSinkInstalled = (Console_InstallLogSink(), true);

} // namespace

void Console_InstallLogSink() { LogSink_Install(&ConsoleLogSink); }

void Console_ErrorPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    g_ErrorConsole.OutputV(format, args);
    va_end(args);
}

// Goes straight to standard output: silent mode, the log files, the hooks and the gathered trace
// play no part.
void PrintToStdout(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void Console_SetOutputFile(const char* path) { g_outputFile = path ? path : ""; }

void Console_SetDebugOutputFile(const char* path)
{
    g_debugOutputFile = path ? path : "";
    // The cast gives both branches a common type, as the two console classes are related only
    // through their base. The pointer is never null, so loader code can write to it without a
    // test.
    g_LoaderConsole = g_debugOutputFile.empty() ? static_cast<tagIConsole*>(&g_dummyConsole)
                                                : &g_loaderFileConsole;
}

void Console_SetOutputDebugString(bool on) { g_outputDebugString = on; }
bool Console_OutputDebugString() { return g_outputDebugString; }
void Console_SetHeaderMajorVersion(int major) { g_headerMajor = major; }
void Console_SetSilent(bool on) { g_silent = on; }
