// Program entry of the runtime's two programs, one source built twice (KK_COMPILED_APP):
//   map-creator (1): the editor; its compiled code is bound through the script link and code
//                    entries call it.
//   kk-runner   (0): no compiled application; code entries run their bytecode in the interpreter
//                    and variables and functions keep the names of the data file's own chunks.
// The entry turns the process arguments into one UTF-8 command line (each argument quoted when it
// holds a separator), finds the executable's folder and, on the headless host, the frame after
// which the main loop ends.
#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Compat/Host/Host_InputScript.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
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
constexpr const char* kUsage = "usage: map-creator [-game <file>] [-headless] [runtime options]\n";
#else
constexpr const char* kProgram = "kk-runner";
constexpr const char* kUsage =
    "usage: kk-runner [GAME.win | -game <file>] [-headless] [runtime options]\n"
    "  runs a game data file whose code entries carry bytecode; with KK_HOST=headless it runs on the\n"
    "  virtual clock until the game ends (or after the last frame of KK_HOST_SCRIPT)\n";
#endif

void Append(std::string* line, const std::string& arg)
{
    if (!line->empty()) *line += ' ';
    const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    *line += quote ? "\"" + arg + "\"" : arg;
}

} // namespace

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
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
    const HostOptions host = Host_OptionsFromCommandLine(line.c_str());
    Host_Init(host);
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
