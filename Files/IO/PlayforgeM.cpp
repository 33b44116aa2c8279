/*
 * Works out the two root folders that path mapping starts from, and turns fatal signals into crash
 * reports. Both folders are computed on demand and cached until HostPaths_Reset. On a fatal signal
 * the handler prints the script state, has CrashReport_Write store it in a file, raises a runtime
 * error and ends the process with status 1.
 */
#include "Files/IO/PlayforgeM.h"
#include "Files/IO/LoadSave.h"
#include "Compat/Host/Host.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_CommandLine.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// Empty means not worked out yet. The getters return pointers into these strings, so a pointer
// must not be kept across HostPaths_Reset.
std::string g_bundle, g_save;
std::string g_reportFolder;

// What the scripts were doing: the call stack as debug_get_callstack gives it, innermost first,
// and the code entry that was running.
std::string ScriptState()
{
    std::string text;
    for (const std::string& frame : Script_CallStackTexts(INT_MAX)) text += frame + "\n";
    // Without a running code entry only the call stack is given; an entry without a name leaves an
    // empty line.
    if (const CCode* running = VM_CurrentCode())
        text += std::string("Failing function is\n") + (running->m_pName ? running->m_pName : "") + "\n";
    return text;
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    std::fputs("\nException detected during headless!\nPFL stack frame is!\n", stdout);
    std::fputs(ScriptState().c_str(), stdout);
    char reason[96];
    std::snprintf(reason, sizeof reason, "Exception happened code=%08x address=%p", unsigned(signal),
                  info ? info->si_addr : nullptr);
    CrashReport_Write(reason);
    std::fflush(stdout);
    // Reported as a runtime error, without unwinding out of the signal handler.
    ReportRuntimeError(reason, true, true);
    std::fflush(stdout);
    // _Exit runs no exit handlers and need not flush stdio, hence the fflush before it.
    std::_Exit(1);
}
} // namespace

const char* GetBundlePrePend()
{
    // "/games/a/data.bin" gives "/games/a/". A backslash is searched for only when there is no
    // '/', and without a game file the executable's folder serves.
    if (g_bundle.empty()) {
        const std::string& game = g_RunOptions.gameFile;
        size_t sep = game.rfind('/');
        if (sep == std::string::npos) sep = game.rfind('\\');
        if (game.empty()) g_bundle = FS_ExecutableDirectory() + "/";
        else if (sep == std::string::npos) g_bundle = "/";
        else g_bundle = game.substr(0, sep) + "/";
    }
    return g_bundle.c_str();
}

// Returns an empty string until the game's name is known. That result is not final: the next call
// tries again, which EnsureFolders in the mapping layer relies on.
const char* GetSavePrePend()
{
    if (!g_save.empty()) return g_save.c_str();
    const char* name = g_GameHeader.gameName;
    if (!name || !*name) return g_save.c_str();
    // The game's name is data: it names one folder inside the user's data folder, whatever it holds.
    const std::string folder = FS_UserDataDirectory(), component = FS_SafeComponent(name);
    if (folder.empty() || component.empty()) return g_save.c_str();
    g_save = folder + "/" + component + "/";
    g_LoaderConsole->Output("SavePrePend = %s\n", g_save.c_str());
    return g_save.c_str();
}

// The mapping layer holds its own copies of these folders, so a change of game needs
// LoadSave_Reset as well. The crash report folder is kept.
void HostPaths_Reset()
{
    g_bundle.clear();
    g_save.clear();
}

std::string CrashReport_Write(const char* reason)
{
    // The folder fixed at install time comes first, then the run option, then the save area; with
    // none of them no report is written and the result is empty.
    std::string folder = g_reportFolder.empty() ? g_RunOptions.crashReportDir : g_reportFolder;
    if (folder.empty()) folder = GetSavePrePend();
    if (folder.empty()) return "";
    if (folder.back() != '/') folder += '/';
    // The result is not looked at, because a folder that cannot be used shows up when fopen fails.
    FS_MakeDirectory(folder.c_str());
    const std::string path = folder + "crash-" + std::to_string(long(std::time(nullptr))) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::printf("CreateFile %s failed. Error: %u \n", path.c_str(), 0u);
        return "";
    }
    std::fprintf(f, "Crash report\nreason: %s\ngame: %s\n", reason ? reason : "", g_RunOptions.gameFile.c_str());
    std::fputs(ScriptState().c_str(), f);
    std::fclose(f);
    std::printf("Minidump filepath is %s.\n", path.c_str());
    return path;
}

void CrashReport_Install()
{
    g_reportFolder = g_RunOptions.crashReportDir;
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_SIGINFO selects the three-argument handler that receives the fault address. SA_RESETHAND
    // restores the default action on entry, so a repeat of the same signal ends the process
    // instead of running the handler again.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGFPE, SIGILL, SIGABRT, SIGBUS}) sigaction(s, &action, nullptr);
}
