/*
 * Turns the command line text into g_RunOptions and the argument list. CommandLine_Parse walks the
 * text, CommandLine_NextToken cuts off one token at a time and records it, and the table row whose
 * name equals the token applies itself. Rows take effect in text order, so -debug sees only a game
 * file already named before it. The help text and the option listing are built from the same
 * table, so a new row reaches all three uses.
 */
#include "Files/Data/Data_CommandLine.h"

#include "Files/Data/Data_Options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

RunOptions g_RunOptions;

namespace {
// Grows only in CommandLine_NextToken and is emptied by CommandLine_Parse when it gets a text.
// CommandLine_Arguments hands out a reference to this vector, so what a caller sees changes with
// the next parse.
std::vector<std::string> g_arguments;

using OptionApply = void (*)(RunOptions& o, const std::string* values);

// A null apply marks an option that is recognised and whose value tokens are consumed, but which
// sets nothing.
struct OptionRow {
    // Its values count may be at most 2, because CommandLine_Parse collects values in an array of
    // two.
    CommandLineOption option;
    OptionApply apply;
};

// Decimal integer as the option values are read: leading digits, 0 when there are none.
int DecimalValue(const std::string& s) { return int(std::strtol(s.c_str(), nullptr, 10)); }

// One row per option: name, value tokens, meaning, and what it sets.
const OptionRow kOptions[] = {
    {{"-debug", 0, "debug mode when no game file is known yet"},
     [](RunOptions& o, const std::string*) { if (o.gameFile.empty()) { o.debugMode = true; o.debugFlags = 2; } }},
    {{"-trace", 0, "script trace output"}, [](RunOptions& o, const std::string*) { o.trace = true; }},
    {{"-vmtrace", 0, "interpreter trace flag"}, [](RunOptions& o, const std::string*) { o.vmTrace = true; }},
    {{"-ext", 0, "extension calls return at once"}, [](RunOptions& o, const std::string*) { o.noExtensionCalls = true; }},
    {{"-noerrors", 0, "runtime errors are not shown in dialogs"}, [](RunOptions& o, const std::string*) { o.noErrors = true; }},
    {{"-oldexec", 0, "no code entry runs"}, [](RunOptions& o, const std::string*) { o.newExecutor = false; }},
    {{"-noaudio", 0, "audio off"}, [](RunOptions& o, const std::string*) { o.noAudio = true; }},
    {{"-inawindow", 0, "never full screen"}, [](RunOptions& o, const std::string*) { o.inAWindow = true; }},
    {{"-minidump", 0, "crash reports on"}, [](RunOptions& o, const std::string*) { o.crashReports = true; }},
    {{"-fullminidump", 0, "crash reports on, full"},
     [](RunOptions& o, const std::string*) { o.crashReports = o.fullCrashReports = true; }},
    {{"-outputdebugstring", 0, "console text also to the debugger output"},
     [](RunOptions& o, const std::string*) { o.outputDebugString = true; }},
    {{"-minidumpdir", 1, "folder for crash reports"}, [](RunOptions& o, const std::string* v) { o.crashReportDir = v[0]; }},
    {{"-game", 1, "the game data file"}, [](RunOptions& o, const std::string* v) { o.gameFile = v[0]; }},
    {{"-exit", 1, "game to start when this one ends"}, [](RunOptions& o, const std::string* v) { o.exitGame = v[0]; }},
    {{"-dir", 1, "accepted, no effect"}, nullptr},
    {{"-kkdebugpath", 1, "accepted, no effect"}, nullptr},
    {{"-record", 1, "record input into the file"},
     [](RunOptions& o, const std::string* v) { o.recordFile = v[0]; o.playback = false; }},
    {{"-playback", 1, "play input back from the file"},
     [](RunOptions& o, const std::string* v) { o.recordFile = v[0]; o.playback = true; }},
    {{"-steam", 0, "the external_* built-ins are not registered"}, [](RunOptions& o, const std::string*) { o.steam = true; }},
    {{"-software", 0, "accepted, no effect"}, nullptr},
    {{"-intel", 0, "accepted, no effect"}, nullptr},
    {{"-audiodebug", 0, "audio diagnostics"}, [](RunOptions& o, const std::string*) { o.debugFlags |= 0x10; }},
    {{"-networkdebug", 0, "log received network data"}, [](RunOptions& o, const std::string*) { o.networkDebug = true; }},
    {{"-vanillaGFX", 0, "accepted, no effect"}, nullptr},
    {{"-output", 1, "debug-console text also appended to the file"},
     [](RunOptions& o, const std::string* v) { o.outputFile = v[0]; }},
    {{"-debugoutput", 1, "error-console and start-up trace text appended to the file"},
     [](RunOptions& o, const std::string* v) { o.debugOutputFile = v[0]; }},
    {{"-headless", 0, "no message loop, no splash, no dialogs, no collection"},
     [](RunOptions& o, const std::string*) { o.headless = true; o.crashReports = true; o.noErrors = true; }},
    {{"-profiledump", 2, "profile dump file and interval in seconds"},
     [](RunOptions& o, const std::string* v) { o.profileDumpFile = v[0]; o.profileInterval = DecimalValue(v[1]); }},
    {{"-sleepmargin", 1, "sleep margin of the frame pacing (milliseconds)"},
     [](RunOptions& o, const std::string* v) { o.sleepMargin = DecimalValue(v[0]); }},
    {{"-multivb", 0, "accepted, no effect"}, nullptr},
    {{"-novb", 0, "accepted, no effect"}, nullptr},
    {{"-compresstextures", 0, "accepted, no effect"}, nullptr},
    {{"-manualvsync", 0, "accepted, no effect"}, nullptr},
    {{"-nodirectinput", 0, "no DirectInput for gamepads"}, [](RunOptions& o, const std::string*) { o.noDirectInput = true; }},
    {{"-runTest", 0, "accepted, no effect"}, nullptr},
    {{"-wallpaper", 0, "the window is a desktop wallpaper"}, [](RunOptions& o, const std::string*) { o.wallpaper = true; }},
    {{"-device", 1, "graphics device: gl (hardware, falling back to software) or soft"},
     [](RunOptions& o, const std::string* v) { o.device = v[0]; }},
    {{"-debugger", 1, "the debugger link listens on the port (0: any free one); the game waits for a debugger"},
     [](RunOptions& o, const std::string* v) { o.debuggerPort = std::max(0, DecimalValue(v[0])); }},
    {{"-unziplimit", 1, "the most one zip_unzip may write, in MiB (default 4096)"},
     [](RunOptions& o, const std::string* v) { o.unzipLimitMiB = uint64_t(std::max(0, DecimalValue(v[0]))); }},
};
constexpr int kOptionCount = int(sizeof kOptions / sizeof kOptions[0]);

// The graphics devices -device names: the hardware one (falling back to software) and software.
const char* const kDeviceChoices[] = {"gl", "soft"};

// Only bytes 0x00..0x20 separate; bytes of 0x80 and above are parts of UTF-8 characters.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }
} // namespace

