// Program entry of the runtime's two programs, one source built twice (KK_COMPILED_APP):
//   map-creator (1): the editor; its compiled code is bound through the script link and code
//                    entries call it.
//   kk-runner   (0): no compiled application; code entries run their bytecode in the interpreter
//                    and variables and functions keep the names of the data file's own chunks.
// The entry turns the process arguments into one UTF-8 command line (each argument quoted when it
// holds a separator), finds the executable's folder and, on the headless host, the frame after
// which the main loop ends. Without a display a windowed run ends at once with code 1.
#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Compat/Host/Host_InputScript.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Win32/Win32_StopSignals.h"
#include "Win32/PlayforgeM.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#ifndef KK_COMPILED_APP
#error "KK_COMPILED_APP selects the program: 1 map-creator, 0 kk-runner"
#endif

namespace {

#if KK_COMPILED_APP
constexpr const char* kProgram = "map-creator";
constexpr const char* kUsage =
    "usage: map-creator [-game <file>] [-headless] [options]\n"
    "  the map editor; its data.win lies beside the program\n";
#else
constexpr const char* kProgram = "kk-runner";
constexpr const char* kUsage =
    "usage: kk-runner [GAME.win | -game <file>] [-headless] [options]\n"
    "  runs a game data file whose code entries carry bytecode; with KK_HOST=headless it runs on the\n"
    "  virtual clock until the game ends (or after the last frame of KK_HOST_SCRIPT)\n";
#endif

void PrintHelp()
{
    std::fputs(kUsage, stdout);
    std::fputs("options:\n", stdout);
    std::fputs(CommandLine_OptionsHelp().c_str(), stdout);
    std::fputs("  -hostheadless              the headless host (as KK_HOST=headless)\n"
               "  -hostscript <file>         the headless host's input script (as KK_HOST_SCRIPT)\n"
               "  -help, -h, --help          this text\n"
               "exit code: 0 when the game ends or its window is closed (or game_end's argument), 1 when\n"
               "the game cannot be found or loaded, there is no display, or an error is not caught\n",
               stdout);
}

bool HasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// Options the runtime does not know are passed on and ignored, as the runtime's parser does; the
// entry names each on standard error so a mistyped option does not go unnoticed.
void WarnUnknownOptions(int argc, char** argv)
{
    int count = 0;
    const CommandLineOption* options = CommandLine_Options(&count);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') continue;
        int values = -1;
        for (int k = 0; k < count; ++k)
            if (std::strcmp(arg, options[k].name) == 0) values = options[k].values;
        if (std::strcmp(arg, "-hostheadless") == 0) values = 0;
        if (std::strcmp(arg, "-hostscript") == 0) values = 1;
        if (values < 0) {
            std::fprintf(stderr, "%s: unknown option %s (ignored; -help lists the options)\n", kProgram, arg);
            continue;
        }
        i += values;
    }
}

// -device names one of the devices the runtime has; any other value, or none, ends the program
// before anything starts, naming the choices (the device would otherwise be picked by default,
// with a reason that is not the user's mistake).
bool DeviceChoiceGiven(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-device") != 0) continue;
        if (i + 1 < argc && CommandLine_IsDeviceChoice(argv[i + 1])) {
            ++i;
            continue;
        }
        const std::string choices = CommandLine_DeviceChoices();
        if (i + 1 < argc) std::fprintf(stderr, "%s: -device %s: no such device; the choices are %s\n", kProgram, argv[i + 1], choices.c_str());
        else std::fprintf(stderr, "%s: -device needs a value: %s\n", kProgram, choices.c_str());
        return false;
    }
    return true;
}

void Append(std::string* line, const std::string& arg)
{
    if (!line->empty()) *line += ' ';
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    *line += quote ? "\"" + arg + "\"" : arg;
}

} // namespace

int main(int argc, char** argv)
{
    if (HasArgument(argc, argv, "-help") || HasArgument(argc, argv, "-h") || HasArgument(argc, argv, "--help")) {
        PrintHelp();
        return 0;
    }
    WarnUnknownOptions(argc, argv);
    if (!DeviceChoiceGiven(argc, argv)) return 1;
    StopSignals_Install();
    std::string line;
    for (int i = 1; i < argc; ++i) {
        // The runner takes a bare first argument as the game file.
        if (!KK_COMPILED_APP && i == 1 && argv[i][0] != '-') Append(&line, "-game");
        Append(&line, argv[i]);
    }
#if KK_COMPILED_APP
    // The editor's compiled code: the one link the loader binds.
    static ScriptLink link{};
    ScriptLink_Init(&link);
    g_pScriptLink = &link;
    g_CompiledBuild = true;
#else
    g_pScriptLink = nullptr;
    g_CompiledBuild = false;
#endif
    HostOptions host = Host_OptionsFromCommandLine(line.c_str());
    // Only a run asked to go without a window goes on without a display.
    host.headlessWithoutDisplay = HasArgument(argc, argv, "-headless");
    if (std::string why; !Host_Init(host, &why) && !why.empty()) {
        std::fprintf(stderr,
                     "%s: no display (%s): set DISPLAY to a running X server (a virtual one such as Xvfb will do),\n"
                     "or run without a window with -headless or KK_HOST=headless\n",
                     kProgram, why.c_str());
        return 1;
    }
    // Headless, sound time is the virtual clock's: the frame mixes the silent device.
    alcSetFrameStepped(Host_Kind() == HostBackendKind::Headless);
    if (Host_Kind() == HostBackendKind::Headless) {
        // The editor ends after its input script's last frame; the runner, without a script, runs
        // until the game ends.
        int64_t last = KK_COMPILED_APP || !host.inputScript.empty() ? 0 : std::numeric_limits<int64_t>::max();
        if (!host.inputScript.empty())
            for (const HostScriptItem& item : Host_LoadInputScript(host.inputScript).items) last = std::max(last, item.frame);
        Program_SetHeadlessLastFrame(last);
    }
    const int code = Program_Main(line.c_str(), (FS_ExecutableDirectory() + "/" + kProgram).c_str());
    Host_Shutdown();
    return code;
}
