// Log sink of the bottom layers.
//
// `Compat/` and `Platform/` sit under the runtime and know nothing of its consoles, so whatever they
// report (a window that cannot open, a damaged free list) goes through this one sink. The runtime
// installs its consoles as the sink when it starts (`Console_InstallLogSink`); until then, and
// in programs that install none, debug text goes to standard output and errors to standard error.
#pragma once

enum class LogChannel {
    Debug,      // progress and answers: the runtime's debug console
    Error,      // failures: the runtime's error console
};

using LogSinkFunction = void (*)(LogChannel channel, const char* text);

void LogSink_Install(LogSinkFunction sink);     // null returns to the default sink
LogSinkFunction LogSink_Current();              // the installed sink, or null for the default

// Formats printf-style (the text is cut at 4095 bytes) and hands the text to the sink.
void LogSink_Printf(LogChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