const std::vector<std::string>& CommandLine_Arguments() { return g_arguments; }

// The match is exact, so "GL" and an empty text are refused. The -device row stores its value
// without calling this, which leaves the check to the caller.
bool CommandLine_IsDeviceChoice(const std::string& value)
{
    for (const char* choice : kDeviceChoices)
        if (value == choice) return true;
    return false;
}

std::string CommandLine_DeviceChoices()
{
    std::string text;
    const size_t count = sizeof kDeviceChoices / sizeof kDeviceChoices[0];
    // With two choices, i = 0 adds no joint and i = 1 is the last, giving "gl or soft"; a third
    // choice would read "a, b or c".
    for (size_t i = 0; i < count; ++i) text += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kDeviceChoices[i];
    return text;
}

const CommandLineOption* CommandLine_Options(int* count)
{
    // Rows of kOptions also hold the apply function, so the public part is copied into a static
    // table. The returned pointer therefore stays valid after the call, and each call writes the
    // same contents again.
    static CommandLineOption table[kOptionCount];
    for (int i = 0; i < kOptionCount; ++i) table[i] = kOptions[i].option;
    *count = kOptionCount;
    return table;
}

std::string CommandLine_OptionsHelp()
{
    std::string text;
    for (const OptionRow& row : kOptions) {
        std::string name = row.option.name;
        if (row.option.values == 1) name += " <value>";
        // The wording fits -profiledump, the one row that takes two values.
        if (row.option.values == 2) name += " <file> <seconds>";
        if (name.size() < 26) name.resize(26, ' ');
        text += "  " + name + " " + row.option.meaning + "\n";
    }
    return text;
}

