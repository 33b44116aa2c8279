// The game-flow event records the debugger's status poll sends (a surface made or freed, a room
// switched, the textures flushed, a modal dialog shown). Any layer records them; the debugger
// link drains them. Between polls at most kDebugMaxEvents records, 511 bytes of text each, are
// kept; further ones are dropped and the overflow noted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kDebugMaxEvents = 4096;

struct DebugEventRecord {
    uint16_t kind;
    std::string text;
};

void Debug_AddEvent(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True when the game records debugger events: second-generation data with the debugger allowed.
bool Debug_EventsWanted();
const std::vector<DebugEventRecord>& Debug_Events();
bool Debug_EventsOverflowed();
void Debug_ClearEvents();               // the records were sent (or the link was reset)
