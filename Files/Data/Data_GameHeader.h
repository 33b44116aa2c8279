// What the game data's header and options hand the host (window size and flags, display name,
// header version, cursor and Alt+Enter switches). Filled by the data-file loader (Files/Data):
// the pre-scan sets the header record, every OPTN chunk the options record.
#pragma once

#include <cstdint>

struct GameHeaderInfoRecord {
    bool headerVersion2 = true;         // word 11 of the header greater than 1 (every file the builder writes)
    uint8_t firstFlagByte = 0;          // 0 = debugger events enabled
    const char* displayName = nullptr;  // window caption; null = "Made with Playforge"
    const char* projectName = nullptr;  // the project's name; null = none
    int32_t windowWidth = 800, windowHeight = 480;
    uint32_t windowFlags = 2;           // 0x1 fullscreen, 0x10 keep aspect, 0x20 cursor, 0x40 sizeable, 0x4000 borderless
};
extern GameHeaderInfoRecord GameHeaderInfo;

struct GameOptionsRecord {
    bool showCursor = true;             // cursor-shown switch
    bool allowFullscreenSwitch = true;  // Alt+Enter toggles fullscreen
};
extern GameOptionsRecord GameOptions;