size_t CommandLine_NextToken(size_t position, const std::string& text, std::string* token)
{
    // Clearing first means a value option at the end of the text receives an empty value. The
    // token must be a different string from the text, which would otherwise be emptied before it
    // is read.
    token->clear();
    while (position < text.size() && IsSeparator(text[position])) ++position;
    if (position >= text.size()) return position;
    bool quoted = false;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        // A quote may open or close anywhere in a token: ab"c d"e gives abc de. There is no escape
        // for a quote, an unclosed one runs to the end of the text, and "" yields an empty token
        // that is still recorded.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(c)) break;
        // Bytes beyond the limit are dropped while the scan goes on, so the returned position lies
        // past the whole token and its tail is not read as another one.
        if (token->size() < size_t(kCommandLineMaxTokenBytes)) token->push_back(c);
    }
    // Only the recorded list is capped. The token still goes back to the caller, so an option
    // after the hundredth token is applied all the same.
    if (g_arguments.size() < size_t(kCommandLineMaxTokens)) g_arguments.push_back(*token);
    return position;
}

// The data file's options read what the command line decided about them.
static void ShareWithTheDataOptions(const RunOptions& o)
{
    g_OptionCommandLine.inAWindow = o.inAWindow;
    // The default of -1 means not given. A value of 0 counts as given, as does a text without
    // digits, which DecimalValue reads as 0; a negative value counts as not given.
    g_OptionCommandLine.sleepMarginGiven = o.sleepMargin >= 0;
}

void CommandLine_Parse(const char* text)
{
    RunOptions& o = g_RunOptions;
    // Only the fields set here fall back at a restart. The others, such as gameFile or trace, keep
    // what an earlier parse gave them until the new text sets them again.
    o.newExecutor = true;
    o.debugMode = false;
    o.debugFlags = 0;
    o.noExtensionCalls = false;
    o.recordFile.clear();
    o.playback = false;
    o.noAudio = false;
    o.inAWindow = false;
    o.debuggerPort = -1;
    if (!text) {
        ShareWithTheDataOptions(o);
        return;
    }
    g_arguments.clear();
    const std::string line(text);
    size_t at = 0;
    std::string token;
    while (true) {
        while (at < line.size() && IsSeparator(line[at])) ++at;
        // Separators are skipped here as well, so trailing blanks end the loop instead of running
        // the table search on an empty token.
        if (at >= line.size()) break;
        at = CommandLine_NextToken(at, line, &token);
        for (const OptionRow& row : kOptions) {
            if (token != row.option.name) continue;
            std::string values[2];
            // The next token is taken as the value whatever it looks like: "-game -debug" sets
            // gameFile to "-debug" and does not turn debug mode on. Rows without an apply function
            // consume their values here too.
            for (int v = 0; v < row.option.values; ++v) at = CommandLine_NextToken(at, line, &values[v]);
            if (row.apply) row.apply(o, values);
            break;
        }
    }
    ShareWithTheDataOptions(o);
}
