#include "Files/IO/PlayforgeM.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Files/Code/Code_Link.h"
#include "Files/Data/Data_File.h"
#include "Files/Run/Run_CommandLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
std::string g_bundle, g_save;
std::string g_reportFolder;

void OnFatalSignal(int signal)
{
    char reason[64];
    std::snprintf(reason, sizeof reason, "signal %d", signal);
    std::fputs("\nException detected during headless!\nPFL stack frame is!\n", stdout);
    CrashReport_Write(reason);
    std::_Exit(1);
}
} // namespace

const char* GetBundlePrePend()
{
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

const char* GetSavePrePend()
{
    if (!g_save.empty()) return g_save.c_str();
    const char* name = g_GameHeader.gameName;
    if (!name || !*name) return g_save.c_str();
    const std::string folder = FS_UserDataDirectory();
    if (folder.empty()) return g_save.c_str();
    g_save = folder + "/" + name + "/";
    return g_save.c_str();
}

void HostPaths_Reset()
{
    g_bundle.clear();
    g_save.clear();
}

std::string CrashReport_Write(const char* reason)
{
    std::string folder = g_reportFolder.empty() ? g_RunOptions.crashReportDir : g_reportFolder;
    if (folder.empty()) folder = GetSavePrePend();
    if (folder.empty()) return "";
    if (folder.back() != '/') folder += '/';
    FS_MakeDirectory(folder.c_str());
    const std::string path = folder + "crash-" + std::to_string(long(std::time(nullptr))) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::printf("CreateFile %s failed. Error: %u \n", path.c_str(), 0u);
        return "";
    }
    std::fprintf(f, "Crash report\nreason: %s\ngame: %s\n", reason ? reason : "", g_RunOptions.gameFile.c_str());
    for (StackTraceFrame* frame = StackTrace_Top(); frame; frame = frame->previous) {
        if (frame->line < 0) std::fprintf(f, "  %s\n", frame->name ? frame->name : "");
        else std::fprintf(f, "  %s (line %d)\n", frame->name ? frame->name : "", frame->line);
    }
    std::fclose(f);
    std::printf("Minidump filepath is %s.\n", path.c_str());
    return path;
}

void CrashReport_Install()
{
    g_reportFolder = g_RunOptions.crashReportDir;
    for (int s : {SIGSEGV, SIGFPE, SIGILL, SIGABRT, SIGBUS}) std::signal(s, OnFatalSignal);
}
