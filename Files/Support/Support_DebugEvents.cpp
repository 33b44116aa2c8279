/*
 * Formatted events collect in a file-scope vector until the reader takes them with Debug_Events
 * and calls Debug_ClearEvents, which also resets the overflow flag, so that flag has to be read
 * first.
 */
#include "Files/Support/Support_DebugEvents.h"

#include "Files/Data/Data_File.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr size_t kEventText = 512;
std::vector<DebugEventRecord> g_events;
bool g_eventsOverflow = false;
}  // namespace

void Debug_AddEvent(int kind, const char* format, ...)
{
    if (int(g_events.size()) >= kDebugMaxEvents) {
        g_eventsOverflow = true;
        return;
    }
    char text[kEventText];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[kEventText - 1] = '\0';
    if (g_events.capacity() < 64) g_events.reserve(64);
    g_events.push_back(DebugEventRecord{uint16_t(kind), text});
}

bool Debug_EventsWanted() { return g_CurrentGeneration && g_GameHeader.debuggerDisabled == 0; }
// Hands out the live vector: Debug_AddEvent may reallocate it and Debug_ClearEvents empties it, so
// references to records do not outlive either call.
const std::vector<DebugEventRecord>& Debug_Events() { return g_events; }
bool Debug_EventsOverflowed() { return g_eventsOverflow; }

void Debug_ClearEvents()
{
    g_events.clear();
    g_eventsOverflow = false;
}
