// Event names for error reports: "Alarm Event for alarm 3", "Keyboard Event for A-key Key" ...
// A returned name lives in a static buffer and stays valid until the next call (main thread).
#pragma once

#include <cstdint>

const char* Event_GetName(uint32_t type, uint32_t subtype);
const char* Event_KeyName(uint32_t key);
const char* Event_MouseName(uint32_t subtype);
const char* Event_OtherName(uint32_t subtype);      // 0-59
const char* Event_AsyncName(uint32_t subtype);      // 60 and above
