// Input scripts: recorded window-level events that drive the headless back-end.
// The format is described at the top of Host_InputScript.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Compat/Host/Host_Events.h"

// The reply a script gives the next dialog: a button (IDOK, IDCANCEL, IDYES ...) or a text.
struct HostScriptAnswer {
    int button = 0;         // 0 when the answer is a text
    std::string text;
};

struct HostScriptItem {
    int64_t frame = 0;      // delivered once this many main-loop turns have ended
    int line = 0;           // line number in the script, for messages
    bool isAnswer = false;  // an answer for a dialog rather than an event
    bool atPointer = false; // a button event without a point: where the pointer is
    HostEvent event;
    HostScriptAnswer answer;
};

struct HostInputScript {
    std::vector<HostScriptItem> items;      // in file order, frames non-decreasing
    std::vector<std::string> errors;        // "<source>:<line>: <what is wrong>", one per bad line
};

// Parses script text. A bad line is reported and skipped; the good lines are kept.
HostInputScript Host_ParseInputScript(std::string_view text, std::string_view sourceName);
// The largest input script read, in bytes: a longer file is refused whole.
constexpr uint64_t kHostInputScriptMostBytes = 16u << 20;
// Reads and parses a file; an unreadable file, one that is not a regular file (a pipe or device is
// never read) or one longer than kHostInputScriptMostBytes gives one error and no items.
HostInputScript Host_LoadInputScript(const std::string& path);
