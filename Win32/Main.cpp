// Program entry of the runtime: the editor's script link, the process command line as one UTF-8 text (each argument quoted
// when it holds a separator), the executable's path, and, on the headless host, the last frame
// of the input script, after which the main loop ends.
#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Compat/Host/Host_InputScript.h"
#include "Files/Code/Code_Link.h"
#include "Win32/PlayforgeM.h"

#include <algorithm>
#include <cstdio>

#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs("usage: map-creator [-game <file>] [-headless] [runtime options]\n", stdout);
            return 0;
        }
        const std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        line += quote ? "\"" + arg + "\"" : arg;
    }
    // The editor's compiled code: the one link the loader binds.
    static ScriptLink link{};
    ScriptLink_Init(&link);
    g_pScriptLink = &link;
    const HostOptions host = Host_OptionsFromCommandLine(line.c_str());
    Host_Init(host);
    if (Host_Kind() == HostBackendKind::Headless) {
        int64_t last = 0;
        if (!host.inputScript.empty())
            for (const HostScriptItem& item : Host_LoadInputScript(host.inputScript).items) last = std::max(last, item.frame);
        Program_SetHeadlessLastFrame(last);
    }
    const int code = Program_Main(line.c_str(), (FS_ExecutableDirectory() + "/map-creator").c_str());
    Host_Shutdown();
    return code;
}
