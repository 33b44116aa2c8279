// The runtime's command line: the tokenizer, the argument list and the option table.
//
// CommandLine_Parse runs at start and again at every restart. It first resets the options that
// do not survive a restart, then reads the text token by token: a token that names an option
// exactly (case-sensitive) applies it, a value option takes the next token as its value, and
// every token, values included, is appended to the argument list read by parameter_count and
// parameter_string. Tokens split at bytes <= 0x20 outside double quotes; a double quote toggles
// quoting and is dropped. Bytes of 0x80 and above belong to tokens, so UTF-8 paths stay whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kCommandLineMaxTokens = 100;      // further tokens are read but not kept
constexpr int kCommandLineMaxTokenBytes = 4095; // longer tokens are cut to this length

// Option settings, process-wide; set before the data file is read.
struct RunOptions {
    bool newExecutor = true;        // cleared by -oldexec: no code entry runs
    bool debugMode = false;         // -debug (only without a known game file)
    int debugFlags = 0;             // 2 with -debug; bit 0x10 with -audiodebug
    bool trace = false;             // -trace
    bool vmTrace = false;           // -vmtrace
    bool noExtensionCalls = false;  // -ext
    bool noErrors = false;          // -noerrors
    bool noAudio = false;           // -noaudio
    bool inAWindow = false;         // -inawindow
    bool crashReports = false;      // -minidump, -fullminidump, -headless
    bool fullCrashReports = false;  // -fullminidump
    bool outputDebugString = false; // -outputdebugstring
    bool steam = false;             // -steam: no external_* built-ins
    bool networkDebug = false;      // -networkdebug
    bool headless = false;          // -headless
    bool noDirectInput = false;     // -nodirectinput
    bool wallpaper = false;         // -wallpaper
    int sleepMargin = -1;           // -sleepmargin (milliseconds); -1 not given
    int profileInterval = 0;        // -profiledump's second value (seconds)
    std::string crashReportDir;     // -minidumpdir
    std::string gameFile;           // -game (or the data file beside the program)
    std::string exitGame;           // -exit: the game to start when this one ends
    std::string recordFile;         // -record / -playback share the name, the later wins
    bool playback = false;          // the file is played back rather than recorded
    std::string outputFile;         // -output
    std::string debugOutputFile;    // -debugoutput
    std::string profileDumpFile;    // -profiledump's first value
    std::string device;             // -device: "gl" or "soft" (empty: the display's default)
    uint64_t unzipLimitMiB = 4096;  // -unziplimit: what one zip_unzip may write (MiB)
    int debuggerPort = -1;          // -debugger: the debugger link's port (0: one the system picks); -1 none
};
extern RunOptions g_RunOptions;

// The argument list (parameter_count / parameter_string).
const std::vector<std::string>& CommandLine_Arguments();

// Reads one token of `text` from `position` (separators skipped first), appends it to the
// argument list and stores it in *token; returns the position after it. At the end of the text
// no token is read and the position of the end is returned.
size_t CommandLine_NextToken(size_t position, const std::string& text, std::string* token);

// Resets the per-run options, then applies the table to every token. A null text keeps the old
// argument list; an empty one empties it.
void CommandLine_Parse(const char* text);

// The option table, for tests and the usage text: name, number of value tokens, meaning.
struct CommandLineOption {
    const char* name;
    int values;
    const char* meaning;
};
const CommandLineOption* CommandLine_Options(int* count);

// The options as -help lists them: one line per option, its name, its values and its meaning.
std::string CommandLine_OptionsHelp();

// The values -device takes, as the usage text and the entry's check name them: "gl or soft".
bool CommandLine_IsDeviceChoice(const std::string& value);
std::string CommandLine_DeviceChoices();
