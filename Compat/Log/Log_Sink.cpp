/*
 * Formats messages into a stack buffer and hands them to one process-wide sink, or to the standard
 * streams when none is installed.
 */
#include "Compat/Log/Log_Sink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// Read from any thread (the audio and collector threads report too); written at start-up.
std::atomic<LogSinkFunction> g_sink{nullptr};

void DefaultSink(LogChannel channel, const char* text)
{
    FILE* out = channel == LogChannel::Error ? stderr : stdout;
    std::fputs(text, out);
    std::fflush(out);
}

} // namespace

void LogSink_Install(LogSinkFunction sink) { g_sink.store(sink, std::memory_order_release); }

LogSinkFunction LogSink_Current() { return g_sink.load(std::memory_order_acquire); }

void LogSink_Printf(LogChannel channel, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // installs null in between.
    LogSinkFunction sink = LogSink_Current();
    (sink ? sink : DefaultSink)(channel, text);
}
