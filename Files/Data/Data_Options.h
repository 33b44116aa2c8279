// Game options: the switches and values chosen when the game was built (OPTN chunk, two layouts)
// and those of the options.ini file beside the game file, as the modules read them. Start-up reads
// and applies them (Win32/Loader_Options.h).
#pragma once

#include "Files/Data/Data_Block.h"

#include <cstdint>
#include <string>
#include <vector>

struct GameOptionValues {
    bool fullscreen = false;
    bool showCursor = true;
    bool altEnterFullscreen = true;
    bool freezeUnfocused = false;
    bool errorsAbort = false;
    bool sandboxOff = false;
    bool boundingBoxEdgeMode = false;
    bool arrayCopyOnWrite = true;
    bool audioEnabled = false;
    uint32_t windowColour = 0xFFFFFF;
    int32_t sleepMargin = 10;           // milliseconds
    uint32_t drawColour = 0xFFFFFFFF, defaultDrawColour = 0xFFFFFFFF;
    int32_t versionMajor = 0, versionMinor = 0;
    std::vector<std::string> constantNames, constantValues;   // other than the two "@@" constants

    // Stored values without a reader here.
    uint32_t storedFlags = 0;           // the newer layout's stored bits (1, 3, 5, 6, 8, 10-14, 16-18, 20, 22-25)
    uint32_t value16 = 100, value36 = 0, value40 = 0, value56 = 255;
    const char* storedString = nullptr;

    // options.ini
    bool orientation[4] = {true, true, true, true};   // landscape, landscape flipped, portrait, portrait flipped
    bool debug = false, trace = false;
    bool multiVertexBuffers = false, noVertexBuffers = false, manualVSync = false;
    std::vector<std::string> preGraphicsInitFiles;   // per section with a file list, in file order
    std::vector<std::string> preGraphicsInitArgs;    // that section's argument ("" when none)
};
extern GameOptionValues g_Options;

// Command-line switches the options respect (set by the program entry before loading).
struct OptionCommandLine {
    bool inAWindow = false;             // -inawindow: fullscreen stays off
    bool multivb = false, novb = false; // -multivb, -novb: VertexBufferMethod is ignored
    bool manualvsync = false;           // -manualvsync: AlternateSyncMethod is ignored
    bool sleepMarginGiven = false;      // -sleepmargin: SleepMargin is ignored
};
extern OptionCommandLine g_OptionCommandLine;

// Integer with automatic base: 0x hexadecimal, a leading 0 octal, otherwise decimal.
int64_t Option_ParseAutoBase(const char* text);
